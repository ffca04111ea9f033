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
        auto* lv2 = new juce::LV2PluginFormat();
        formatManager.addFormat (lv2);

        // LV2 plug-ins are known by URI: the host first loads the directory holding the bundle,
        // then asks for the plug-in by the URI the bundle declares.
        const auto bundleDirectory = juce::File (VELLOMAR_LV2_BUNDLE).getParentDirectory();
        lv2->searchPathsForPlugins (juce::FileSearchPath (bundleDirectory.getFullPathName()), false, false);
        lv2->findAllTypesForFile (found, VELLOMAR_LV2_URI);
    }

    if (found.size() == 1)
        description = *found.getFirst();
    else
        error = juce::String (getFormatName (format)) + " scan found " + juce::String (found.size())
                + " plug-ins where one was expected";
}

std::unique_ptr<juce::AudioPluginInstance> PluginBundleHost::createInstance (double sampleRate, int blockSize)
{
    if (description.fileOrIdentifier.isEmpty())
        return nullptr;

    return formatManager.createPluginInstance (description, sampleRate, blockSize, error);
}
