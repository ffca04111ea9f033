#pragma once

// Follows one band's readings: a rise to a new peak at once, and an exponential release that
// halves the level every halfLifeSeconds × updateRateHz readings of silence.
struct BandLevelSmoother
{
    void setUpdateRate (float updatesPerSecond);
    void setHalfLife (float seconds);
    void updateCoefficients();

    float process (float reading);

    float halfLifeSeconds = 0.5f;
    float releaseGain;
    float decayFactor;
    float updateRateHz = 0.0f;
    float level = 0.0f;
};
