/*
 * Checks the processor from the host's side: its fixed answers, bus layouts, effect description
 * and default state tree, and that audio passes through unchanged. It also pins the engine's
 * condition when new, after releaseResources and beside a second instance. Tests build their own
 * processors, through PluginInstance or directly, so nothing carries over between them. Where
 * analysis is needed, EngineProbe sets the flag directly, with no editor or tick involved, and
 * prepare comes before the first block.
 */
#include "tests/host/TestHost.h"
#include "tests/support/Probes.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

using testhost::PluginInstance;

namespace
{
using signals::bitsOf;
using signals::noise;

// The cast is unchecked and relies on PluginInstance hosting this processor class. The reference
// is good only as long as the instance lives.
RtaAudioProcessor& rta (PluginInstance& instance) { return static_cast<RtaAudioProcessor&> (instance.processor()); }

// Compares bytes, not float values: 0.0 and -0.0 count as different, and a NaN equals itself when
// its bits do. Two buffers of the same shape with no samples are identical.
bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Must come first, because the loop uses a's channel and sample counts to read from b.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}
} // namespace

TEST (ProcessorFrame, FreshStateTreeHoldsOnlyTheDefaultEditorSize)
{
    PluginInstance instance;
    const auto& state = rta (instance).valueTreeState.state;

    EXPECT_EQ (state.getType().toString(), "uiStateOnly");
    EXPECT_EQ (state.getNumProperties(), 0);
    // The checks below read child 0, so without exactly one child they would only add misleading
    // failures.
    ASSERT_EQ (state.getNumChildren(), 1);

    const auto ui = state.getChild (0);
    EXPECT_EQ (ui.getType().toString(), "uiState");
    EXPECT_EQ (ui.getNumChildren(), 0);
    ASSERT_EQ (ui.getNumProperties(), 2);
    // Order matters as well as names: a ValueTree keeps its properties in order and writes them
    // that way, width before height.
    EXPECT_EQ (ui.getPropertyName (0).toString(), "width");
    EXPECT_EQ (ui.getPropertyName (1).toString(), "height");
    // The type is checked apart from the value, because the casts below would also turn the text
    // "790" into 790.
    EXPECT_TRUE (ui["width"].isInt());
    EXPECT_TRUE (ui["height"].isInt());
    EXPECT_EQ ((int) ui["width"], 790);
    EXPECT_EQ ((int) ui["height"], 318);
}

TEST (ProcessorFrame, FreshEngineIsOffWithZeroPeaksAndItsTimerRunning)
{
    PluginInstance instance;
    auto& p = rta (instance);

    // The marker is a quiet NaN, which never equals itself, so only its bits can be compared.
    EXPECT_EQ (bitsOf (p.noReadingMarker), 0x7FC00000u);
    EXPECT_FALSE (EngineProbe::analysing (p));
    // The request is already raised while analysis is off, so tests that need exact peaks clear it
    // first.
    EXPECT_TRUE (EngineProbe::fadeInPending (p));
    EXPECT_TRUE (EngineProbe::timerRunning (p));
    // In milliseconds, so four ticks a second.
    EXPECT_EQ (EngineProbe::timerInterval (p), 250);
    // The instance has not been prepared, so the mono buffer has no channels yet.
    EXPECT_EQ (EngineProbe::monoBuffer (p).getNumChannels(), 0);

    // 0.0 rather than the marker: the display's first take reads silence.
    for (auto& slot : p.bandPeaks)
        EXPECT_EQ (bitsOf (slot.load()), 0u);
}

TEST (ProcessorFrame, BlocksChangeNothingUntilAnEditorHasBeenSeen)
{
    PluginInstance instance;
    auto& p = rta (instance);
    instance.prepare (48000.0, 512);

    auto block = noise (2, 512, 1);
    instance.process (block);

    for (auto& slot : p.bandPeaks)
        EXPECT_EQ (slot.load(), 0.0f);
    // A block that arrives while analysis is off must not use up the request; it has to be there
    // for the first block that is analysed.
    EXPECT_TRUE (EngineProbe::fadeInPending (p));
}

