/*
 * Checks the thirty-band filter bank by itself, then as the processor prepares it for playback. A
 * bank gets its sampleRate first, and prepare() then derives one coefficient set per band and
 * loads it into the matching filter. The bank's tests look at the centres, the coefficients, the
 * response, and bands past half the rate; the PrepareToPlay tests look at what a new or repeated
 * prepare replaces and what it keeps. The last test runs BandFilter beside JUCE's filter on the
 * same input. Many comparisons use bit patterns, because equal floats can still differ in the sign
 * of zero and a NaN never equals itself.
 */
#include "tests/host/TestHost.h"
#include "tests/support/Probes.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <complex>

using signals::bitsOf;

// The ratio is 2 raised to the float nearest 1/3, which is slightly above the true cube root of 2
// (1.25992104989...). Band 29 therefore lies at 20158.7386 instead of 20158.7368.
TEST (FilterBank, CentreFrequenciesAreSuccessiveProductsOfTheSinglePrecisionThird)
{
    ThirdOctaveFilterBank bank;

    EXPECT_EQ (bitsOf (ThirdOctaveFilterBank::centreFrequencyRatio), bitsOf (1.2599210585704357));
    ASSERT_EQ (bank.centreFrequencies.size(), 30u);
    EXPECT_EQ (bitsOf (bank.centreFrequencies[0]), 0x4038CD9A7F856E53u);
    EXPECT_EQ (bank.centreFrequencies[16], 1000.0000000000007);
    EXPECT_EQ (bank.centreFrequencies[29], 20158.738602835063);

    // Exact equality holds only if each centre is the one before it times the ratio. The rounding
    // then builds up along the chain, which is how band 16 comes to be 1000.0000000000007.
    for (size_t k = 1; k < 30; ++k)
        EXPECT_EQ (bank.centreFrequencies[k], bank.centreFrequencies[k - 1] * ThirdOctaveFilterBank::centreFrequencyRatio);

    // Rounded to two decimals, hence the tolerance of 0.005. This table would accept an exact cube
    // root too; the equality checks above are what pin the ratio.
    const double nominal[] = { 24.80, 31.25, 39.37, 49.61, 62.50, 78.75, 99.21, 125.00, 157.49, 198.43,
                               250.00, 314.98, 396.85, 500.00, 629.96, 793.70, 1000.00, 1259.92, 1587.40, 2000.00,
                               2519.84, 3174.80, 4000.00, 5039.68, 6349.60, 8000.00, 10079.37, 12699.21, 16000.00, 20158.74 };

    for (size_t k = 0; k < 30; ++k)
        EXPECT_NEAR (bank.centreFrequencies[k], nominal[k], 0.005) << "band " << k;
}

TEST (FilterBank, FreshBankHasNoDesignAndFiltersOutputSilence)
{
    // No prepare() here: the filters still hold JUCE's default coefficients, all zero, so any
    // input gives 0.
    ThirdOctaveFilterBank bank;
    EXPECT_TRUE (bank.coefficientSets.empty());

    for (auto& filter : bank.bandFilters)
        for (float x : { 1.0f, -0.5f, 0.25f })
            EXPECT_EQ (filter.processSingleSampleRaw (x), 0.0f);
}

// Expected values are kept as bit patterns, so a design that is off by one float step fails.
struct DesignFigure
{
    double sampleRate;
    int band;
    std::uint32_t b0, a1, a2;
};

// Covers a band in the middle and both ends of the range. The sign of a1 follows the centre:
// negative below a quarter of the rate, positive above it, as for band 29 with 20158.74 Hz against
// 11025 Hz.
TEST (FilterBank, DesignsMatchTheReferenceCoefficientsBitForBit)
{
    // b0, a1, a2 to the last bit; b1 is 0 and b2 is -b0 exactly for every band.
    const DesignFigure figures[] = {
        { 48000.0, 16, signals::bitsOf (0.014887538f), signals::bitsOf (-1.9533694f), signals::bitsOf (0.97022492f) },
        { 44100.0, 0, signals::bitsOf (0.00040898629f), signals::bitsOf (-1.9991696f), signals::bitsOf (0.99918205f) },
        { 44100.0, 29, signals::bitsOf (0.029900616f), signals::bitsOf (1.8701868f), signals::bitsOf (0.94019878f) },
    };

    for (const auto& figure : figures)
    {
        ThirdOctaveFilterBank bank;
        // The rate must be set before prepare(), which reads it to compute the design.
        bank.sampleRate = figure.sampleRate;
        bank.prepare();

        // JUCE stores b0, b1, b2, a1, a2 with a0 divided out, so indices 3 and 4 are a1 and a2.
        const auto* c = bank.coefficientSets[(size_t) figure.band].coefficients;
        EXPECT_EQ (bitsOf (c[0]), figure.b0) << figure.sampleRate << " band " << figure.band;
        EXPECT_EQ (bitsOf (c[3]), figure.a1) << figure.sampleRate << " band " << figure.band;
        EXPECT_EQ (bitsOf (c[4]), figure.a2) << figure.sampleRate << " band " << figure.band;
    }
}

