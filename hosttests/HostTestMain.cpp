#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // Hosts install their own X error handler, and so must this one: JUCE installs its handler only
    // inside a JUCE application, and Xlib's default ends the process at the first error. JUCE's LV2
    // editor asks for the WM_STATE property, which a display without a window manager (Xvfb) lacks.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    // Plug-in scanning, hosted instances and their editors all need JUCE's message thread, which
    // is this one for the whole run.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
