/*
 * Checks where the editor puts its children for given sizes, and which sizes it accepts and
 * stores. Some tests call setSize, which bypasses the resize limits, while the drag test goes
 * through the corner resizer, where the limits apply. In both cases the resulting width and height
 * must also appear in the UI state tree. Expected bounds are rebuilt from a few figures per size,
 * so a layout change means updating expectLayout and its table together.
 */
#include "tests/support/DisplayTestSupport.h"

#include <gtest/gtest.h>

using namespace displaytest;
using testhost::PluginInstance;

namespace
{
using Rect = juce::Rectangle<int>;

class DisplayLayout : public ::testing::Test
{
protected:
    PluginInstance instance;
    RtaAudioProcessorEditor& editor = openEditor (instance);
};

// One editor size and the figures from which every child's bounds follow: the logo button,
// the band column width, the LED inset on each side of a column and the scale label height.
struct LayoutCase
{
    // The figures round down. At 790 x 318, 28 pixels go to the scale and 31 to the logo column,
    // so columnWidth is (790 - 31 - 28) / 30 = 24, ledGap is 24 / 4 = 6 and scaleLabelHeight is
    // 298 / 10 = 29.
    int width, height;
    // Inset by 4 pixels in its column at the right edge. At 790 x 318, x is 790 - 31 + 4 = 763,
    // the width 31 - 8 = 23 and the height 318 - 26 = 292.
    Rect logo;
    int columnWidth, ledGap, scaleLabelHeight;
};

// Scale labels stack upwards from the bottom of the meter area, so rounding leftovers stay at the
// top: at height 318, label 0 starts at row 298 - 29 = 269 and label 9 at row 8.
void expectLayout (RtaAudioProcessorEditor& editor, const LayoutCase& c)
{
    const auto where = juce::String (c.width) + " x " + juce::String (c.height);
    // The bottom 20 rows belong to the band labels.
    const int meterHeight = c.height - 20;

    EXPECT_EQ (EditorProbe::logoButton (editor).getBounds(), c.logo) << where;

    for (int k = 0; k < 10; ++k)
        EXPECT_EQ (EditorProbe::scaleLabels (editor)[(size_t) k].getBounds(),
                   Rect (0, meterHeight - (k + 1) * c.scaleLabelHeight, 28, c.scaleLabelHeight))
            << where << ", scale label " << k;

    for (int band = 0; band < numBands; ++band)
    {
        // Columns start right of the 28-pixel scale. With a column width of 24, band 29 starts at
        // 28 + 29 * 24 = 724.
        const int x = 28 + band * c.columnWidth;
        EXPECT_EQ (EditorProbe::bandLabels (editor)[(size_t) band].getBounds(), Rect (x, meterHeight, c.columnWidth, 20))
            << where << ", band label " << band;
        EXPECT_EQ (EditorProbe::ledStacks (editor)[(size_t) band].getBounds(),
                   Rect (x + c.ledGap, 0, c.columnWidth - 2 * c.ledGap, meterHeight))
            << where << ", LED column " << band;
    }

    for (auto* child : editor.getChildren())
    {
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
        {
            EXPECT_EQ (child->getBounds(), Rect (c.width - 18, c.height - 18, 18, 18)) << where;
        }
    }
}
} // namespace

TEST_F (DisplayLayout, ChildBoundsAtTheDefaultSizeTheLimitsAndBeyond)
{
    // Logo column widths, W / 25: 31, 31, 24, 115, 115, 20.
    const LayoutCase cases[] = {
        { 790, 318, { 763, 4, 23, 292 }, 24, 6, 29 },
        // The logo fraction taken in double precision would give a 30-pixel column here.
        { 775, 318, { 748, 4, 23, 292 }, 23, 5, 29 },
        { 600, 100, { 580, 4, 16, 74 }, 18, 4, 8 },
        { 2880, 1800, { 2769, 4, 107, 1774 }, 91, 22, 178 },
        { 2880, 100, { 2769, 4, 107, 74 }, 91, 22, 8 },
        { 500, 80, { 484, 4, 12, 54 }, 15, 3, 6 },
    };

    for (const auto& c : cases)
    {
        // The same editor goes through the sizes in turn, so a layout must not depend on the one
        // before. 500 x 80 lies below the drag limits and still has to be laid out.
        editor.setSize (c.width, c.height);
        expectLayout (editor, c);
    }
}

