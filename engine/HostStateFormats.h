#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

// The forms in which JUCE's format wrappers carry the plug-in's state block around a host's
// project. A project is outside input, so these are read here rather than by JUCE's own readers,
// which believe the sizes written in the bytes. Nothing here throws, and nothing is allocated that
// the input doesn't back.

// Decodes text in the form juce::MemoryBlock::toBase64Encoding writes: the size in bytes in
// decimal, a '.', then exactly (8 × size + 5) / 6 characters of JUCE's 64-character alphabet. The
// text ends at length or at its first 0 byte. Any other text, a size beyond an int, or a failed
// allocation gives nothing. The LV2 state string, the Standalone's stored state and the state
// block's binary properties are all in this form.
std::optional<juce::MemoryBlock> decodeJuceBase64 (const char* text, size_t length) noexcept;

// The same decoder for a caller that must tell a text it can't use from one it can't afford: a
// failed allocation throws std::bad_alloc instead of giving nothing.
std::optional<juce::MemoryBlock> decodeJuceBase64OrThrow (const char* text, size_t length);

// JUCE's VST3 wrapper saves the state block followed by a trailer: a 64-bit 0, its private tree in
// JUCE's binary ValueTree form, the tree's size as a 64-bit little-endian number, and the text
// "JUCEPrivateData". A trailer counts only when all of those fit exactly inside the chunk;
// otherwise the whole chunk is the state block.
struct Vst3ChunkParts
{
    // The leading bytes of the chunk that are the plug-in's own state block.
    int stateSize = 0;

    // The bypass that the private tree holds, when it is one of the two trees JUCE writes (the
    // "JUCEPrivateData" tree with its one bool property "Bypass"). Any other tree restores nothing.
    std::optional<bool> bypass;
};

Vst3ChunkParts splitVst3Chunk (const void* data, int sizeInBytes) noexcept;
