/*
 * Turns bytes from a saved project into decoded values, or into an empty or whole-chunk result
 * when they don't fit the expected form. Text goes through a lookup table built at compile time,
 * while a binary chunk is taken apart from its end backwards, since only the end has a fixed
 * layout. The two paths share no mutable state and can be called in any order.
 */
#include "engine/HostStateFormats.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>

namespace
{
// JUCE's alphabet, in the order of the 6-bit values it stands for.
constexpr char base64Alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

constexpr std::array<signed char, 256> makeBase64Values()
{
    std::array<signed char, 256> values {};

    // -1 marks a character outside the alphabet, because 0 is already the value of '.'.
    for (auto& v : values)
        v = -1;

    for (int i = 0; i < 64; ++i)
        values[(unsigned char) base64Alphabet[i]] = (signed char) i;

    return values;
}

constexpr auto base64Values = makeBase64Values();

constexpr char privateDataIdentifier[] = "JUCEPrivateData";
constexpr size_t privateDataIdentifierSize = sizeof (privateDataIdentifier) - 1;

// The private tree exactly as JUCE's ValueTree::writeToStream writes it: the type name and its 0,
// one property (count 1 as a compressed int), the name "Bypass" and its 0, the value as a var (one
// byte, then the bool's marker), and no children.
constexpr unsigned char bypassTreeStart[] = { 'J', 'U', 'C', 'E', 'P', 'r', 'i', 'v', 'a', 't', 'e', 'D', 'a', 't',
                                              'a', 0,   1,   1,   'B', 'y', 'p', 'a', 's', 's', 0,   1,   1 };
constexpr unsigned char boolTrueMarker = 2, boolFalseMarker = 3;
// The two extra bytes are the bool's marker and the child count: 27 + 2 = 29.
constexpr size_t bypassTreeSize = sizeof (bypassTreeStart) + 2;

std::optional<bool> readBypassTree (const unsigned char* tree, size_t size)
{
    // The size is compared first, so memcmp and the two reads below stay inside the tree.
    if (size != bypassTreeSize || std::memcmp (tree, bypassTreeStart, sizeof (bypassTreeStart)) != 0)
        return {};

    const auto marker = tree[sizeof (bypassTreeStart)];
    const auto numChildren = tree[sizeof (bypassTreeStart) + 1];

    if (numChildren != 0 || (marker != boolTrueMarker && marker != boolFalseMarker))
        return {};

    return marker == boolTrueMarker;
}
} // namespace

std::optional<juce::MemoryBlock> decodeJuceBase64OrThrow (const char* text, size_t length)
{
    if (text == nullptr)
        return {};

    length = (size_t) (std::find (text, text + length, '\0') - text);

    // The size is believed only as far as the text could back it.
    size_t size = 0;
    size_t position = 0;

    for (; position < length && text[position] >= '0' && text[position] <= '9'; ++position)
    {
        size = size * 10 + (size_t) (text[position] - '0');

        // Tested after each digit, so a long run of digits is refused as soon as it passes a
        // limit.
        if (size > length || size > (size_t) INT_MAX)
            return {};
    }

    if (position == 0 || position == length || text[position] != '.')
        return {};

    const char* digits = text + position + 1;
    const size_t numDigits = length - position - 1;

    // Rounds up to whole characters: 4 bytes are 32 bits and need 37 / 6 = 6 characters. A size of
    // 0 needs none, so "0." gives an empty block rather than nothing.
    if (numDigits != (size * 8 + 5) / 6)
        return {};

    juce::MemoryBlock bytes (size, true);
    auto* out = static_cast<juce::uint8*> (bytes.getData());
    juce::uint32 bits = 0;
    int numBits = 0;
    size_t written = 0;

    // Least significant bit first, as JUCE writes them. The last character's unused bits are
    // ignored, as JUCE ignores them.
    for (size_t i = 0; i < numDigits; ++i)
    {
        const int value = base64Values[(unsigned char) digits[i]];

        if (value < 0)
            return {};

        bits |= (juce::uint32) value << numBits;
        numBits += 6;

        // At most 12 bits are ever held, so one character completes at most one byte. For "1.AA"
        // the values 1 and 1 make 1 + (1 << 6) = 65, which is the byte written, and 4 bits are
        // left over.
        if (numBits >= 8)
        {
            if (written < size)
                out[written++] = (juce::uint8) (bits & 0xFF);

            bits >>= 8;
            numBits -= 8;
        }
    }

    return bytes;
}

std::optional<juce::MemoryBlock> decodeJuceBase64 (const char* text, size_t length) noexcept
{
    try
    {
        return decodeJuceBase64OrThrow (text, length);
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

Vst3ChunkParts splitVst3Chunk (const void* data, int sizeInBytes) noexcept
{
    if (data == nullptr || sizeInBytes <= 0)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto size = (size_t) sizeInBytes;
    const Vst3ChunkParts whole { sizeInBytes, {} };
    constexpr size_t fixedTrailerSize = sizeof (juce::uint64) + sizeof (juce::uint64) + privateDataIdentifierSize;

    // The length test comes first because the subtractions below are unsigned and would wrap on a
    // shorter chunk.
    if (size < fixedTrailerSize
        || std::memcmp (bytes + size - privateDataIdentifierSize, privateDataIdentifier, privateDataIdentifierSize)
               != 0)
        return whole;

    const auto* treeSizeField = bytes + size - privateDataIdentifierSize - sizeof (juce::uint64);
    const auto treeSize = juce::ByteOrder::littleEndianInt64 (treeSizeField);

    // Compared with the room left rather than added to the fixed size, since a huge stored number
    // could wrap the sum.
    if (treeSize > size - fixedTrailerSize)
        return whole;

    // With a 29-byte tree, a 100-byte chunk leaves 100 - 31 - 29 = 40 bytes of state.
    const auto stateSize = size - fixedTrailerSize - (size_t) treeSize;
    const auto* leadingZero = bytes + stateSize;

    if (juce::ByteOrder::littleEndianInt64 (leadingZero) != 0)
        return whole;

    // A tree that isn't recognised is still cut off the state; only the bypass stays empty.
    return { (int) stateSize, readBypassTree (leadingZero + sizeof (juce::uint64), (size_t) treeSize) };
}