TEST (ProcessorFrame, NeutralAnswers)
{
    PluginInstance instance;
    auto& p = instance.processor();

    EXPECT_EQ (p.getName(), "Vellomar");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    // One rather than zero even though there is nothing to choose, because some hosts cope badly
    // with a plug-in that reports no programs.
    EXPECT_EQ (p.getNumPrograms(), 1);
    // With no bypass parameter here, JUCE's VST3 wrapper keeps a bypass of its own and saves it in
    // a private tree behind the state.
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_TRUE (p.getParameters().isEmpty());

    // Indices on both sides of the only valid one, 0. Selecting or renaming any of them must
    // change nothing, so the name stays empty even for program 0.
    for (int index : { -5, -1, 0, 1, 7, 1000 })
    {
        p.setCurrentProgram (index);
        p.changeProgramName (index, "renamed");
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_EQ (p.getNumPrograms(), 1);
        EXPECT_EQ (p.getProgramName (index), juce::String());
    }

    // The tail must stay 0 once a sample rate is set, too.
    instance.prepare (96000.0, 64);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
}

TEST (ProcessorFrame, DeclaresOneStereoInputAndOutputBus)
{
    // Built directly rather than through PluginInstance, which takes a layout, so the buses are
    // the ones the constructor declares.
    std::unique_ptr<juce::AudioProcessor> p (new RtaAudioProcessor());

    // getBus returns null for a bus that doesn't exist, and the lines below dereference it.
    ASSERT_EQ (p->getBusCount (true), 1);
    ASSERT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p->getBus (true, 0)->isEnabled());
    EXPECT_TRUE (p->getBus (false, 0)->isEnabled());
    EXPECT_FALSE (p->canAddBus (true));
    EXPECT_FALSE (p->canRemoveBus (false));
}

TEST (ProcessorFrame, AcceptsMatchingMonoOrStereoLayoutsOnly)
{
    using Set = juce::AudioChannelSet;
    // A default-constructed set has no channels, which is how JUCE describes a disabled bus.
    const Set none;
    // Two channels like stereo, but without left and right. A check that only counted channels
    // would accept it.
    const auto discreteTwo = Set::discreteChannels (2);

    struct Case
    {
        // An empty list means the bus is absent, while a list holding `none` means it is present
        // but disabled. The rows cover both, since a host may ask either way.
        std::vector<Set> inputs, outputs;
        bool accepted;
    };

    const Case cases[] = {
        { { Set::mono() }, { Set::mono() }, true },
        { { Set::stereo() }, { Set::stereo() }, true },
        { { Set::mono() }, { Set::stereo() }, false },
        { { Set::stereo() }, { Set::mono() }, false },
        { { none }, { Set::mono() }, false },
        { {}, { Set::mono() }, false },
        { { none }, { Set::stereo() }, false },
        { {}, { Set::stereo() }, false },
        { { Set::mono() }, { none }, false },
        { { Set::stereo() }, {}, false },
        { { Set::createLCR() }, { Set::createLCR() }, false },
        { { Set::create5point1() }, { Set::create5point1() }, false },
        { { discreteTwo }, { discreteTwo }, false },
    };

    RtaAudioProcessor p;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.addArray (c.inputs.data(), (int) c.inputs.size());
        layout.outputBuses.addArray (c.outputs.data(), (int) c.outputs.size());

        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted)
            << "in " << (c.inputs.empty() ? "absent" : c.inputs[0].getDescription())
            << ", out " << (c.outputs.empty() ? "absent" : c.outputs[0].getDescription());
    }
}

TEST (ProcessorFrame, EffectDescriptionHasTheIdentityAndTwoComponentsMonoFirst)
{
    const auto description = testhost::describeEffect();

    EXPECT_EQ (description.name, "Vellomar");
    EXPECT_EQ (description.names, juce::StringArray ({ "Vellomar", "One-Third Octave Real-Time Analyzer" }));
    EXPECT_EQ (description.manufacturer, "Tarvik Software");
    EXPECT_EQ (description.identifier, "com.tarviksoftware.Vellomar");
    EXPECT_EQ (description.versionCode, 0x10000);
    EXPECT_EQ (testhost::fourCharCode (description.manufacturerId), "Tarv");
    EXPECT_EQ (description.productId, 0x566F646F);
    EXPECT_TRUE (description.bypassAllowed);
    EXPECT_TRUE (description.multiMonoAllowed);

    // Indexing a shorter vector below would be undefined, so the count has to stop the test. The
    // order counts too: component 0 is mono and component 1 stereo.
    ASSERT_EQ (description.components.size(), 2u);
    EXPECT_EQ (description.components[0].input, juce::AudioChannelSet::mono());
    EXPECT_EQ (description.components[0].output, juce::AudioChannelSet::mono());
    // Hosts use these ids to find the plug-in again for a saved session, so a change to any of the
    // four has to show up here.
    EXPECT_EQ (testhost::fourCharCode (description.components[0].nativeTypeId), "jcbb");
    EXPECT_EQ (testhost::fourCharCode (description.components[0].audioSuiteTypeId), "jybb");
    EXPECT_EQ (description.components[1].input, juce::AudioChannelSet::stereo());
    EXPECT_EQ (description.components[1].output, juce::AudioChannelSet::stereo());
    EXPECT_EQ (testhost::fourCharCode (description.components[1].nativeTypeId), "jccc");
    EXPECT_EQ (testhost::fourCharCode (description.components[1].audioSuiteTypeId), "jycc");
}

