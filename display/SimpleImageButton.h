#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An image button that scales one picture to its bounds and dims it while the mouse is over it.
class SimpleImageButton : public juce::ImageButton
{
public:
    SimpleImageButton (juce::Image picture, float opacityNormal, float opacityOver, float opacityDown);
    ~SimpleImageButton() override;

private:
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleImageButton)
};
