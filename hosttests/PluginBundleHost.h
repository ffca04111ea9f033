#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <ostream>

enum class BundleFormat
{
    vst3,
    lv2
};

const char* getFormatName (BundleFormat format);

// Prints as the format's name, so that gtest names parameterised cases after it.
inline std::ostream& operator<< (std::ostream& os, BundleFormat format) { return os << getFormatName (format); }

// Finds and opens the build's Vellomar bundle of one format the way a host does: by scanning the
// bundle on disk through JUCE's plug-in hosting, not by linking the plug-in's code.
class PluginBundleHost
{
public:
    explicit PluginBundleHost (BundleFormat formatToHost);

    // Empty when the bundle was not found; the reason is then in getError().
    const juce::PluginDescription& getDescription() const { return description; }
    const juce::String& getError() const { return error; }

    // Null on failure, with the reason in getError().
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize);

private:
    BundleFormat format;
    juce::AudioPluginFormatManager formatManager;
    juce::PluginDescription description;
    juce::String error;
};
