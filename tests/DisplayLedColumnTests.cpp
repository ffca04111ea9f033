/*
 * Checks the LED columns: which LEDs a level lights, when a repaint is requested, and which pixels
 * are drawn. A level goes in through setLevel, is turned into a lit count by comparison with the
 * LED thresholds, and that count decides the colours at the next paint. Most tests use the columns
 * inside an editor, so the editor's own LED list is tested too; the rest build a loose column with
 * another list. The leds table holds the expected values and runs from the bottom LED to the top
 * one.
 */
#include "tests/support/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace displaytest;
using testhost::PluginInstance;

namespace
{
// Index k in the table is LED k counted from the bottom, and also scale label k.
struct Led
{
    int decibels;
    float printedThreshold; // to seven significant digits
    // The unlit colour is the lit one with each colour channel divided by four and rounded down,
    // at full alpha: 0xFF becomes 0x3F, and the 0xA5 of orange becomes 0x29.
    juce::uint32 lit, unlit;
    const char* scaleText;
};

// Levels rise in steps of 4 dB. The threshold is 10 to the power of dB / 20, so -20 dB gives 0.1.
const Led leds[10] = {
    { -36, 0.01584893f, 0xFF00FF00, 0xFF003F00, "-36" },
    { -32, 0.02511886f, 0xFF00FF00, 0xFF003F00, "-32" },
    { -28, 0.03981072f, 0xFF00FF00, 0xFF003F00, "-28" },
    { -24, 0.06309573f, 0xFF00FF00, 0xFF003F00, "-24" },
    { -20, 0.1f, 0xFF00FF00, 0xFF003F00, "-20" },
    { -16, 0.1584893f, 0xFF00FF00, 0xFF003F00, "-16" },
    { -12, 0.2511886f, 0xFFFFFF00, 0xFF3F3F00, "-12" },
    { -8, 0.3981072f, 0xFFFFFF00, 0xFF3F3F00, "-8" },
    { -4, 0.6309574f, 0xFFFFA500, 0xFF3F2900, "-4" },
    { 0, 1.0f, 0xFFFF0000, 0xFF3F0000, "0" },
};

// The editor's own columns, so the list they were given is the one under test.
class DisplayLedColumn : public ::testing::Test
{
protected:
    PluginInstance instance;
    RtaAudioProcessorEditor& editor = openEditor (instance);
    // Returns a reference, so levels set through it act on the editor's own column.
    LedStackVector& column (int band) { return EditorProbe::ledStacks (editor)[(size_t) band]; }
};

// A column of its own, for lists other than the editor's.
std::unique_ptr<LedStackVector> looseColumn (std::vector<std::pair<float, juce::Colour>> list, int w = 12, int h = 298)
{
    auto c = std::make_unique<LedStackVector>();
    // A new JUCE component is invisible, and repaint requests on an invisible component go
    // nowhere, so a RepaintCounter would stay at zero.
    c->setVisible (true);
    c->setSize (w, h);
    c->setLeds (std::move (list));
    return c;
}
} // namespace

TEST_F (DisplayLedColumn, EachLedLightsAtExactlyItsThreshold)
{
    for (int k = 0; k < 10; ++k)
    {
        // The threshold as a single-precision power of a single-precision exponent.
        const float threshold = std::pow (10.0f, (float) leds[k].decibels * 0.05f);
        // The printed figures have seven digits, so they match only within a relative error; the
        // exact comparison is made with the computed threshold.
        EXPECT_NEAR (threshold, leds[k].printedThreshold, leds[k].printedThreshold * 1.0e-6f) << k;

        // Reaching the threshold is enough to light an LED: at exactly 0.1, LEDs 0 to 4 are lit,
        // which makes five.
        column (0).setLevel (threshold);
        EXPECT_EQ (column (0).getNumLit(), k + 1) << "at the threshold of LED " << k;

        // The next float towards zero, the closest level that must leave LED k dark.
        column (0).setLevel (std::nextafter (threshold, 0.0f));
        EXPECT_EQ (column (0).getNumLit(), k) << "just below the threshold of LED " << k;
    }
}

TEST_F (DisplayLedColumn, LitCountForLevels)
{
    // 0.015 is just under the lowest threshold of about 0.01585. Levels above full scale, infinity
    // included, stop at ten.
    const std::pair<float, int> cases[] = {
        { 1.0f, 10 },
        { std::nextafter (1.0f, 0.0f), 9 },
        { 0.1f, 5 },
        { std::nextafter (0.1f, 0.0f), 4 },
        { 0.015f, 0 },
        { 0.0f, 0 },
        { 1.5f, 10 },
        { std::numeric_limits<float>::max(), 10 },
        { std::numeric_limits<float>::infinity(), 10 },
    };

    for (auto [level, lit] : cases)
    {
        column (0).setLevel (level);
        EXPECT_EQ (column (0).getNumLit(), lit) << level;
    }
}

