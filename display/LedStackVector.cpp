/*
 * Turns a band's level into a count of lit LEDs and draws the stack, dimming those past the count;
 * setLeds supplies the thresholds and colours that setLevel and paint then read by the same index.
 */
#include "display/LedStackVector.h"

void LedStackVector::setLeds (std::vector<std::pair<float, juce::Colour>> leds)
{
    numLeds = (int) leds.size();
    thresholds.clear();
    colours.clear();

    for (const auto& [decibels, colour] : leds)
    {
        // Converted once here, so a level update compares linear amplitudes only.
        thresholds.push_back (juce::Decibels::decibelsToGain (decibels));
        colours.push_back (colour);
    }

    repaint();
}

void LedStackVector::setLevel (float level)
{
    int count = 0;

    // Stops at the first threshold above the level, so thresholds must ascend: with -8 and -4 dB
    // (about 0.398 and 0.631), 0.5 lights only the first.
    while (count < (int) thresholds.size() && thresholds[(size_t) count] <= level)
        ++count;

    numLit = count;

    // lastNumLit starts at -1, so the first call repaints even with nothing lit.
    if (numLit != lastNumLit)
    {
        lastNumLit = numLit;
        repaint();
    }
}

void LedStackVector::paint (juce::Graphics& g)
{
    // Before setLeds, numLeds is 1 but colours is empty; the minimum, 0, avoids dividing by zero
    // below.
    const int n = juce::jmin (numLeds, (int) colours.size());

    if (n <= 0)
        return;

    // LEDs run along the longer side: upwards in the usual tall column, rightwards in a wide one.
    const bool vertical = getHeight() >= getWidth();
    const int length = vertical ? getHeight() : getWidth();
    const int thickness = vertical ? getWidth() : getHeight();
    // Ten LEDs in 300 pixels get (300 - 22) / 10 = 27 each; the remainder stays at the far end.
    const int segment = (length - (2 * n + 2)) / n;
    int position = length;

    for (int i = 0; i < n; ++i)
    {
        auto colour = colours[(size_t) i];

        if (i >= numLit)
            colour =
                juce::Colour ((juce::uint8) (int) ((float) colour.getRed() * unlitLedBrightness),
                              (juce::uint8) (int) ((float) colour.getGreen() * unlitLedBrightness),
                              (juce::uint8) (int) ((float) colour.getBlue() * unlitLedBrightness), colour.getAlpha());

        g.setColour (colour);

        if (vertical)
        {
            position -= segment + 2;
            g.fillRect (2, position, thickness, segment);
        }
        else
        {
            g.fillRect (2 + i * (segment + 2), 2, segment, thickness);
        }
    }
}
