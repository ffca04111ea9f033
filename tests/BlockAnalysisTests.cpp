/*
 * Runs audio blocks through the plugin's analysis and checks what they leave behind: band peaks,
 * the mono signal, the pending fade-in, the floating-point mode. The fixture's start() must come
 * first, since it builds the engine and a reference model at the same rate. Both carry filter
 * states from block to block, so a bit-exact comparison needs them to see the same signal in the
 * same order. Taking the peaks swaps a NaN marker into the slots, which tells a published zero
 * from nothing published. The last tests count allocations or make one fail.
 */
#include "tests/host/TestHost.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Probes.h"
#include "tests/support/ReferenceEngine.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

using signals::bitsOf;
using testhost::PluginInstance;

namespace
{
// Copies the samples, so the result stays valid when the buffer is processed afterwards. A buffer
// of zero samples gives one empty vector per channel.
std::vector<std::vector<float>> channelsOf (const juce::AudioBuffer<float>& buffer)
{
    std::vector<std::vector<float>> channels;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());

    return channels;
}

// An engine that is analysing, as after the first engine tick with an open editor.
class AnalysingEngine : public ::testing::Test
{
protected:
    // Replaces both engines, so a test can call it again to begin with new filter states. The two
    // flags are set after prepare() so that the test's choice is the last one written.
    void start (const juce::AudioChannelSet& layout, double rate, int blockSize, bool fadeIn)
    {
        instance = std::make_unique<PluginInstance> (layout);
        instance->prepare (rate, blockSize);
        EngineProbe::setAnalysing (engine(), true);
        EngineProbe::setFadeInPending (engine(), fadeIn);
        reference = std::make_unique<ReferenceEngine> (rate);
    }

    // The cast is unchecked: it relies on the instance hosting this processor class. The reference
    // dies with the instance, so it must not be kept across another start().
    RtaAudioProcessor& engine() { return static_cast<RtaAudioProcessor&> (instance->processor()); }
    juce::AudioBuffer<float>& mono() { return EngineProbe::monoBuffer (engine()); }

    // Reads and resets each slot in one exchange. A second call with no analysed block in between
    // therefore returns markers, not the old peaks.
    std::array<float, numBands> take()
    {
        std::array<float, numBands> values {};

        for (size_t k = 0; k < values.size(); ++k)
            values[k] = engine().bandPeaks[k].exchange (engine().noReadingMarker);

        return values;
    }

    // Runs a block through the engine and the reference, and checks the published peaks.
    void expectPeaksMatchReference (juce::AudioBuffer<float>& block, bool fadeIn, const char* what)
    {
        // Worked out before the engine gets the block, so the expected values come from the
        // untouched input. This also advances the reference's filters by one block, in step with
        // the engine's.
        const auto expected = reference->process (ReferenceEngine::monoSignal (channelsOf (block), fadeIn));
        // Discards what earlier blocks published, so that an old peak can't stand in for one this
        // block failed to publish.
        take();
        instance->process (block);
        const auto published = take();

        // Comparing bits is stricter than comparing floats: it tells -0 from +0, and it can match
        // NaNs, which never compare equal as floats.
        for (size_t k = 0; k < (size_t) numBands; ++k)
            EXPECT_EQ (bitsOf (published[k]), bitsOf (expected[k])) << what << ", band " << k;
    }

    std::unique_ptr<PluginInstance> instance;
    std::unique_ptr<ReferenceEngine> reference;
};
} // namespace

TEST_F (AnalysingEngine, PeaksAreBitExactForMonoAndStereoAcrossBlocks)
{
    for (const auto& layout : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        start (layout, 48000.0, 512, true);
        bool fadeIn = true;

        for (int blockIndex = 0; blockIndex < 6; ++blockIndex)
        {
            auto block = signals::noise (layout.size(), 512, blockIndex + 10);
            expectPeaksMatchReference (block, fadeIn, layout.getDescription().toRawUTF8());
            // The ramp belongs to the first block alone. The filter states run on through all six,
            // so a small deviation in one block can still show in a later one.
            fadeIn = false;
        }
    }
}

