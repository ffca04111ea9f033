/*
 * Plays the host's part around processors made by createPluginFilter. describeEffect uses a
 * short-lived one to collect names, codes and the supported stem pairs, while PluginInstance keeps
 * its own for a whole session. There, prepare stores the sample rate that process reuses when a
 * longer block arrives, so it has to run before the first block. The open editor is owned beside
 * the processor and has to go before it.
 */
#include "tests/host/TestHost.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace testhost
{
std::vector<juce::AudioChannelSet> hostStemFormats()
{
    return { juce::AudioChannelSet::mono(),          juce::AudioChannelSet::stereo(),
             juce::AudioChannelSet::createLCR(),     juce::AudioChannelSet::createLCRS(),
             juce::AudioChannelSet::quadraphonic(),  juce::AudioChannelSet::create5point0(),
             juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create6point0(),
             juce::AudioChannelSet::create6point1(), juce::AudioChannelSet::create7point0(),
             juce::AudioChannelSet::create7point1() };
}

juce::String fourCharCode (juce::int32 code)
{
    juce::String text;

    // The shift runs 24, 16, 8, 0, so 0x6a636262 gives "jcbb". The mask drops the copies of the
    // sign bit that shifting a negative code brings in.
    for (int shift = 24; shift >= 0; shift -= 8)
        text << (char) ((code >> shift) & 0xff);

    return text;
}

EffectDescription describeEffect()
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    EffectDescription description;
    description.name = processor->getName();
    description.names.add (JucePlugin_Name);
    description.names.add (JucePlugin_Desc);
    description.names.addArray (processor->getAlternateDisplayNames());
    // The comparison is case-sensitive, so names that differ only in case both stay.
    description.names.removeDuplicates (false);
    description.manufacturer = JucePlugin_Manufacturer;
    description.identifier = JUCE_STRINGIFY (JucePlugin_AAXIdentifier);
    description.versionCode = JucePlugin_VersionCode;
    description.manufacturerId = JucePlugin_AAXManufacturerCode;
    description.productId = JucePlugin_AAXProductId;
    // The macros say what is disabled and the fields say what is allowed, hence the test against
    // 0.
    description.bypassAllowed = JucePlugin_AAXDisableBypass == 0;
    description.multiMonoAllowed = JucePlugin_AAXDisableMultiMono == 0;

    // Tries 11 x 11 = 121 pairs with the input format outermost, so components that share an input
    // sit together.
    for (const auto& input : hostStemFormats())
    {
        for (const auto& output : hostStemFormats())
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (input);
            layout.outputBuses.add (output);

            if (! processor->checkBusesLayoutSupported (layout))
                continue;

            // The last argument selects the AudioSuite ID, so false then true matches the field
            // order of EffectComponent.
            description.components.push_back ({ input, output,
                                                processor->getAAXPluginIDForMainBusConfig (input, output, false),
                                                processor->getAAXPluginIDForMainBusConfig (input, output, true) });
        }
    }

    return description;
}

//==============================================================================
PluginInstance::PluginInstance (const juce::AudioChannelSet& layout)
    : trackLayout (layout), plugin (createPluginFilter())
{
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (trackLayout);
    buses.outputBuses.add (trackLayout);
    plugin->setBusesLayout (buses);
}

PluginInstance::~PluginInstance()
{
    // closeEditor calls editorBeingDeleted on the processor, so it must run while the processor
    // still exists.
    closeEditor();
    plugin->releaseResources();
}

void PluginInstance::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = maxBlockSize;
    // Comes before prepareToPlay so that getSampleRate and getBlockSize already give the new
    // values inside it.
    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);
}

void PluginInstance::process (juce::AudioBuffer<float>& block)
{
    // Held across both the re-preparation and the block, so another thread that takes this lock
    // cannot get in between them.
    const juce::ScopedLock lock (plugin->getCallbackLock());

    // The size only grows here: after prepare (48000, 512), a block of 1024 re-prepares, and a
    // later block of 512 leaves blockSize at 1024.
    if (block.getNumSamples() > blockSize)
    {
        blockSize = block.getNumSamples();
        plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
        plugin->prepareToPlay (sampleRate, blockSize);
    }

    // The same MIDI buffer serves each block, so events left from the previous one must not be
    // delivered again.
    midi.clear();

    if (bypassed)
        plugin->processBlockBypassed (block, midi);
    else
        plugin->processBlock (block, midi);
}

juce::AudioProcessorEditor* PluginInstance::openEditor()
{
    // A second call returns the editor that is already open instead of creating another.
    if (openedEditor == nullptr)
        openedEditor.reset (plugin->createEditorIfNeeded());

    return openedEditor.get();
}

void PluginInstance::closeEditor()
{
    // Lets the destructor run after an explicit close without notifying the processor twice.
    if (openedEditor == nullptr)
        return;

    plugin->editorBeingDeleted (openedEditor.get());
    openedEditor.reset();
}

juce::MemoryBlock PluginInstance::saveState()
{
    juce::MemoryBlock chunk;
    plugin->getStateInformation (chunk);
    return chunk;
}

void PluginInstance::restoreState (const juce::MemoryBlock& chunk)
{
    restoreState (chunk.getData(), (int) chunk.getSize());
}

void PluginInstance::restoreState (const void* data, int size)
{
    plugin->setStateInformation (data, size);
}

void pumpMessages (int milliseconds)
{
    // Has to be called on the message thread, whose queue it dispatches.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace testhost