TEST (FilterBank, EveryMeasurableBandIsASymmetricBandPass)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        ThirdOctaveFilterBank bank;
        bank.sampleRate = rate;
        bank.prepare();
        ASSERT_EQ (bank.coefficientSets.size(), 30u);

        for (size_t band = 0; band < 30; ++band)
        {
            // Bands from half the rate up are silent and have no band-pass shape. With zero
            // coefficients the sign check below would fail as well, since -0.0f and 0.0f have
            // different bits. At 22050 Hz this skips bands 27 to 29.
            if (bank.centreFrequencies[band] >= rate / 2)
                continue;

            const auto& set = bank.coefficientSets[band];
            EXPECT_EQ (set.coefficients[1], 0.0f);
            EXPECT_EQ (bitsOf (set.coefficients[2]), bitsOf (-set.coefficients[0]));
        }
    }
}

TEST (FilterBank, EachBandPassesItsCentreAtUnityGain)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        ThirdOctaveFilterBank bank;
        bank.sampleRate = rate;
        bank.prepare();

        for (size_t band = 0; band < 30; ++band)
        {
            // The response of the installed float coefficients at the band's centre.
            const auto* c = bank.coefficientSets[band].coefficients;
            const auto w = juce::MathConstants<double>::twoPi * bank.centreFrequencies[band] / rate;
            // z1 and z2 are delays of one and two samples at angular frequency w, so the quotient
            // below is the filter's transfer function on the unit circle. For band 16 at 48 kHz, w
            // is 2 pi * 1000 / 48000, about 0.131. Working in double leaves the rounding of the
            // float coefficients as the main error.
            const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
            const auto response = ((double) c[0] + (double) c[1] * z1 + (double) c[2] * z2)
                                  / (1.0 + (double) c[3] * z1 + (double) c[4] * z2);

            EXPECT_NEAR (20.0 * std::log10 (std::abs (response)), 0.0, 0.01) << rate << " band " << band;
        }
    }
}

TEST (FilterBank, ASineAtTheCentrePassesAndOneOctaveAwayIsRejected)
{
    constexpr double rate = 48000.0;
    ThirdOctaveFilterBank bank;
    bank.sampleRate = rate;
    bank.prepare();

    // Feeds one second of a full-scale sine and returns the output peak in decibels. The filter
    // keeps its state afterwards, so each call below uses a different band.
    auto peakAfterSettling = [&] (juce::IIRFilter& filter, double frequency)
    {
        float peak = 0.0f;

        for (int i = 0; i < 48000; ++i)
        {
            const auto y = filter.processSingleSampleRaw ((float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));

            // The first half second is left out because the filter is still building up then. The
            // largest positive value is enough, as the settled output is a sine around zero.
            if (i >= 24000)
                peak = std::max (peak, y);
        }

        return juce::Decibels::gainToDecibels (peak);
    };

    // At 1000 Hz a period is 48 samples, so every crest of the input falls on a sample and the
    // peak is not read too low. Bands 13 and 19 are three third-octave steps away, one octave down
    // and up.
    EXPECT_NEAR (peakAfterSettling (bank.bandFilters[16], 1000.0), 0.0, 0.01);
    EXPECT_LT (peakAfterSettling (bank.bandFilters[13], 1000.0), -15.0); // 500 Hz band
    EXPECT_LT (peakAfterSettling (bank.bandFilters[19], 1000.0), -15.0); // 2 kHz band
}

