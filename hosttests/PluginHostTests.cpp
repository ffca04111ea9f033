#include "PluginBundleHost.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The plug-in analyses only while its editor exists, and its engine timer looks for the editor
// every 250 ms; this leaves room for two looks.
constexpr int editorSettleMs = 600;

void pumpMessages (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

juce::AudioChannelSet channelSetFor (int numChannels)
{
    return numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

juce::AudioProcessor::BusesLayout makeLayout (juce::AudioChannelSet input, juce::AudioChannelSet output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

// Noise over a range wider than full scale, salted with values that any arithmetic on the path
// would change: negative zero, subnormals (flushed by denormal protection) and the largest floats.
juce::AudioBuffer<float> makeTestSignal (int numChannels, int numSamples, juce::int64 seed)
{
    const float awkwardValues[] = { -0.0f,
                                    std::numeric_limits<float>::denorm_min(),
                                    -std::numeric_limits<float>::denorm_min() * 1000.0f,
                                    std::numeric_limits<float>::max(),
                                    -std::numeric_limits<float>::max(),
                                    1.0f,
                                    -1.0f };

    juce::Random random (seed);
    juce::AudioBuffer<float> signal (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto value = random.nextInt (64) == 0
                                   ? awkwardValues[random.nextInt ((int) std::size (awkwardValues))]
                                   : (random.nextFloat() * 2.0f - 1.0f) * 4.0f;
            signal.setSample (channel, i, value);
        }
    }

    return signal;
}

std::string describeSample (float value)
{
    juce::uint32 bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return juce::String (value, 9).toStdString() + " (0x" + juce::String::toHexString ((int) bits).toStdString() + ")";
}

// Empty when both buffers hold the same bits, else where and how they first differ.
std::string findFirstDifference (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual)
{
    for (int channel = 0; channel < expected.getNumChannels(); ++channel)
    {
        for (int i = 0; i < expected.getNumSamples(); ++i)
        {
            const auto want = expected.getSample (channel, i);
            const auto got = actual.getSample (channel, i);

            if (std::memcmp (&want, &got, sizeof (float)) != 0)
                return "channel " + std::to_string (channel) + ", sample " + std::to_string (i) + ": sent "
                       + describeSample (want) + ", got back " + describeSample (got);
        }
    }

    return {};
}

juce::MemoryBlock saveState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

class HostedBundle : public testing::TestWithParam<BundleFormat>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate = 48000.0, int blockSize = 512)
    {
        auto instance = host.createInstance (sampleRate, blockSize);
        EXPECT_NE (instance, nullptr) << host.getError();
        return instance;
    }

    PluginBundleHost host { GetParam() };
};

INSTANTIATE_TEST_SUITE_P (Formats,
                          HostedBundle,
                          testing::Values (BundleFormat::vst3, BundleFormat::lv2),
                          testing::PrintToStringParamName());

TEST_P (HostedBundle, ScanShowsNameAndManufacturer)
{
    const auto& description = host.getDescription();
    ASSERT_FALSE (description.fileOrIdentifier.isEmpty()) << host.getError();

    EXPECT_EQ (description.name, "Vellomar");
    EXPECT_EQ (description.manufacturerName, "Tarvik Software");
    EXPECT_FALSE (description.isInstrument);
}

TEST_P (HostedBundle, InstanceIsAnEffectWithoutMidi)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Vellomar");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
}

TEST_P (HostedBundle, RestoresSavedStateByteForByte)
{
    auto original = createInstance();
    auto restored = createInstance();
    ASSERT_NE (original, nullptr);
    ASSERT_NE (restored, nullptr);

    const auto saved = saveState (*original);
    ASSERT_GT (saved.getSize(), 0u);

    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (saveState (*restored), saved);
}

TEST_P (HostedBundle, WindowSizeTravelsWithTheState)
{
    auto original = createInstance();
    auto restored = createInstance();
    ASSERT_NE (original, nullptr);
    ASSERT_NE (restored, nullptr);

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (original->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (790, 318)) << "default window size";

        // Hosts pass a resize on to the plug-in only once its window is on screen.
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessages (100);
        editor->setSize (900, 400);
        pumpMessages (100);
        EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (900, 400));
    }

    const auto saved = saveState (*original);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (saveState (*restored), saved);

    std::unique_ptr<juce::AudioProcessorEditor> editor (restored->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (900, 400)) << "window size after the project reloads";
}

