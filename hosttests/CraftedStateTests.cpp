// Restores crafted states through the built bundles, each through its format's own path, the way a
// host restores a project: for the VST3, the component stream inside JUCE's VST3 host state; for
// the LV2, the StateString property inside the lilv state that JUCE's LV2 host keeps. A state in a
// form the wrappers write restores as it always has and saves back byte for byte. A malformed one
// changes nothing: the state saved afterwards is the one saved before, and the process is still
// there to save it. Only a VST3 chunk whose trailer doesn't fit restores something, its leading
// state block, because the whole chunk then goes to the plug-in's reader.

#include "PluginBundleHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
juce::MemoryBlock saveState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

juce::MemoryBlock toBlock (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

// The plug-in's state block as its own save writes it, for a window of the given size.
juce::MemoryBlock makeStateBlock (int width, int height)
{
    juce::ValueTree uiState ("uiState");
    uiState.setProperty ("width", width, nullptr);
    uiState.setProperty ("height", height, nullptr);

    juce::ValueTree root ("uiStateOnly");
    root.appendChild (uiState, nullptr);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*root.createXml(), block);
    return block;
}

// The block the test restores before each crafted state, so that "unchanged" differs from the
// defaults, and the block that crafted states carry.
juce::MemoryBlock makeBaselineBlock() { return makeStateBlock (1000, 400); }
juce::MemoryBlock makeCraftedBlock() { return makeStateBlock (1200, 500); }

