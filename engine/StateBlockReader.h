#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reads the XML element out of a state block in JUCE's binary XML form ("VC2!", a 32-bit text
// length, the UTF-8 text, a 0 byte), or gives null when the block is not usable.
//
// The block comes from a project file, so it is checked before JUCE's XML reader sees it: that
// reader recurses once per nesting level, can loop forever or read past the end of its text on
// some malformed input (a processing instruction inside an element, a cut-off character
// reference, invalid UTF-8). What this plug-in saves always passes; anything else that fails the
// checks is ignored like any other unusable block.
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes);
