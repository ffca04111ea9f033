/*
 * Checks the logo button: how the picture is placed and dimmed, whose pixels it uses, and what a
 * click does. Painting goes through paintRecorded, which keeps both the resulting pixels and the
 * list of image draws, so a test can compare what was requested with what shows. The click tests
 * send mouse events straight to the button and read the outcome from a ClickCounter and a
 * RecordingBrowser. The artwork test looks at the embedded picture itself, whose 120 x 1040 size
 * underlies the expected placements.
 */
#include "tests/support/DisplayTestSupport.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <regex>
#include <tuple>

using namespace displaytest;
using testhost::PluginInstance;

namespace
{
using Rect = juce::Rectangle<int>;

// The result of one paint: the pixels, and the image draws that produced them.
struct PaintedButton
{
    juce::Image image;
    std::vector<ImageDrawRecorder::Draw> draws;
};

PaintedButton paintRecorded (juce::Button& button)
{
    // Cleared to transparent, so a pixel with any alpha was painted by the button.
    PaintedButton painted { juce::Image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true), {} };
    // The recorder draws into the same pixels that painted returns, as copies of a juce::Image
    // share their data.
    ImageDrawRecorder recorder (painted.image);
    juce::Graphics g (recorder);
    button.paintEntireComponent (g, true);
    // Copied out because the recorder ends with this function.
    painted.draws = recorder.draws;
    return painted;
}

// Two juce::Image objects that share their pixel data give the same address, while a deep copy
// gives another. The pointer is meant for comparison, not for reading through.
const void* pixelsOf (const juce::Image& image)
{
    return juce::Image::BitmapData (image, juce::Image::BitmapData::readOnly).data;
}

class DisplayLogoButton : public ::testing::Test
{
protected:
    // The three members depend on each other in this order: the editor comes from the instance and
    // the logo from the editor.
    PluginInstance instance;
    RtaAudioProcessorEditor& editor = openEditor (instance);
    SimpleImageButton& logo = EditorProbe::logoButton (editor);
};
} // namespace

TEST_F (DisplayLogoButton, LogoKeepsItsProportionsCentredInTheButton)
{
    struct Case
    {
        int width, height;
        // The 120 x 1040 picture is scaled by the tighter side and centred. In the 23 x 292 button
        // the width decides: 1040 * 23 / 120 is about 199, and (292 - 199) / 2 gives y = 46. In
        // the 16 x 74 button the height decides, so the width is about 9 and x is 3.
        Rect drawn;                   // in the button
        juce::Point<int> inEditor;    // the drawn logo's top left
    };

    const Case cases[] = {
        { 790, 318, { 0, 46, 23, 199 }, { 763, 50 } },
        { 600, 100, { 3, 0, 9, 74 }, { 583, 4 } },
        { 2880, 1800, { 0, 423, 107, 927 }, { 2769, 427 } },
    };

    for (const auto& c : cases)
    {
        const auto where = juce::String (c.width) + " x " + juce::String (c.height);
        editor.setSize (c.width, c.height);
        const auto painted = paintRecorded (logo);

        // One image draw: with a transparent overlay colour no tinted second pass is made.
        ASSERT_EQ (painted.draws.size(), 1u) << where;
        EXPECT_EQ (painted.draws[0].area.toNearestInt(), c.drawn) << where;
        // Adds the button's position to the offset inside it: (763, 4) + (0, 46) = (763, 50).
        EXPECT_EQ (logo.getPosition() + c.drawn.getPosition(), c.inEditor) << where;

        // What shows is white artwork inside that rectangle and nothing outside it.
        int visible = 0;

        for (int y = 0; y < painted.image.getHeight(); ++y)
        {
            for (int x = 0; x < painted.image.getWidth(); ++x)
            {
                const auto pixel = painted.image.getPixelAt (x, y);

                if (pixel.getAlpha() == 0)
                    continue;

                ++visible;
                ASSERT_TRUE (c.drawn.contains (x, y)) << where << ": " << x << ", " << y;
                ASSERT_TRUE (isWhiteInk (painted.image, x, y)) << where << ": " << x << ", " << y;
            }
        }

        // The checks above skip transparent pixels, so an empty image would pass them without this
        // count.
        EXPECT_GT (visible, 0) << where;
    }
}

