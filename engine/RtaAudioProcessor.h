#pragma once

#include "engine/ThirdOctaveFilterBank.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// Averages the channels of source into channel 0 of mono. mono keeps storage that is already
// large enough, so a host that varies its block length does not make the audio thread allocate.
void sumChannelsToMono (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& mono);

class RtaAudioProcessor : public juce::AudioProcessor,
                          private juce::Timer
{
public:
    static constexpr int editorCheckIntervalMs = 250;
    static constexpr float analysisGain = 1.005f;

    RtaAudioProcessor();
    ~RtaAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState valueTreeState;

private:
    void timerCallback() override;

    juce::AudioBuffer<float> monoBuffer;
    ThirdOctaveFilterBank filterBank;

public:
    // One slot per band: the largest block peak since the display last took it, or
    // noReadingMarker once taken. The audio thread publishes, the message thread exchanges.
    std::array<std::atomic<float>, numBands> bandPeaks;
    float noReadingMarker;

private:
    std::atomic<bool> analysing;
    std::atomic<bool> fadeInPending;

public:
    // Guards the state tree between the host's chunk calls, which may come on any thread, and the
    // editor, which binds to it and writes the window size on the message thread. Never taken on
    // the audio thread.
    juce::CriticalSection stateLock;

    // Counts restores, so that an open editor notices from its own timer that the tree it is
    // bound to has been replaced, without the restoring thread touching the editor.
    std::atomic<int> stateRestoreCount { 0 };

private:
    friend struct EngineProbe; // lets the tests look at the engine's private state

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RtaAudioProcessor)
};
