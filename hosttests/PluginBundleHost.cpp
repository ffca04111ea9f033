#include "PluginBundleHost.h"

const char* getFormatName (BundleFormat format) { return format == BundleFormat::vst3 ? "VST3" : "LV2"; }

PluginBundleHost::PluginBundleHost (BundleFormat formatToHost)
    : format (formatToHost)
{
    juce::OwnedArray<juce::PluginDescription> found;

    if (format == BundleFormat::vst3)
    {
        auto* vst3 = new juce::VST3PluginFormat();
        formatManager.addFormat (vst3);
        vst3->findAllTypesForFile (found, VELLOMAR_VST3_BUNDLE);
    }
    else
    {
        // LV2 plug-ins are known by URI, not by file. JUCE's LV2 host loads the usual places when
        // it starts, ~/.lv2 among them, where the tests' home links to the build's bundle.
        auto* lv2 = new juce::LV2PluginFormat();
        formatManager.addFormat (lv2);
        lv2->findAllTypesForFile (found, VELLOMAR_LV2_URI);
    }

    if (found.size() == 1)
        description = *found.getFirst();
    else
        error = juce::String (getFormatName (format)) + " scan found " + juce::String (found.size())
                + " plug-ins where one was expected (run through CTest, which sets up the tests' home)";
}

std::unique_ptr<juce::AudioPluginInstance> PluginBundleHost::createInstance (double sampleRate, int blockSize)
{
    if (description.fileOrIdentifier.isEmpty())
        return nullptr;

    return formatManager.createPluginInstance (description, sampleRate, blockSize, error);
}
