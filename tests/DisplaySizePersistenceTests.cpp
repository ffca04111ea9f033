/*
 * Checks that the editor's size and the width and height in the plug-in's UI state tree stay in
 * step, whether a change starts from the editor, a restored project or a write to the tree. The
 * editor's sizes reach the tree at once, as ints, while an open editor takes up changes of the
 * tree through its tick or the message loop, so the tests tick or pump before they look. Between
 * instances the size travels in a chunk that one saves and another restores. Unusable stored
 * values give 790 x 318, and usable ones are clamped to 600..2880 by 100..1800.
 */
#include "tests/support/DisplayTestSupport.h"

#include <gtest/gtest.h>

using namespace displaytest;
using testhost::PluginInstance;

namespace
{
using Rect = juce::Rectangle<int>;

// What a project saved by an instance whose state held the given size carries.
juce::MemoryBlock savedChunkWithSize (const juce::var& width, const juce::var& height)
{
    // No editor is opened on this instance, so nothing replaces the raw values, such as 500 or
    // "abc", before they are saved.
    PluginInstance saver;
    auto ui = uiState (rta (saver));
    ui.setProperty ("width", width, nullptr);
    ui.setProperty ("height", height, nullptr);
    return saver.saveState();
}

// Pumps in steps of 10 ms, at most 100 of them for the default timeout. A condition that holds
// from the start pumps nothing.
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMs = 1000)
{
    for (int waited = 0; waited < timeoutMs && ! condition(); waited += 10)
        testhost::pumpMessages (10);

    // Asked once more, so a condition that comes true during the last step still counts.
    return condition();
}
} // namespace

TEST (DisplaySizePersistence, ResizedWindowReopensAtItsSizeAfterSaveAndReload)
{
    juce::MemoryBlock chunk;

    {
        PluginInstance first;
        // The editor opens at 790 x 318, so this drag gives 790 + 210 = 1000 by 318 + 182 = 500.
        dragCorner (openEditor (first), { { 210, 182 } }, [] (auto) {});
        ASSERT_EQ (sizeOf (*first.editor()), Rect (1000, 500));
        // Closing before saving shows that the size lives in the state and does not need an open
        // editor.
        first.closeEditor();
        chunk = first.saveState();
    }

    PluginInstance second;
    second.restoreState (chunk);
    EXPECT_EQ (sizeOf (openEditor (second)), Rect (1000, 500));
}

