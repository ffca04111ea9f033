/*
 * Checks how band peaks pass from the audio block to a display through one atomic slot per band,
 * and how an engine tick turns analysis on and off as an editor opens and closes. The fixture
 * tests call the tick by hand, so each switch falls at a known point between blocks; the last of
 * them lets the real timer do it. The WritersRule tests set the analysing flag through EngineProbe
 * instead and look at the slots alone. A block raises a slot, a reader takes its value by
 * exchanging it for the NaN marker, and a switch-off zeroes it.
 */
#include "tests/host/TestHost.h"
#include "tests/support/Probes.h"
#include "tests/support/ReferenceEngine.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <thread>

using signals::bitsOf;
using testhost::PluginInstance;

namespace
{
// gtest builds a new fixture for each test, so filter states, slots and the pending fade-in start
// afresh every time.
class EngineWithEditor : public ::testing::Test
{
protected:
    void SetUp() override { instance.prepare (48000.0, 256); }

    RtaAudioProcessor& engine() { return static_cast<RtaAudioProcessor&> (instance.processor()); }
    // Runs one tick to its end on the calling thread, so whatever it switches is visible on the
    // next line.
    void tick() { EngineProbe::tick (engine()); }

    // Two channels of 256 samples match the stereo instance and the block size given to prepare in
    // SetUp.
    void block (float amplitude, int seed = 1)
    {
        auto b = signals::noise (2, 256, seed);
        b.applyGain (amplitude);
        instance.process (b);
    }

    // Band 0's filter state, seen through its output on silence (this consumes one sample).
    float stateOfBand (size_t band) { return EngineProbe::filterBank (engine()).bandFilters[band].processSingleSampleRaw (0.0f); }

    PluginInstance instance { juce::AudioChannelSet::stereo() };
};
} // namespace

TEST_F (EngineWithEditor, SwitchesOnWithAFadeInRequestThatLivesOneTick)
{
    // A fresh engine already has a request pending. Clearing it first means the one seen after the
    // switch-on must come from that tick.
    EngineProbe::setFadeInPending (engine(), false);
    tick();
    EXPECT_FALSE (EngineProbe::analysing (engine())) << "no editor yet";

    instance.openEditor();
    tick();
    EXPECT_TRUE (EngineProbe::analysing (engine()));
    EXPECT_TRUE (EngineProbe::fadeInPending (engine()));

    // No block ran since the last tick, so the request is still unused when this one finds it.
    tick();
    EXPECT_TRUE (EngineProbe::analysing (engine()));
    EXPECT_FALSE (EngineProbe::fadeInPending (engine())) << "an unused request is withdrawn";

    // Withdrawn means the first block after it runs at full gain.
    auto b = signals::constant (2, 4, 0.5f);
    instance.process (b);
    // Sample 0 is where a fade-in would show, since it starts below full gain. Here it must be
    // exactly 0.5 * 1.005 = 0.5025.
    EXPECT_EQ (EngineProbe::monoBuffer (engine()).getSample (0, 0), 0.5f * 1.005f);
}

TEST_F (EngineWithEditor, SwitchOffClearsStatesAndPeaksButKeepsCoefficients)
{
    instance.openEditor();
    tick();
    block (0.8f);
    EngineProbe::setFadeInPending (engine(), true); // must survive the switch-off untouched

    // Held by value, so the switch-off can't alter the copy that the later memcmp compares
    // against.
    const auto coefficientsBefore = EngineProbe::filterBank (engine()).bandFilters[16].getCoefficients();
    instance.closeEditor();
    tick();

    EXPECT_FALSE (EngineProbe::analysing (engine()));
    EXPECT_TRUE (EngineProbe::fadeInPending (engine()));

    // Compared as bits because -0.0f == 0.0f; only a positive zero passes.
    for (auto& slot : engine().bandPeaks)
        EXPECT_EQ (bitsOf (slot.load()), 0u);

    const auto coefficientsAfter = EngineProbe::filterBank (engine()).bandFilters[16].getCoefficients();
    EXPECT_EQ (std::memcmp (coefficientsBefore.coefficients, coefficientsAfter.coefficients, sizeof (coefficientsAfter.coefficients)), 0);

    for (size_t band = 0; band < (size_t) numBands; ++band)
    {
        // On silence the filter returns v1, and with v1 at 0 its feedback terms vanish and v2
        // moves up into v1. The second call therefore returns the old v2, so it takes both calls
        // to see the whole state.
        EXPECT_EQ (stateOfBand (band), 0.0f) << "v1 of band " << band;
        EXPECT_EQ (stateOfBand (band), 0.0f) << "v2 of band " << band;
    }
}