//==============================================================================
// VST3 component chunks. JUCE's VST3 wrapper follows the state block with a trailer: a 64-bit 0,
// its private tree in JUCE's binary ValueTree form, the tree's size (64-bit, little-endian) and
// the text "JUCEPrivateData".
juce::MemoryBlock
withTrailer (const juce::MemoryBlock& stateBlock, const juce::MemoryBlock& tree, juce::uint64 treeSize)
{
    juce::MemoryOutputStream out;
    out << stateBlock;
    out.writeInt64 (0);
    out << tree;
    out.writeInt64 ((juce::int64) treeSize);
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

juce::MemoryBlock withTrailer (const juce::MemoryBlock& stateBlock, const juce::MemoryBlock& tree)
{
    return withTrailer (stateBlock, tree, tree.getSize());
}

juce::MemoryBlock writeTree (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock makeBypassTree (const juce::var& bypass)
{
    juce::ValueTree tree ("JUCEPrivateData");
    tree.setProperty ("Bypass", bypass, nullptr);
    return writeTree (tree);
}

// What follows are trees that JUCE's writer never produces, written field by field in its binary
// form: a name is UTF-8 with a 0, a count is a compressed int, a var is its size, a type marker
// and its value.
constexpr int hugeCount = 0x7fffffff;
constexpr int deepNesting = 1 << 18;
constexpr int varArrayMarker = 7, varBinaryMarker = 8, varFalseMarker = 3;

juce::MemoryBlock makeTreeWithCounts (int numProperties, int numChildren)
{
    juce::MemoryOutputStream out;
    out.writeString ("JUCEPrivateData");
    out.writeCompressedInt (numProperties);
    out.writeCompressedInt (numChildren);
    return out.getMemoryBlock();
}

juce::MemoryBlock makeNestedTree (int depth)
{
    juce::MemoryOutputStream out;

    for (int level = 0; level <= depth; ++level)
    {
        out.writeString (level == 0 ? "JUCEPrivateData" : "a");
        out.writeCompressedInt (0);
        out.writeCompressedInt (level < depth ? 1 : 0);
    }

    return out.getMemoryBlock();
}

// A Bypass property whose value starts with the given bytes and ends the tree there (no children).
template <typename WriteValue>
juce::MemoryBlock makeTreeWithBypassValue (WriteValue&& writeValue)
{
    juce::MemoryOutputStream out;
    out.writeString ("JUCEPrivateData");
    out.writeCompressedInt (1);
    out.writeString ("Bypass");
    writeValue (out);
    out.writeCompressedInt (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock makeNestedArrayTree (int depth)
{
    return makeTreeWithBypassValue (
        [depth] (juce::OutputStream& out)
        {
            for (int level = 0; level < depth; ++level)
            {
                out.writeCompressedInt (1);
                out.writeByte (varArrayMarker);
                out.writeCompressedInt (1);
            }

            out.writeCompressedInt (1);
            out.writeByte (varFalseMarker);
        });
}

juce::MemoryBlock makeCraftedChunk (const juce::MemoryBlock& tree) { return withTrailer (makeCraftedBlock(), tree); }

// The crafted block with a trailer around JUCE's "not bypassed" tree, whose size field says the
// given size rather than the tree's.
juce::MemoryBlock makeChunkClaimingTreeSize (juce::uint64 treeSize)
{
    return withTrailer (makeCraftedBlock(), makeBypassTree (false), treeSize);
}

juce::uint64 getNotBypassedTreeSize() { return makeBypassTree (false).getSize(); }

// The size that puts the tree's start at the chunk's first byte, which leaves no room for the 0.
juce::uint64 getSizeReachingChunkStart() { return getNotBypassedTreeSize() + makeCraftedBlock().getSize(); }

// JUCE's VST3 host keeps each VST3 part's state as base-64 text in an XML element, the component's
// in IComponent (juce_VST3PluginFormat.cpp, getStateInformation). A plug-in whose edit controller
// saves nothing gets no IEditController element.
juce::MemoryBlock makeVst3HostState (const juce::MemoryBlock& componentChunk)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentChunk.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    return hostState;
}

juce::MemoryBlock getVst3ComponentChunk (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock chunk;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            chunk.fromBase64Encoding (component->getAllSubText());

    return chunk;
}

//==============================================================================
// LV2 state strings. JUCE's LV2 host keeps the state as the Turtle text lilv writes for it, in
// which JUCE's LV2 wrapper stores the state block as its StateString property, in JUCE's base-64
// form. The crafted text goes in place of the one a host saved; JUCE's alphabet needs no escaping
// in a Turtle string, and nor does any text below.
constexpr char stateStringKey[] = ":StateString> \"";

juce::String getLv2StateString (const juce::MemoryBlock& hostState)
{
    const auto text = hostState.toString();
    const auto start = text.indexOf (stateStringKey);

    if (start < 0)
        return {};

    const auto valueStart = start + (int) std::strlen (stateStringKey);
    return text.substring (valueStart, text.indexOfChar (valueStart, '"'));
}

juce::MemoryBlock withLv2StateString (const juce::MemoryBlock& hostState, const juce::String& stateString)
{
    const auto text = hostState.toString();
    const auto valueStart = text.indexOf (stateStringKey) + (int) std::strlen (stateStringKey);
    const auto valueEnd = text.indexOfChar (valueStart, '"');
    return toBlock (text.replaceSection (valueStart, valueEnd - valueStart, stateString));
}

juce::String getCraftedStateString() { return makeCraftedBlock().toBase64Encoding(); }

// The crafted block's base-64 digits after the '.', under another size.
juce::String withSize (const juce::String& size)
{
    return size + getCraftedStateString().fromFirstOccurrenceOf (".", true, false);
}

//==============================================================================
// What a row restores, as the state saved afterwards and the hosted bypass parameter show.
enum class Restores
{
    nothing,
    craftedBlock,
    craftedBlockBypassed,
    craftedBlockNotBypassed,
    ownState
};

struct CraftedStateCase
{
    const char* name;
    BundleFormat format;

    // The VST3 component chunk or the LV2 state string. The argument is the one the format saved
    // for a new instance.
    juce::MemoryBlock (*makePayload) (const juce::MemoryBlock& ownPayload);

    Restores expected;

    // Whether the VST3 is bypassed before the restore. A row that must leave the bypass alone
    // starts where a reader that believed its tree would change it.
    bool startsBypassed = true;
};

void PrintTo (const CraftedStateCase& testCase, std::ostream* os) { *os << testCase.name; }

using Payload = juce::MemoryBlock;

const CraftedStateCase craftedStateCases[] = {
    // The VST3 forms JUCE writes.
    { "Vst3NoTrailer", BundleFormat::vst3, [] (const Payload&) { return makeCraftedBlock(); }, Restores::craftedBlock },
    { "Vst3BypassOn", BundleFormat::vst3, [] (const Payload&) { return makeCraftedChunk (makeBypassTree (true)); },
      Restores::craftedBlockBypassed, false },
    { "Vst3BypassOff", BundleFormat::vst3, [] (const Payload&) { return makeCraftedChunk (makeBypassTree (false)); },
      Restores::craftedBlockNotBypassed },
    { "Vst3OwnSavedState", BundleFormat::vst3, [] (const Payload& own) { return own; }, Restores::ownState },

    // A trailer whose size doesn't fit is no trailer: the whole chunk goes to the plug-in's reader,
    // which reads the block its header declares. Its tree says "not bypassed", which must not reach
    // the bypass.
    { "Vst3TrailerSizeOneShort", BundleFormat::vst3,
      [] (const Payload&) { return makeChunkClaimingTreeSize (getNotBypassedTreeSize() - 1); },
      Restores::craftedBlock },
    { "Vst3TrailerSizeOneLong", BundleFormat::vst3,
      [] (const Payload&) { return makeChunkClaimingTreeSize (getNotBypassedTreeSize() + 1); },
      Restores::craftedBlock },
    { "Vst3TrailerSizeReachesChunkStart", BundleFormat::vst3,
      [] (const Payload&) { return makeChunkClaimingTreeSize (getSizeReachingChunkStart()); }, Restores::craftedBlock },
    { "Vst3TrailerSizeOneBeyondChunkStart", BundleFormat::vst3,
      [] (const Payload&) { return makeChunkClaimingTreeSize (getSizeReachingChunkStart() + 1); },
      Restores::craftedBlock },
    { "Vst3TrailerSizeFarBeyondChunk", BundleFormat::vst3,
      [] (const Payload&) { return makeChunkClaimingTreeSize (0x7fffffff); }, Restores::craftedBlock },
    { "Vst3TrailerSizeWrapsBelowZero", BundleFormat::vst3,
      [] (const Payload&) { return makeChunkClaimingTreeSize (0xfffffffffffffff0); }, Restores::craftedBlock },

    // Trailers that fit, around trees JUCE never writes: the block restores, the bypass doesn't.
    { "Vst3TreeNestedDeep", BundleFormat::vst3,
      [] (const Payload&) { return makeCraftedChunk (makeNestedTree (deepNesting)); }, Restores::craftedBlock },
    { "Vst3TreeWithHugeChildCount", BundleFormat::vst3,
      [] (const Payload&) { return makeCraftedChunk (makeTreeWithCounts (0, hugeCount)); }, Restores::craftedBlock },
    { "Vst3TreeWithHugePropertyCount", BundleFormat::vst3,
      [] (const Payload&) { return makeCraftedChunk (makeTreeWithCounts (hugeCount, 0)); }, Restores::craftedBlock },
    { "Vst3BypassArrayWithHugeCount", BundleFormat::vst3,
      [] (const Payload&)
      {
          return makeCraftedChunk (makeTreeWithBypassValue (
              [] (juce::OutputStream& out)
              {
                  out.writeCompressedInt (1 + 5);
                  out.writeByte (varArrayMarker);
                  out.writeCompressedInt (hugeCount);
              }));
      },
      Restores::craftedBlock },
    { "Vst3BypassArrayNestedDeep", BundleFormat::vst3,
      [] (const Payload&) { return makeCraftedChunk (makeNestedArrayTree (deepNesting)); }, Restores::craftedBlock },
    { "Vst3BypassBinaryWithHugeSize", BundleFormat::vst3,
      [] (const Payload&)
      {
          return makeCraftedChunk (makeTreeWithBypassValue (
              [] (juce::OutputStream& out)
              {
                  out.writeCompressedInt (hugeCount);
                  out.writeByte (varBinaryMarker);
              }));
      },
      Restores::craftedBlock },
    // Values of other types. JUCE's bool conversion reads all but the array as false.
    { "Vst3BypassInt", BundleFormat::vst3, [] (const Payload&) { return makeCraftedChunk (makeBypassTree (0)); },
      Restores::craftedBlock },
    { "Vst3BypassInt64", BundleFormat::vst3,
      [] (const Payload&) { return makeCraftedChunk (makeBypassTree ((juce::int64) 0)); }, Restores::craftedBlock },
    { "Vst3BypassDouble", BundleFormat::vst3, [] (const Payload&) { return makeCraftedChunk (makeBypassTree (0.0)); },
      Restores::craftedBlock },
    { "Vst3BypassString", BundleFormat::vst3,
      [] (const Payload&) { return makeCraftedChunk (makeBypassTree ("false")); }, Restores::craftedBlock },
    { "Vst3BypassBinary", BundleFormat::vst3,
      [] (const Payload&) { return makeCraftedChunk (makeBypassTree (juce::MemoryBlock (1, true))); },
      Restores::craftedBlock },
    { "Vst3BypassArray", BundleFormat::vst3,
      [] (const Payload&) { return makeCraftedChunk (makeBypassTree (juce::Array<juce::var> { false })); },
      Restores::craftedBlock, false },
    { "Vst3BypassTreeWithAnotherProperty", BundleFormat::vst3,
      [] (const Payload&)
      {
          juce::ValueTree tree ("JUCEPrivateData");
          tree.setProperty ("Bypass", false, nullptr);
          tree.setProperty ("Version", 2, nullptr);
          return makeCraftedChunk (writeTree (tree));
      },
      Restores::craftedBlock },

    // The LV2 forms JUCE writes.
    { "Lv2StateString", BundleFormat::lv2, [] (const Payload&) { return toBlock (getCraftedStateString()); },
      Restores::craftedBlock },
    { "Lv2OwnSavedState", BundleFormat::lv2, [] (const Payload& own) { return own; }, Restores::ownState },

    // Sizes the text doesn't back.
    { "Lv2NegativeSize", BundleFormat::lv2, [] (const Payload&) { return toBlock ("-1."); }, Restores::nothing },
    { "Lv2NegativeSizeBeforeDigits", BundleFormat::lv2, [] (const Payload&) { return toBlock (withSize ("-1")); },
      Restores::nothing },
    { "Lv2SizeBeyondText", BundleFormat::lv2, [] (const Payload&) { return toBlock (withSize ("1000")); },
      Restores::nothing },
    { "Lv2SizeIntMax", BundleFormat::lv2, [] (const Payload&) { return toBlock ("2147483647."); }, Restores::nothing },
    { "Lv2SizeBeyondInt", BundleFormat::lv2, [] (const Payload&) { return toBlock ("4294967296."); },
      Restores::nothing },
    // A size that is the block's own plus 2^32, which a 32-bit reading wraps back to the block's.
    { "Lv2SizeWrappingToTheText", BundleFormat::lv2,
      [] (const Payload&)
      { return toBlock (withSize (juce::String ((juce::int64) makeCraftedBlock().getSize() + 0x100000000))); },
      Restores::nothing },

    // Digits that aren't exactly JUCE's form.
    { "Lv2NoDot", BundleFormat::lv2,
      [] (const Payload&) { return toBlock (getCraftedStateString().replaceFirstOccurrenceOf (".", "")); },
      Restores::nothing },
    { "Lv2OneCharacterShort", BundleFormat::lv2,
      [] (const Payload&) { return toBlock (getCraftedStateString().dropLastCharacters (1)); }, Restores::nothing },
    { "Lv2OneCharacterLong", BundleFormat::lv2, [] (const Payload&) { return toBlock (getCraftedStateString() + "A"); },
      Restores::nothing },
    { "Lv2StrayCharacter", BundleFormat::lv2,
      [] (const Payload&)
      {
          auto text = getCraftedStateString();
          return toBlock (text.replaceSection (text.length() / 2, 1, "*"));
      },
      Restores::nothing },
};

// Payload bytes as text: printable ASCII as it is, anything else as \xNN.
std::string describe (const juce::MemoryBlock& payload)
{
    std::string text;

    for (size_t i = 0; i < payload.getSize(); ++i)
    {
        const auto byte = (unsigned char) payload[i];

        if (byte >= 0x20 && byte < 0x7f && byte != '\\')
            text += (char) byte;
        else
            text += "\\x" + juce::String::toHexString (&byte, 1).toStdString();
    }

    return text;
}

// Loads the row's bundle and restores a baseline state that differs from the defaults in the
// window size and, for the VST3, in the bypass when the row starts bypassed, so that a restore
// that changes anything shows.
class CraftedHostState : public testing::TestWithParam<CraftedStateCase>
{
protected:
    void SetUp() override
    {
        instance = host.createInstance (48000.0, 512);
        ASSERT_NE (instance, nullptr) << host.getError();
        ASSERT_NE (instance->getBypassParameter(), nullptr);

        ownHostState = saveState (*instance);
        ownBypass = getBypass();
        ASSERT_TRUE (wrap (getPayload (ownHostState)) == ownHostState) << "the test builds states unlike the host's";

        const auto baseline = wrap (getFormat() == BundleFormat::vst3
                                        ? withTrailer (makeBaselineBlock(), makeBypassTree (GetParam().startsBypassed))
                                        : toBlock (makeBaselineBlock().toBase64Encoding()));
        instance->setStateInformation (baseline.getData(), (int) baseline.getSize());
        baselineHostState = saveState (*instance);
        baselineBypass = getBypass();
        ASSERT_EQ (describe (getPayload (baselineHostState)), describe (getPayload (baseline)));

        if (getFormat() == BundleFormat::vst3)
        {
            ASSERT_EQ (baselineBypass, GetParam().startsBypassed ? 1.0f : 0.0f);
        }
    }

    BundleFormat getFormat() const { return GetParam().format; }

    float getBypass() const { return instance->getBypassParameter()->getValue(); }

    juce::MemoryBlock getPayload (const juce::MemoryBlock& hostState) const
    {
        return getFormat() == BundleFormat::vst3 ? getVst3ComponentChunk (hostState)
                                                 : toBlock (getLv2StateString (hostState));
    }

    juce::MemoryBlock wrap (const juce::MemoryBlock& payload) const
    {
        return getFormat() == BundleFormat::vst3 ? makeVst3HostState (payload)
                                                 : withLv2StateString (ownHostState, payload.toString());
    }

    juce::MemoryBlock getExpectedHostState (Restores expected) const
    {
        const auto isVst3 = getFormat() == BundleFormat::vst3;
        const auto craftedPayload = [&] (bool bypassed)
        {
            return wrap (isVst3 ? withTrailer (makeCraftedBlock(), makeBypassTree (bypassed))
                                : toBlock (getCraftedStateString()));
        };

        switch (expected)
        {
            case Restores::nothing:
                return baselineHostState;
            case Restores::craftedBlock:
                return craftedPayload (baselineBypass != 0.0f);
            case Restores::craftedBlockBypassed:
                return craftedPayload (true);
            case Restores::craftedBlockNotBypassed:
                return craftedPayload (false);
            case Restores::ownState:
                return ownHostState;
        }

        return {};
    }

    float getExpectedBypass (Restores expected) const
    {
        switch (expected)
        {
            case Restores::craftedBlockBypassed:
                return 1.0f;
            case Restores::craftedBlockNotBypassed:
                return 0.0f;
            case Restores::ownState:
                return ownBypass;
            case Restores::nothing:
            case Restores::craftedBlock:
                break;
        }

        return baselineBypass;
    }

    PluginBundleHost host { GetParam().format };
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MemoryBlock ownHostState, baselineHostState;
    float ownBypass = 0.0f, baselineBypass = 0.0f;
};

INSTANTIATE_TEST_SUITE_P (Cases,
                          CraftedHostState,
                          testing::ValuesIn (craftedStateCases),
                          [] (const testing::TestParamInfo<CraftedStateCase>& caseInfo)
                          { return std::string (caseInfo.param.name); });

TEST_P (CraftedHostState, RestoresOnlyTheFormsTheWrappersWrite)
{
    const auto& testCase = GetParam();
    const auto crafted = wrap (testCase.makePayload (getPayload (ownHostState)));

    instance->setStateInformation (crafted.getData(), (int) crafted.getSize());

    const auto saved = saveState (*instance);
    const auto expected = getExpectedHostState (testCase.expected);
    EXPECT_EQ (describe (getPayload (saved)), describe (getPayload (expected)));
    EXPECT_TRUE (saved == expected) << "the host state around the payload differs";
    EXPECT_EQ (getBypass(), getExpectedBypass (testCase.expected));
}
} // namespace