TEST (DisplaySizePersistence, StoredSizeIsAppliedWithinTheLimitsWithoutEchoingIt)
{
    struct Case
    {
        const char* name;
        juce::var width, height; // texts are what a restored project holds
        int openedWidth, openedHeight;
        bool textStays; // a restored size that needs no resize stays as the restore left it
    };

    using S = juce::String;
    // Taking the number as juce::int64 first fixes which type the var holds; a plain 1200 would
    // make an int var, which is a separate case.
    const auto int64 = [] (juce::int64 n) { return juce::var (n); };

    // Unusable values are paired with a usable 400 or 1200: either one failing gives 790 x 318.
    const Case cases[] = {
        { "790 x 318 as a new instance holds it", 790, 318, 790, 318, false },
        { "1200 x 400 as ints", 1200, 400, 1200, 400, false },
        { "1200 x 400 as int64s", int64 (1200), int64 (400), 1200, 400, false },
        { "1200 x 400 as text", S ("1200"), S ("400"), 1200, 400, false },
        { "790 x 318 as text", S ("790"), S ("318"), 790, 318, true },
        { "leading zeros", S ("0700"), S ("0300"), 700, 300, false },
        { "the limits", S ("600"), S ("1800"), 600, 1800, false },
        { "500 x 80, below the limits", S ("500"), S ("80"), 600, 100, false },
        { "300 x 50, both below", S ("300"), S ("50"), 600, 100, false },
        { "3000 x 50, above and below", S ("3000"), S ("50"), 2880, 100, false },
        { "100000 wide", S ("100000"), S ("318"), 2880, 318, false },
        { "too many digits for an int", S ("99999999999"), S ("99999999999"), 2880, 1800, false },
        { "int64 beyond an int", int64 (5000000000), int64 (400), 2880, 400, false },
        { "not a number", S ("abc"), S ("318"), 790, 318, false },
        { "not a number, height", S ("1200"), S ("abc"), 790, 318, false },
        { "empty", S(), S ("400"), 790, 318, false },
        { "0", S ("0"), S ("400"), 790, 318, false },
        { "all zeros", S ("1200"), S ("000"), 790, 318, false },
        { "negative", S ("-5"), S ("400"), 790, 318, false },
        { "trailing letters", S ("1200abc"), S ("400"), 790, 318, false },
        { "leading space", S (" 1200"), S ("400"), 790, 318, false },
        { "plus sign", S ("+5"), S ("400"), 790, 318, false },
        { "exponent", S ("1e3"), S ("400"), 790, 318, false },
        { "fraction", S ("12.5"), S ("400"), 790, 318, false },
        { "int 0", 0, 400, 790, 318, false },
        { "int -5", -5, 400, 790, 318, false },
        { "double", 1200.0, 400, 790, 318, false },
        { "bool", true, 400, 790, 318, false },
    };

    // Two paths put the size in place before the editor opens and two change it under an open
    // editor. In each pair one writes the vars straight into the tree and the other goes through a
    // saved chunk.
    enum class Path
    {
        openOnStored,
        openOnRestored,
        followRestore,
        followChange
    };
    const std::pair<Path, const char*> paths[] = { { Path::openOnStored, "opening on a stored size" },
                                                   { Path::openOnRestored, "opening on a restored project" },
                                                   { Path::followRestore, "an open editor following a restore" },
                                                   { Path::followChange, "an open editor following a change" } };

    for (const auto& [path, pathName] : paths)
    {
        for (const auto& c : cases)
        {
            // A chunk brings sizes back as text, so an int, double or bool cannot arrive through a
            // restore. Those cases run on the two paths that write the tree directly.
            const bool restorable = c.width.isString() && c.height.isString();

            if (! restorable && (path == Path::openOnRestored || path == Path::followRestore))
                continue;

            SCOPED_TRACE (juce::String (pathName) + ", " + c.name);
            PluginInstance instance;
            auto& processor = rta (instance);

            // Looks the tree up at each call, so the values go into the one the processor holds at
            // that moment.
            const auto store = [&]
            {
                uiState (processor).setProperty ("width", c.width, nullptr);
                uiState (processor).setProperty ("height", c.height, nullptr);
            };
            const auto restore = [&]
            {
                instance.restoreState (savedChunkWithSize (c.width, c.height));
                // The restore must hand over the text as it was, "0700" and not 700, or the case
                // would no longer test how the editor reads it. ASSERT returns from this lambda
                // alone, which therefore has to return void.
                ASSERT_TRUE (uiState (processor)["width"].isString());
                ASSERT_EQ (uiState (processor)["width"].toString(), c.width.toString());
                ASSERT_EQ (uiState (processor)["height"].toString(), c.height.toString());
            };

            if (path == Path::openOnStored)
                store();
            else if (path == Path::openOnRestored)
                restore();

            auto& editor = openEditor (instance);
            const auto opened = Rect (c.openedWidth, c.openedHeight);

            // The tree holds the size the editor has, as ints, unless the text already says it.
            const auto treeHoldsTheOpenedSize = [&]
            {
                const auto ui = uiState (processor);

                // Comparing type and value catches a needless rewrite: the text "790" replaced by
                // the int 790 fails here.
                if (c.textStays)
                    return ui["width"].equalsWithSameType (c.width) && ui["height"].equalsWithSameType (c.height);

                // The type is checked first because the cast also turns the text "1200" into 1200,
                // which would hide that the editor has not written its size back.
                return ui["width"].isInt() && ui["height"].isInt() && (int) ui["width"] == c.openedWidth
                       && (int) ui["height"] == c.openedHeight;
            };

            if (path == Path::followRestore)
            {
                // The tick is called by hand, so the editor must have followed the restore by the
                // time it returns, without any pumping.
                restore();
                EditorProbe::tick (editor);
            }
            else if (path == Path::followChange)
            {
                store();
                // Waits for both the size and the write-back, since the tree may lag behind the
                // window. The result is not used because the expectations below report a timeout.
                // For 790 x 318 the condition holds at once, and a late rewrite would show in the
                // pumping further down.
                pumpUntil ([&] { return sizeOf (editor) == opened && treeHoldsTheOpenedSize(); });
            }

            EXPECT_EQ (sizeOf (editor), opened);
            EXPECT_TRUE (treeHoldsTheOpenedSize());

            {
                // Anything the editor wrote while listening would arrive now and show as a
                // notification; following a change, the echo of its own write may, but moves nothing.
                ValueChangeCounter widthChanges (EditorProbe::widthValue (editor));
                ValueChangeCounter heightChanges (EditorProbe::heightValue (editor));
                // Created after the editor has settled, so the resize that brought it to the
                // expected size is not counted.
                ResizeCounter resizes (editor);
                testhost::pumpMessages (20);

                if (path != Path::followChange)
                {
                    EXPECT_EQ (widthChanges.changes + heightChanges.changes, 0);
                }

                EXPECT_EQ (resizes.resizes, 0);
                EXPECT_EQ (sizeOf (editor), opened);
                EXPECT_TRUE (treeHoldsTheOpenedSize());
            }

            // Whatever the tree held before, the editor must still be bound to it and write ints
            // without any pumping. In the "0700" x "0300" case the editor already has this size,
            // so the ints found are those it wrote earlier.
            editor.setSize (700, 300);
            auto ui = uiState (processor);
            EXPECT_TRUE (ui["width"].isInt() && ui["height"].isInt());
            EXPECT_EQ ((int) ui["width"], 700);
            EXPECT_EQ ((int) ui["height"], 300);
        }
    }
}