TEST_F (DisplayLayout, AnySizeFromNothingUpwardsLaysOutWithoutNegativeSizes)
{
    std::vector<int> widths, heights;

    // Small sizes are tried pixel by pixel because the fixed margins exceed the space there: the
    // logo column at width 130 is 5 pixels, less than its 8 pixels of inset. The heights likewise
    // cross 20 and 26, where the meter and the logo run out of room.
    for (int w = 0; w <= 130; ++w)
        widths.push_back (w);
    for (int h = 0; h <= 45; ++h)
        heights.push_back (h);

    widths.insert (widths.end(), { 599, 600, 601, 1000, 2880, 4000 });
    heights.insert (heights.end(), { 99, 100, 318, 1800, 2500 });

    // A ValueTree is a handle to shared data, so this one copy shows the sizes stored later.
    auto ui = uiState (rta (instance));

    for (int w : widths)
    {
        for (int h : heights)
        {
            editor.setSize (w, h);

            for (auto* child : editor.getChildren())
                ASSERT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0)
                    << w << " x " << h << ": " << child->getBounds().toString();

            // Whatever the size, the state tree holds it.
            ASSERT_EQ ((int) ui["width"], w);
            ASSERT_EQ ((int) ui["height"], h);
        }
    }

    // The logo keeps its 4-pixel offset even with nothing to show, while its width and height stop
    // at zero.
    editor.setSize (0, 0);
    EXPECT_EQ (EditorProbe::logoButton (editor).getBounds(), Rect (4, 4, 0, 0));

    // JUCE places its corner resizer itself, at (-18, -18) here.
    for (auto* child : editor.getChildren())
    {
        if (child != &EditorProbe::logoButton (editor) && dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
        {
            EXPECT_TRUE (child->getBounds().isEmpty()) << child->getBounds().toString();
        }
    }
}

TEST_F (DisplayLayout, CornerDragStopsAtTheLimitsAndEveryStepIsStored)
{
    struct Step
    {
        // Offsets count from the press, not from the previous step. After the overshoot to 5000,
        // an offset of 2090 still gives 790 + 2090 = 2880, and 2089 is the first to leave the
        // limit.
        juce::Point<int> offset; // from the press, which was at 790 x 318
        int width, height;
    };

    const Step steps[] = {
        { { 10, 0 }, 800, 318 },
        { { -1000, -1000 }, 600, 100 },
        { { -190, -218 }, 600, 100 },
        { { -189, -217 }, 601, 101 },
        { { 5000, 5000 }, 2880, 1800 },
        { { 2090, 1482 }, 2880, 1800 },
        { { 2089, 1481 }, 2879, 1799 },
        { { -190, 82 }, 600, 400 },
    };

    std::vector<juce::Point<int>> offsets;
    for (const auto& s : steps)
        offsets.push_back (s.offset);

    auto ui = uiState (rta (instance));
    size_t index = 0;

    // The callback checks the editor after an offset has been applied; index keeps it in step with
    // the table.
    dragCorner (editor, offsets, [&] (juce::Point<int> offset) {
        const auto& s = steps[index++];
        EXPECT_EQ (sizeOf (editor), Rect (s.width, s.height)) << offset.toString();
        // The tree must hold real integers, because the casts below would also accept a double or
        // a numeric string.
        EXPECT_TRUE (ui["width"].isInt() && ui["height"].isInt()) << offset.toString();
        EXPECT_EQ ((int) ui["width"], s.width) << offset.toString();
        EXPECT_EQ ((int) ui["height"], s.height) << offset.toString();
    });

    // Proves that the callback ran for the whole table, as its checks would otherwise be skipped
    // silently.
    EXPECT_EQ (index, std::size (steps));
}