TEST_F (EngineWithEditor, TicksWithoutAnEditorWhileOffChangeNothing)
{
    // A value no block wrote. A tick that cleared the slots whenever no editor is open, rather
    // than only on the change from on to off, would wipe it.
    engine().bandPeaks[3].store (0.7f);
    EngineProbe::setFadeInPending (engine(), false);
    tick();
    tick();

    EXPECT_FALSE (EngineProbe::analysing (engine()));
    EXPECT_FALSE (EngineProbe::fadeInPending (engine()));
    EXPECT_EQ (engine().bandPeaks[3].load(), 0.7f);
}

TEST_F (EngineWithEditor, AfterSwitchOffNothingIsPublishedUntilTheNextSwitchOn)
{
    instance.openEditor();
    tick();
    block (0.5f);
    instance.closeEditor();
    tick();

    // Analysis is off by now, so this louder block must leave the zeros in the slots.
    block (0.9f);
    instance.openEditor(); // between two engine ticks

    // The new editor's first take sees the switch-off's zeros once, then nothing new.
    for (auto& slot : engine().bandPeaks)
        EXPECT_EQ (bitsOf (slot.exchange (engine().noReadingMarker)), 0u);

    for (auto& slot : engine().bandPeaks)
        EXPECT_TRUE (std::isnan (slot.exchange (engine().noReadingMarker)));

    // Only this tick sees the new editor. The slots hold the NaN marker here, and NaN is not
    // greater than 0, so the last check needs a peak that was really published.
    tick();
    block (0.5f);
    EXPECT_GT (engine().bandPeaks[16].load(), 0.0f);
}

TEST_F (EngineWithEditor, AReopenedWindowBetweenTicksGoesUnnoticed)
{
    instance.openEditor();
    tick();
    // Withdraws the fade-in request of the first tick. A request found pending at the end could
    // then only come from a second switch-on.
    tick();
    block (0.5f);
    const float published = engine().bandPeaks[16].load();

    instance.closeEditor();
    instance.openEditor();
    tick();

    EXPECT_TRUE (EngineProbe::analysing (engine()));
    EXPECT_FALSE (EngineProbe::fadeInPending (engine()));
    // A switch-off would have zeroed the slot, so the unchanged value shows that neither half of
    // the close and reopen was acted on.
    EXPECT_EQ (engine().bandPeaks[16].load(), published);
}

TEST_F (EngineWithEditor, SwitchOffWaitsForABlockInFlight)
{
    instance.openEditor();
    tick();
    block (0.5f);
    instance.closeEditor();

    // The host holds the callback lock for the whole of a block; while it does, the engine's
    // switch-off must not clear anything.
    std::atomic<bool> ticked { false };
    // Declared outside the locked scope so that the join comes after the lock is released. Joining
    // inside would deadlock, with the tick waiting for the lock and this thread for the tick.
    std::thread engineTimer;

    {
        const juce::ScopedLock blockInFlight (engine().getCallbackLock());
        // The tick needs a thread of its own: juce::CriticalSection is re-entrant, so on this
        // thread it would pass straight through the lock.
        engineTimer = std::thread ([&] { tick(); ticked = true; });
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

        // EXPECT rather than ASSERT: returning early would destroy a std::thread that is still
        // joinable, which ends the process.
        EXPECT_FALSE (ticked.load());
        EXPECT_TRUE (EngineProbe::analysing (engine()));
        EXPECT_GT (engine().bandPeaks[16].load(), 0.0f);
    }

    engineTimer.join();
    EXPECT_FALSE (EngineProbe::analysing (engine()));
    EXPECT_EQ (engine().bandPeaks[16].load(), 0.0f);
}

TEST_F (EngineWithEditor, TheRealTimerFollowsTheEditor)
{
    instance.openEditor();

    // Up to 40 rounds of 50 ms, leaving as soon as the flag changes. The pumping lets the timer's
    // callback run; nothing here calls tick().
    for (int waited = 0; waited < 2000 && ! EngineProbe::analysing (engine()); waited += 50)
        testhost::pumpMessages (50);

    EXPECT_TRUE (EngineProbe::analysing (engine()));

    instance.closeEditor();

    for (int waited = 0; waited < 2000 && EngineProbe::analysing (engine()); waited += 50)
        testhost::pumpMessages (50);

    EXPECT_FALSE (EngineProbe::analysing (engine()));
}

//==============================================================================
namespace
{
// One band's block peak of a known signal, found by running a twin engine.
struct PublishCase
{
    const char* what;
    // Functions rather than values, because the peak is only known once the reference engine has
    // run.
    std::function<float (float peak, float marker)> slotBefore;
    std::function<float (float peak, float slotBefore)> slotAfter;
};
} // namespace