TEST_F (AnalysingEngine, StereoIsAveragedThenScaled)
{
    start (juce::AudioChannelSet::stereo(), 48000.0, 8, false);
    juce::AudioBuffer<float> block (2, 8);

    for (int i = 0; i < 8; ++i)
    {
        // The channels differ in slope and sign, so a dropped channel or a wrong weight changes
        // the result.
        block.setSample (0, i, 0.1f * (float) (i + 1));
        block.setSample (1, i, -0.03f * (float) i);
    }

    instance->process (block);

    for (int i = 0; i < 8; ++i)
    {
        // Repeats the engine's arithmetic in the same order, because another order could round
        // differently and miss the exact bits. For i = 1: 0.2 * 0.5 = 0.1 and -0.03 * 0.5 =
        // -0.015, which add up to 0.085, and times 1.005 that is 0.085425.
        const float left = block.getSample (0, i) * 0.5f, right = block.getSample (1, i) * 0.5f;
        const float expected = (left + right) * 1.005f;
        EXPECT_EQ (bitsOf (mono().getSample (0, i)), bitsOf (expected)) << i;
    }
}

TEST_F (AnalysingEngine, OppositeChannelsCancelToSilenceWithoutFlaggingTheBufferCleared)
{
    start (juce::AudioChannelSet::stereo(), 48000.0, 256, false);
    auto block = signals::noise (2, 256, 5);
    // Channel 1 becomes channel 0 negated, so the two halves of each sample add up to exactly +0.
    block.copyFrom (1, 0, block, 0, 0, 256);
    block.applyGain (1, 0, 256, -1.0f);

    take();
    instance->process (block);

    EXPECT_FALSE (mono().hasBeenCleared());

    // Zero bits mean +0, so this also rules out the marker: the silent block was analysed and
    // published.
    for (float peak : take())
        EXPECT_EQ (bitsOf (peak), 0u);
}

TEST_F (AnalysingEngine, FadeInRampsTheFirstBlockOnlyByAccumulatedSteps)
{
    struct Case
    {
        int length;
        std::vector<float> gains;
    };

    // The gain rises by 1 / length per sample from 0 and stops one step short of 1. With 4
    // samples, sample 2 has gain 0.5 and comes out as 0.5 * 0.5025 = 0.25125; a block of one
    // sample is silent.
    for (const auto& c : { Case { 4, { 0.0f, 0.25f, 0.5f, 0.75f } }, Case { 1, { 0.0f } } })
    {
        start (juce::AudioChannelSet::mono(), 48000.0, 4, true);
        auto block = signals::constant (1, c.length, 0.5f);
        instance->process (block);

        for (int i = 0; i < c.length; ++i)
            EXPECT_EQ (mono().getSample (0, i), c.gains[(size_t) i] * (0.5f * 1.005f)) << c.length << " sample " << i;

        EXPECT_FALSE (EngineProbe::fadeInPending (engine()));

        auto next = signals::constant (1, c.length, 0.5f);
        instance->process (next);

        for (int i = 0; i < c.length; ++i)
            EXPECT_EQ (mono().getSample (0, i), 0.5f * 1.005f);
    }
}

TEST_F (AnalysingEngine, ABlockFlaggedClearedConsumesTheFadeInAndLetsTheFiltersRingOut)
{
    start (juce::AudioChannelSet::stereo(), 48000.0, 256, false);
    auto loud = signals::sine (2, 256, 1000.0, 48000.0, 0.8f);
    expectPeaksMatchReference (loud, false, "loud block");

    EngineProbe::setFadeInPending (engine(), true);
    juce::AudioBuffer<float> silent (2, 256);
    silent.clear();
    // Without the flag this would be an ordinary block of zeros and the test would miss the case
    // it is for.
    ASSERT_TRUE (silent.hasBeenCleared());
    // The reference needs no fade-in here although the engine has one pending, as a ramp over
    // zeros gives zeros. The peaks expected are the decay left by the loud block.
    expectPeaksMatchReference (silent, false, "cleared block");

    EXPECT_TRUE (mono().hasBeenCleared());
    EXPECT_FALSE (EngineProbe::fadeInPending (engine()));
}

