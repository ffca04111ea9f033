#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// A small stand-in for an AAX host and JUCE's AAX client, built from what they do to a
// processor: create it through the plug-in entry point, describe it, prepare it, run blocks
// under its callback lock, bypass it, open and close its editor, and carry its state chunk.
namespace testhost
{
// One registered AAX component: a stem-format pair and its plug-in type IDs.
struct EffectComponent
{
    juce::AudioChannelSet input, output;
    juce::int32 nativeTypeId = 0, audioSuiteTypeId = 0;
};

struct EffectDescription
{
    juce::String name;
    juce::StringArray names;
    juce::String manufacturer, identifier;
    int versionCode = 0;
    juce::int32 manufacturerId = 0, productId = 0;
    bool bypassAllowed = false, multiMonoAllowed = false;
    std::vector<EffectComponent> components;
};

// The stem formats an AAX host offers, in the order the client walks them.
std::vector<juce::AudioChannelSet> hostStemFormats();

// Creates a processor for the purpose, asks it what the client asks, and deletes it again.
EffectDescription describeEffect();

// Writes a four-character code as text, most significant byte first ("jcbb").
juce::String fourCharCode (juce::int32 code);

class PluginInstance
{
public:
    // Creates the processor through createPluginFilter and gives it the track's layout.
    explicit PluginInstance (const juce::AudioChannelSet& trackLayout = juce::AudioChannelSet::stereo());
    ~PluginInstance();

    juce::AudioProcessor& processor() { return *plugin; }
    int numChannels() const { return trackLayout.size(); }

    // What the client does when the host initialises processing.
    void prepare (double sampleRate, int maxBlockSize);

    // One host block: re-prepares first, on this thread and under the callback lock, when the
    // block is longer than the last preparation; runs the bypassed variant while bypassed.
    void process (juce::AudioBuffer<float>& block);

    bool bypassed = false;

    // Opening records the editor as active (createEditorIfNeeded); closing clears the record
    // before deleting the editor, as the client does when the host closes the window.
    juce::AudioProcessorEditor* openEditor();
    void closeEditor();
    juce::AudioProcessorEditor* editor() const { return openedEditor.get(); }

    // The client's chunk of type 'juce': query then fetch, and set.
    juce::MemoryBlock saveState();
    void restoreState (const juce::MemoryBlock& chunk);
    void restoreState (const void* data, int size);

    double preparedSampleRate() const { return sampleRate; }
    int preparedBlockSize() const { return blockSize; }

private:
    juce::AudioChannelSet trackLayout;
    std::unique_ptr<juce::AudioProcessor> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> openedEditor;
    double sampleRate = 0.0;
    int blockSize = 0;
    juce::MidiBuffer midi;
};

// Lets the message loop run for the given time, so timers fire as they would in a host.
void pumpMessages (int milliseconds);
} // namespace testhost
