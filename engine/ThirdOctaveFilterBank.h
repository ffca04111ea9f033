#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>
#include <vector>

constexpr int numBands = 30;

// A juce::IIRFilter whose single-sample step is inlined into the block loop, with a snap to zero
// that tests the output's magnitude instead of branching on its sign: on real audio that branch
// is mispredicted about every other sample, 30 times a sample. The outputs are bit for bit those
// of processSingleSampleRaw, NaN and the ±1e-8 bounds included, and no lock is taken.
struct BandFilter : juce::IIRFilter
{
    float processSample (float x) noexcept
    {
        const auto* c = coefficients.coefficients;
        float y = c[0] * x + v1;
        y = std::abs (y) > 1.0e-8f ? y : 0.0f;
        v1 = c[1] * x - c[3] * y + v2;
        v2 = c[2] * x - c[4] * y;
        return y;
    }
};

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
    std::array<BandFilter, numBands> bandFilters;
    std::vector<double> centreFrequencies;
};