TEST_F (AnalysingEngine, EmptyBlocksConsumeTheFadeInAndPublishZeros)
{
    for (const auto& layout : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        start (layout, 48000.0, 64, true);
        // Leaves markers in the slots, so the zeros read below must come from the empty block.
        take();

        juce::AudioBuffer<float> empty (layout.size(), 0);
        instance->process (empty);

        EXPECT_FALSE (EngineProbe::fadeInPending (engine()));

        for (float peak : take())
            EXPECT_EQ (bitsOf (peak), 0u);

        // A mono block sets the buffer's length, here to 0, while a stereo one leaves it at the
        // prepared 64.
        EXPECT_EQ (mono().getNumSamples(), layout.size() == 1 ? 0 : 64);
    }
}

TEST_F (AnalysingEngine, MonoBufferFollowsMonoBlockLengthsAndKeepsStereoLength)
{
    start (juce::AudioChannelSet::mono(), 48000.0, 512, false);

    // Shrinks, grows back and shrinks again, so the length has to follow in both directions.
    for (int length : { 512, 100, 512, 37 })
    {
        auto block = signals::noise (1, length, length);
        instance->process (block);
        EXPECT_EQ (mono().getNumChannels(), 1);
        EXPECT_EQ (mono().getNumSamples(), length);
    }

    start (juce::AudioChannelSet::stereo(), 48000.0, 512, false);

    for (int length : { 100, 512, 1 })
    {
        auto block = signals::noise (2, length, length);
        instance->process (block);
        EXPECT_EQ (mono().getNumSamples(), 512);
    }
}

TEST_F (AnalysingEngine, AStereoBlockLongerThanPreparedIsAnalysedWhole)
{
    // A host that breaks its promise and sends more than it prepared for, without re-preparing.
    start (juce::AudioChannelSet::stereo(), 48000.0, 64, false);
    auto block = signals::noise (2, 1024, 77);
    const auto expected = reference->process (ReferenceEngine::monoSignal (channelsOf (block), false));

    take();
    juce::MidiBuffer midi;
    // Called directly because the host layer would re-prepare for a block longer than the prepared
    // size.
    engine().processBlock (block, midi);

    ASSERT_GE (mono().getNumSamples(), 1024);
    const auto published = take();

    for (size_t k = 0; k < (size_t) numBands; ++k)
        EXPECT_EQ (bitsOf (published[k]), bitsOf (expected[k])) << "band " << k;
}

TEST_F (AnalysingEngine, HostileSamplesNeverReachThePeaksAsNaN)
{
    start (juce::AudioChannelSet::mono(), 48000.0, 16, false);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();

    for (float hostile : { nan, -nan, inf, -inf, denormal, -denormal })
    {
        // A new engine for each value, so what one leaves in the filters can't affect the next.
        start (juce::AudioChannelSet::mono(), 48000.0, 16, false);
        auto warmUp = signals::sine (1, 16, 1000.0, 48000.0, 0.5f);
        instance->process (warmUp);

        auto block = signals::sine (1, 16, 1000.0, 48000.0, 0.5f, 16);
        block.setSample (0, 3, hostile);
        take();
        instance->process (block);

        for (float peak : take())
        {
            // The marker is a NaN too, so this also fails if nothing was published. An infinite
            // peak passes both checks.
            EXPECT_FALSE (std::isnan (peak)) << hostile;
            EXPECT_GE (peak, 0.0f) << hostile;
        }
    }
}

TEST_F (AnalysingEngine, ANaNSampleSilencesEveryBandForThreeSamples)
{
    start (juce::AudioChannelSet::mono(), 48000.0, 8, false);
    auto& bank = EngineProbe::filterBank (engine());
    auto block = signals::constant (1, 3, 0.5f);
    instance->process (block);

    // Each filter, fed a NaN and then ordinary samples, as the block loop feeds it.
    for (auto& filter : bank.bandFilters)
    {
        // The output is exactly 0 for the NaN and the two samples after it; the fourth only has to
        // be finite. The loop works on the engine's own filters, which the block above has given a
        // history.
        EXPECT_EQ (filter.processSingleSampleRaw (std::numeric_limits<float>::quiet_NaN()), 0.0f);
        EXPECT_EQ (filter.processSingleSampleRaw (0.0f), 0.0f);
        EXPECT_EQ (filter.processSingleSampleRaw (0.0f), 0.0f);
        EXPECT_TRUE (std::isfinite (filter.processSingleSampleRaw (0.5f)));
    }
}