TEST (DisplaySizePersistence, OpenEditorAtTheLimitStillReplacesAStoredSizeBeyondIt)
{
    PluginInstance instance;
    auto& processor = rta (instance);
    auto& editor = openEditor (instance);
    // The smallest size allowed, to which both 500 x 80 and 600 x 50 clamp.
    editor.setSize (600, 100);

    // Clamped, these stored sizes are the size the editor already has, so no layout runs to
    // write it back; the editor must replace them itself.
    const auto treeHolds600x100 = [&]
    {
        const auto ui = uiState (processor);
        return ui["width"].isInt() && ui["height"].isInt() && (int) ui["width"] == 600 && (int) ui["height"] == 100;
    };

    // First way in: a restore that is taken up by a tick.
    instance.restoreState (savedChunkWithSize (500, 80));
    EditorProbe::tick (editor);
    EXPECT_EQ (sizeOf (editor), Rect (600, 100));
    EXPECT_TRUE (treeHolds600x100());

    ResizeCounter resizes (editor);
    // Second way in: a single property changes under the open editor. The stored 600 x 50 must
    // become 600 x 100 again while the window stays still.
    uiState (processor).setProperty ("height", 50, nullptr);
    EXPECT_TRUE (pumpUntil (treeHolds600x100));
    // Gives the echo of the editor's own write time to arrive before the resizes are counted.
    testhost::pumpMessages (20);
    EXPECT_EQ (sizeOf (editor), Rect (600, 100));
    EXPECT_EQ (resizes.resizes, 0);
}

TEST (DisplaySizePersistence, CornerDragIsEchoedLaterWithoutMovingTheWindow)
{
    PluginInstance instance;
    auto& editor = openEditor (instance);
    auto ui = uiState (rta (instance));

    // Both counters must exist before the drag, or its resize and the notification that follows
    // would be missed.
    ValueChangeCounter widthChanges (EditorProbe::widthValue (editor));
    ResizeCounter resizes (editor);

    dragCorner (editor, { { 10, 0 } }, [] (auto) {});
    // The tree is up to date as soon as the drag ends: 790 + 10 = 800, and the height stays at
    // 318.
    EXPECT_EQ ((int) ui["width"], 800);
    EXPECT_EQ ((int) ui["height"], 318);
    EXPECT_EQ (resizes.resizes, 1);
    EXPECT_EQ (widthChanges.changes, 0); // asynchronous, from the message loop

    EXPECT_TRUE (pumpUntil ([&] { return widthChanges.changes > 0; }));
    // The echo has arrived by now; the extra time would let a resize caused by it happen, which
    // would raise the count above 1.
    testhost::pumpMessages (50);
    EXPECT_EQ (sizeOf (editor), Rect (800, 318));
    EXPECT_EQ (resizes.resizes, 1);
}

