#include "engine/RtaAudioProcessor.h"

#include "display/RtaAudioProcessorEditor.h"
#include "engine/StateBlockReader.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
float quietNaN()
{
    const std::uint32_t bits = 0x7FC00000;
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

void resetBandPeaks (std::array<std::atomic<float>, numBands>& bandPeaks)
{
    for (auto& slot : bandPeaks)
        slot.store (0.0f);
}
} // namespace

void sumChannelsToMono (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& mono)
{
    const int numChannels = source.getNumChannels();
    const int numSamples = source.getNumSamples();

    if (numChannels == 1)
    {
        // A copy of the one channel, at exactly the block's length; storage that is already
        // large enough is reused rather than reallocated.
        mono.setSize (1, numSamples, false, false, true);

        if (source.hasBeenCleared())
            mono.clear();
        else
            mono.copyFrom (0, 0, source, 0, 0, numSamples);

        return;
    }

    // The host promises no block longer than it prepared for; one that breaks the promise is
    // still analysed whole rather than written past the end of the buffer.
    if (mono.getNumChannels() != 1 || mono.getNumSamples() < numSamples)
        mono.setSize (1, numSamples, false, false, true);

    mono.clear();

    if (numChannels == 0)
        return;

    const float channelGain = 1.0f / (float) numChannels;

    for (int channel = 0; channel < numChannels; ++channel)
        mono.addFrom (0, 0, source, channel, 0, numSamples, channelGain);
}

//==============================================================================
RtaAudioProcessor::RtaAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "uiStateOnly", juce::AudioProcessorValueTreeState::ParameterLayout())
{
    noReadingMarker = quietNaN();
    resetBandPeaks (bandPeaks);
    analysing.store (false);
    fadeInPending.store (true);

    juce::ValueTree uiState ("uiState");
    uiState.setProperty ("width", 790, nullptr);
    uiState.setProperty ("height", 318, nullptr);
    valueTreeState.state.appendChild (uiState, nullptr);

    startTimer (editorCheckIntervalMs);
}

RtaAudioProcessor::~RtaAudioProcessor()
{
    // Some wrappers (LV2 on Linux) destroy the processor on the host's thread while JUCE's timers
    // fire on a message thread of its own. Holding that thread while the engine timer stops means
    // no tick can run into the teardown of the members it touches.
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        stopTimer();
        return;
    }

    const juce::MessageManagerLock messageThread;
    stopTimer();
}

const juce::String RtaAudioProcessor::getName() const { return "Vellomar"; }

//==============================================================================
void RtaAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    try
    {
        monoBuffer.setSize (1, samplesPerBlock);
    }
    catch (const std::bad_alloc&)
    {
        // As in processBlock: never keep a buffer that points at released storage. The first
        // analysed block tries the allocation again; the filters are designed all the same.
        monoBuffer = juce::AudioBuffer<float>();
    }

    filterBank.sampleRate = sampleRate;
    filterBank.prepare();
    resetBandPeaks (bandPeaks);
}

void RtaAudioProcessor::releaseResources() {}

void RtaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (! analysing.load())
        return;

    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    try
    {
        sumChannelsToMono (buffer, monoBuffer);
    }
    catch (const std::bad_alloc&)
    {
        // A failed resize leaves JUCE's buffer pointing at released storage. Start again from an
        // empty buffer, which the next block resizes, and let this block go unanalysed rather
        // than throw through the host's audio callback.
        monoBuffer = juce::AudioBuffer<float>();
        return;
    }

    monoBuffer.applyGain (analysisGain);

    if (fadeInPending.load())
    {
        // Analysis has just started from cleared filter states: ramp the first block in so the
        // filters don't ring on a step.
        if (! monoBuffer.hasBeenCleared() && numSamples > 0)
            monoBuffer.applyGainRamp (0, 0, numSamples, 0.0f, 1.0f);

        fadeInPending.store (false);
    }

    std::array<float, numBands> blockPeaks {};
    const float* mono = monoBuffer.getReadPointer (0);

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = mono[i];

        for (int band = 0; band < numBands; ++band)
        {
            // Signed maximum: the band's positive half-waves are what the meter measures.
            const float y = filterBank.bandFilters[(size_t) band].processSample (x);

            if (y > blockPeaks[(size_t) band])
                blockPeaks[(size_t) band] = y;
        }
    }

    // A slot keeps the largest peak since the display last took it. A NaN there is the display's
    // marker for "taken", so the first block after a take always stores, even a peak of 0.
    for (int band = 0; band < numBands; ++band)
    {
        auto& slot = bandPeaks[(size_t) band];
        const float peak = blockPeaks[(size_t) band];
        const float current = slot.load();

        if (std::isnan (current) || peak > current)
            slot.store (peak);
    }
}

//==============================================================================
void RtaAudioProcessor::timerCallback()
{
    const bool editorPresent = getActiveEditor() != nullptr;
    const bool wasAnalysing = analysing.load();

    if (editorPresent)
    {
        if (! wasAnalysing)
        {
            analysing.store (true);
            fadeInPending.store (true);
        }
        else
        {
            // A fade-in request that no block has used within one tick is withdrawn.
            fadeInPending.store (false);
        }
    }
    else if (wasAnalysing)
    {
        // The host holds the callback lock around every block, so holding it here keeps the
        // clearing from overlapping a block in flight, and no block that passed its test before
        // the switch-off can publish after the reset.
        const juce::ScopedLock blockLock (getCallbackLock());

        analysing.store (false);

        for (auto& filter : filterBank.bandFilters)
            filter.reset();

        resetBandPeaks (bandPeaks);
    }
}

//==============================================================================
double RtaAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool RtaAudioProcessor::acceptsMidi() const { return false; }
bool RtaAudioProcessor::producesMidi() const { return false; }
bool RtaAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* RtaAudioProcessor::createEditor() { return new RtaAudioProcessorEditor (*this); }
bool RtaAudioProcessor::hasEditor() const { return true; }

int RtaAudioProcessor::getNumPrograms() { return 1; }
int RtaAudioProcessor::getCurrentProgram() { return 0; }
void RtaAudioProcessor::setCurrentProgram (int) {}
const juce::String RtaAudioProcessor::getProgramName (int) { return {}; }
void RtaAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void RtaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree copy;

    {
        const juce::ScopedLock lock (stateLock);
        copy = valueTreeState.copyState();
    }

    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void RtaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto restored = readStateBlock (data, sizeInBytes);

    if (! restored.isValid())
        return;

    const juce::ScopedLock lock (stateLock);
    valueTreeState.replaceState (restored);
    stateRestoreCount.fetch_add (1);
}

//==============================================================================
bool RtaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getChannelSet (false, 0);

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getChannelSet (true, 0) == out;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new RtaAudioProcessor(); }
