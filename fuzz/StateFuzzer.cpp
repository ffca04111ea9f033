// Hands arbitrary bytes to the processor as a project chunk. A restore must never throw. Whatever
// it accepts or refuses, the state it saves afterwards must be a well-formed block that restores
// to itself byte for byte, giving the tree the processor holds; a block whose header is unusable
// must leave the state exactly as it was. Run with an allocation cap (-malloc_limit_mb), so that
// an allocation sized by a number in the text, rather than by the text, is a finding.

#include "engine/RtaAudioProcessor.h"
#include "tests/support/TreeDifference.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
// Built once on libFuzzer's thread, which thereby becomes JUCE's message thread, and never
// destroyed: libFuzzer leaves through exit(), after which JUCE must not be torn down.
struct Harness
{
    juce::ScopedJuceInitialiser_GUI juce;
    RtaAudioProcessor target, mirror;
    juce::MemoryBlock lastSaved;

    Harness() { target.getStateInformation (lastSaved); }
};

Harness* harness = nullptr;

void require (bool condition, const char* what)
{
    if (condition)
        return;

    std::fprintf (stderr, "StateFuzzer: %s\n", what);
    std::abort();
}

bool isWellFormed (const juce::MemoryBlock& block)
{
    const auto size = block.getSize();
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());

    return size >= 9
        && std::memcmp (bytes, "VC2!", 4) == 0
        && juce::ByteOrder::littleEndianInt (bytes + 4) == (juce::uint32) (size - 9)
        && bytes[size - 1] == 0;
}

// A block that fails these tests must be ignored before any text is read.
bool headerIsUsable (const std::uint8_t* data, size_t size)
{
    return size > 8
        && std::memcmp (data, "VC2!", 4) == 0
        && (juce::int32) juce::ByteOrder::littleEndianInt (data + 4) > 0;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = new Harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return -1;

    auto& h = *harness;

    // libFuzzer's buffer is exactly size bytes long, so AddressSanitizer sees any read beyond it.
    try
    {
        h.target.setStateInformation (data, (int) size);
    }
    catch (...)
    {
        require (false, "a restore threw");
    }

    juce::MemoryBlock saved;
    h.target.getStateInformation (saved);
    require (isWellFormed (saved), "the saved state is not a well-formed block");

    if (! headerIsUsable (data, size))
        require (saved == h.lastSaved, "a block with an unusable header changed the state");

    h.mirror.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    h.mirror.getStateInformation (again);
    require (again == saved, "the saved state does not restore to the same block");

    // Until the first accepted restore the tree holds ints, which come back as texts.
    if (h.target.stateRestoreCount.load() > 0)
        require (describeTreeDifference (h.target.valueTreeState.state, h.mirror.valueTreeState.state).empty(),
                 "the saved state restores to another tree than the one the processor holds");

    h.lastSaved = std::move (saved);
    return 0;
}