TEST (DisplaySizePersistence, StoredSizeOutsideTheLimitsOpensAtTheLimitAndCornerDragsGoOnFromThere)
{
    PluginInstance instance;
    instance.restoreState (savedChunkWithSize (500, 80));
    auto& editor = openEditor (instance);
    ASSERT_EQ (sizeOf (editor), Rect (600, 100));
    // Opening alone replaces the stored 500 x 80, before any drag.
    EXPECT_EQ ((int) uiState (rta (instance))["width"], 600);
    EXPECT_EQ ((int) uiState (rta (instance))["height"], 100);

    // One pixel is enough to tell the starting points apart: from 600 x 100 it gives 601 x 101,
    // while from the stored 500 x 80 it would give 501 x 81, clamped to 600 x 100 again.
    dragCorner (editor, { { 1, 1 } }, [] (auto) {});
    EXPECT_EQ (sizeOf (editor), Rect (601, 101));
    EXPECT_EQ ((int) uiState (rta (instance))["width"], 601);
    EXPECT_EQ ((int) uiState (rta (instance))["height"], 101);
}

TEST (DisplaySizePersistence, RestoredStateWithoutTheSizeOpensAtTheDefaultAndStoresLaterSizes)
{
    struct Case
    {
        const char* xml;
        bool withChild;
        int width, height;
    };

    // Without these the editor would bind to nothing: a 0 x 0 window whose size is never saved.
    const Case cases[] = {
        { "<uiStateOnly/>", false, 790, 318 },
        { "<uiStateOnly><uiState/></uiStateOnly>", true, 790, 318 },
        { "<uiStateOnly><uiState height=\"400\"/></uiStateOnly>", true, 790, 400 },
        { "<uiStateOnly><uiState width=\"1200\"/></uiStateOnly>", true, 1200, 318 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        juce::MemoryBlock chunk;

        {
            PluginInstance instance;
            instance.restoreState (stateChunk (c.xml));
            // Confirms the starting point: the first chunk leaves no child to hold the size, the
            // others leave one with a size missing. The child must exist by the time the size is
            // read from it below.
            ASSERT_EQ (uiState (rta (instance)).isValid(), c.withChild);

            auto& editor = openEditor (instance);
            // Each missing side gets its own default and the other is kept, so a lone height of
            // 400 opens at 790 x 400.
            EXPECT_EQ (sizeOf (editor), Rect (c.width, c.height));

            editor.setSize (900, 450);
            EXPECT_EQ ((int) uiState (rta (instance))["width"], 900);
            EXPECT_EQ ((int) uiState (rta (instance))["height"], 450);
            instance.closeEditor();
            chunk = instance.saveState();
        }

        PluginInstance reloaded;
        reloaded.restoreState (chunk);
        EXPECT_EQ (sizeOf (openEditor (reloaded)), Rect (900, 450));
    }
}

TEST (DisplaySizePersistence, OpenEditorFollowsARestoreAtItsNextTick)
{
    PluginInstance instance;
    auto& processor = rta (instance);
    auto& editor = openEditor (instance);
    // A ValueTree refers to shared data, so this keeps the old tree alive and readable after the
    // restore has put another in its place.
    const auto replacedUi = uiState (processor);

    instance.restoreState (savedChunkWithSize (1000, 500));
    EXPECT_EQ (sizeOf (editor), Rect (790, 318)); // the restore itself leaves the editor alone

    EXPECT_TRUE (pumpUntil ([&] { return sizeOf (editor) == Rect (1000, 500); }));

    // Bound to the restored tree now: its sizes go there, and its changes come back.
    auto restoredUi = uiState (processor);
    // Equality of ValueTrees means the same shared data, not equal contents. Were it the same
    // tree, the checks below could not tell which one the editor is bound to.
    ASSERT_FALSE (restoredUi == replacedUi);

    editor.setSize (1100, 600);
    EXPECT_EQ ((int) restoredUi["width"], 1100);
    EXPECT_EQ ((int) restoredUi["height"], 600);
    // An editor still bound to the old tree would have written 1100 here.
    EXPECT_EQ ((int) replacedUi["width"], 790);

    restoredUi.setProperty ("width", 1200, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return editor.getWidth() == 1200; }));
    // Changing the width alone must leave the height from the last setSize.
    EXPECT_EQ (editor.getHeight(), 600);
}
