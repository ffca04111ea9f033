#include "engine/HostStateFormats.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/StateBlocks.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace
{
std::optional<juce::MemoryBlock> decode (const std::string& text)
{
    return decodeJuceBase64 (text.data(), text.size());
}

// As text, so that a failure shows the bytes; and juce::MemoryBlock's == hands memcmp a null
// pointer when both blocks are empty.
std::string asString (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

std::string asString (const std::optional<juce::MemoryBlock>& block) { return block ? asString (*block) : "(nothing)"; }

// Bytes of every value, with no run that a decoder dropping or repeating a character would still
// reproduce.
juce::MemoryBlock patternBytes (size_t size)
{
    juce::MemoryBlock block (size, true);

    for (size_t i = 0; i < size; ++i)
        block[i] = (char) (juce::uint8) (i * 167 + size * 13 + 5);

    return block;
}

// What JUCE's own decoder makes of a text, for the texts it reads safely.
juce::MemoryBlock juceDecodes (const std::string& text)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (block.fromBase64Encoding (text)) << text;
    return block;
}
} // namespace

TEST (JuceBase64, EveryBlockJuceEncodesComesBackExactly)
{
    std::vector<size_t> sizes;

    for (size_t size = 0; size <= 70; ++size)
        sizes.push_back (size);

    for (size_t size : { 255u, 256u, 1000u, 4097u, 65539u })
        sizes.push_back (size);

    for (auto size : sizes)
    {
        const auto block = patternBytes (size);
        const auto text = block.toBase64Encoding().toStdString();
        const auto decoded = decode (text);
        EXPECT_EQ (asString (decoded), asString (block)) << size;
    }
}

