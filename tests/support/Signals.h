/*
 * Builds repeatable test buffers and converts floating-point values to and from their raw bits.
 * Comparing bits is stricter than ==: it tells 0.0f from -0.0f and lets a NaN match an identical
 * NaN.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>

// Small signal and bit helpers shared by the engine tests.
namespace signals
{
inline std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    // memcpy reads the representation without breaking the aliasing rules; 1.0f gives 0x3f800000.
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

inline std::uint64_t bitsOf (double value)
{
    std::uint64_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

inline float floatFromBits (std::uint32_t bits)
{
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

inline juce::AudioBuffer<float> noise (int channels, int samples, int seed)
{
    // The same seed and sizes repeat the same samples. One generator fills the channels in turn,
    // so their contents differ, and values lie from -1 up to but not including 1.
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

inline juce::AudioBuffer<float> sine (int channels, int samples, double frequency, double sampleRate,
                                      float amplitude, int startSample = 0)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int i = 0; i < samples; ++i)
    {
        // The phase comes from the absolute sample index, so a block with startSample 512
        // continues one of 512 samples from 0. At 1000 Hz and 48000, index 12 is a quarter cycle,
        // the positive peak.
        const auto phase = juce::MathConstants<double>::twoPi * frequency * (double) (startSample + i) / sampleRate;
        const auto value = amplitude * (float) std::sin (phase);

        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, value);
    }

    return buffer;
}

inline juce::AudioBuffer<float> constant (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);

    return buffer;
}
} // namespace signals