TEST (FilterBank, BandsAtOrAboveNyquistReadSilent)
{
    // Band 28's centre is a hair above 16 kHz, so at 32 kHz it already sits past half the rate.
    struct Case
    {
        double rate;
        int firstSilentBand;
    };

    // Half of 22050 is 11025, between band 26 at 10079 and band 27 at 12699. The rate
    // 40317.47720567 puts half the rate right at band 29's centre, which must already be silent.
    // With 44100 all thirty bands are below the limit, so 30 stands for none.
    for (const auto& c : { Case { 22050.0, 27 }, Case { 32000.0, 28 }, Case { 40317.47720567, 29 }, Case { 44100.0, 30 } })
    {
        ThirdOctaveFilterBank bank;
        bank.sampleRate = c.rate;
        bank.prepare();

        for (int band = 0; band < 30; ++band)
        {
            const auto* k = bank.coefficientSets[(size_t) band].coefficients;
            const bool silent = k[0] == 0.0f && k[3] == 0.0f && k[4] == 0.0f;
            EXPECT_EQ (silent, band >= c.firstSilentBand) << c.rate << " band " << band;
        }
    }

    // Silence in, silence out, even with a full-scale impulse: no runaway state.
    ThirdOctaveFilterBank bank;
    // At this rate the bands from 27 up are the silent ones, which is where the loop below starts.
    bank.sampleRate = 22050.0;
    bank.prepare();

    for (int band = 27; band < 30; ++band)
    {
        auto& filter = bank.bandFilters[(size_t) band];
        EXPECT_EQ (filter.processSingleSampleRaw (1.0f), 0.0f);

        for (int i = 0; i < 1000; ++i)
            EXPECT_EQ (filter.processSingleSampleRaw (0.0f), 0.0f);
    }
}

TEST (FilterBank, NoRateOrBlockLengthMakesTheDesignFail)
{
    // For 0, -48000 and 1, half the rate is below even the lowest centre, 24.80 Hz, so each band
    // has to be treated as out of range; dividing by a rate of 0 would otherwise bring infinities
    // or NaN into the coefficients.
    for (double rate : { 0.0, -48000.0, 1.0, 8000.0, 384000.0 })
    {
        ThirdOctaveFilterBank bank;
        bank.sampleRate = rate;
        bank.prepare();
        ASSERT_EQ (bank.coefficientSets.size(), 30u);

        for (const auto& set : bank.coefficientSets)
            for (float c : set.coefficients)
                EXPECT_TRUE (std::isfinite (c)) << rate;
    }
}

//==============================================================================
namespace
{
// The cast is not checked at run time, so the instance must host an RtaAudioProcessor.
RtaAudioProcessor& rta (testhost::PluginInstance& instance) { return static_cast<RtaAudioProcessor&> (instance.processor()); }

// A filter's state can only be seen through its output: with 0 in, the first output is v1.
float firstOutputOnSilence (juce::IIRFilter& filter) { return filter.processSingleSampleRaw (0.0f); }
} // namespace

TEST (PrepareToPlay, InstallsTheDesignForTheLatestRate)
{
    testhost::PluginInstance instance;
    auto& bank = EngineProbe::filterBank (rta (instance));
    instance.prepare (44100.0, 512);
    // The second call has to replace the first design completely; a band left at 44.1 kHz would
    // differ from the reference.
    instance.prepare (96000.0, 512);

    ThirdOctaveFilterBank reference;
    reference.sampleRate = 96000.0;
    reference.prepare();

    ASSERT_EQ (bank.coefficientSets.size(), 30u);
    EXPECT_EQ (bank.sampleRate, 96000.0);

    for (size_t band = 0; band < 30; ++band)
    {
        // The stored sets and the coefficients inside the filters are separate copies, so both are
        // compared: a prepare that updated the sets but not the filters would pass the first check
        // alone.
        const auto installed = bank.bandFilters[band].getCoefficients();

        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ (bitsOf (bank.coefficientSets[band].coefficients[i]), bitsOf (reference.coefficientSets[band].coefficients[i]));
            EXPECT_EQ (bitsOf (installed.coefficients[i]), bitsOf (reference.coefficientSets[band].coefficients[i]));
        }
    }
}