TEST_F (DisplayLedColumn, RepaintIsRequestedOnlyWhenTheLitCountChangesAndOnTheFirstUpdate)
{
    struct Case
    {
        std::vector<float> levels;
        int repaints;
    };

    // 0.5 and 0.45 both lie between the thresholds 0.398 and 0.631, so eight LEDs stay lit and the
    // second level requests nothing. Likewise 0.01 and 0 both light none, so the single repaint
    // comes from the first update.
    const Case cases[] = {
        { { 0.0f }, 1 },
        { { 0.0f, 0.0f, 0.0f }, 1 },
        { { 0.01f, 0.0f }, 1 },
        { { 0.5f, 0.5f }, 1 },
        { { 0.5f, 0.45f }, 1 },
        { { 0.5f, 1.0f }, 2 },
        { { 1.0f, 0.5f, 1.0f }, 3 },
    };

    // Every case on a column of the new editor that has never had a level.
    int band = 0;

    for (const auto& c : cases)
    {
        // Installed before the first level, so the repaint of that first update is counted.
        auto& counter = RepaintCounter::installOn (column (band));

        for (float level : c.levels)
            column (band).setLevel (level);

        EXPECT_EQ (counter.requests, c.repaints) << "case " << band;
        ++band;
    }
}

TEST_F (DisplayLedColumn, ColoursFromTheBottomUpLitAndDark)
{
    // Zero leaves all ten LEDs dark and 1.0 lights all ten. Row 282 - 29k is the middle of LED k,
    // well away from the gaps.
    for (float level : { 0.0f, 1.0f })
    {
        column (0).setLevel (level);
        const auto image = paintToImage (column (0)); // 12 x 298: LED k spans rows 269 - 29k to 295 - 29k

        for (int k = 0; k < 10; ++k)
            EXPECT_EQ (argbAt (image, 6, 282 - 29 * k), level > 0.0f ? leds[k].lit : leds[k].unlit)
                << "LED " << k << " at level " << level;
    }
}

TEST_F (DisplayLedColumn, LedGeometryFollowsTheColumnSize)
{
    struct Case
    {
        // The segment is the LED's thickness along the longer side: what remains after eleven
        // 2-pixel gaps, divided by ten and rounded down. A length of 298 gives (298 - 22) / 10 =
        // 27, 32 gives exactly 1, and 31 gives 0.
        int width, height, segment;
        int firstLedFrom, firstLedTo, lastLedFrom, lastLedTo; // rows; pixel columns for a wide one
    };

    const Case cases[] = {
        { 12, 298, 27, 269, 295, 8, 34 }, // the editor's default column
        { 10, 80, 5, 73, 77, 10, 14 },    // its smallest
        { 47, 1780, 175, 1603, 1777, 10, 184 },
        { 12, 32, 1, 29, 29, 2, 2 },
        { 12, 31, 0, 0, 0, 0, 0 },       // too short for ten LEDs: shows none
        { 298, 12, 27, 2, 28, 263, 289 }, // wider than tall: left to right from the same formula
    };

    // 0.5 is above the 0.398 of LED 7 and below the 0.631 of LED 8, so one image contains both lit
    // and dark LEDs.
    constexpr float level = 0.5f; // LEDs 0 to 7 lit

    for (const auto& c : cases)
    {
        const auto where = juce::String (c.width) + " x " + juce::String (c.height);
        auto& col = column (0);
        col.setSize (c.width, c.height);
        col.setLevel (level);
        const auto image = paintToImage (col);

        const bool wide = c.width > c.height;
        const int step = c.segment + 2;
        // A tall column counts from the bottom edge, which leaves the rounding remainder at the
        // top: LED 9 of 298 rows starts at 298 - 10 * 29 = 8. A wide one counts from the left, so
        // LED 9 starts at 2 + 9 * 29 = 263.
        auto ledStart = [&] (int i) { return wide ? 2 + i * step : c.height - (i + 1) * step; };

        // With a segment of zero there are no LED positions to compare, and the pixel check below
        // expects an empty image.
        if (c.segment > 0)
        {
            EXPECT_EQ (ledStart (0), c.firstLedFrom) << where;
            EXPECT_EQ (ledStart (0) + c.segment - 1, c.firstLedTo) << where;
            EXPECT_EQ (ledStart (9), c.lastLedFrom) << where;
            EXPECT_EQ (ledStart (9) + c.segment - 1, c.lastLedTo) << where;
        }

        // Every pixel: inside LED i from the column's x = 2 (or y = 2) to its far edge, or untouched.
        int wrongPixels = 0;

        for (int y = 0; y < c.height; ++y)
        {
            for (int x = 0; x < c.width; ++x)
            {
                const int along = wide ? x : y;
                const int across = wide ? y : x;
                // Fully transparent: the column paints no background, so gaps keep the cleared
                // image's value.
                juce::uint32 expected = 0;

                for (int i = 0; i < 10 && c.segment > 0; ++i)
                    if (across >= 2 && along >= ledStart (i) && along < ledStart (i) + c.segment)
                        expected = i < 8 ? leds[i].lit : leds[i].unlit;

                // The increment runs only for a mismatch, because && stops early. Wrong pixels are
                // all counted, but at most five are reported in detail.
                if (argbAt (image, x, y) != expected && ++wrongPixels <= 5)
                    ADD_FAILURE() << where << ": pixel " << x << ", " << y << " is "
                                  << juce::String::toHexString ((int) argbAt (image, x, y)) << ", expected "
                                  << juce::String::toHexString ((int) expected);
            }
        }

        EXPECT_EQ (wrongPixels, 0) << where;
    }
}

