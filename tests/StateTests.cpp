/*
 * Tests how the processor saves its state as a block and restores one: a four-byte magic, a 32-bit
 * little-endian text length, XML text and a closing zero byte. The tests mainly build a block with
 * stateBlock, restore it into a fresh PluginInstance, then look at the live tree, the next save
 * and stateRestoreCount. A refused block must leave the saved state as it was. An accepted one is
 * compared with what treeJuceReads gives or with values written out in the test, and
 * expectSavesWhatItHolds often sends the result through another save and restore. The allocation
 * test instead calls readStateBlock directly in forked child processes with a capped address
 * space.
 */
#include "engine/StateBlockReader.h"
#include "tests/host/TestHost.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Probes.h"
#include "tests/support/TreeDifference.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using testhost::PluginInstance;

namespace
{
// The exact text a new processor saves. It is 101 bytes long, so the whole block has 8 + 101 + 1 =
// 110, and any change to the default size or the XML layout has to be matched here.
const char* const defaultText =
    R"(<?xml version="1.0" encoding="UTF-8"?> <uiStateOnly><uiState width="790" height="318"/></uiStateOnly>)";

// Stands for "use the real text size". It is compared as a 64-bit value before narrowing, so a
// test can still pass 0x80000000 or 0xFFFFFFFE as a false length without meeting it.
constexpr juce::int64 textLength = -1;

// Raw bytes, so a test can also write text that is not valid UTF-8.
juce::MemoryBlock stateBlock (const std::string& text, juce::int64 lengthField = textLength, bool terminator = true)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    // The length counts only the text, neither the header nor the terminator. A false length is
    // cut to its low 32 bits, so 0xFFFFFFFE is stored as FE FF FF FF, which reads as -2 when taken
    // as signed.
    out.writeInt ((int) (juce::uint32) (lengthField != textLength ? lengthField : (juce::int64) text.size()));
    out.write (text.data(), text.size());

    if (terminator)
        out.writeByte (0);

    // The stream grows its block in advance and trims it to the written size on flush. The block
    // is returned while the stream still exists, so without this it could carry spare bytes at its
    // end.
    out.flush();
    return block;
}

juce::MemoryBlock stateBlock (const juce::String& text, juce::int64 lengthField = textLength, bool terminator = true)
{
    return stateBlock (text.toStdString(), lengthField, terminator);
}

// A literal converts equally well to std::string and juce::String, so the call would be ambiguous
// without this overload. It stops at the first zero byte, which is why blocks with a zero inside
// their text are built with bytes() instead.
juce::MemoryBlock stateBlock (const char* text) { return stateBlock (std::string (text)); }

// Takes int so that values such as 0xE2 fit in the braces without a narrowing error. Each one adds
// its lowest byte, which on a little-endian machine is the first byte in memory.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;

    for (int v : values)
        block.append (&v, 1);

    return block;
}

RtaAudioProcessor& rta (PluginInstance& instance) { return static_cast<RtaAudioProcessor&> (instance.processor()); }

// Gives a reference to the processor's own member, so it shows whatever tree that member holds at
// the time of reading, also after a restore.
const juce::ValueTree& liveTree (PluginInstance& instance) { return rta (instance).valueTreeState.state; }

// Removes the text directly under this element first, so the loop then meets only real elements,
// and repeats this at every level below.
void dropTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();

    for (auto* child : element.getChildIterator())
        dropTextElements (*child);
}

// What JUCE's own reader and juce::ValueTree::fromXml make of a text they read safely: the tree
// ours must give.
juce::ValueTree treeJuceReads (const std::string& text)
{
    // The length is given in bytes, not characters. A text the parser rejects gives an invalid
    // tree, so callers assert isValid() before they compare with it; otherwise a bad expectation
    // could go unnoticed.
    auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));

    if (xml == nullptr)
        return {};

    dropTextElements (*xml); // fromXml would assert on them; it drops them all the same
    return juce::ValueTree::fromXml (*xml);
}

// What a restored project must do: save a block that restores to itself, giving the live tree.
void expectSavesWhatItHolds (PluginInstance& instance, const std::string& what)
{
    // Two checks are needed. The tree comparison shows that the saved block holds everything the
    // instance has, and the byte comparison shows that saving the reloaded instance settles on the
    // same block instead of drifting with each round.
    const auto saved = instance.saveState();

    PluginInstance reloaded;
    reloaded.restoreState (saved);
    EXPECT_EQ (describeTreeDifference (liveTree (instance), liveTree (reloaded)), "") << what;
    EXPECT_EQ (reloaded.saveState(), saved) << what;
}
} // namespace

TEST (StateBlock, ANewProcessorSavesTheDefault110Bytes)
{
    PluginInstance instance;
    const auto saved = instance.saveState();

    // An assertion rather than an expectation, because the checks below read fixed positions up to
    // index 109.
    ASSERT_EQ (saved.getSize(), 110u);
    EXPECT_EQ (saved, stateBlock (defaultText));
    // 0x65 is 101, the length of the text: 110 bytes less the 8 of the header and the 1 of the
    // terminator.
    EXPECT_EQ (std::memcmp (saved.getData(), "VC2!\x65\0\0\0", 8), 0);
    EXPECT_EQ (saved[109], 0);
}

