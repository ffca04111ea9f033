#include "display/BandLevelSmoother.h"

#include <cmath>

void BandLevelSmoother::setUpdateRate (float updatesPerSecond)
{
    updateRateHz = updatesPerSecond;
    updateCoefficients();
}

void BandLevelSmoother::setHalfLife (float seconds)
{
    halfLifeSeconds = seconds;
    updateCoefficients();
}

void BandLevelSmoother::updateCoefficients()
{
    // The exponent stays in single precision; only the power is taken in double and rounded once.
    const float exponent = (1.0f / updateRateHz) / halfLifeSeconds;
    decayFactor = (float) std::pow (0.5, (double) exponent);
    releaseGain = 1.0f - decayFactor;
}

float BandLevelSmoother::process (float reading)
{
    const float magnitude = std::abs (reading);

    if (magnitude > level)
    {
        level = magnitude;
    }
    else
    {
        const float held = level * decayFactor;
        const float incoming = magnitude * releaseGain;
        level = held + incoming;
    }

    // Snapping the tail to exactly 0 lets a released column go dark and stay there, and keeps
    // denormals out of the decay.
    if (! (level < -1.0e-8f || level > 1.0e-8f))
        level = 0.0f;

    return level;
}
