#include "tests/support/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace displaytest;
using testhost::PluginInstance;

namespace
{
template <typename Condition>
int pumpUntil (Condition&& condition, int timeoutMs)
{
    int waited = 0;

    for (; waited < timeoutMs && ! condition(); waited += 10)
        testhost::pumpMessages (10);

    return waited;
}

// A stereo block of a 1 kHz sine at 48 kHz, continuing from sample index start.
juce::AudioBuffer<float> sineBlock (float amplitude, int start, int length)
{
    juce::AudioBuffer<float> block (2, length);

    for (int i = 0; i < length; ++i)
    {
        const auto value = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (start + i) / 48000.0));
        block.setSample (0, i, value);
        block.setSample (1, i, value);
    }

    return block;
}
} // namespace

TEST (DisplayEndToEnd, SineThroughTheEngineLightsBand16ByItsAmplitudeUntilTheWindowCloses)
{
    PluginInstance instance;
    auto& processor = rta (instance);
    instance.prepare (48000.0, 480);
    auto& editor = openEditor (instance);

    // The engine notices the editor at its next 250 ms tick.
    pumpUntil ([&] { return EngineProbe::analysing (processor); }, 1000);
    ASSERT_TRUE (EngineProbe::analysing (processor));

    // Band 16 passes 1 kHz at 0 dB and the engine adds 1.005: the peak is 1.005 x amplitude.
    // Rising amplitudes, since a rise shows at once and a fall takes the release time.
    const std::pair<float, int> cases[] = {
        { 0.05f, 3 }, // -26 dB: -36 to -28 lit
        { 0.5f, 8 },  // -6 dB: -36 to -8 lit
        { 1.0f, 10 }, // just above 0 dB: all lit
    };

    const auto& band16 = EditorProbe::ledStacks (editor)[16];
    int sample = 0;

    for (auto [amplitude, lit] : cases)
    {
        // 150 ms of audio in 10 ms blocks, with the message loop running between the blocks,
        // so the 33 ms refresh takes the peaks as the audio arrives.
        for (int block = 0; block < 15; ++block, sample += 480)
        {
            auto audio = sineBlock (amplitude, sample, 480);
            instance.process (audio);
            testhost::pumpMessages (10);
        }

        // Counts only rise from case to case, so waiting for the expected one can't pass early.
        const int expected = lit; // a structured binding can't be captured before C++20
        pumpUntil ([&] { return band16.getNumLit() == expected; }, 1000);
        EXPECT_EQ (band16.getNumLit(), lit) << "amplitude " << amplitude;

        if (lit == 8)
        {
            // Band 16's column spans x 418 to 429: LED 7 (-8 dB, yellow) lit, LED 8 (-4 dB) dark.
            const auto picture = paintToImage (editor);
            EXPECT_EQ (argbAt (picture, 423, 79), 0xFFFFFF00u);
            EXPECT_EQ (argbAt (picture, 423, 50), 0xFF3F2900u);
        }
    }

    instance.closeEditor();
    const int waited = pumpUntil ([&] { return ! EngineProbe::analysing (processor); }, 1000);
    EXPECT_FALSE (EngineProbe::analysing (processor));
    EXPECT_LE (waited, 400) << "analysis went on after the editor had gone";

    auto audio = sineBlock (1.0f, sample, 480);
    instance.process (audio);

    for (auto& slot : processor.bandPeaks)
        EXPECT_EQ (slot.load(), 0.0f);
}
