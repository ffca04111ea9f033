#pragma once

#include "display/BandLevelSmoother.h"
#include "display/LedStackVector.h"
#include "display/SimpleImageButton.h"
#include "engine/RtaAudioProcessor.h"

#include <array>

// The address the maker's logo opens; its host is a build setting.
extern const char* const landingPageUrl;

// Opens the product page in the user's default browser. Whether the launch worked is not
// reported: a click on a logo has nothing useful to say about a failure.
void openLandingPage();

class RtaAudioProcessorEditor : public juce::AudioProcessorEditor,
                                private juce::Timer,
                                private juce::Value::Listener
{
public:
    static constexpr int meterRefreshIntervalMs = 33;
    static constexpr int defaultWidth = 790;
    static constexpr int defaultHeight = 318;
    static constexpr int minimumWidth = 600;
    static constexpr int minimumHeight = 100;
    static constexpr int maximumWidth = 2880;
    static constexpr int maximumHeight = 1800;

    static constexpr float logoColumnFraction = 0.04f;
    static constexpr int logoInset = 4;
    static constexpr int scaleColumnWidth = 28;
    static constexpr int bandLabelRowHeight = 20;
    static constexpr float ledInsetFraction = 0.25f;

    static inline const juce::Colour editorBackgroundColour { 0xFF050505 };

    explicit RtaAudioProcessorEditor (RtaAudioProcessor&);
    ~RtaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void valueChanged (juce::Value&) override;

    void setupScale();
    void bindToStoredSize();
    void applyStoredSize();
    void storeSize();

    RtaAudioProcessor& audioProcessor;

    std::array<LedStackVector, numBands> ledStacks;
    std::array<juce::Label, numBands> bandLabels;
    std::array<juce::Label, 10> scaleLabels;
    std::array<BandLevelSmoother, numBands> smoothers;
    SimpleImageButton logoButton;

    juce::Value widthValue;
    juce::Value heightValue;

    // The processor's restore count when this editor last bound to the state tree.
    int boundRestoreCount = 0;

    friend struct EditorProbe; // lets the tests look at the children and the smoothers

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RtaAudioProcessorEditor)
};