TEST_F (AnalysingEngine, RestoresTheCallersFloatingPointModeAndLeavesItAloneWhenOff)
{
    start (juce::AudioChannelSet::stereo(), 48000.0, 64, false);
    const auto callersMode = _mm_getcsr();
    const auto withoutFlushing = callersMode & ~0x8040u; // FTZ and DAZ off
    _mm_setcsr (withoutFlushing);

    for (bool analysing : { true, false })
    {
        EngineProbe::setAnalysing (engine(), analysing);
        auto block = signals::noise (2, 64, 1);
        instance->process (block);
        // Compares the whole register, so a newly raised exception flag would fail this as well as
        // a changed mode.
        EXPECT_EQ (_mm_getcsr(), withoutFlushing) << analysing;
    }

    // The register belongs to the thread and would otherwise stay changed for the tests that
    // follow.
    _mm_setcsr (callersMode);
}

TEST_F (AnalysingEngine, OffTouchesNothing)
{
    start (juce::AudioChannelSet::mono(), 48000.0, 64, true);
    auto first = signals::noise (1, 64, 2);
    instance->process (first); // leaves running filter states, peaks and a mono signal behind
    EngineProbe::setFadeInPending (engine(), true);
    EngineProbe::setAnalysing (engine(), false);

    std::array<float, numBands> peaksBefore {};
    // Loads instead of calling take(), which would put markers in the slots and change what is
    // being compared.
    for (size_t k = 0; k < peaksBefore.size(); ++k)
        peaksBefore[k] = engine().bandPeaks[k].load();
    // A copy, since auto drops the reference; otherwise the buffer would be compared with itself.
    const auto monoBefore = mono();

    // Half the length of the first block, so an engine that still touched its mono buffer would
    // show it in the length.
    auto block = signals::noise (1, 32, 3);
    instance->process (block);

    EXPECT_TRUE (EngineProbe::fadeInPending (engine()));
    EXPECT_EQ (mono().getNumSamples(), monoBefore.getNumSamples());
    EXPECT_EQ (std::memcmp (mono().getReadPointer (0), monoBefore.getReadPointer (0), 64 * sizeof (float)), 0);

    for (size_t k = 0; k < peaksBefore.size(); ++k)
        EXPECT_EQ (bitsOf (engine().bandPeaks[k].load()), bitsOf (peaksBefore[k]));

    // The states went on untouched: the next analysed block matches a reference that saw only
    // the first block.
    EngineProbe::setAnalysing (engine(), true);
    EngineProbe::setFadeInPending (engine(), false);
    // Brings the reference to where the engine stood before it was switched off, with the ramp the
    // first block had.
    reference->process (ReferenceEngine::monoSignal (channelsOf (first), true));
    auto next = signals::noise (1, 64, 4);
    expectPeaksMatchReference (next, false, "after a block while off");
}

TEST_F (AnalysingEngine, BypassedBlocksAreNotAnalysed)
{
    start (juce::AudioChannelSet::stereo(), 48000.0, 256, true);
    take();
    instance->bypassed = true;

    auto block = signals::sine (2, 256, 1000.0, 48000.0, 0.5f);
    instance->process (block);

    for (float value : take())
        EXPECT_TRUE (std::isnan (value));
    EXPECT_TRUE (EngineProbe::fadeInPending (engine()));
}

//==============================================================================
TEST_F (AnalysingEngine, SteadyBlocksAllocateNothing)
{
    if (! allocations::available())
        GTEST_SKIP() << "allocation counting is off under sanitizers";

    for (const auto& layout : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        start (layout, 48000.0, 512, true);
        auto block = signals::noise (layout.size(), 512, 1);
        // Uses up the fade-in and lets one-time growth happen before counting starts.
        instance->process (block);

        // Hosts vary their block lengths within what they prepared; none of that may allocate.
        const allocations::ScopedCounter counter;

        for (int length : { 512, 512, 128, 511, 1, 0, 512 })
        {
            // Refers to the existing samples instead of copying them, so the test adds no sample
            // storage to the count.
            juce::AudioBuffer<float> varied (block.getArrayOfWritePointers(), layout.size(), length);
            instance->process (varied);
        }

        EXPECT_EQ (counter.count(), 0) << layout.getDescription();
    }
}

