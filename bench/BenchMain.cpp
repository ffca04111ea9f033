#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// The plug-in's objects need JUCE's message manager and GUI services for the whole run, as they
// have in a host.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