TEST (StateBlock, RestoringGivesStringsThatSaveAsTheSameBytes)
{
    PluginInstance first;
    const auto saved = first.saveState();

    PluginInstance second;
    second.restoreState (saved);

    const auto ui = rta (second).valueTreeState.state.getChildWithName ("uiState");
    ASSERT_TRUE (ui.isValid());
    // XML attributes carry no type, so the sizes come back as strings although a new processor
    // holds them as ints. The save must hide that difference and give the same bytes for both.
    EXPECT_TRUE (ui["width"].isString());
    EXPECT_EQ (ui["width"].toString(), "790");
    EXPECT_EQ (ui["height"].toString(), "318");
    EXPECT_EQ (second.saveState(), saved);
    // One accepted restore counts exactly once; the refusal tests rely on the same counter staying
    // at 0.
    EXPECT_EQ (rta (second).stateRestoreCount.load(), 1);
}

TEST (StateBlock, ASavedSizeTravelsToANewInstance)
{
    PluginInstance first;
    // A ValueTree is a handle to shared data, so setting properties through this copy changes the
    // processor's own tree, and the save below picks them up.
    auto ui = rta (first).valueTreeState.state.getChildWithName ("uiState");
    ui.setProperty ("width", 1200, nullptr);
    ui.setProperty ("height", 400, nullptr);

    PluginInstance second;
    second.restoreState (first.saveState());

    const auto restored = rta (second).valueTreeState.state.getChildWithName ("uiState");
    // The restored value is a string, and the cast parses the number out of it.
    EXPECT_EQ ((int) restored["width"], 1200);
    EXPECT_EQ ((int) restored["height"], 400);
}

TEST (StateBlock, UnusableBlocksLeaveTheTreeAlone)
{
    // Well-formed XML with another root name than the default state. If a block with a bad header
    // were read after all, the tree would change and the next save would show it.
    const juce::String other = R"(<other a="1"/>)";
    auto wrongMagic = stateBlock (other);
    wrongMagic[0] = 'X';

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };

    // Each block breaks one rule, either of the header or of the text. The truncated UTF-8 case,
    // for example, declares 9 bytes but holds 8, the last two being the start of a three-byte
    // character. The overlong cases write '<' as C0 BC and '&' as C0 A6, which a lenient decoder
    // would turn into markup. An unclosed "<!-->" swallows the element behind it, so no root is
    // left.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", bytes ({ 'V', 'C', '2', '!', 1, 0, 0, 0 }) },
        { "wrong magic", wrongMagic },
        { "length 0", stateBlock (other, 0) },
        { "length 0x80000000", stateBlock (other, 0x80000000) },
        { "negative length", stateBlock (other, 0xFFFFFFFE) },
        { "only a '<'", bytes ({ 'V', 'C', '2', '!', 1, 0, 0, 0, '<' }) },
        { "malformed XML", stateBlock ("<uiStateOnly><uiState width=\"1\"") },
        { "not XML", stateBlock ("hello") },
        { "zero at the text's start", bytes ({ 'V', 'C', '2', '!', 4, 0, 0, 0, 0, '<', 'a', '/', '>', 0 }) },
        { "truncated inside a UTF-8 character", bytes ({ 'V', 'C', '2', '!', 9, 0, 0, 0, '<', 'a', ' ', 'b', '=', '"', 0xE2, 0x82 }) },
        { "invalid UTF-8 inside a value", stateBlock ("<a b=\"\xff\xff\"/>") },
        { "overlong '<' inside a value", stateBlock ("<a b=\"\xC0\xBC\"/>") },
        { "overlong '<' and '&' hiding markup", stateBlock ("<a>\xC0\xBC?x?>\xC0\xA6#x</a>") },
        { "character reference cut off", stateBlock ("<a>&#x") },
        { "character reference cut off by a 0 byte", bytes ({ 'V', 'C', '2', '!', 0x11, 0, 0, 0, '<', 'a', '>', '&', '#', 'x', 0, '<', '?', 'x', '?', '>', 'b', '<', '/', 'a', '>', 0 }) },
        { "reference without its semicolon", stateBlock ("<a b=\"&#65\"/>") },
        { "unknown entity", stateBlock ("<a b=\"&unknown;\"/>") },
        { "character reference with a capital X", stateBlock ("<a b=\"&#X43;\"/>") },
        { "document type with entities", stateBlock ("<!DOCTYPE a [<!ENTITY e \"x\">]><a b=\"&e;\"/>") },
        { "document type with an unused entity", stateBlock ("<!DOCTYPE a [<!ENTITY e \"x\">]><a/>") },
        { "document type with a parameter entity", stateBlock ("<!DOCTYPE a [<!ENTITY % p \"\">]><a/>") },
        { "document type with an external subset", stateBlock ("<!DOCTYPE a SYSTEM \"a.dtd\"><a b=\"&e;\"/>") },
        { "document type declaring a tokenised attribute", stateBlock ("<!DOCTYPE a [<!ATTLIST a b NMTOKENS #IMPLIED>]><a b=\" x  y \"/>") },
        { "comment opened and closed in one token, never closed", stateBlock ("<!--><a/>") },
        { "duplicated attribute", stateBlock (R"(<uiStateOnly><uiState width="100" width="900"/></uiStateOnly>)") },
        { "a binary and a text attribute naming one property", stateBlock (R"(<a base64:x="1.AB" x="y"/>)") },
        { "element inside the root never closed", stateBlock ("<a><b></a>") },
        { "tag with a stray character", stateBlock (R"(<tateOnly><uiSta)te<?xml version="1.0" encoding="UTF-8"?>ly>)") },
        { "attribute without a value", stateBlock ("<a b/>") },
        { "unquoted attribute", stateBlock ("<a b=1/>") },
        { "'<' inside an attribute value", stateBlock ("<a b=\"<\"/>") },
    };

    for (const auto& c : cases)
    {
        // A fresh instance for every case, so that one block wrongly accepted can't change the
        // starting state or the restore count of the next.
        PluginInstance instance;
        const auto before = instance.saveState();
        instance.restoreState (c.block);
        EXPECT_EQ (instance.saveState(), before) << c.what;
        EXPECT_EQ (rta (instance).stateRestoreCount.load(), 0) << c.what;
    }

    // Sizes no MemoryBlock can express or that end too early: a null pointer with size 0, a
    // negative size, and a genuine block cut to its 8-byte header, which leaves no text to read.
    PluginInstance instance;
    const auto before = instance.saveState();
    instance.restoreState (nullptr, 0);
    instance.restoreState (before.getData(), -1);
    instance.restoreState (before.getData(), 8);
    EXPECT_EQ (instance.saveState(), before);
}