TEST (ProcessorFrame, PassesAudioThroughBitIdenticalWhetherAnalysingOrNot)
{
    for (const auto& layout : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        // One instance serves all the blocks of a layout, so analysis goes from off to on without
        // another prepare.
        PluginInstance instance (layout);
        instance.prepare (48000.0, 512);

        for (bool analysing : { false, true })
        {
            EngineProbe::setAnalysing (rta (instance), analysing);

            // Covers an empty block, a single sample, the prepared maximum of 512 and, with 700, a
            // block longer than prepare announced. The length also serves as the noise seed.
            for (int length : { 0, 1, 64, 512, 700 })
            {
                auto block = noise (instance.numChannels(), length, length);
                // Taken before processing, which works in place; copying an AudioBuffer that owns
                // its samples copies the samples too.
                const auto original = block;
                instance.process (block);
                EXPECT_TRUE (bitIdentical (block, original)) << layout.getDescription() << " " << length;
            }
        }
    }
}

TEST (ProcessorFrame, CreatedAndDeletedWithoutPreparingReleasesEverything)
{
    // As the effect description does: construct, ask, delete. The leak detectors and the
    // sanitizer builds catch what stays behind; the timer must not outlive the processor.
    for (int i = 0; i < 3; ++i)
    {
        // Goes through createPluginFilter, the factory function JUCE's wrappers call, and destroys
        // the processor at the end of each round.
        std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
        EXPECT_EQ (p->getName(), "Vellomar");
    }

    // Longer than the 250 ms timer interval, so a timer left behind by a deleted processor would
    // get its chance to fire here.
    testhost::pumpMessages (300);
}

TEST (ProcessorFrame, ReleaseResourcesKeepsTheEngineReady)
{
    PluginInstance instance (juce::AudioChannelSet::stereo());
    auto& p = rta (instance);
    instance.prepare (48000.0, 256);
    EngineProbe::setAnalysing (p, true);

    // Comparing addresses rather than contents shows whether the buffer was freed or reallocated
    // in between.
    const float* storage = EngineProbe::monoBuffer (p).getReadPointer (0);
    p.releaseResources();
    EXPECT_EQ (EngineProbe::monoBuffer (p).getReadPointer (0), storage);
    EXPECT_EQ (EngineProbe::filterBank (p).coefficientSets.size(), 30u);

    auto block = noise (2, 256, 3);
    // No second prepare: a block straight after releaseResources must still be analysed. The new
    // engine's fade-in is pending, so the check asks for a positive peak rather than an exact one.
    instance.process (block);
    EXPECT_GT (p.bandPeaks[16].load(), 0.0f);
}

TEST (ProcessorFrame, TwoProcessorsShareNothing)
{
    PluginInstance a, b;
    a.prepare (48000.0, 128);
    // A different sample rate gives the same band different coefficients, so a table shared by
    // both instances would show up as equal values below.
    b.prepare (44100.0, 128);
    EngineProbe::setAnalysing (rta (a), true);

    auto block = noise (2, 128, 9);
    a.process (block);

    // ValueTree objects are handles to shared data. Had both processors been given copies of one
    // default tree, this change would appear in b as well.
    rta (a).valueTreeState.state.getChild (0).setProperty ("width", 1000, nullptr);

    EXPECT_EQ ((int) rta (b).valueTreeState.state.getChild (0)["width"], 790);
    EXPECT_FALSE (EngineProbe::analysing (rta (b)));
    EXPECT_NE (EngineProbe::filterBank (rta (a)).coefficientSets[16].coefficients[0],
               EngineProbe::filterBank (rta (b)).coefficientSets[16].coefficients[0]);

    // Only a was analysing and only a got a block, so anything but 0 here would have come across
    // from it.
    for (auto& slot : rta (b).bandPeaks)
        EXPECT_EQ (slot.load(), 0.0f);
}