TEST (JuceBase64, MalformedTextsGiveNothing)
{
    const auto valid = patternBytes (4).toBase64Encoding().toStdString(); // "4." and six characters
    const auto validDigits = valid.substr (2);
    ASSERT_TRUE (decode (valid).has_value()); // each row below is one change from it

    struct Case
    {
        const char* what;
        std::string text;
    };

    const Case cases[] = {
        { "empty", "" },
        { "no dot", "4" + validDigits },
        { "only a dot", "." },
        { "no size", "." + validDigits },
        { "a negative size", "-1." },
        { "a size with a plus sign", "+1.AA" },
        { "a space before the size", " 4." + validDigits },
        { "a space before the dot", "4 ." + validDigits },
        { "a size beyond the text", "100." + validDigits },
        { "a size beyond an int with a short text", "2147483647.AAAA" },
        { "2^32", "4294967296." },
        { "2^32 + 1, which a 32-bit size would read as 1", "4294967297.AA" },
        { "2^64 + 1, which a 64-bit size would read as 1", "18446744073709551617.AA" },
        { "one character short", valid.substr (0, valid.size() - 1) },
        { "one character long", valid + "A" },
        { "characters after the dot beyond the size's", "0.AA" },
        { "two dots", "1..AA" },
        { "'/' in place of a character", "4." + validDigits.substr (0, 5) + "/" },
        { "'=' padding", "4." + validDigits.substr (0, 5) + "=" },
        { "a space in place of a character", "4." + validDigits.substr (0, 2) + " " + validDigits.substr (3) },
        { "a byte above 0x7F", "4." + validDigits.substr (0, 5) + "\x80" },
        { "a byte 0xFF", "4.\xff" + validDigits.substr (1) },
        { "a 0 byte inside the characters",
          std::string ("4.") + validDigits.substr (0, 3) + '\0' + validDigits.substr (4) },
        { "a 0 byte inside the size", std::string ("4") + '\0' + "." + validDigits },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (decode (c.text).has_value()) << c.what;

    EXPECT_FALSE (decodeJuceBase64 (nullptr, 10).has_value());
}

TEST (JuceBase64, TheTextEndsAtItsLengthOrItsFirstZeroByte)
{
    const auto block = patternBytes (5);
    const auto valid = block.toBase64Encoding().toStdString();

    const auto followedByZero = valid + '\0' + "garbage";
    const auto decodedBeforeZero = decodeJuceBase64 (followedByZero.data(), followedByZero.size());
    EXPECT_EQ (asString (decodedBeforeZero), asString (block));

    const auto followedByText = valid + "AAAA";
    const auto decodedToLength = decodeJuceBase64 (followedByText.data(), valid.size());
    EXPECT_EQ (asString (decodedToLength), asString (block));

    EXPECT_FALSE (decodeJuceBase64 (valid.data(), valid.size() - 1).has_value());
    EXPECT_FALSE (decodeJuceBase64 ("0.", 1).has_value());
    EXPECT_FALSE (decodeJuceBase64 (valid.data(), 0).has_value());

    EXPECT_EQ (asString (decodeJuceBase64 ("0.", 2)), "");
}

// The wrappers' callers take a failed allocation as a text they can't use; the state reader must
// tell the two apart, or it would keep the value as a text property it isn't.
TEST (JuceBase64, AFailedAllocationGivesNothingOrThrowsForTheReader)
{
    if (! allocations::available())
        GTEST_SKIP() << "failing an allocation replaces malloc, which the sanitizers own";

    const auto text = patternBytes (64).toBase64Encoding().toStdString();

    allocations::failNextAllocation();
    EXPECT_FALSE (decode (text).has_value());

    allocations::failNextAllocation();
    EXPECT_THROW (decodeJuceBase64OrThrow (text.data(), text.size()), std::bad_alloc);

    EXPECT_EQ (asString (decodeJuceBase64OrThrow (text.data(), text.size())), asString (patternBytes (64)));
    EXPECT_FALSE (decodeJuceBase64OrThrow ("-1.", 3).has_value());
}

// Forms JUCE never writes but reads without harm, read the way JUCE reads them.
TEST (JuceBase64, LeadingZerosAndSetPaddingBitsReadAsJuceReadsThem)
{
    const auto valid = patternBytes (4).toBase64Encoding().toStdString();
    const auto digits = valid.substr (2);

    const std::string cases[] = {
        "004." + digits, "0.",
        "00.",
        "1.++", // all twelve bits set: the last four lie past the byte
        "1.A7", // only the four bits past the byte set in the last character
        "2.+++",         "4." + digits.substr (0, 5) + "+", // the last character with every bit set
    };

    for (const auto& text : cases)
        EXPECT_EQ (asString (decode (text)), asString (juceDecodes (text))) << text;

    EXPECT_EQ (asString (decode ("1.A7")), asString (decode ("1.A.")));
}

namespace
{
constexpr char privateDataIdentifier[] = "JUCEPrivateData";

juce::MemoryBlock someStateBlock()
{
    return makeStateBlock (R"(<uiStateOnly><uiState width="790" height="318"/></uiStateOnly>)");
}

juce::MemoryBlock treeBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;

    if (tree.isValid())
        tree.writeToStream (out);

    return out.getMemoryBlock();
}

juce::MemoryBlock juceBypassTree (bool bypassed)
{
    juce::ValueTree privateData ("JUCEPrivateData");
    privateData.setProperty ("Bypass", juce::var (bypassed), nullptr);
    return treeBytes (privateData);
}

// A chunk as JUCE's VST3 wrapper saves it: the state block, a 64-bit 0, the private tree's bytes,
// the size of what follows the 0 up to here, and the identifier. The size and the 0 can be
// overridden to build chunks JUCE never writes.
juce::MemoryBlock chunk (const juce::MemoryBlock& state,
                         const juce::MemoryBlock& tree,
                         std::optional<juce::uint64> sizeField = {},
                         juce::uint64 leading = 0)
{
    juce::MemoryOutputStream extra;
    extra.writeInt64 ((juce::int64) leading);
    extra << tree;
    extra.writeInt64 (sizeField ? (juce::int64) *sizeField
                                : (juce::int64) (extra.getDataSize() - sizeof (juce::int64)));
    extra << privateDataIdentifier;

    auto result = state;
    result.append (extra.getData(), extra.getDataSize());
    return result;
}

// JUCE's own writer, as the wrapper runs it (with no tree when the plug-in has a bypass parameter).
juce::MemoryBlock juceChunk (const juce::MemoryBlock& state, std::optional<bool> bypassed)
{
    juce::MemoryOutputStream extra;
    extra.writeInt64 (0);

    if (bypassed)
    {
        juce::ValueTree privateData ("JUCEPrivateData");
        privateData.setProperty ("Bypass", juce::var (*bypassed), nullptr);
        privateData.writeToStream (extra);
    }

    extra.writeInt64 ((juce::int64) (extra.getDataSize() - sizeof (juce::int64)));
    extra << privateDataIdentifier;

    auto result = state;
    result.append (extra.getData(), extra.getDataSize());
    return result;
}

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;

    for (int v : values)
        block.append (&v, 1);

    return block;
}

juce::MemoryBlock concatenated (juce::MemoryBlock a, const juce::MemoryBlock& b)
{
    a.append (b.getData(), b.getSize());
    return a;
}

