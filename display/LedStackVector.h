#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

// One band's LED column: LED 0 at the bottom, each lit once the level reaches its threshold.
class LedStackVector : public juce::Component
{
public:
    static constexpr float unlitLedBrightness = 0.25f;

    LedStackVector() = default;
    ~LedStackVector() override = default;

    // Each pair is an LED's threshold in dB and its lit colour, from the bottom LED up.
    void setLeds (std::vector<std::pair<float, juce::Colour>> leds);
    void setLevel (float level);

    void paint (juce::Graphics& g) override;

    int getNumLit() const noexcept { return numLit; }

private:
    std::vector<float> thresholds;
    std::vector<juce::Colour> colours;
    int numLeds = 1;
    int numLit = 0;
    int lastNumLit = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedStackVector)
};