TEST (StateBlock, UsableTextsAreReadUpToTheirEnd)
{
    // The size differs from the default 790 by 318, so a restore that did nothing would fail the
    // checks below.
    const juce::String element = R"(<uiStateOnly><uiState width="1000" height="500"/></uiStateOnly>)";
    const juce::String indented = "<?xml version=\"1.0\"?>\n<uiStateOnly>\n    <uiState width=\"1000\"\n             height=\"500\"/>\n</uiStateOnly>\n";

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };

    // The five bytes go behind the terminator and the length field still gives the element's size,
    // so they lie outside the text and must not be read as markup.
    auto withTrailer = stateBlock (element);
    withTrailer.append ("<junk", 5);

    // The reader has to stop at the first of three ends: the declared length, the end of the
    // block, or the end of the root element. With a length of 100000 the block's own end decides,
    // with or without a terminator. With "<<<<" behind the declared length, those four bytes are
    // never part of the text.
    const Case cases[] = {
        { "without declaration", stateBlock (element) },
        { "indented over several lines", stateBlock (indented) },
        { "length beyond the block", stateBlock (element, 100000) },
        { "length beyond the block, no terminator", stateBlock (element, 100000, false) },
        { "bytes after the terminator", withTrailer },
        { "text after the element", stateBlock (element + "<uiStateOnly/>garbage") },
        { "length cuts off trailing bytes", stateBlock (element + "<<<<", (int) element.getNumBytesAsUTF8()) },
        { "comments and CDATA", stateBlock ("<!-- <? & --><uiStateOnly><![CDATA[<?&]]><uiState width=\"1000\" height=\"500\"/></uiStateOnly>") },
        { "a comment left open after the element", stateBlock (element + "<!-- ") },
    };

    for (const auto& c : cases)
    {
        PluginInstance instance;
        instance.restoreState (c.block);

        const auto& state = liveTree (instance);
        EXPECT_EQ (state.getType().toString(), "uiStateOnly") << c.what;
        // A failed assertion leaves the whole test, so the cases after it don't run; the
        // expectations around it report and go on.
        ASSERT_EQ (state.getNumChildren(), 1) << c.what;
        EXPECT_EQ (state.getChild (0)["width"].toString(), "1000") << c.what;
        EXPECT_EQ (state.getChild (0)["height"].toString(), "500") << c.what;
        expectSavesWhatItHolds (instance, c.what);
    }
}

