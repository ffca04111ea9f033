#include "tests/support/DisplayTestSupport.h"

#include <benchmark/benchmark.h>

using namespace displaytest;

// The display's costs on the message thread: the 33 ms refresh tick, and a full repaint of the
// window at the default and at the largest size.
namespace
{
// An editor open on a prepared instance, shown with half-scale readings in every band.
struct OpenEditor
{
    OpenEditor()
    {
        editor.setVisible (true); // as in the host's window: children's repaint requests reach it
        publish (0.5f);
        EditorProbe::tick (editor);
    }

    void publish (float value)
    {
        for (auto& slot : processor.bandPeaks)
            slot.store (value);
    }

    testhost::PluginInstance instance;
    RtaAudioProcessor& processor = rta (instance);
    RtaAudioProcessorEditor& editor = openEditor (instance);
};

// With an unchanging signal every tick finds the same lit counts: it must ask for no drawing.
void refreshTickWithASteadySignal (benchmark::State& state)
{
    OpenEditor open;
    auto& repaints = RepaintCounter::installOn (open.editor);

    for (auto _ : state)
    {
        open.publish (0.5f); // what the audio thread leaves between two ticks
        EditorProbe::tick (open.editor);
    }

    state.counters["repaintRequests"] = repaints.requests;
    if (repaints.requests != 0)
        state.SkipWithError ("a steady signal asked for repaints");
}

// Every tick finds a new peak in every band after a release: 30 columns change their count.
void refreshTickWithEveryColumnChanging (benchmark::State& state)
{
    OpenEditor open;
    auto& repaints = RepaintCounter::installOn (open.editor);
    bool loud = false;

    for (auto _ : state)
    {
        loud = ! loud;
        open.publish (loud ? 1.0f : 0.0f);
        EditorProbe::tick (open.editor);

        for (auto& s : EditorProbe::smoothers (open.editor))
            s.level = 0.0f; // so the next loud reading is a rise again
    }

    state.counters["repaintRequestsPerTick"] = benchmark::Counter ((double) repaints.requests / (double) state.iterations());
}

// The whole window drawn as the framework draws it after a repaint of everything.
void fullRepaint (benchmark::State& state)
{
    OpenEditor open;
    open.editor.setSize ((int) state.range (0), (int) state.range (1));
    juce::Image target (juce::Image::RGB, open.editor.getWidth(), open.editor.getHeight(), false);

    {
        // The first paint fills JUCE's glyph cache; the figure is for the paints after it.
        juce::Graphics g (target);
        open.editor.paintEntireComponent (g, true);
    }

    for (auto _ : state)
    {
        juce::Graphics g (target);
        open.editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * open.editor.getWidth() * open.editor.getHeight());
    state.counters["pixels"] = open.editor.getWidth() * open.editor.getHeight();
}
} // namespace

BENCHMARK (refreshTickWithASteadySignal);
BENCHMARK (refreshTickWithEveryColumnChanging);
BENCHMARK (fullRepaint)->Args ({ 790, 318 })->Args ({ 2880, 1800 })->Unit (benchmark::kMicrosecond);
