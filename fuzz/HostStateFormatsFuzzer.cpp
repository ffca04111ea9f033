// Hands arbitrary bytes to the readers of the forms JUCE's wrappers carry the state in: once as a
// VST3 chunk, once as a base-64 text. Neither may throw or allocate more than the input backs.
// A chunk's split must lie inside it, be a trailer that fits exactly whenever one is split off,
// and give a bypass only for the two trees JUCE writes; a trailer that fits must not be missed.
// A decoded text must be one JUCE's decoder reads as the same bytes and, leading zeros and unused
// bits aside, the one JUCE's encoder writes for them. Run with an allocation cap
// (-malloc_limit_mb) as well, which also holds where the sanitizer's allocation hooks don't.

#include "engine/HostStateFormats.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define VELLOMAR_WATCH_ALLOCATIONS 1
#endif
#endif

namespace
{
constexpr char privateDataIdentifier[] = "JUCEPrivateData";
constexpr size_t identifierSize = sizeof (privateDataIdentifier) - 1;
constexpr size_t fixedTrailerSize = 8 + 8 + identifierSize;

// The two private trees, as JUCE's own writer writes them: index 0 for false, 1 for true.
juce::MemoryBlock* juceTrees = nullptr;

void require (bool condition, const char* what)
{
    if (condition)
        return;

    std::fprintf (stderr, "HostStateFormatsFuzzer: %s\n", what);
    std::abort();
}

// The largest allocation made while watching, and how many there were.
bool watching = false;
size_t largestAllocation = 0;
size_t numAllocations = 0;

#if VELLOMAR_WATCH_ALLOCATIONS
void onAllocation (const volatile void*, size_t size)
{
    if (! watching)
        return;

    largestAllocation = std::max (largestAllocation, size);
    ++numAllocations;
}

void onFree (const volatile void*) {}
#endif

void startWatching()
{
    largestAllocation = 0;
    numAllocations = 0;
    watching = true;
}

// juce::MemoryBlock's == hands memcmp a null pointer when both blocks are empty.
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.isEmpty() || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

bool isZero (const std::uint8_t* bytes, size_t n)
{
    return std::all_of (bytes, bytes + n, [] (std::uint8_t b) { return b == 0; });
}

// Whether the chunk ends in a trailer whose parts all fit, however its tree reads.
bool trailerFits (const std::uint8_t* data, size_t size)
{
    if (size < fixedTrailerSize
        || std::memcmp (data + size - identifierSize, privateDataIdentifier, identifierSize) != 0)
        return false;

    const auto treeSize = juce::ByteOrder::littleEndianInt64 (data + size - identifierSize - 8);
    return treeSize <= size - fixedTrailerSize && isZero (data + size - fixedTrailerSize - treeSize, 8);
}

std::optional<bool> bypassJuceWrites (const std::uint8_t* tree, size_t size)
{
    for (int value = 0; value < 2; ++value)
        if (juceTrees[value].matches (tree, size))
            return value == 1;

    return {};
}

void checkSplit (const std::uint8_t* data, size_t size)
{
    startWatching();
    const auto parts = splitVst3Chunk (data, (int) size);
    watching = false;
    require (numAllocations == 0, "splitting a chunk allocated");

    require (parts.stateSize >= 0 && (size_t) parts.stateSize <= size, "the state's size lies outside the chunk");

    if ((size_t) parts.stateSize == size)
    {
        require (! parts.bypass.has_value(), "a chunk without a trailer gave a bypass");
        require (! trailerFits (data, size), "a trailer that fits was not split off");
        return;
    }

    const auto trailerSize = size - (size_t) parts.stateSize;
    require (trailerSize >= fixedTrailerSize, "the trailer split off is shorter than its fixed parts");
    require (trailerFits (data, size), "a trailer that doesn't fit was split off");

    const auto treeSize = trailerSize - fixedTrailerSize;
    require (juce::ByteOrder::littleEndianInt64 (data + size - identifierSize - 8) == treeSize,
             "the split is not where the trailer's size puts it");

    const auto expected = bypassJuceWrites (data + parts.stateSize + 8, treeSize);
    require (parts.bypass == expected, "the bypass is not the one JUCE's tree holds");
}

void checkDecode (const std::uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);

    startWatching();
    auto decoded = decodeJuceBase64 (text, size);
    watching = false;

    // A refused text may have had its bytes allocated before a stray character showed, but
    // never more than the text's own length.
    const auto length = (size_t) (std::find (text, text + size, '\0') - text);
    require (largestAllocation <= length, "an allocation was larger than the text");

    if (! decoded.has_value())
        return;

    require (decoded->getSize() <= length, "more bytes were decoded than the text holds");

    // JUCE's decoder believes the size, but ours has already bounded it by the text.
    const std::string accepted (text, length);
    juce::MemoryBlock juceReads;
    require (juceReads.fromBase64Encoding (accepted.c_str()) && sameBytes (juceReads, *decoded),
             "JUCE's decoder reads the text as other bytes");

    // Apart from leading zeros in the size and the unused bits of the last character, which JUCE
    // reads past, the text must be the one JUCE's encoder writes for those bytes.
    const auto encoded = decoded->toBase64Encoding();
    const auto canonical = encoded.toStdString();
    size_t leadingZeros = 0;

    while (accepted[leadingZeros] == '0' && accepted[leadingZeros + 1] != '.')
        ++leadingZeros;

    require (accepted.size() - leadingZeros == canonical.size()
                 && accepted.compare (leadingZeros, canonical.size() - 1, canonical, 0, canonical.size() - 1) == 0,
             "a text JUCE's encoder doesn't write was decoded");

    const auto again = decodeJuceBase64 (encoded.toRawUTF8(), encoded.getNumBytesAsUTF8());
    require (again.has_value() && sameBytes (*again, *decoded),
             "the decoded bytes don't come back through JUCE's encoder");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juceTrees = new juce::MemoryBlock[2];

    for (int value = 0; value < 2; ++value)
    {
        juce::ValueTree privateData ("JUCEPrivateData");
        privateData.setProperty ("Bypass", juce::var (value == 1), nullptr);
        juce::MemoryOutputStream out (juceTrees[value], false);
        privateData.writeToStream (out);
    }

#if VELLOMAR_WATCH_ALLOCATIONS
    __sanitizer_install_malloc_and_free_hooks (onAllocation, onFree);
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return -1;

    // Both functions are noexcept, so anything thrown inside them ends in std::terminate, which
    // libFuzzer reports as a crash.
    checkSplit (data, size);
    checkDecode (data, size);

    return 0;
}
