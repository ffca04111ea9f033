#include "engine/ThirdOctaveFilterBank.h"

ThirdOctaveFilterBank::ThirdOctaveFilterBank()
{
    centreFrequencies.reserve (numBands);
    coefficientSets.reserve (numBands); // so that preparing, also on the audio thread, never allocates

    // Successive products rather than one power per band: band 16 lands on 1000.0000000000007 Hz.
    auto centre = lowestCentreFrequency;

    for (int band = 0; band < numBands; ++band)
    {
        centreFrequencies.push_back (centre);
        centre *= centreFrequencyRatio;
    }
}

void ThirdOctaveFilterBank::prepare()
{
    coefficientSets.clear();

    for (int band = 0; band < numBands; ++band)
    {
        const auto centre = centreFrequencies[(size_t) band];

        // At or above Nyquist the band-pass formula yields poles on or outside the unit circle:
        // the filter would ring up to infinity on silence. Such a band cannot be measured at this
        // rate, so it gets all-zero coefficients and reads silent.
        const bool measurable = centre < sampleRate * 0.5;

        coefficientSets.push_back (measurable ? juce::IIRCoefficients::makeBandPass (sampleRate, centre, bandQ)
                                              : juce::IIRCoefficients());
        bandFilters[(size_t) band].setCoefficients (coefficientSets.back());
    }
}
