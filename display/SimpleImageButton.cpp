#include "display/SimpleImageButton.h"

SimpleImageButton::SimpleImageButton (juce::Image picture, float opacityNormal, float opacityOver, float opacityDown)
    : juce::ImageButton (juce::String()),
      // A copy of its own, so the button shares no pixels with the image cache.
      image (picture.createCopy())
{
    setImages (false, true, true, image, opacityNormal, juce::Colour(), image, opacityOver, juce::Colour(), image,
               opacityDown, juce::Colour(), 0.0f);
}

SimpleImageButton::~SimpleImageButton() = default;
