/*
 * Checks the fixed frame of the editor: the back-to-front order of its children, the names and
 * fonts of the bands, the opaque background and the refresh timer, and what creating and deleting
 * editors does. The fixture opens an editor on a fresh PluginInstance for each test and reaches
 * its parts through EditorProbe. The creation tests handle editors themselves, since they need two
 * at once or one that is already gone. The deletion test observes through the processor, whose
 * peaks and UI state outlive the editor.
 */
#include "tests/support/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace displaytest;
using testhost::PluginInstance;

namespace
{
// Indexed by band, lowest first. An extra entry would not compile, but a missing one would leave a
// null pointer at the end, so keep the table as long as numBands.
const char* const expectedBandNames[numBands] = { "25",   "31.5", "40",    "50",   "63",    "80",   "100", "125",
                                                  "160",  "200",  "250",   "315",  "400",   "500",  "630", "800",
                                                  "1K",   "1.25K", "1.6K", "2K",   "2.5K",  "3.15K", "4K", "5K",
                                                  "6.3K", "8K",   "10K",   "12.5K", "16K",  "20K" };

class DisplayFrame : public ::testing::Test
{
protected:
    // Must be declared before editor, because members are initialised in declaration order and
    // openEditor needs the finished instance.
    PluginInstance instance;
    RtaAudioProcessorEditor& editor = openEditor (instance);
};
} // namespace

TEST_F (DisplayFrame, ChildrenAreColumnAndLabelPerBandThenScaleThenLogoWithTheCornerInFront)
{
    // JUCE lists children back to front; the corner resizer is always on top, so it comes last
    // although it was added first.
    constexpr int expectedChildren = 2 * numBands + 10 + 1 + 1;
    // A wrong count ends the test here, because the indices below and the pointer to the last
    // child depend on it.
    ASSERT_EQ (editor.getNumChildComponents(), expectedChildren);

    for (int band = 0; band < numBands; ++band)
    {
        // Columns and labels alternate: band 3, for example, has its column at index 6 and its
        // label at index 7.
        EXPECT_EQ (editor.getChildComponent (2 * band), &EditorProbe::ledStacks (editor)[(size_t) band]) << band;
        EXPECT_EQ (editor.getChildComponent (2 * band + 1), &EditorProbe::bandLabels (editor)[(size_t) band]) << band;
    }

    for (int k = 0; k < 10; ++k)
        EXPECT_EQ (editor.getChildComponent (2 * numBands + k), &EditorProbe::scaleLabels (editor)[(size_t) k]) << k;

    EXPECT_EQ (editor.getChildComponent (2 * numBands + 10), &EditorProbe::logoButton (editor));

    // The count asserted above guarantees that this index exists, so corner can be dereferenced
    // even if the type check fails.
    auto* corner = editor.getChildComponent (expectedChildren - 1);
    EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (corner), nullptr);
    EXPECT_TRUE (corner->isAlwaysOnTop());

    for (auto* child : editor.getChildren())
        EXPECT_TRUE (child->isVisible()) << child->getName();
}

TEST_F (DisplayFrame, EveryBandHasItsNominalNameOnColumnAndLabel)
{
    // The labels keep JUCE's default typeface and style; only the height changes.
    const auto expectedFont = juce::Label().getFont().withHeight (8.0f);

    for (int band = 0; band < numBands; ++band)
    {
        const auto& column = EditorProbe::ledStacks (editor)[(size_t) band];
        const auto& label = EditorProbe::bandLabels (editor)[(size_t) band];

        EXPECT_EQ (column.getName(), expectedBandNames[band]) << band;
        EXPECT_EQ (label.getText(), expectedBandNames[band]) << band;
        // The band name is the column's component name but the label's text, so the label's own
        // component name stays empty.
        EXPECT_TRUE (label.getName().isEmpty()) << band;
        EXPECT_EQ (label.getFont(), expectedFont) << band;
        EXPECT_EQ (label.getFont().getHeight(), 8.0f) << band;
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centred)) << band;
        EXPECT_EQ (label.getMinimumHorizontalScale(), 0.2f) << band;
    }
}

TEST_F (DisplayFrame, IsOpaqueAndRefreshesEvery33Milliseconds)
{
    EXPECT_TRUE (editor.isOpaque());
    EXPECT_TRUE (EditorProbe::timerRunning (editor));
    // 1000 / 30 in whole milliseconds, matching the 30 Hz update rate that the band smoothers are
    // set to.
    EXPECT_EQ (EditorProbe::timerInterval (editor), 33);
}

TEST_F (DisplayFrame, PaintAloneFillsEveryPixelWithTheBackground)
{
    // Drawn over a colour that the background is not, so an unfilled pixel shows.
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), false);
    // The image was created without clearing, so its pixels are undefined until this fill.
    image.clear (image.getBounds(), juce::Colours::magenta);
    juce::Graphics g (image);
    // Calling paint directly leaves the children out, so the background has to cover the area by
    // itself, as an opaque component promises.
    editor.paint (g);

    int wrongPixels = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            wrongPixels += argbAt (image, x, y) != 0xFF050505u;

    EXPECT_EQ (wrongPixels, 0);
}

TEST (DisplayFrameCreation, EveryCreateEditorBuildsANewEditorOnTheSameProcessor)
{
    // Declared before the two editors, so it is destroyed after them and the processor outlives
    // both.
    PluginInstance instance;
    auto& processor = rta (instance);

    std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());

    ASSERT_NE (dynamic_cast<RtaAudioProcessorEditor*> (first.get()), nullptr);
    ASSERT_NE (dynamic_cast<RtaAudioProcessorEditor*> (second.get()), nullptr);
    EXPECT_NE (first.get(), second.get());
    EXPECT_EQ (first->getAudioProcessor(), &processor);
    EXPECT_EQ (second->getAudioProcessor(), &processor);
}

TEST (DisplayFrameCreation, ADeletedEditorGetsNoMoreTicksAndNoSizeChanges)
{
    PluginInstance instance;
    auto& processor = rta (instance);
    openEditor (instance);

    // While it is open, its timer takes the published peaks.
    processor.bandPeaks[0].store (0.5f);
    // Polls in 10 ms steps for at most a second. A taken slot holds a NaN, which is why isnan ends
    // the wait.
    for (int waited = 0; waited < 1000 && ! std::isnan (processor.bandPeaks[0].load()); waited += 10)
        testhost::pumpMessages (10);
    // Compares bits because a NaN is unequal even to itself. Without this proof that the timer was
    // running, the check after closing would mean little.
    ASSERT_EQ (bitsOf (processor.bandPeaks[0].load()), 0x7FC00000u);

    instance.closeEditor();
    EngineProbe::tick (processor); // the engine's switch-off resets the peaks; do it before storing them

    for (auto& slot : processor.bandPeaks)
        slot.store (0.5f);

    // Property changes reach ValueTree listeners synchronously, so a listener left behind would
    // act during these two calls.
    auto ui = uiState (processor);
    ui.setProperty ("width", 1000, nullptr);
    ui.setProperty ("height", 500, nullptr);

    // More than four timer periods of 33 ms, enough for a surviving timer to show itself.
    testhost::pumpMessages (150);

    // A dangling timer would have taken the peaks; a dangling listener would have resized a
    // deleted editor (which the sanitizer builds report) and written its size back.
    for (auto& slot : processor.bandPeaks)
        EXPECT_EQ (slot.load(), 0.5f);
    EXPECT_EQ ((int) ui["width"], 1000);
    EXPECT_EQ ((int) ui["height"], 500);
}