TEST_F (AnalysingEngine, AFailedAllocationSkipsTheBlockAndTheNextOneRecovers)
{
    if (! allocations::available())
        GTEST_SKIP() << "allocation failure injection is off under sanitizers";

    start (juce::AudioChannelSet::mono(), 48000.0, 64, true);
    auto small = signals::noise (1, 64, 1);
    instance->process (small);
    EngineProbe::setFadeInPending (engine(), true);
    take();

    // A block longer than the mono buffer has room for makes it grow; that growth fails.
    auto longer = signals::noise (1, 2048, 2);
    // Armed after the block is made, whose own allocation would otherwise use up the failure.
    allocations::failNextAllocation();
    juce::MidiBuffer midi;
    EXPECT_NO_THROW (engine().processBlock (longer, midi));

    for (float value : take())
        EXPECT_TRUE (std::isnan (value));
    // The skipped block must not consume the fade-in, which is left for the next block analysed.
    EXPECT_TRUE (EngineProbe::fadeInPending (engine()));

    for (int channels : { 1, 2 })
    {
        auto next = signals::sine (channels, 2048, 1000.0, 48000.0, 0.5f);
        engine().processBlock (next, midi);
        EXPECT_EQ (mono().getNumChannels(), 1);
        EXPECT_GE (mono().getNumSamples(), 2048);
        // A 0.5 sine should peak near 0.5 * 1.005 = 0.5025 in this band, so 0.3 leaves room for
        // settling. The exchange restores the marker, so the stereo pass can't succeed on the mono
        // pass's peak.
        EXPECT_GT (engine().bandPeaks[16].exchange (engine().noReadingMarker), 0.3f) << channels;
    }
}

TEST_F (AnalysingEngine, AFailedAllocationWhilePreparingLeavesAWorkingEngine)
{
    if (! allocations::available())
        GTEST_SKIP() << "allocation failure injection is off under sanitizers";

    for (int channels : { 1, 2 })
    {
        start (channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(), 48000.0, 64, false);

        allocations::failNextAllocation();
        // Going from 64 to 4096 samples needs a larger buffer, and that allocation fails. The
        // filters must still be designed, and processBlock() has to make up for the missing room.
        EXPECT_NO_THROW (engine().prepareToPlay (48000.0, 4096));
        EXPECT_EQ (EngineProbe::filterBank (engine()).coefficientSets.size(), 30u);

        auto block = signals::sine (channels, 4096, 1000.0, 48000.0, 0.5f);
        juce::MidiBuffer midi;
        engine().processBlock (block, midi);
        EXPECT_GT (engine().bandPeaks[16].load(), 0.3f) << channels;
    }
}

TEST (PrepareToPlay, AllocatesOnlyTheMonoBuffer)
{
    if (! allocations::available())
        GTEST_SKIP() << "allocation counting is off under sanitizers";

    // The host re-prepares on the audio thread before a longer block: the filter design must
    // not add allocations of its own to the buffer's one.
    PluginInstance instance;
    auto& engine = static_cast<RtaAudioProcessor&> (instance.processor());
    const allocations::ScopedCounter counter;
    engine.prepareToPlay (48000.0, 64);
    // Exactly one: two would mean the filter design allocates, none that the buffer was not made
    // here.
    EXPECT_EQ (counter.count(), 1);
}

TEST (AllocationCounter, SeesAllocationsAndInjectsFailures)
{
    // Without this, the two tests above could pass by counting nothing.
    if (! allocations::available())
        GTEST_SKIP() << "allocation counting is off under sanitizers";

    // Through the engine's own storage, which the optimiser can't see through and elide.
    PluginInstance instance;
    auto& engine = static_cast<RtaAudioProcessor&> (instance.processor());

    {
        const allocations::ScopedCounter counter;
        engine.prepareToPlay (48000.0, 100);
        EXPECT_GE (counter.count(), 1);
    }

    allocations::failNextAllocation();
    // 200 samples exceed the 100 just prepared, so the resize has to allocate and meets the armed
    // failure.
    EXPECT_THROW (EngineProbe::monoBuffer (engine).setSize (1, 200), std::bad_alloc);
    // Swaps in an empty buffer, so nothing depends on the state the interrupted resize left.
    EngineProbe::monoBuffer (engine) = {};
}