// LV2 carries the version in its Turtle description, which JUCE's host does not read; the shell
// checks look at it there.
TEST (HostedVst3, ScanShowsVersion)
{
    PluginBundleHost host (BundleFormat::vst3);
    EXPECT_EQ (host.getDescription().version, "1.0.0") << host.getError();
}

// Only the VST3 host negotiates layouts; an LV2 bundle declares fixed ports. The cases name the
// channel sets by their factories, because a set kept in gtest's static table would outlive JUCE's
// leak detector, which would then report it.
struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet (*input)();
    juce::AudioChannelSet (*output)();
    bool accepted;
};

void PrintTo (const LayoutCase& testCase, std::ostream* os) { *os << testCase.name; }

class HostedVst3Layout : public testing::TestWithParam<LayoutCase>
{
};

using ChannelSet = juce::AudioChannelSet;

INSTANTIATE_TEST_SUITE_P (
    Layouts,
    HostedVst3Layout,
    testing::Values (LayoutCase { "MonoToMono", &ChannelSet::mono, &ChannelSet::mono, true },
                     LayoutCase { "StereoToStereo", &ChannelSet::stereo, &ChannelSet::stereo, true },
                     LayoutCase { "MonoToStereo", &ChannelSet::mono, &ChannelSet::stereo, false },
                     LayoutCase { "StereoToMono", &ChannelSet::stereo, &ChannelSet::mono, false },
                     LayoutCase { "SurroundToSurround", &ChannelSet::create5point1, &ChannelSet::create5point1, false },
                     LayoutCase { "SurroundToStereo", &ChannelSet::create5point1, &ChannelSet::stereo, false }),
    [] (const testing::TestParamInfo<LayoutCase>& caseInfo) { return std::string (caseInfo.param.name); });

TEST_P (HostedVst3Layout, AcceptsOnlyMatchingMonoOrStereo)
{
    const auto& testCase = GetParam();
    PluginBundleHost host (BundleFormat::vst3);
    auto instance = host.createInstance (48000.0, 512);
    ASSERT_NE (instance, nullptr) << host.getError();

    const auto before = instance->getBusesLayout();
    const auto requested = makeLayout (testCase.input(), testCase.output());

    EXPECT_EQ (instance->setBusesLayout (requested), testCase.accepted);
    EXPECT_TRUE (instance->getBusesLayout() == (testCase.accepted ? requested : before));
}

struct ProcessingCase
{
    BundleFormat format;
    int numChannels;
    double sampleRate;
    int blockSize;
    bool withEditor;
};

std::string getCaseName (const ProcessingCase& c)
{
    return std::string (getFormatName (c.format)) + (c.numChannels == 1 ? "_Mono_" : "_Stereo_")
           + std::to_string ((int) c.sampleRate) + "Hz_Block" + std::to_string (c.blockSize)
           + (c.withEditor ? "_EditorOpen" : "_EditorClosed");
}

void PrintTo (const ProcessingCase& testCase, std::ostream* os) { *os << getCaseName (testCase); }

// Every format and channel count the bundles take (an LV2 bundle declares stereo ports only), with
// the window open and closed, at each of the given rates and block sizes.
std::vector<ProcessingCase> makeProcessingCases (std::initializer_list<double> sampleRates,
                                                 std::initializer_list<int> blockSizes)
{
    std::vector<ProcessingCase> cases;

    for (auto format : { BundleFormat::vst3, BundleFormat::lv2 })
        for (auto numChannels : { 1, 2 })
            for (auto sampleRate : sampleRates)
                for (auto blockSize : blockSizes)
                    for (auto withEditor : { false, true })
                        if (format == BundleFormat::vst3 || numChannels == 2)
                            cases.push_back ({ format, numChannels, sampleRate, blockSize, withEditor });

    return cases;
}

std::string getCaseTestName (const testing::TestParamInfo<ProcessingCase>& caseInfo)
{
    return getCaseName (caseInfo.param);
}