TEST (StateBlock, WellFormedTextsRestoreAsJucesReaderReadsThem)
{
    struct Case
    {
        const char* what;
        std::string text;
        // A text JUCE's reader reads safely and as XML reads the one above; empty for the same.
        std::string readsAs = {};
    };

    // In "<!--><a/>--><b/>" the comment starts at "<!--" and its content is "><a/>", so it ends at
    // the later "-->" and the root is b, not a. The last two cases give a readsAs text: the
    // expected tree is then built from that one, while the instance still gets the original.
    const Case cases[] = {
        { "the default state", defaultText },
        { "comments before, inside and after the root",
          "<!-- a --><uiStateOnly><!-- b --><uiState width=\"1\"/><!-- c --></uiStateOnly><!-- d -->" },
        { "CDATA between and inside elements", "<a><![CDATA[<b/>&]]><c x='1'><![CDATA[]]></c></a>" },
        { "a comment opened and closed in one token runs on to the next end", "<!--><a/>--><b/>" },
        { "the same with one more dash", "<!---><a/>--><b/>" },
        { "processing instructions before the root and before a child",
          "<?xml version=\"1.0\"?><?pi x?><a><?pi y?><b/></a>" },
        { "a plain document type declaration",
          "<!DOCTYPE uiStateOnly><uiStateOnly><uiState width=\"1\" height=\"2\"/></uiStateOnly>" },
        { "declared defaults are not applied", "<!DOCTYPE a [<!ELEMENT a ANY><!ATTLIST a extra CDATA \"x\">]><a b='1'/>" },
        { "content after the root", "<a b='1'/><c/>text<" },
        { "single-quoted attributes", "<a b='x\"y' c=\"it's\"/>" },
        { "the references JUCE writes", "<a b=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#9;&#10;&#233;&#128512;\"/>" },
        { "text inside elements", "<a>x<b>y &amp; z</b>\n  </a>" },
        { "UTF-8 in values", "<a b=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"/>" },
        { "a processing instruction before text inside an element", "<a><?x?>b</a>", "<a/>" },
        { "another encoding declared, read as UTF-8",
          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xC3\xA9\"/>", "<a b=\"\xC3\xA9\"/>" },
    };

    for (const auto& c : cases)
    {
        const auto expected = treeJuceReads (c.readsAs.empty() ? c.text : c.readsAs);
        // Makes sure there is a real expected tree; comparing against an invalid one would say
        // nothing about the restore.
        ASSERT_TRUE (expected.isValid()) << c.what;

        PluginInstance instance;
        instance.restoreState (stateBlock (c.text));
        EXPECT_EQ (describeTreeDifference (liveTree (instance), expected), "") << c.what;
        expectSavesWhatItHolds (instance, c.what);
    }
}

TEST (StateBlock, BinaryPropertiesHoldOnlyTheBytesTheirTextCarries)
{
    // The length is explicit because the data starts with a zero byte. The literal is split
    // because a hex escape takes in every hex digit that follows, so "\xffabc" would be read as
    // one oversized escape.
    const juce::MemoryBlock bytes ("\0\x01\xfe\xff"
                                   "abc",
                                   7);

    struct Case
    {
        const char* what;
        std::string value;
        bool binary; // else a text property under the attribute's own name, as JUCE keeps one without a '.'
        const char* name = "base64:data";
    };

    // The text is a decimal byte count, a dot, then six bits per character, and the character
    // count must match exactly. One byte needs two characters, so "1.AB" fits and "1.ABCD"
    // doesn't; three bytes need four, so "3.ABC" is one short. Two characters carry 12 bits, so
    // "1.AZ" has four bits to spare, which may be set.
    const Case cases[] = {
        { "as JUCE writes it", bytes.toBase64Encoding().toStdString(), true },
        { "empty", "0.", true },
        { "padding bits set", "1.AZ", true },
        { "no dot", "AB", false },
        { "a negative size", "-1.", false },
        { "a size the text doesn't back", "2147483647.", false },
        { "a size beyond 64 bits", "99999999999999999999999.AB", false },
        { "more characters than the size needs", "1.ABCD", false },
        { "fewer characters than the size needs", "3.ABC", false },
        { "a character outside the alphabet", "1.A=", false },
        { "no size", ".AB", false },
        { "a space before the size", " 1.AB", false },
        { "a name that is only the prefix", "0.", false, "base64:" },
    };

    for (const auto& c : cases)
    {
        const auto text = "<a " + std::string (c.name) + "=\"" + c.value + "\"/>";
        PluginInstance instance;
        instance.restoreState (stateBlock (text));
        const auto& state = liveTree (instance);

        if (c.binary)
        {
            EXPECT_EQ (describeTreeDifference (state, treeJuceReads (text)), "") << c.what;
        }
        else
        {
            // A value that can't be taken as binary must not be lost or shortened: "1.ABCD" stays
            // a string under the full name base64:data. Exactly one property also means that no
            // second one appeared under the name without the prefix.
            ASSERT_EQ (state.getNumProperties(), 1) << c.what;
            EXPECT_EQ (state.getPropertyName (0).toString(), c.name) << c.what;
            EXPECT_TRUE (state[c.name].isString()) << c.what;
            EXPECT_EQ (state[c.name].toString(), juce::String (c.value)) << c.what;
        }

        expectSavesWhatItHolds (instance, c.what);
    }

    PluginInstance instance;
    instance.restoreState (stateBlock ("<a base64:data=\"" + bytes.toBase64Encoding().toStdString() + "\"/>"));
    // Null unless the property really holds binary data, so this also shows that the value was
    // decoded and not kept as text. The name has lost its base64: prefix.
    const auto* restored = liveTree (instance)["data"].getBinaryData();
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (*restored, bytes);
}

TEST (StateBlock, AnElementOfAnotherNameReplacesTheWholeTree)
{
    PluginInstance instance;
    // Neither the root's name nor the presence of a uiState child is a condition for restoring.
    // The old children go with the old root, and text inside the element doesn't reach the tree.
    instance.restoreState (stateBlock (R"(<somethingElse colour="blue">text is dropped</somethingElse>)"));

    const auto& state = rta (instance).valueTreeState.state;
    EXPECT_EQ (state.getType().toString(), "somethingElse");
    EXPECT_EQ (state.getNumChildren(), 0);
    ASSERT_EQ (state.getNumProperties(), 1);
    EXPECT_EQ (state["colour"].toString(), "blue");

    EXPECT_EQ (instance.saveState(), stateBlock (R"(<?xml version="1.0" encoding="UTF-8"?> <somethingElse colour="blue"/>)"));
}

TEST (StateBlock, LongStatesStayOnOneLine)
{
    PluginInstance instance;
    juce::String text = "<uiStateOnly>";

    // Long enough that a writer which wraps its lines would have to break somewhere, with escaped
    // characters in every element so that escaping is tested at length too.
    for (int i = 0; i < 2000; ++i)
        text << "<uiState width=\"" << i << "\" note=\"a &amp; b &lt; c &quot;d&quot;\"/>";

    text << "</uiStateOnly>";
    instance.restoreState (stateBlock (text));

    const auto saved = instance.saveState();
    // Skips the 8 header bytes and leaves out 9 in all, the header and the terminator; a 110-byte
    // block would give 101.
    const auto savedText = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
    EXPECT_FALSE (savedText.containsAnyOf ("\r\n"));
    EXPECT_EQ ((juce::uint32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (saved.getData(), 4)), saved.getSize() - 9);
    EXPECT_EQ (rta (instance).valueTreeState.state.getNumChildren(), 2000);

    PluginInstance again;
    again.restoreState (saved);
    EXPECT_EQ (again.saveState(), saved);
}

TEST (StateBlock, SavingNeverChangesTheTree)
{
    PluginInstance instance;
    // This copy shares its data with the processor's tree, and == on ValueTree compares that
    // shared object, not the contents. The check below therefore fails if saving swaps in another
    // tree, even an equal one.
    const auto tree = rta (instance).valueTreeState.state;
    instance.saveState();
    instance.saveState();
    EXPECT_TRUE (tree == rta (instance).valueTreeState.state);
    // The width starts as an int, so a save that turned properties into text inside the live tree
    // would show here.
    EXPECT_TRUE (rta (instance).valueTreeState.state.getChild (0)["width"].isInt());
}

TEST (StateBlock, DeeplyNestedBlocksAreRefusedInsteadOfOverflowingTheStack)
{
    auto nested = [] (int depth, const std::string& inside)
    {
        std::string text;

        // The quoted values hold '>' and '/>', so a depth count that ignored quotes would take the
        // tag as ended too early or as self-closing, and come out wrong.
        for (int i = 0; i < depth; ++i)
            text += "<a x='>' y=\"/>\">";

        text += inside;

        for (int i = 0; i < depth; ++i)
            text += "</a>";

        return juce::String (text);
    };

    PluginInstance instance;
    const auto before = instance.saveState();
    instance.restoreState (stateBlock (nested (200000, {})));
    EXPECT_EQ (instance.saveState(), before);

    // Comments, CDATA and self-closing elements don't count as levels; 256 real ones still do.
    const std::string harmless = "<!-- <b><b><b> --><![CDATA[<c><c>]]><d/><d/>";
    // Exactly at the limit of 256 levels. The harmless part sits at the deepest point, where a
    // single extra counted level would have the block refused.
    instance.restoreState (stateBlock (nested (256, harmless)));
    EXPECT_EQ (rta (instance).valueTreeState.state.getType().toString(), "a");

    PluginInstance deeper;
    deeper.restoreState (stateBlock (nested (257, {})));
    // The earlier instance's save serves for comparison because both start from the same default
    // state.
    EXPECT_EQ (deeper.saveState(), before);
}

TEST (StateBlock, TheEscapesJuceWritesAreRead)
{
    PluginInstance instance;
    // &#65; is decimal for 'A' and &#x42; is hexadecimal for 'B'. The second attribute has a bare
    // '>', which XML allows inside a quoted value.
    instance.restoreState (stateBlock (R"(<a b="&amp;&lt;&gt;&quot;&apos;&#65;&#x42;" c='x>y'/>)"));

    const auto& state = rta (instance).valueTreeState.state;
    EXPECT_EQ (state.getType().toString(), "a");
    EXPECT_EQ (state["b"].toString(), "&<>\"'AB");
    EXPECT_EQ (state["c"].toString(), "x>y");

    // And whatever a save escapes comes back unchanged.
    PluginInstance again;
    again.restoreState (instance.saveState());
    EXPECT_EQ (again.saveState(), instance.saveState());
}

TEST (StateBlock, BlocksUpToTheLimitsRestoreAndOneMoreIsRefused)
{
    // Attributes named p0, p1, ...: each a new name.
    auto attributes = [] (int count)
    {
        std::string text;

        for (int i = 0; i < count; ++i)
            text += " p" + std::to_string (i) + "=\"\"";

        return text;
    };

    // Under the root, children of types c0, c1, ... with one attribute each, names shared with
    // the root's: a block of 1 + 2 × count names.
    auto children = [] (int count)
    {
        // With 2047 children there are 1 + 4094 = 4095 names, counting the root r. One more
        // element type d makes 4096, the most allowed, and a further new name, be it a type such
        // as e or a property such as q, makes 4097.
        std::string text;

        for (int i = 0; i < count; ++i)
            text += "<c" + std::to_string (i) + " p" + std::to_string (i) + "=\"\"/>";

        return text;
    };

    // A valid one-byte binary value, so the attribute holding it is stored without its prefix and
    // counts under the shorter name.
    const auto one = juce::MemoryBlock ("x", 1).toBase64Encoding().toStdString();
    std::string elementsAtTheLimit, elementsOfFewNames;

    // Eight elements of 1024 attributes make 8192 in total but only 1024 different property names,
    // which shows that the property limit applies per element and not to the sum.
    for (int i = 0; i < 8; ++i)
        elementsAtTheLimit += "<b" + attributes (1024) + "/>";

    // 20000 elements share 7 types and 5 property names; with the root r that is 13 distinct
    // names, so the number of elements alone must not cause a refusal.
    for (int i = 0; i < 20000; ++i)
        elementsOfFewNames += "<c" + std::to_string (i % 7) + " p" + std::to_string (i % 5) + "=\"\"/>";

    struct Case
    {
        const char* what;
        std::string text;
        bool restores;
    };

    // The prefix cases turn on which name is counted. A decoded base64:p3 becomes p3, already
    // among the 4096, and fits; with a value that isn't base64 it stays base64:p3, a new name, and
    // makes 4097.
    const Case cases[] = {
        { "1024 properties on an element", "<a" + attributes (1024) + "/>", true },
        { "1025 properties on an element", "<a" + attributes (1025) + "/>", false },
        { "1024 properties on each of many elements", "<a>" + elementsAtTheLimit + "</a>", true },
        { "1025 properties on a child", "<a><b/><b" + attributes (1025) + "/></a>", false },
        { "1025 properties, binary ones among them", "<a base64:x=\"" + one + "\"" + attributes (1024) + "/>", false },
        { "4096 distinct names", "<r>" + children (2047) + "<d/></r>", true },
        { "4097 distinct names", "<r>" + children (2047) + "<d/><e/></r>", false },
        { "4097 distinct names, the last a property", "<r>" + children (2047) + "<d q=\"\"/></r>", false },
        { "a name used again counts once", "<r>" + children (2047) + "<d c0=\"\" r=\"\"/><c5 p7=\"\"/><d/></r>", true },
        { "a binary property counts as the name it is saved under",
          "<r>" + children (2047) + "<d base64:p3=\"" + one + "\"/></r>", true },
        { "a text property keeps its prefix, and counts with it",
          "<r>" + children (2047) + "<d base64:p3=\"not base 64\"/></r>", false },
        { "many elements of a few names", "<r>" + elementsOfFewNames + "</r>", true },
    };

    for (const auto& c : cases)
    {
        PluginInstance instance;
        const auto before = instance.saveState();
        instance.restoreState (stateBlock (c.text));

        // Being over a limit refuses the block as a whole: nothing of it is kept, not even the
        // part that was still within the limit.
        if (! c.restores)
        {
            EXPECT_EQ (instance.saveState(), before) << c.what;
            EXPECT_EQ (rta (instance).stateRestoreCount.load(), 0) << c.what;
            continue;
        }

        EXPECT_EQ (rta (instance).stateRestoreCount.load(), 1) << c.what;
        EXPECT_EQ (describeTreeDifference (liveTree (instance), treeJuceReads (c.text)), "") << c.what;
        expectSavesWhatItHolds (instance, c.what);
    }
}

// With the address space capped at sizes from too small for the block to large enough, the
// restore either gives the right tree or fails cleanly, and the heap stays whole: the process
// exits normally after using it again. Each cap is tried in a child process.
TEST (StateBlock, AFailedAllocationLeavesTheHeapWhole)
{
    // The sanitizers reserve far more address space than any cap here leaves.
    if (! allocations::available())
        GTEST_SKIP() << "built with sanitizers";

    // A binary property of about 9 MB, as a text of about 12 MB.
    juce::MemoryBlock bytes (9 << 20);

    // The pattern repeats every 251 bytes, a prime, so data copied to a place off by a power of
    // two, or a chunk written twice, doesn't match the original.
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) (i * 7919 % 251);

    // Built before any fork, so each child inherits it ready-made and the cap applies only to what
    // the restore itself allocates.
    const auto block = stateBlock ("<a base64:data=\"" + bytes.toBase64Encoding().toStdString() + "\"/>");

    // Used as the child's exit code, the only result it hands back to the parent. The last two
    // fail the test: a tree with wrong contents, and a child that couldn't set its cap.
    enum Outcome
    {
        rightTree = 0,
        cleanFailure = 1,
        wrongTree = 2,
        noCap = 3
    };

    auto restoreUnderCap = [&] (size_t capAboveCurrent)
    {
        const pid_t child = fork();
        // An expectation because the gtest assertions return void and this lambda returns an int.
        // Forking keeps the cap in the child; the parent goes on without one.
        EXPECT_GE (child, 0);

        if (child == 0)
        {
            // A restore that hangs (a lock another thread held at the fork) fails the test too.
            alarm (30);

            // The first field of statm is the total virtual size in pages, the same quantity
            // RLIMIT_AS limits. 0 marks that it couldn't be read.
            size_t pages = 0;
            if (auto* statm = std::fopen ("/proc/self/statm", "r"))
            {
                if (std::fscanf (statm, "%zu", &pages) != 1)
                    pages = 0;
                std::fclose (statm);
            }

            const auto current = pages * (size_t) sysconf (_SC_PAGESIZE);
            // The cap is relative to what the process already occupies, since the test binary and
            // its libraries take up an amount that varies. The soft and hard limits are both set.
            const rlimit cap { current + capAboveCurrent, current + capAboveCurrent };

            // _exit ends the child at once, without exit handlers or flushing output buffers
            // copied from the parent, which would otherwise be written twice.
            if (pages == 0 || setrlimit (RLIMIT_AS, &cap) != 0)
                _exit (noCap);

            // An invalid tree leaves this as it is: the read gave up in an orderly way.
            int outcome = cleanFailure;

            {
                // The inner scope destroys the tree before the allocations below, so that its
                // memory is already back with the allocator when the heap is put to use again.
                const auto tree = readStateBlock (block.getData(), (int) block.getSize());

                if (tree.isValid())
                {
                    const auto* restored = tree["data"].getBinaryData();
                    const bool right = tree.getType().toString() == "a" && tree.getNumProperties() == 1
                                       && restored != nullptr && *restored == bytes;
                    outcome = right ? rightTree : wrongTree;
                }
            }

            // Freed blocks go back into the allocator's lists, and new ones come out of them.
            for (size_t size = 16; size <= (1 << 20); size *= 2)
            {
                // Sizes double from 16 bytes to 1 MiB, eight blocks each. A null from malloc is
                // fine under the cap and is skipped. Writing every block in full and freeing it
                // gives a damaged heap the chance to make the process abort, which the parent sees
                // as a signal.
                std::vector<char*> blocks;

                for (int i = 0; i < 8; ++i)
                    if (auto* b = static_cast<char*> (std::malloc (size)))
                        blocks.push_back ((char*) std::memset (b, i, size));

                for (auto* b : blocks)
                    std::free (b);
            }

            _exit (outcome);
        }

        // If the fork failed, this stays -1, which WIFEXITED doesn't take for a normal exit, so
        // the caller's assertion fails.
        int status = -1;

        if (child > 0)
        {
            EXPECT_EQ (waitpid (child, &status, 0), child);
        }

        return status;
    };

    bool failedCleanly = false, restored = false;

    // Tries 41 caps, from nothing above the current size to 80 MB above it, so that allocations
    // fail at different points of the restore.
    for (size_t megabytes = 0; megabytes <= 80; megabytes += 2)
    {
        const int status = restoreUnderCap (megabytes << 20);
        // False when a signal ended the child, be it an abort from the allocator, a crash or the
        // 30-second alarm.
        ASSERT_TRUE (WIFEXITED (status)) << "cap " << megabytes << " MB: signal " << WTERMSIG (status);
        ASSERT_TRUE (WEXITSTATUS (status) == rightTree || WEXITSTATUS (status) == cleanFailure)
            << "cap " << megabytes << " MB: outcome " << WEXITSTATUS (status);
        failedCleanly |= WEXITSTATUS (status) == cleanFailure;
        restored |= WEXITSTATUS (status) == rightTree;
    }

    // Both outcomes must have occurred. Without a failure the caps were never tight enough to test
    // anything, and without a success the range ended before the restore could work.
    EXPECT_TRUE (failedCleanly);
    EXPECT_TRUE (restored);
}

// A long text reaches expat in pieces of 64 KiB, and a start tag left open at the end of a piece
// has its attributes counted before expat reads it whole. Wherever a piece ends, inside whatever
// construct, the tree is the one JUCE's reader gives, or the block is refused for the same limit
// as when it fits in one piece.
TEST (StateBlock, TextsLongerThanAPieceReadTheSameWhereverAPieceEnds)
{
    // Has to match the size of the pieces the text is fed in. With another value the constructs
    // would no longer straddle the end of a piece, and the test would pass without testing it.
    constexpr size_t pieceSize = 64 * 1024;

    auto attributes = [] (int count)
    {
        std::string text;

        for (int i = 0; i < count; ++i)
            text += " p" + std::to_string (i) + "='" + std::to_string (i) + "'";

        return text;
    };

    // Each construct goes where a piece ends at the given number of bytes into it.
    struct Case
    {
        const char* what;
        std::string construct;
        bool restores = true;
        bool inProlog = false;
        // A text JUCE's reader reads safely and as XML reads the whole text; empty for the same.
        std::string readsAs = {};
    };

    // Characters of two, three and four bytes, 9 in all. In the UTF-8 case the value starts 6
    // bytes into the tag, so a piece ending 7 bytes in cuts the first character after its first
    // byte.
    const std::string utf8 = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    // Markup that only looks like tags or attributes, inside quotes, comments, CDATA, instructions
    // or a document type, must not be counted as attributes: the CDATA case holds 1100 of them and
    // still restores. In the comment, '-' + 1 is '.', as a run of dashes isn't allowed there.
    const Case cases[] = {
        { "a start tag at the property limit", "<b" + attributes (1024) + "/>" },
        { "a start tag over the property limit", "<b" + attributes (1025) + "/>", false },
        { "an open tag over the limit", "<b" + attributes (1025) + "></b>", false },
        { "quoted values holding '>', '=' and the other quote",
          "<b c=\"" + std::string (1100, '=') + "\" d='" + std::string (1100, '=') + "\"' a=\"x>y=z'w\" b='q\"=>'"
              + attributes (50) + "/>" },
        { "a long value", "<b v=\"" + std::string (70000, 'v') + "\" w='1'/>" },
        { "UTF-8 in a value", "<b v=\"" + [&] { std::string s; for (int i = 0; i < 400; ++i) s += utf8; return s; }() + "\"/>" },
        { "a comment holding a tag", "<!-- <b x='1' y='2'> = " + std::string (5000, '-' + 1) + " -->" },
        { "CDATA holding a tag", "<![CDATA[<b x='1'" + attributes (1100) + ">]]>" },
        { "text", std::string (5000, 't') + "&amp;" + std::string (5000, 't') },
        { "a processing instruction", "<?pi <b x='1'> " + std::string (5000, 'p') + "?>" },
        { "an end tag", "<b x='1'></b" + std::string (3000, ' ') + ">" },
        { "a document type declaration",
          "<!DOCTYPE r [<!ELEMENT r ANY><!-- <b x='1'> --><!ATTLIST r a CDATA \"b c='=' > " + std::string (4000, 'd') + "\">]>",
          true, true, "<r><f/></r>" },
    };

    for (const auto& c : cases)
    {
        // The small offsets end a piece inside the opening characters, 1000 ends it well into the
        // longer constructs, and the last one just before the construct's final character.
        for (const size_t into : { size_t { 1 }, size_t { 2 }, size_t { 3 }, size_t { 7 }, size_t { 1000 }, c.construct.size() - 1 })
        {
            // Skips offsets that don't fall inside the construct, such as 1000 in a short one, and
            // those over half a piece: for the value of 70000 bytes, the last offset is left out.
            if (into >= c.construct.size() || into > pieceSize / 2)
                continue;

            // Filler that puts the construct's start `into` bytes before the end of the first piece.
            const std::string head = c.inProlog ? "<!--" : "<r>";
            const std::string filler = c.inProlog ? "-->" : "<f/>";
            // With `into` at 7, the construct starts at byte 65529, so its first 7 bytes close the
            // first piece and the rest opens the second.
            const auto start = pieceSize - into;
            std::string text = head;

            // In the body, "<r>" and 16381 times "<f/>" make 65527 bytes for a start of 65529, and
            // two spaces fill the gap. In the prolog a single comment is filled with 'x', keeping
            // 3 bytes free for its "-->", so the subtraction below can't go under zero.
            while (text.size() + filler.size() <= start - (c.inProlog ? 3 : 0))
                text += c.inProlog ? std::string (1, 'x') : filler;

            text += c.inProlog ? std::string (start - text.size() - 3, 'x') + "-->" : std::string (start - text.size(), ' ');
            // The whole test depends on this position, so a slip in the filler arithmetic must
            // stop it here.
            ASSERT_EQ (text.size(), start) << c.what;

            text += c.construct;
            // A document type must come before the root, so there the whole root follows;
            // otherwise the root opened by the head gets one more child and is closed. That last
            // child shows that reading went on properly after the construct.
            text += c.inProlog ? "<r><f/></r>" : "<f/></r>";

            const auto what = std::string (c.what) + ", a piece ending " + std::to_string (into) + " bytes into it";
            PluginInstance instance;
            const auto before = instance.saveState();
            instance.restoreState (stateBlock (text));

            if (! c.restores)
            {
                // The limit must hold even though the tag is spread over two pieces; the default
                // state stays in place.
                EXPECT_EQ (instance.saveState(), before) << what;
                continue;
            }

            // Built from the same long text, filler elements included, so a lost or doubled
            // element anywhere shows up, not only a mistake in the construct.
            const auto expected = treeJuceReads (c.readsAs.empty() ? text : c.readsAs);
            ASSERT_TRUE (expected.isValid()) << what;
            EXPECT_EQ (describeTreeDifference (liveTree (instance), expected), "") << what;
        }
    }
}
