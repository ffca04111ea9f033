#pragma once

#include "engine/ThirdOctaveFilterBank.h"

#include <array>
#include <limits>
#include <vector>

// An independent model of what one analysed block must produce, written from the arithmetic of
// a transposed direct-form II biquad, so the engine's peaks can be compared bit for bit.
struct ReferenceEngine
{
    explicit ReferenceEngine (double sampleRate)
    {
        bank.sampleRate = sampleRate;
        bank.prepare();
    }

    // Forms the mono signal as the engine does: channel average, analysis gain, optional ramp.
    static std::vector<float> monoSignal (const std::vector<std::vector<float>>& channels, bool fadeIn)
    {
        const size_t n = channels.empty() ? 0 : channels[0].size();
        std::vector<float> mono (n, 0.0f);

        if (channels.size() == 1)
        {
            mono = channels[0]; // a copy: no gain of 1/1 applied
        }
        else if (! channels.empty())
        {
            const float g = 1.0f / (float) channels.size();

            for (size_t i = 0; i < n; ++i)
            {
                float sum = channels[0][i] * g;

                for (size_t c = 1; c < channels.size(); ++c)
                {
                    const float scaled = channels[c][i] * g;
                    sum = sum + scaled;
                }

                mono[i] = sum;
            }
        }

        for (auto& x : mono)
            x = x * 1.005f;

        if (fadeIn && n > 0)
        {
            const float step = 1.0f / (float) n;
            float gain = 0.0f;

            for (auto& x : mono)
            {
                x = gain * x;
                gain = gain + step;
            }
        }

        return mono;
    }

    std::array<float, numBands> process (const std::vector<float>& mono)
    {
        const juce::ScopedNoDenormals noDenormals; // the engine flushes denormals too
        std::array<float, numBands> peaks {};

        for (float x : mono)
        {
            for (size_t k = 0; k < (size_t) numBands; ++k)
            {
                const auto* c = bank.coefficientSets[k].coefficients;
                auto& [v1, v2] = states[k];
                const float b0x = c[0] * x;
                float y = b0x + v1;

                if (! (y < -1.0e-8f || y > 1.0e-8f))
                    y = 0.0f;

                const float b1x = c[1] * x, a1y = c[3] * y, b2x = c[2] * x, a2y = c[4] * y;
                v1 = (b1x - a1y) + v2;
                v2 = b2x - a2y;

                if (y > peaks[k])
                    peaks[k] = y;
            }
        }

        return peaks;
    }

    ThirdOctaveFilterBank bank;
    std::array<std::pair<float, float>, numBands> states {};
};