TEST_F (DisplayLogoButton, LogoDimsWhileTheMouseIsOverAndIsFullWhilePressed)
{
    editor.setSize (2880, 1800); // nearly the picture's own size, so many pixels are fully opaque

    const std::pair<juce::Button::ButtonState, float> cases[] = {
        { juce::Button::buttonNormal, 1.0f },
        { juce::Button::buttonOver, 0.7f },
        { juce::Button::buttonDown, 1.0f },
    };

    logo.setState (juce::Button::buttonNormal);
    // Serves as the reference that tells which pixels are solid at full opacity.
    const auto normal = paintRecorded (logo).image;

    for (auto [state, opacity] : cases)
    {
        logo.setState (state);
        const auto painted = paintRecorded (logo);
        ASSERT_EQ (painted.draws.size(), 1u) << state;
        EXPECT_EQ (painted.draws[0].opacity, opacity) << state;

        // The pixels agree: where the logo is solid, it shows at that opacity.
        int solid = 0;

        for (int y = 0; y < normal.getHeight(); ++y)
        {
            for (int x = 0; x < normal.getWidth(); ++x)
            {
                // Partly transparent edge pixels are left out, because their alpha does not equal
                // the draw opacity.
                if (normal.getPixelAt (x, y).getAlpha() != 255)
                    continue;

                ++solid;
                // 255 * 0.7 is 178.5, which no 8-bit alpha can hold, so a small rounding tolerance
                // is needed.
                ASSERT_NEAR (painted.image.getPixelAt (x, y).getAlpha(), 255.0f * opacity, 2.0f) << state << ": " << x << ", " << y;
            }
        }

        EXPECT_GT (solid, 1000) << state;
    }
}

TEST_F (DisplayLogoButton, EveryEditorHoldsItsOwnCopyOfTheLogoPixels)
{
    // ImageCache hands out images that share their pixels, so a button using the cached picture
    // directly would show this same address.
    const auto cached = juce::ImageCache::getFromMemory (BinaryData::tarviksoftwarelogo_rot_png,
                                                         BinaryData::tarviksoftwarelogo_rot_pngSize);
    PluginInstance other;
    auto& otherLogo = EditorProbe::logoButton (openEditor (other));

    const auto image = logo.getNormalImage();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getBounds(), Rect (0, 0, 120, 1040));

    EXPECT_NE (pixelsOf (image), pixelsOf (otherLogo.getNormalImage()));
    EXPECT_NE (pixelsOf (image), pixelsOf (cached));
    EXPECT_NE (pixelsOf (otherLogo.getNormalImage()), pixelsOf (cached));

    // One picture for all three states.
    EXPECT_EQ (pixelsOf (logo.getOverImage()), pixelsOf (image));
    // The dimming under the mouse therefore comes from the draw opacity and not from a second
    // picture.
    EXPECT_EQ (pixelsOf (logo.getDownImage()), pixelsOf (image));
}

TEST (DisplayLogoArt, EmbeddedLogoIsWhiteArtworkOnTransparency)
{
    const auto logo = juce::ImageCache::getFromMemory (BinaryData::tarviksoftwarelogo_rot_png,
                                                       BinaryData::tarviksoftwarelogo_rot_pngSize);
    ASSERT_TRUE (logo.isValid());
    // The logo placements expected elsewhere in these tests follow from this size, so a new
    // picture with other proportions changes them.
    EXPECT_EQ (logo.getWidth(), 120);
    EXPECT_EQ (logo.getHeight(), 1040);
    EXPECT_TRUE (logo.hasAlphaChannel());

    int visible = 0;

    for (int y = 0; y < logo.getHeight(); ++y)
    {
        for (int x = 0; x < logo.getWidth(); ++x)
        {
            const auto pixel = logo.getPixelAt (x, y);

            if (pixel.getAlpha() == 0)
                continue;

            ++visible;
            ASSERT_TRUE (isWhiteInk (logo, x, y)) << x << ", " << y;
        }
    }

    // The picture has 124800 pixels, so between 6240 and 62400 of them must show. This rules out
    // both a blank picture and one with a filled background.
    EXPECT_GT (visible, logo.getWidth() * logo.getHeight() / 20);
    EXPECT_LT (visible, logo.getWidth() * logo.getHeight() / 2);
}

//==============================================================================
namespace
{
class DisplayLogoClick : public DisplayLogoButton
{
protected:
    RecordingBrowser browser;
    // Built after the base fixture, so logo already refers to the button, and destroyed before the
    // base releases the editor.
    ClickCounter clicks { logo };

