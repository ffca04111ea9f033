#pragma once

#include <juce_core/juce_core.h>

#include <string>

// A state block as the plug-in saves one: "VC2!", the text's length, the text and a 0 byte.
inline juce::MemoryBlock makeStateBlock (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return block;
}