TEST (WritersRule, AStoreHappensOnlyIntoTheMarkerOrBelowThePeak)
{
    auto signal = signals::sine (2, 256, 1000.0, 48000.0, 0.5f);
    // Filters remember earlier input, so the peak is only reproducible on an engine that starts
    // from rest at the same sample rate.
    ReferenceEngine reference (48000.0);
    std::vector<std::vector<float>> channels { { signal.getReadPointer (0), signal.getReadPointer (0) + 256 },
                                               { signal.getReadPointer (1), signal.getReadPointer (1) + 256 } };
    const float peak = reference.process (ReferenceEngine::monoSignal (channels, false))[16];
    // With a peak of 0 the "smaller" and "zero" rows would be the same as "equal", so the test
    // stops here.
    ASSERT_GT (peak, 0.1f);

    // A rule of "store unless the slot is >= the peak" gives all six results: comparisons with NaN
    // are false, so any NaN is overwritten. nextafter puts two rows a single float step from the
    // peak, which a comparison with a tolerance would get wrong.
    const PublishCase cases[] = {
        { "marker", [] (float, float marker) { return marker; }, [] (float p, float) { return p; } },
        { "other NaN", [] (float, float) { return -std::numeric_limits<float>::quiet_NaN(); }, [] (float p, float) { return p; } },
        { "equal", [] (float p, float) { return p; }, [] (float, float before) { return before; } },
        { "larger", [] (float p, float) { return std::nextafter (p, 2.0f); }, [] (float, float before) { return before; } },
        { "smaller", [] (float p, float) { return std::nextafter (p, 0.0f); }, [] (float p, float) { return p; } },
        { "zero", [] (float, float) { return 0.0f; }, [] (float p, float) { return p; } },
    };

    for (const auto& c : cases)
    {
        // A new instance per row, so every block meets filters at rest and yields the reference's
        // peak again.
        PluginInstance instance;
        auto& p = static_cast<RtaAudioProcessor&> (instance.processor());
        instance.prepare (48000.0, 256);
        EngineProbe::setAnalysing (p, true);
        // A pending fade-in would scale the block and the peak would no longer match the
        // reference.
        EngineProbe::setFadeInPending (p, false);

        const float before = c.slotBefore (peak, p.noReadingMarker);
        p.bandPeaks[16].store (before);
        auto block = signal;
        instance.process (block);

        EXPECT_EQ (bitsOf (p.bandPeaks[16].load()), bitsOf (c.slotAfter (peak, before))) << c.what;
    }
}

TEST (WritersRule, APeakOfZeroFillsATakenSlotButNotAZeroOne)
{
    PluginInstance instance;
    auto& p = static_cast<RtaAudioProcessor&> (instance.processor());
    instance.prepare (48000.0, 64);
    // The pending fade-in can stay: silence is 0 at any gain.
    EngineProbe::setAnalysing (p, true);

    p.bandPeaks[0].store (p.noReadingMarker);
    p.bandPeaks[1].store (-0.0f); // equal to 0, so a zero peak must leave these bits alone
    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    instance.process (silence);

    // Zero is a reading like any other, so it replaces the marker. The second slot keeps its sign
    // bit, 0x80000000, which only a skipped store leaves behind.
    EXPECT_EQ (bitsOf (p.bandPeaks[0].load()), 0u);
    EXPECT_EQ (bitsOf (p.bandPeaks[1].load()), 0x80000000u);
}

TEST (WritersRule, ASlotHoldsTheLargestPeakSinceTheLastTake)
{
    PluginInstance instance;
    auto& p = static_cast<RtaAudioProcessor&> (instance.processor());
    instance.prepare (48000.0, 256);
    EngineProbe::setAnalysing (p, true);
    EngineProbe::setFadeInPending (p, false);
    // Lives across all three blocks, as the plug-in's engine does, so both carry the same filter
    // state from one block into the next.
    ReferenceEngine reference (48000.0);

    float largest = 0.0f;

    // The amplitudes rise and then fall. The maximum is taken from the reference's peaks rather
    // than assumed to be the second, since ringing from one block reaches into the next.
    for (float amplitude : { 0.3f, 0.6f, 0.2f })
    {
        auto block = signals::sine (1, 256, 1000.0, 48000.0, amplitude);
        auto stereo = juce::AudioBuffer<float> (2, 256);
        stereo.copyFrom (0, 0, block, 0, 0, 256);
        stereo.copyFrom (1, 0, block, 0, 0, 256);
        std::vector<float> channel (block.getReadPointer (0), block.getReadPointer (0) + 256);
        largest = std::max (largest, reference.process (ReferenceEngine::monoSignal ({ channel, channel }, false))[16]);
        instance.process (stereo);
    }

    // The exchange reads the peak and leaves the marker in one atomic step, so the load after it
    // finds the slot taken.
    EXPECT_EQ (bitsOf (p.bandPeaks[16].exchange (p.noReadingMarker)), bitsOf (largest));
    EXPECT_TRUE (std::isnan (p.bandPeaks[16].load()));
}