    // Replays one mouse gesture on the button. Both points are in the button's own coordinates,
    // and the press position goes into each event so that a drag keeps its origin.
    void pressAndRelease (juce::Point<float> pressAt, juce::Point<float> releaseAt)
    {
        juce::Component& target = logo; // the mouse handlers are public through the base
        target.mouseEnter (mouseEvent (target, pressAt, pressAt, false));
        target.mouseDown (mouseEvent (target, pressAt, pressAt, true));

        // A juce::Button updates its over state on drags, so this event tells it that the pointer
        // has left before the release arrives.
        if (releaseAt != pressAt)
            target.mouseDrag (mouseEvent (target, releaseAt, pressAt, true));

        target.mouseUp (mouseEvent (target, releaseAt, pressAt, false));
    }
};
} // namespace

TEST_F (DisplayLogoClick, AddressIsTheLandingPageOverHttps)
{
    // regex_match has to match the whole string, so nothing may come before the scheme or after
    // the path.
    EXPECT_TRUE (std::regex_match (landingPageUrl, std::regex ("https://[A-Za-z0-9.-]+/products/landing/21")))
        << landingPageUrl;
}

TEST_F (DisplayLogoClick, ClickAnywhereOnTheButtonOpensTheLandingPage)
{
    // getComponentAt finds nothing in an invisible component, so the hit test below needs the
    // editor to be visible.
    editor.setVisible (true);
    const auto painted = paintRecorded (logo); // 790 x 318: the logo drawn at (0, 46), 23 x 199
    const auto drawn = painted.draws.at (0).area.toNearestInt();

    // The most opaque pixel of the artwork, and a transparent one among the letters.
    juce::Point<int> onTheArtwork, betweenTheLetters { -1, -1 };
    juce::uint8 mostOpaque = 0;

    for (int y = drawn.getY(); y < drawn.getBottom(); ++y)
    {
        // Leaves out four pixels on each side, so the transparent pixel found is not just the
        // picture's border.
        for (int x = drawn.getX() + 4; x < drawn.getRight() - 4; ++x)
        {
            const auto alpha = painted.image.getPixelAt (x, y).getAlpha();

            // Updates the highest alpha and its position together. The strict comparison keeps the
            // first of several equal pixels.
            if (alpha > mostOpaque)
                std::tie (mostOpaque, onTheArtwork) = std::make_pair (alpha, juce::Point<int> (x, y));

            // A negative x means that none has been found yet, so the first transparent pixel is
            // kept.
            if (alpha == 0 && betweenTheLetters.x < 0)
                betweenTheLetters = { x, y };
        }
    }

    // Confirms that the search found both kinds of pixel before they are used as click points.
    ASSERT_GT (mostOpaque, 128);
    ASSERT_GE (betweenTheLetters.x, 0);

    const std::pair<const char*, juce::Point<int>> cases[] = {
        { "on the artwork", onTheArtwork },
        { "on a transparent pixel of the logo", betweenTheLetters },
        { "in the margin above the logo", { 11, 10 } },
    };

    // Runs on across the cases, because neither the click count nor the list of opened pages is
    // reset between them.
    int expectedOpens = 0;

    for (auto [what, point] : cases)
    {
        // The point reaches the button: nothing in front of it takes the press.
        EXPECT_EQ (editor.getComponentAt (logo.getPosition() + point), &logo) << what;

        pressAndRelease (point.toFloat(), point.toFloat());
        EXPECT_EQ (clicks.clicks, ++expectedOpens) << what;

        const auto opened = browser.waitForOpened (expectedOpens);
        // Ends the test if the page did not open, since the next check indexes the list.
        ASSERT_EQ (opened.size(), expectedOpens) << what;
        EXPECT_EQ (opened[expectedOpens - 1], landingPageUrl) << what;
    }
}

TEST_F (DisplayLogoClick, PressReleasedOutsideTheButtonOpensNothing)
{
    // The release lies 30 pixels left of the button, so the press must not count as a click.
    pressAndRelease ({ 11.0f, 100.0f }, { -30.0f, 100.0f });
    EXPECT_EQ (clicks.clicks, 0);

    // A click that does arrive opens the page once: nothing was left waiting from the press.
    logo.triggerClick();
    const auto opened = browser.waitForOpened (1);
    // triggerClick works through the message queue, and the extra time lets an unwanted second
    // opening arrive before the list is compared.
    testhost::pumpMessages (100);
    EXPECT_EQ (browser.opened(), juce::StringArray (landingPageUrl));
    EXPECT_EQ (opened.size(), 1);
}
