#pragma once

#include "tests/host/TestHost.h"
#include "tests/support/Probes.h"
#include "tests/support/Signals.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Helpers for the display tests: painting components into images, counting repaint requests,
// driving the mouse without a window, and a stand-in browser. Everything here works headless;
// nothing is put on the desktop.
namespace displaytest
{
using signals::bitsOf;

inline RtaAudioProcessor& rta (testhost::PluginInstance& instance)
{
    return static_cast<RtaAudioProcessor&> (instance.processor());
}

// Opens the editor the way the client does, so the processor records it as the active one.
inline RtaAudioProcessorEditor& openEditor (testhost::PluginInstance& instance)
{
    auto* editor = dynamic_cast<RtaAudioProcessorEditor*> (instance.openEditor());
    jassert (editor != nullptr);
    return *editor;
}

inline juce::ValueTree uiState (RtaAudioProcessor& processor)
{
    return processor.valueTreeState.state.getChildWithName ("uiState");
}

inline juce::Rectangle<int> sizeOf (const juce::Component& c) { return { c.getWidth(), c.getHeight() }; }

// A state chunk as the client would hand it over, from the XML of a state tree.
inline juce::MemoryBlock stateChunk (const juce::String& xmlText)
{
    juce::MemoryBlock chunk;
    auto xml = juce::parseXML (xmlText);
    jassert (xml != nullptr);
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
    return chunk;
}

// Paints a component and its children as the framework would, onto a transparent image.
inline juce::Image paintToImage (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

inline juce::uint32 argbAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }

// White at any opacity, read from the stored premultiplied pixel: red, green and blue equal and,
// but for JUCE's rounding down when it premultiplies, equal to alpha. (Unpremultiplying a faint
// pixel would lose the white to rounding.)
inline bool isWhiteInk (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto* p = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
    const int alpha = p->getAlpha(), red = p->getRed();
    return p->getGreen() == red && p->getBlue() == red && red <= alpha && red + 2 >= alpha;
}

//==============================================================================
// JUCE has no public query for a pending repaint, but every repaint request of a visible
// component passes through its cached image, if it has one. This one only counts, and paints
// the component as if it had no cache at all.
class RepaintCounter final : public juce::CachedComponentImage
{
public:
    // The component owns the counter; the reference lives as long as the component.
    static RepaintCounter& installOn (juce::Component& component)
    {
        auto* counter = new RepaintCounter (component);
        component.setCachedComponentImage (counter);
        counter->requests = 0; // installing it requests a repaint of its own
        return *counter;
    }

    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override { ++requests; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++requests; return false; }
    void releaseResources() override {}

    int requests = 0;

private:
    explicit RepaintCounter (juce::Component& c) : owner (c) {}
    juce::Component& owner;
};

// Counts the size changes of a component, i.e. its calls of resized().
class ResizeCounter final : public juce::ComponentListener
{
public:
    explicit ResizeCounter (juce::Component& c) : component (&c) { c.addComponentListener (this); }
    ~ResizeCounter() override
    {
        if (component != nullptr)
            component->removeComponentListener (this);
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            ++resizes;
    }

    int resizes = 0;

private:
    juce::Component::SafePointer<juce::Component> component;
};

// Listens on one of the editor's own size values. The value's source notifies every listener of
// that value object together, so this sees exactly the notifications that reach the editor's
// valueChanged. Must go before the editor does.
class ValueChangeCounter final : public juce::Value::Listener
{
public:
    explicit ValueChangeCounter (juce::Value& v) : value (v) { value.addListener (this); }
    ~ValueChangeCounter() override { value.removeListener (this); }
    void valueChanged (juce::Value&) override { ++changes; }

    int changes = 0;

private:
    juce::Value& value;
};

//==============================================================================
// A software renderer that also notes where each image lands and at what opacity, so a scaled
// picture's drawn rectangle can be checked whatever the picture holds.
class ImageDrawRecorder final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Draw
    {
        juce::Rectangle<float> area; // in the coordinates of the component being painted
        float opacity;
    };

    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void setOpacity (float newOpacity) override
    {
        opacity = newOpacity;
        juce::LowLevelGraphicsSoftwareRenderer::setOpacity (newOpacity);
    }

    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
    {
        draws.push_back ({ image.getBounds().toFloat().transformedBy (t), opacity });
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (image, t);
    }

    std::vector<Draw> draws;

private:
    float opacity = 1.0f;
};

//==============================================================================
// A left-button mouse event on a component, in its own coordinates. Without a window JUCE finds
// the mouse over no component, so a drag always counts as having left a button.
inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition, bool buttonHeld)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             buttonHeld ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &target,
             &target,
             now,
             downPosition,
             now,
             1,
             position != downPosition };
}

// Drags the editor's corner resizer by the given offsets from where the press was, one drag
// event per offset, calling afterEach after each of them.
template <typename AfterEach>
void dragCorner (juce::AudioProcessorEditor& editor, const std::vector<juce::Point<int>>& offsets, AfterEach&& afterEach)
{
    juce::ResizableCornerComponent* corner = nullptr;

    for (auto* child : editor.getChildren())
        if (auto* c = dynamic_cast<juce::ResizableCornerComponent*> (child))
            corner = c;

    jassert (corner != nullptr);
    juce::Component& target = *corner; // its mouse handlers are public through the base
    const juce::Point<float> start (9.0f, 9.0f);
    target.mouseDown (mouseEvent (target, start, start, true));

    for (auto offset : offsets)
    {
        target.mouseDrag (mouseEvent (target, start + offset.toFloat(), start, true));
        afterEach (offset);
    }

    target.mouseUp (mouseEvent (target, start + offsets.back().toFloat(), start, false));
}

//==============================================================================
// Stands in for the desktop's browser: an xdg-open at the front of PATH that appends each
// address it is given to a file. JUCE launches "xdg-open <url> || ..." through /bin/sh.
class RecordingBrowser
{
public:
    RecordingBrowser()
    {
        directory = juce::File::createTempFile ("browser");
        directory.createDirectory();
        log = directory.getChildFile ("opened.txt");

        const auto script = directory.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log.getFullPathName() + "'\n", false, false, "\n");
        script.setExecutePermission (true);

        const char* path = std::getenv ("PATH");
        previousPath = path != nullptr ? path : "/usr/bin:/bin";
        setenv ("PATH", (directory.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    ~RecordingBrowser()
    {
        setenv ("PATH", previousPath.toRawUTF8(), 1);
        directory.deleteRecursively();
    }

    juce::StringArray opened() const
    {
        juce::StringArray lines;

        if (log.existsAsFile())
            lines.addLines (log.loadFileAsString());

        lines.removeEmptyStrings();
        return lines;
    }

    // The browser runs in a child process: wait, within a bound, for it to have been asked
    // the given number of times. Pumps messages meanwhile, for clicks that arrive as messages.
    juce::StringArray waitForOpened (int count, int timeoutMs = 5000) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        auto lines = opened();

        while (lines.size() < count && juce::Time::getMillisecondCounter() < end)
        {
            testhost::pumpMessages (10);
            lines = opened();
        }

        return lines;
    }

private:
    juce::File directory, log;
    juce::String previousPath;
};

// Counts the clicks a button delivers, at the moment it delivers them.
class ClickCounter final : public juce::Button::Listener
{
public:
    explicit ClickCounter (juce::Button& b) : button (b) { button.addListener (this); }
    ~ClickCounter() override { button.removeListener (this); }
    void buttonClicked (juce::Button*) override { ++clicks; }

    int clicks = 0;

private:
    juce::Button& button;
};
} // namespace displaytest
