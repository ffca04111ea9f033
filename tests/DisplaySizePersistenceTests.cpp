#include "tests/support/DisplayTestSupport.h"

#include <gtest/gtest.h>

using namespace displaytest;
using testhost::PluginInstance;

namespace
{
using Rect = juce::Rectangle<int>;

// What a project saved by an instance whose window had the given size carries.
juce::MemoryBlock savedChunkWithSize (int width, int height)
{
    PluginInstance saver;
    auto ui = uiState (rta (saver));
    ui.setProperty ("width", width, nullptr);
    ui.setProperty ("height", height, nullptr);
    return saver.saveState();
}

template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMs = 1000)
{
    for (int waited = 0; waited < timeoutMs && ! condition(); waited += 10)
        testhost::pumpMessages (10);

    return condition();
}
} // namespace

TEST (DisplaySizePersistence, ResizedWindowReopensAtItsSizeAfterSaveAndReload)
{
    juce::MemoryBlock chunk;

    {
        PluginInstance first;
        dragCorner (openEditor (first), { { 210, 182 } }, [] (auto) {});
        ASSERT_EQ (sizeOf (*first.editor()), Rect (1000, 500));
        first.closeEditor();
        chunk = first.saveState();
    }

    PluginInstance second;
    second.restoreState (chunk);
    EXPECT_EQ (sizeOf (openEditor (second)), Rect (1000, 500));
}

TEST (DisplaySizePersistence, OpensAtTheStoredSizeWithoutEchoingIt)
{
    enum class Stored { fresh, ints, restored };

    struct Case
    {
        const char* name;
        Stored stored;
        int width, height;
        bool textAfterOpening; // a restored size that needs no resize stays as the restore left it
    };

    const Case cases[] = {
        { "new instance", Stored::fresh, 790, 318, false },
        { "1200 x 400 as ints", Stored::ints, 1200, 400, false },
        { "1200 x 400 restored as text", Stored::restored, 1200, 400, false },
        { "790 x 318 restored as text", Stored::restored, 790, 318, true },
        { "500 x 80, outside the limits, restored", Stored::restored, 500, 80, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginInstance instance;
        auto& processor = rta (instance);

        if (c.stored == Stored::ints)
        {
            uiState (processor).setProperty ("width", c.width, nullptr);
            uiState (processor).setProperty ("height", c.height, nullptr);
        }
        else if (c.stored == Stored::restored)
        {
            instance.restoreState (savedChunkWithSize (c.width, c.height));
            ASSERT_TRUE (uiState (processor)["width"].isString());
        }

        auto& editor = openEditor (instance);
        EXPECT_EQ (sizeOf (editor), Rect (c.width, c.height));

        auto ui = uiState (processor);
        EXPECT_EQ (ui["width"].isString(), c.textAfterOpening);
        EXPECT_EQ (ui["height"].isString(), c.textAfterOpening);
        EXPECT_EQ ((int) ui["width"], c.width);
        EXPECT_EQ ((int) ui["height"], c.height);

        {
            // Anything the constructor wrote would arrive now, and show as a notification.
            ValueChangeCounter widthChanges (EditorProbe::widthValue (editor));
            ValueChangeCounter heightChanges (EditorProbe::heightValue (editor));
            ResizeCounter resizes (editor);
            testhost::pumpMessages (100);

            EXPECT_EQ (widthChanges.changes + heightChanges.changes, 0);
            EXPECT_EQ (resizes.resizes, 0);
            EXPECT_EQ (sizeOf (editor), Rect (c.width, c.height));
        }

        editor.setSize (700, 300);
        EXPECT_TRUE (ui["width"].isInt() && ui["height"].isInt());
        EXPECT_EQ ((int) ui["width"], 700);
        EXPECT_EQ ((int) ui["height"], 300);
    }
}

TEST (DisplaySizePersistence, CornerDragIsEchoedLaterWithoutMovingTheWindow)
{
    PluginInstance instance;
    auto& editor = openEditor (instance);
    auto ui = uiState (rta (instance));

    ValueChangeCounter widthChanges (EditorProbe::widthValue (editor));
    ResizeCounter resizes (editor);

    dragCorner (editor, { { 10, 0 } }, [] (auto) {});
    EXPECT_EQ ((int) ui["width"], 800);
    EXPECT_EQ ((int) ui["height"], 318);
    EXPECT_EQ (resizes.resizes, 1);
    EXPECT_EQ (widthChanges.changes, 0); // asynchronous, from the message loop

    EXPECT_TRUE (pumpUntil ([&] { return widthChanges.changes > 0; }));
    testhost::pumpMessages (50);
    EXPECT_EQ (sizeOf (editor), Rect (800, 318));
    EXPECT_EQ (resizes.resizes, 1);
}

TEST (DisplaySizePersistence, StoredSizeOutsideTheLimitsHoldsUntilTheNextCornerDrag)
{
    PluginInstance instance;
    instance.restoreState (savedChunkWithSize (500, 80));
    auto& editor = openEditor (instance);
    ASSERT_EQ (sizeOf (editor), Rect (500, 80));

    dragCorner (editor, { { 1, 1 } }, [] (auto) {});
    EXPECT_EQ (sizeOf (editor), Rect (600, 100));
    EXPECT_EQ ((int) uiState (rta (instance))["width"], 600);
    EXPECT_EQ ((int) uiState (rta (instance))["height"], 100);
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
            ASSERT_EQ (uiState (rta (instance)).isValid(), c.withChild);

            auto& editor = openEditor (instance);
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
    const auto replacedUi = uiState (processor);

    instance.restoreState (savedChunkWithSize (1000, 500));
    EXPECT_EQ (sizeOf (editor), Rect (790, 318)); // the restore itself leaves the editor alone

    EXPECT_TRUE (pumpUntil ([&] { return sizeOf (editor) == Rect (1000, 500); }));

    // Bound to the restored tree now: its sizes go there, and its changes come back.
    auto restoredUi = uiState (processor);
    ASSERT_FALSE (restoredUi == replacedUi);

    editor.setSize (1100, 600);
    EXPECT_EQ ((int) restoredUi["width"], 1100);
    EXPECT_EQ ((int) restoredUi["height"], 600);
    EXPECT_EQ ((int) replacedUi["width"], 790);

    restoredUi.setProperty ("width", 1200, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return editor.getWidth() == 1200; }));
    EXPECT_EQ (editor.getHeight(), 600);
}
