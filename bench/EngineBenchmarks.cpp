// What the analyser costs the host's audio thread, per sample frame at 48 kHz, next to what its
// 30 band filters cost on their own: the engine should add little beyond the filtering itself.

#include "tests/host/TestHost.h"
#include "tests/support/Probes.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

// Blocks are taken one after another from a signal far longer than any block. Running the same
// short block again and again would let the branch predictor learn its samples: the filters'
// snap to zero branches on each output's sign, and on a repeated 64-sample block that branch
// predicts well, on real audio it doesn't.
constexpr int signalLength = 1 << 16;

// Walks through the signal a block at a time, wrapping at its end; the length is a multiple of
// every block size, so every block is whole.
struct BlockCursor
{
    int blockSize, start = 0;

    int next()
    {
        const int at = start;
        start = (start + blockSize) % signalLength;
        return at;
    }
};

// Reported per sample frame (one instant of all channels), so mono and stereo compare directly.
void reportPerSample (benchmark::State& state, int blockSize)
{
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["time_per_sample"] = benchmark::Counter ((double) blockSize,
                                                            benchmark::Counter::kIsIterationInvariantRate
                                                                | benchmark::Counter::kInvert);
}

// The filters the engine designs at this rate, copied out of a prepared processor so that the
// baselines run exactly the engine's coefficients.
std::array<juce::IIRFilter, numBands> engineFilters()
{
    testhost::PluginInstance instance;
    instance.prepare (sampleRate, 512);
    const auto& coefficients = EngineProbe::filterBank (static_cast<RtaAudioProcessor&> (instance.processor())).coefficientSets;

    std::array<juce::IIRFilter, numBands> filters;
    for (size_t band = 0; band < filters.size(); ++band)
        filters[band].setCoefficients (coefficients[band]);

    return filters;
}

void processBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const int channels = (int) state.range (1);
    const bool analysing = state.range (2) != 0;

    testhost::PluginInstance instance (channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    instance.prepare (sampleRate, blockSize);
    auto& processor = static_cast<RtaAudioProcessor&> (instance.processor());

    // Steady running: no fade-in, and no message loop here for the engine timer to switch it off.
    EngineProbe::setAnalysing (processor, analysing);
    EngineProbe::setFadeInPending (processor, false);

    auto signal = signals::noise (channels, signalLength, 42);
    juce::MidiBuffer midi;
    BlockCursor cursor { blockSize };

    for (auto _ : state)
    {
        // A view into the signal, as a host hands over its own buffers: nothing is copied.
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), channels, cursor.next(), blockSize);
        processor.processBlock (block, midi);
        benchmark::ClobberMemory();
    }

    reportPerSample (state, blockSize);
}

// Each band filtered over the whole block in turn, the way JUCE's block call is meant to be used.
// The filter works in place, so every band starts from its own copy of the signal.
void filtersBandByBand (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    auto filters = engineFilters();
    const auto signal = signals::noise (1, signalLength, 42);
    std::vector<float> scratch ((size_t) blockSize);
    BlockCursor cursor { blockSize };

    for (auto _ : state)
    {
        const juce::ScopedNoDenormals noDenormals;
        const float* input = signal.getReadPointer (0, cursor.next());

        for (auto& filter : filters)
        {
            std::copy_n (input, blockSize, scratch.data());
            filter.processSamples (scratch.data(), blockSize);
        }

        benchmark::ClobberMemory();
    }

    reportPerSample (state, blockSize);
}

// Every sample through all 30 filters before the next, as the engine's loop runs them.
void filtersSampleBySample (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    auto filters = engineFilters();
    const auto signal = signals::noise (1, signalLength, 42);
    BlockCursor cursor { blockSize };

    for (auto _ : state)
    {
        const juce::ScopedNoDenormals noDenormals;
        const float* input = signal.getReadPointer (0, cursor.next());

        for (int i = 0; i < blockSize; ++i)
            for (auto& filter : filters)
                benchmark::DoNotOptimize (filter.processSingleSampleRaw (input[i]));
    }

    reportPerSample (state, blockSize);
}

// The per-sample loop again, written out with the same single-precision steps and a snap to zero
// that tests the magnitude instead of branching on the sign, as the engine's BandFilter does: the
// same outputs, NaN and the +-1e-8 bounds included. The bare filtering, without the engine.
void biquadsWithBranchlessSnap (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const auto filters = engineFilters();
    const auto signal = signals::noise (1, signalLength, 42);
    BlockCursor cursor { blockSize };

    struct Band
    {
        float b0, b1, b2, a1, a2, v1 = 0.0f, v2 = 0.0f;
    };

    std::array<Band, numBands> bands;
    for (size_t band = 0; band < bands.size(); ++band)
    {
        const auto coefficients = filters[band].getCoefficients();
        const auto* c = coefficients.coefficients;
        bands[band] = { c[0], c[1], c[2], c[3], c[4] };
    }

    const auto processSample = [] (Band& f, float x)
    {
        float y = f.b0 * x + f.v1;
        y = std::abs (y) > 1.0e-8f ? y : 0.0f;
        f.v1 = (f.b1 * x - f.a1 * y) + f.v2;
        f.v2 = f.b2 * x - f.a2 * y;
        return y;
    };

    {
        // The claim of equal outputs, checked bit for bit against JUCE's filters before timing.
        auto reference = filters;
        auto copy = bands;

        for (int i = 0; i < 4096; ++i)
            for (size_t band = 0; band < bands.size(); ++band)
            {
                const float expected = reference[band].processSingleSampleRaw (signal.getSample (0, i));
                const float actual = processSample (copy[band], signal.getSample (0, i));

                if (std::memcmp (&expected, &actual, sizeof (float)) != 0)
                {
                    state.SkipWithError ("the branchless snap changes the filter outputs");
                    return;
                }
            }
    }

    for (auto _ : state)
    {
        const juce::ScopedNoDenormals noDenormals;
        const float* input = signal.getReadPointer (0, cursor.next());
        std::array<float, numBands> peaks {};

        for (int i = 0; i < blockSize; ++i)
        {
            const float x = input[i];

            for (size_t band = 0; band < bands.size(); ++band)
            {
                const float y = processSample (bands[band], x);
                peaks[band] = y > peaks[band] ? y : peaks[band];
            }
        }

        benchmark::DoNotOptimize (peaks);
    }

    reportPerSample (state, blockSize);
}
} // namespace

BENCHMARK (processBlock)
    ->ArgNames ({ "block", "channels", "analysing" })
    ->ArgsProduct ({ { 64, 512, 4096 }, { 1, 2 }, { 0, 1 } });

BENCHMARK (filtersBandByBand)->ArgName ("block")->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (filtersSampleBySample)->ArgName ("block")->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (biquadsWithBranchlessSnap)->ArgName ("block")->Arg (64)->Arg (512)->Arg (4096);
