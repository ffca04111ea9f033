#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

constexpr int numBands = 30;

// The analyser's 30 one-third-octave band-pass biquads, band 0 lowest.
struct ThirdOctaveFilterBank
{
    // The exponent is a single-precision third, so the ratio is a hair above the true cube root
    // of two; the band centres and every coefficient depend on that exact value.
    static inline const double centreFrequencyRatio = std::pow (2.0, (double) (1.0f / 3.0f));
    static constexpr double lowestCentreFrequency = 24.803138704372326; // 1 kHz / ratio^16
    static constexpr double bandQ = 4.318477;

    ThirdOctaveFilterBank();

    // Designs every band for sampleRate and installs it, keeping each filter's running state.
    void prepare();

    double sampleRate;
    std::vector<juce::IIRCoefficients> coefficientSets;
    std::array<juce::IIRFilter, numBands> bandFilters;
    std::vector<double> centreFrequencies;
};