TEST (PrepareToPlay, RepeatedWithTheSameArgumentsKeepsStorageAndFilterStates)
{
    testhost::PluginInstance instance (juce::AudioChannelSet::stereo());
    auto& p = rta (instance);
    instance.prepare (48000.0, 256);
    // Set after the first prepare, so that the checks below show what the repeated one does to
    // these flags.
    EngineProbe::setAnalysing (p, true);
    EngineProbe::setFadeInPending (p, false);

    auto block = signals::noise (2, 256, 4);
    instance.process (block);

    // Taken before the second prepare: the address shows whether the buffer was allocated again,
    // the sample whether it was cleared.
    const float* storage = EngineProbe::monoBuffer (p).getReadPointer (0);
    const float firstSample = EngineProbe::monoBuffer (p).getSample (0, 0);

    // A twin engine that has seen the same block but is not re-prepared.
    testhost::PluginInstance twin (juce::AudioChannelSet::stereo());
    twin.prepare (48000.0, 256);
    EngineProbe::setAnalysing (rta (twin), true);
    EngineProbe::setFadeInPending (rta (twin), false);
    auto twinBlock = signals::noise (2, 256, 4);
    twin.process (twinBlock);

    p.prepareToPlay (48000.0, 256);

    EXPECT_EQ (EngineProbe::monoBuffer (p).getReadPointer (0), storage);
    EXPECT_EQ (EngineProbe::monoBuffer (p).getSample (0, 0), firstSample);
    EXPECT_EQ (EngineProbe::filterBank (p).coefficientSets.size(), 30u);
    EXPECT_TRUE (EngineProbe::analysing (p));
    EXPECT_FALSE (EngineProbe::fadeInPending (p));

    // The peaks are the exception: they go back to zero while the rest is kept. Bits of 0 mean
    // +0.0f, so a -0.0f would fail.
    for (auto& slot : p.bandPeaks)
        EXPECT_EQ (bitsOf (slot.load()), 0u);

    // A cleared filter would give 0 where the twin still gives the tail of the noise block.
    // Reading the state advances the filter, so each one is asked just once.
    for (size_t band = 0; band < 30; ++band)
        EXPECT_EQ (bitsOf (firstOutputOnSilence (EngineProbe::filterBank (p).bandFilters[band])),
                   bitsOf (firstOutputOnSilence (EngineProbe::filterBank (rta (twin)).bandFilters[band])))
            << "band " << band;
}

TEST (PrepareToPlay, SizesTheMonoBufferToExactlyTheAnnouncedLength)
{
    testhost::PluginInstance instance;
    auto& p = rta (instance);

    // The lengths go down as well as up, so a buffer that only ever grew would fail at 128 and at
    // 1.
    for (int length : { 512, 128, 4096, 1 })
    {
        p.prepareToPlay (48000.0, length);
        EXPECT_EQ (EngineProbe::monoBuffer (p).getNumChannels(), 1);
        EXPECT_EQ (EngineProbe::monoBuffer (p).getNumSamples(), length);
    }
}

TEST (PrepareToPlay, WhileAnalysingResetsThePeaksSoTheNextTakeReadsZero)
{
    testhost::PluginInstance instance;
    auto& p = rta (instance);
    instance.prepare (48000.0, 512);
    EngineProbe::setAnalysing (p, true);

    auto block = signals::sine (2, 512, 1000.0, 48000.0, 0.5f);
    instance.process (block);
    // Without a real peak here, the zeros expected after the second prepare would prove nothing.
    ASSERT_GT (p.bandPeaks[16].load(), 0.1f);

    p.prepareToPlay (44100.0, 512);

    for (auto& slot : p.bandPeaks)
        EXPECT_EQ (bitsOf (slot.exchange (p.noReadingMarker)), 0u);
}

TEST (FilterBank, TheInlinedStepMatchesJucesFilterBitForBit)
{
    ThirdOctaveFilterBank bank;
    bank.sampleRate = 48000.0;
    bank.prepare();

    // Values around the snap bounds, signed zeros, denormals, NaN and infinities, then noise.
    std::vector<float> inputs { 0.0f, -0.0f, 1.0e-8f, -1.0e-8f, std::nextafter (1.0e-8f, 1.0f), std::nextafter (-1.0e-8f, -1.0f),
                                std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN(), 0.5f,
                                std::numeric_limits<float>::infinity(), 0.25f, -std::numeric_limits<float>::infinity() };
    juce::Random random (3);

    // The factor runs from 1 down to 1e-9 in powers of ten, so the noise falls on both sides of
    // the 1e-8 snap bounds. The fixed seed repeats the same inputs in each run.
    for (int i = 0; i < 2000; ++i)
        inputs.push_back ((random.nextFloat() * 2.0f - 1.0f) * std::pow (10.0f, -(float) random.nextInt (10)));

    for (size_t band = 0; band < 30; ++band)
    {
        // Fresh filters for each band, so both start with empty state and nothing carries over
        // from the band before.
        BandFilter inlined;
        juce::IIRFilter reference;
        inlined.setCoefficients (bank.coefficientSets[band]);
        reference.setCoefficients (bank.coefficientSets[band]);

        for (float x : inputs)
        {
            // Each filter takes each input exactly once; a further call on one of them would put
            // their states out of step for the rest of the list.
            const float expected = reference.processSingleSampleRaw (x);
            EXPECT_EQ (bitsOf (inlined.processSample (x)), bitsOf (expected)) << "band " << band << ", input " << x;

            if (! std::isfinite (expected)) // an infinity poisons the state; start both again
            {
                inlined.reset();
                reference.reset();
            }
        }
    }
}