// Loads the case's bundle, lays it out for the case's channels and prepares it, with its editor
// created when the case asks for one.
class HostedProcessing : public testing::TestWithParam<ProcessingCase>
{
protected:
    void SetUp() override
    {
        const auto& testCase = GetParam();
        instance = host.createInstance (testCase.sampleRate, testCase.blockSize);
        ASSERT_NE (instance, nullptr) << host.getError();

        const auto channels = channelSetFor (testCase.numChannels);
        ASSERT_TRUE (instance->setBusesLayout (makeLayout (channels, channels)));
        instance->prepareToPlay (testCase.sampleRate, testCase.blockSize);

        if (testCase.withEditor)
        {
            editor.reset (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            pumpMessages (editorSettleMs);
        }
    }

    void closeAndRelease()
    {
        editor.reset();
        instance->releaseResources();
    }

    PluginBundleHost host { GetParam().format };
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

class HostedPassThrough : public HostedProcessing
{
};

INSTANTIATE_TEST_SUITE_P (Cases,
                          HostedPassThrough,
                          testing::ValuesIn (makeProcessingCases ({ 44100.0, 48000.0, 96000.0 }, { 1, 64, 512, 4096 })),
                          getCaseTestName);

TEST_P (HostedPassThrough, OutputIsTheInputBitForBit)
{
    const auto& testCase = GetParam();

    // Whole blocks, then a shorter one, as hosts send at the end of a loop or before a tempo change.
    const auto numSamples = testCase.blockSize * std::max (4, 16384 / testCase.blockSize) + testCase.blockSize / 2;
    const auto input = makeTestSignal (testCase.numChannels, numSamples, 0x5eed + testCase.blockSize);
    juce::AudioBuffer<float> signal (input);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += testCase.blockSize)
    {
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                        std::min (testCase.blockSize, numSamples - start));
        instance->processBlock (block, midi);
        midi.clear();
    }

    closeAndRelease();

    EXPECT_EQ (findFirstDifference (input, signal), "");
}

// Hosts call the plug-in from an audio thread of their own while the message thread runs its
// window. The counter counts on the thread that created it only, so that it sees everything the
// audio thread does, in the host's format wrapper and in the plug-in's, and nothing of what the
// message thread does meanwhile (the editor's timers and painting, which may allocate).
class HostedSteadyState : public HostedProcessing
{
};

INSTANTIATE_TEST_SUITE_P (Cases,
                          HostedSteadyState,
                          testing::ValuesIn (makeProcessingCases ({ 48000.0 }, { 512 })),
                          getCaseTestName);

TEST_P (HostedSteadyState, ProcessingAllocatesNothingOnTheAudioThread)
{
    if (! allocations::available())
        GTEST_SKIP() << "allocation counting is off under sanitizers";

    const auto& testCase = GetParam();

    // On screen, so that it paints while the audio thread runs.
    if (editor != nullptr)
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessages (100);
    }

    // The first blocks on a new thread may allocate once: thread-local storage in the plug-in's
    // library and what the format wrappers set up lazily. The counted blocks come at the pace of
    // real time, so that the editor's timers and painting run between them.
    constexpr int warmUpBlocks = 8;
    constexpr int countedBlocks = 48;
    const auto blockDuration =
        std::chrono::microseconds ((juce::int64) (1.0e6 * testCase.blockSize / testCase.sampleRate));

    auto block = makeTestSignal (testCase.numChannels, testCase.blockSize, 0x5eed);
    std::atomic<int> allocationsCounted { -1 };
    std::atomic<bool> finished { false };

    std::thread audioThread (
        [&]
        {
            juce::MidiBuffer midi;

            for (int i = 0; i < warmUpBlocks; ++i)
            {
                instance->processBlock (block, midi);
                midi.clear();
            }

            const allocations::ScopedCounter counter;

            for (int i = 0; i < countedBlocks; ++i)
            {
                instance->processBlock (block, midi);
                midi.clear();
                std::this_thread::sleep_for (blockDuration);
            }

            allocationsCounted = counter.count();
            finished = true;
        });

    while (! finished)
        pumpMessages (10);

    audioThread.join();
    closeAndRelease();

    EXPECT_EQ (allocationsCounted, 0) << "over " << countedBlocks << " blocks";
}

TEST (AllocationCounter, SeesAllocationsMadeInsideSharedLibraries)
{
    // Without this, the test above could pass by counting nothing. A plug-in's allocations reach
    // the counter only because this program exports its malloc, which every shared library then
    // calls, libstdc++'s operator new among them.
    if (! allocations::available())
        GTEST_SKIP() << "allocation counting is off under sanitizers";

    static std::string* volatile escaped = nullptr;
    {
        const allocations::ScopedCounter counter;
        escaped = new std::string (100, 'x');
        EXPECT_GE (counter.count(), 2);
    }
    delete escaped;
}
} // namespace
