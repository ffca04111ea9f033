/*
 * Checks how published peaks become lit LEDs. A value stored in processor.bandPeaks is taken by
 * the editor's tick, which leaves a NaN marker in the slot, passes the reading through the band's
 * BandLevelSmoother and gives the level to the LED column. The smoother tests pin the arithmetic
 * in isolation, and the refresh tests drive whole ticks by hand. Slots without a valid reading
 * must change nothing, so a level falls with the number of readings and not with the number of
 * ticks.
 */
#include "tests/support/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace displaytest;
using testhost::PluginInstance;

namespace
{
// The settings every band of the editor runs with.
BandLevelSmoother editorSmoother (float level = 0.0f)
{
    BandLevelSmoother s;
    // With a half-life of 0.3 s, 30 readings a second give 9 readings per half-life, so a reading
    // of silence multiplies the level by 2 to the power of -1/9, about 0.926.
    s.setUpdateRate (30.0f);
    s.setHalfLife (0.3f);
    s.level = level;
    return s;
}

float floatFromBits (std::uint32_t bits)
{
    float value;
    // Copies the bits unchanged, which is how a particular NaN pattern can be made.
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

// The value that a tick leaves in a taken slot. It is a NaN, so comparing with == always fails;
// tests compare its bits instead.
const float marker = floatFromBits (0x7FC00000);
} // namespace

//==============================================================================
TEST (DisplaySmoother, NewSmootherHoldsTheDefaultSettingsAndLevelZero)
{
    BandLevelSmoother s;
    EXPECT_EQ (s.halfLifeSeconds, 0.5f);
    EXPECT_EQ (s.updateRateHz, 0.0f);
    // Comparing bits also rules out negative zero, which == would accept.
    EXPECT_EQ (bitsOf (s.level), 0u);
}

TEST (DisplaySmoother, EditorBandsHalveEveryNineReadingsWithExactCoefficients)
{
    PluginInstance instance;
    auto& editor = openEditor (instance);

    for (const auto& s : EditorProbe::smoothers (editor))
    {
        EXPECT_EQ (s.updateRateHz, 30.0f);
        EXPECT_EQ (s.halfLifeSeconds, 0.3f);
        EXPECT_EQ (bitsOf (s.decayFactor), 0x3f6d0620u);
        EXPECT_EQ (bitsOf (s.releaseGain), 0x3d97cf00u);
        // The two factors must add up to exactly 1, so that a falling level settles on the reading
        // instead of beside it.
        EXPECT_EQ (s.decayFactor + s.releaseGain, 1.0f);
        EXPECT_EQ (bitsOf (s.level), 0u);
    }
}

TEST (DisplaySmoother, FullScaleReleasedOnSilenceReachesExactlyZeroAtThe240thReading)
{
    auto s = editorSmoother (1.0f);

    for (int reading = 1; reading <= 240; ++reading)
    {
        const float level = s.process (0.0f);
        // The returned value and the stored level must agree, as the editor tests read the member
        // directly.
        EXPECT_EQ (level, s.level);

        // Levels at or below 1e-8 snap to zero. 2 to the power of -239/9 is about 1.01e-8 and
        // still above it, while the next reading would give about 0.94e-8 and so ends at exactly
        // zero.
        switch (reading)
        {
            case 1: EXPECT_EQ (level, 0.9258747f); break;
            case 9: EXPECT_EQ (level, 0.49999997f); break;
            case 18: EXPECT_EQ (level, 0.24999996f); break;
            case 239: EXPECT_GT (level, 1.0e-8f); break;
            case 240: EXPECT_EQ (bitsOf (level), 0u); break;
            default: break;
        }
    }
}

TEST (DisplaySmoother, OneStepFromALevel)
{
    struct Case
    {
        const char* what;
        // A quieter reading keeps about 0.926 of the gap: from 1.0 towards 0.5 the new level is
        // 0.5 + 0.5 * 0.9258747 = 0.96293736.
        float level, reading, expected;
    };

    const Case cases[] = {
        { "a louder reading is taken at once", 0.0f, 0.5f, 0.5f },
        { "an equal reading keeps the level", 0.5f, 0.5f, 0.5f },
        { "a quieter reading closes some of the gap", 1.0f, 0.5f, 0.96293736f },
        { "the magnitude of a negative reading counts", 0.0f, -0.5f, 0.5f },
        { "a reading of 1e-8 snaps to zero", 0.0f, 1.0e-8f, 0.0f },
        { "a reading of 2e-8 is kept", 0.0f, 2.0e-8f, 2.0e-8f },
        { "negative zero is a reading of zero", 1.0f, -0.0f, 0.9258747f },
        { "a NaN reading leaves zero, not NaN", 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };

    for (const auto& c : cases)
    {
        auto s = editorSmoother (c.level);
        // The bit comparison requires positive zero where zero is expected, also after a NaN
        // reading.
        EXPECT_EQ (bitsOf (s.process (c.reading)), bitsOf (c.expected)) << c.what;
    }
}

TEST (DisplaySmoother, HalfScaleReadingsBringFullScaleToThreeQuartersInNine)
{
    auto s = editorSmoother (1.0f);

    for (int reading = 0; reading < 9; ++reading)
        s.process (0.5f);

    // Nine readings halve the gap to the reading, not the level itself: 0.5 + 0.5 / 2 = 0.75.
    EXPECT_EQ (s.level, 0.75f);
}

//==============================================================================
namespace
{
class DisplayRefresh : public ::testing::Test
{
protected:
    PluginInstance instance;
    RtaAudioProcessor& processor = rta (instance);
    RtaAudioProcessorEditor& editor = openEditor (instance);

    // Takes the part of the audio engine by storing the same peak in every band's slot.
    void publishAll (float value)
    {
        for (auto& slot : processor.bandPeaks)
            slot.store (value);
    }

    float level (int band) { return EditorProbe::smoothers (editor)[(size_t) band].level; }
    int lit (int band) { return EditorProbe::ledStacks (editor)[(size_t) band].getNumLit(); }
};
} // namespace

TEST_F (DisplayRefresh, BandsWithoutAReadingAreLeftAsTheyWere)
{
    publishAll (1.0f);
    // Brings the bands to level 1.0 with ten LEDs lit. It runs before the counters are installed,
    // so the repaint of the first update is not counted.
    EditorProbe::tick (editor);

    std::vector<RepaintCounter*> repaints;
    for (auto& column : EditorProbe::ledStacks (editor))
        repaints.push_back (&RepaintCounter::installOn (column));

    struct Case
    {
        int band;
        // Negative values and NaNs count as no reading. Negative zero is not below zero, so it is
        // a reading of silence, and the level falls to 0.9258747, which turns off the top LED.
        float slot;
        float level;
        int lit;
        int repaints;
    };

    const Case cases[] = {
        { 3, marker, 1.0f, 10, 0 },
        { 4, -0.25f, 1.0f, 10, 0 },
        { 5, -std::numeric_limits<float>::infinity(), 1.0f, 10, 0 },
        { 6, floatFromBits (0xFFC00000), 1.0f, 10, 0 }, // a NaN other than the marker
        { 7, -0.0f, 0.9258747f, 9, 1 },                 // a reading of 0
        { 8, 0.5f, 0.96293736f, 9, 1 },
    };

    // The other bands get an ordinary reading, so the skipped slots sit among bands that do
    // change.
    publishAll (0.5f);
    for (const auto& c : cases)
        processor.bandPeaks[(size_t) c.band].store (c.slot);

    EditorProbe::tick (editor);

    for (const auto& c : cases)
    {
        EXPECT_EQ (level (c.band), c.level) << "band " << c.band;
        EXPECT_EQ (lit (c.band), c.lit) << "band " << c.band;
        EXPECT_EQ (repaints[(size_t) c.band]->requests, c.repaints) << "band " << c.band;
    }

    // Every slot was taken, the marker left in its place.
    for (auto& slot : processor.bandPeaks)
        EXPECT_EQ (bitsOf (slot.load()), 0x7FC00000u);
}

TEST_F (DisplayRefresh, AReadingIsTakenOnlyOnce)
{
    publishAll (1.0f);
    EditorProbe::tick (editor);
    publishAll (0.5f);
    EditorProbe::tick (editor);
    // No reading has arrived since the last tick. Taking the 0.5 a second time would lower the
    // level further, to about 0.929.
    EditorProbe::tick (editor);

    for (int band = 0; band < numBands; ++band)
        EXPECT_EQ (level (band), 0.96293736f) << band;
}

TEST_F (DisplayRefresh, ReadingsOnEveryOtherTickHalveInEighteenTicks)
{
    publishAll (1.0f);
    EditorProbe::tick (editor);

    for (int tick = 1; tick <= 18; ++tick)
    {
        // Of the 18 ticks, 9 bring a reading, which is exactly one half-life. The ticks between
        // them must not lower the level.
        if (tick % 2 == 0)
            publishAll (0.0f);

        EditorProbe::tick (editor);
    }

    for (int band = 0; band < numBands; ++band)
        EXPECT_EQ (level (band), 0.49999997f) << band;
}

TEST_F (DisplayRefresh, SteadyInputRequestsNoRepaint)
{
    struct Case
    {
        const char* what;
        // The first value is taken before counting starts. In the last case the level falls from
        // 0.5 towards 0.3 once, to about 0.485, and then stays there because the marker is no
        // reading.
        float first, steady;
    };

    // In order: the columns start dark, then rise to a level that they hold.
    const Case cases[] = {
        { "a dark column fed silence", 0.0f, 0.0f },
        { "a steady level", 0.5f, 0.5f },
        { "no readings at all", 0.3f, marker },
    };

    editor.setVisible (true); // as in the host's window: repaints of children reach the editor

    for (const auto& c : cases)
    {
        publishAll (c.first);
        EditorProbe::tick (editor);

        // Any child's repaint request passes through the editor.
        auto& repaints = RepaintCounter::installOn (editor);

        for (int tick = 0; tick < 60; ++tick)
        {
            publishAll (c.steady);
            EditorProbe::tick (editor);
        }

        EXPECT_EQ (repaints.requests, 0) << c.what;
        // Removes the counter, which the component owns, so the reference above must not be used
        // after this.
        editor.setCachedComponentImage (nullptr);
    }
}

TEST (DisplayRefreshLifetime, NewEditorStartsEveryBandDark)
{
    PluginInstance instance;
    auto& processor = rta (instance);

    {
        // The reference is kept in its own scope because the editor it names is gone after
        // closeEditor.
        auto& first = openEditor (instance);
        for (auto& slot : processor.bandPeaks)
            slot.store (1.0f);
        EditorProbe::tick (first);
        ASSERT_EQ (EditorProbe::ledStacks (first)[0].getNumLit(), 10);
        instance.closeEditor();
    }

    auto& editor = openEditor (instance);

    for (int band = 0; band < numBands; ++band)
    {
        // Levels belong to the editor and not to the processor, so nothing of the full-scale
        // reading may carry over.
        EXPECT_EQ (bitsOf (EditorProbe::smoothers (editor)[(size_t) band].level), 0u) << band;
        EXPECT_EQ (EditorProbe::ledStacks (editor)[(size_t) band].getNumLit(), 0) << band;
    }

    // A column's first level update always repaints, so a repaint shows which columns the
    // tick gave a level: only the one band with a reading.
    std::vector<RepaintCounter*> repaints;
    for (auto& column : EditorProbe::ledStacks (editor))
        repaints.push_back (&RepaintCounter::installOn (column));

    // Clears whatever the slots hold, so that band 12 is the single one with a reading.
    for (auto& slot : processor.bandPeaks)
        slot.store (marker);
    processor.bandPeaks[12].store (0.0f);

    EditorProbe::tick (editor);

    // A reading of zero leaves the lit count at 0, so the one repaint comes from the first update
    // alone.
    for (int band = 0; band < numBands; ++band)
        EXPECT_EQ (repaints[(size_t) band]->requests, band == 12 ? 1 : 0) << band;
}