juce::MemoryBlock withoutFirst (const juce::MemoryBlock& block, size_t n)
{
    return { static_cast<const char*> (block.getData()) + n, block.getSize() - n };
}

juce::MemoryBlock withByteFromEnd (juce::MemoryBlock block, size_t fromEnd, int value)
{
    block[block.getSize() - fromEnd] = (char) value;
    return block;
}

std::string describe (std::optional<bool> bypass) { return bypass ? (*bypass ? "true" : "false") : "none"; }
} // namespace

TEST (Vst3Chunk, ATrailerIsSplitOffOnlyWhenAllItsPartsFit)
{
    const auto state = someStateBlock();
    const int stateSize = (int) state.getSize();
    const auto bypassOn = juceBypassTree (true);
    const auto treeSize = (juce::uint64) bypassOn.getSize();

    // The same state without its final 0, for the one-off sizes whose leading 0 would otherwise
    // borrow the state's terminator.
    const juce::MemoryBlock unterminated (state.getData(), state.getSize() - 1);

    juce::ValueTree extraProperty ("JUCEPrivateData");
    extraProperty.setProperty ("Bypass", true, nullptr).setProperty ("Other", 1, nullptr);

    juce::ValueTree withChild ("JUCEPrivateData");
    withChild.setProperty ("Bypass", true, nullptr).appendChild (juce::ValueTree ("Child"), nullptr);

    juce::ValueTree otherName ("PrivateData");
    otherName.setProperty ("Bypass", true, nullptr);

    juce::ValueTree otherProperty ("JUCEPrivateData");
    otherProperty.setProperty ("Bypassed", true, nullptr);

    const auto typedBypass = [] (const juce::var& value)
    {
        juce::ValueTree tree ("JUCEPrivateData");
        tree.setProperty ("Bypass", value, nullptr);
        return treeBytes (tree);
    };

    // The type name, then property and child counts JUCE's reader would believe.
    const auto typeName = juce::MemoryBlock ("JUCEPrivateData", 16);
    const auto hugePropertyCount = concatenated (typeName, bytes ({ 4, 0xFF, 0xFF, 0xFF, 0x7F }));
    const auto hugeChildCount = concatenated (typeName, bytes ({ 0, 4, 0xFF, 0xFF, 0xFF, 0x7F }));
    const auto hugeValueSize =
        concatenated (concatenated (typeName, bytes ({ 1, 1 })),
                      concatenated (juce::MemoryBlock ("Bypass", 7), bytes ({ 4, 0xFF, 0xFF, 0xFF, 0x7F, 2, 0 })));

    // The bypass tree with its child count written in two bytes: JUCE reads it as the same tree.
    auto longChildCount = bypassOn;
    longChildCount.removeSection (bypassOn.getSize() - 1, 1);
    longChildCount.append ("\x01\x00", 2);

    const auto emptyTrailer = chunk ({}, {});

    // The largest tree size a chunk of the state and the bypass tree has room for.
    const auto room = (juce::uint64) stateSize + treeSize;

    struct Case
    {
        const char* what;
        juce::MemoryBlock chunk;
        int stateSize; // or wholeChunk
        std::optional<bool> bypass;
    };

    constexpr int wholeChunk = -1;

    const Case cases[] = {
        // What JUCE writes.
        { "bypass on", juceChunk (state, true), stateSize, true },
        { "bypass off", juceChunk (state, false), stateSize, false },
        { "no tree, as written for a plug-in with a bypass parameter", juceChunk (state, {}), stateSize, {} },
        { "a trailer alone", juceChunk ({}, true), 0, true },
        { "a trailer alone without a tree", juceChunk ({}, {}), 0, {} },

        // No trailer, or one that doesn't fit: the whole chunk is the state.
        { "no trailer", state, stateSize, {} },
        { "the identifier alone", concatenated (state, juce::MemoryBlock ("JUCEPrivateData", 15)), wholeChunk, {} },
        { "the identifier with one letter changed", withByteFromEnd (juceChunk (state, true), 1, 'A'), wholeChunk, {} },
        { "thirty bytes, a trailer without its first byte", withoutFirst (emptyTrailer, 1), wholeChunk, {} },
        { "a size past the chunk", chunk (state, bypassOn, room + 100), wholeChunk, {} },
        { "the chunk's own size", chunk (state, bypassOn, room + 31), wholeChunk, {} },
        { "a size one past the room", chunk (state, bypassOn, room + 1), wholeChunk, {} },
        { "a size that puts the leading 0 just before the chunk", chunk (state, bypassOn, room + 8), wholeChunk, {} },
        { "a size that makes the state's first bytes the leading 0", chunk (state, bypassOn, room), wholeChunk, {} },
        { "a size of 2^63", chunk (state, bypassOn, 0x8000000000000000ull), wholeChunk, {} },
        { "a size that wraps below 0", chunk (state, bypassOn, 0xFFFFFFFFFFFFFFF0ull), wholeChunk, {} },
        { "a size of 2^64 - 1", chunk (state, bypassOn, 0xFFFFFFFFFFFFFFFFull), wholeChunk, {} },
        { "a size beyond an int that is small in its low half",
          chunk (state, bypassOn, 0x100000000ull + treeSize),
          wholeChunk,
          {} },
        { "a size one short", chunk (unterminated, bypassOn, treeSize - 1), wholeChunk, {} },
        { "a size one long", chunk (unterminated, bypassOn, treeSize + 1), wholeChunk, {} },
        { "a leading 1", chunk (state, bypassOn, {}, 1), wholeChunk, {} },
        { "a leading 0 with its last byte set", chunk (state, bypassOn, {}, 0x0100000000000000ull), wholeChunk, {} },

        // A size one long whose leading 0 takes the state's own 0 terminator: the parts fit, so
        // the state loses its terminator, and the tree is no longer one JUCE writes.
        { "a size one long borrowing the state's terminator",
          chunk (state, bypassOn, treeSize + 1),
          stateSize - 1,
          {} },

        // Trailers that fit, with trees JUCE doesn't write: the split stands, the bypass doesn't.
        { "Bypass as the int 1", chunk (state, typedBypass (1)), stateSize, {} },
        { "Bypass as the text \"1\"", chunk (state, typedBypass ("1")), stateSize, {} },
        { "Bypass as the double 1.0", chunk (state, typedBypass (1.0)), stateSize, {} },
        { "an extra property", chunk (state, treeBytes (extraProperty)), stateSize, {} },
        { "a child", chunk (state, treeBytes (withChild)), stateSize, {} },
        { "another type name", chunk (state, treeBytes (otherName)), stateSize, {} },
        { "another property name", chunk (state, treeBytes (otherProperty)), stateSize, {} },
        { "a huge property count", chunk (state, hugePropertyCount), stateSize, {} },
        { "a huge child count", chunk (state, hugeChildCount), stateSize, {} },
        { "a huge value size", chunk (state, hugeValueSize), stateSize, {} },
        { "the child count in two bytes", chunk (state, longChildCount), stateSize, {} },
        { "the bypass tree cut by one byte", chunk (state, withoutFirst (bypassOn, 1)), stateSize, {} },
        { "the bypass tree and one byte more", chunk (state, concatenated (bypassOn, bytes ({ 0 }))), stateSize, {} },
        { "the bypass tree claiming a child it doesn't hold",
          chunk (state, withByteFromEnd (bypassOn, 1, 1)),
          stateSize,
          {} },
        { "the bypass marker of another type", chunk (state, withByteFromEnd (bypassOn, 2, 1)), stateSize, {} },
        { "a state that is itself a chunk", juceChunk (juceChunk (state, true), false),
          (int) juceChunk (state, true).getSize(), false },
    };

    for (const auto& c : cases)
    {
        // Zeros on both sides, so a read outside the chunk finds a leading 0 and a size of 0
        // instead of whatever the heap holds there.
        juce::MemoryBlock padded (c.chunk.getSize() + 2 * 64, true);
        padded.copyFrom (c.chunk.getData(), 64, c.chunk.getSize());

        const auto parts = splitVst3Chunk (static_cast<const char*> (padded.getData()) + 64, (int) c.chunk.getSize());
        EXPECT_EQ (parts.stateSize, c.stateSize == wholeChunk ? (int) c.chunk.getSize() : c.stateSize) << c.what;
        EXPECT_EQ (describe (parts.bypass), describe (c.bypass)) << c.what;
    }
}

TEST (Vst3Chunk, NoBytesGiveAnEmptyState)
{
    const auto valid = juceChunk (someStateBlock(), true);

    for (int size : { 0, -1, -31, INT_MIN })
    {
        const auto parts = splitVst3Chunk (valid.getData(), size);
        EXPECT_EQ (parts.stateSize, 0) << size;
        EXPECT_FALSE (parts.bypass.has_value()) << size;
    }

    const auto parts = splitVst3Chunk (nullptr, 100);
    EXPECT_EQ (parts.stateSize, 0);
    EXPECT_FALSE (parts.bypass.has_value());
}