TEST (DisplayLedColumnList, NewListRepaintsAndTheOldLitCountShowsUntilTheNextLevel)
{
    auto column = looseColumn ({ { -36.0f, juce::Colours::lime }, { -4.0f, juce::Colours::orange }, { 0.0f, juce::Colours::red } });
    column->setLevel (1.0f);
    ASSERT_EQ (column->getNumLit(), 3);

    auto& counter = RepaintCounter::installOn (*column);
    // Replacing the list does not recompute the count, so it stays at 3 although there are now two
    // LEDs, and both are painted lit.
    column->setLeds ({ { -6.0f, juce::Colours::blue }, { 0.0f, juce::Colours::white } });
    EXPECT_EQ (counter.requests, 1);
    EXPECT_EQ (column->getNumLit(), 3);

    // 2 LEDs on 298 rows: 146 rows each, LED 0 from row 150, LED 1 from row 2.
    auto image = paintToImage (*column);
    EXPECT_EQ (argbAt (image, 6, 200), 0xFF0000FFu);
    EXPECT_EQ (argbAt (image, 6, 50), 0xFFFFFFFFu);

    // 0.6 reaches the -6 dB threshold of about 0.501 but not 1.0, so the count drops to one and
    // the white LED turns dark.
    column->setLevel (0.6f);
    EXPECT_EQ (column->getNumLit(), 1);
    image = paintToImage (*column);
    EXPECT_EQ (argbAt (image, 6, 200), 0xFF0000FFu);
    EXPECT_EQ (argbAt (image, 6, 50), 0xFF3F3F3Fu);
}

TEST (DisplayLedColumnList, EmptyListShowsNothingAndCountsNothing)
{
    // With no LEDs there is nothing to divide the height between, yet setLevel and painting must
    // still work, even at full scale.
    auto column = looseColumn ({});
    column->setLevel (1.0f);
    EXPECT_EQ (column->getNumLit(), 0);

    const auto image = paintToImage (*column);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (argbAt (image, x, y), 0u) << x << ", " << y;
}

TEST (DisplayLedColumnList, LedAtOrBelowMinus100DecibelsIsLitEvenBySilence)
{
    // This matches juce::Decibels, which by default turns -100 dB and below into a gain of 0, and
    // a level of 0 reaches a threshold of 0. -99 dB is about 0.000011, so that LED stays dark.
    auto column = looseColumn ({ { -100.0f, juce::Colours::lime }, { -120.0f, juce::Colours::lime }, { -99.0f, juce::Colours::lime } });
    column->setLevel (0.0f);
    EXPECT_EQ (column->getNumLit(), 2);
}

TEST_F (DisplayLedColumn, ScaleLabelsCarryTheLedLevelsRightAligned)
{
    const auto expectedFont = juce::Label().getFont().withHeight (8.0f);

    for (int k = 0; k < 10; ++k)
    {
        // Labels are indexed like the LEDs, from the bottom up. At the default size both advance
        // by 29 rows, so a label sits beside its LED.
        const auto& label = EditorProbe::scaleLabels (editor)[(size_t) k];
        EXPECT_EQ (label.getText(), leds[k].scaleText) << k;
        EXPECT_EQ (label.getFont(), expectedFont) << k;
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centredRight)) << k;
        EXPECT_TRUE (label.getName().isEmpty()) << k;
    }
}
