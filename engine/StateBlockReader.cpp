#include "engine/StateBlockReader.h"

#include "engine/HostStateFormats.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
constexpr juce::uint32 stateBlockMagic = 0x21324356; // "VC2!"

// Our own tree is two levels deep; this leaves room for any tree a future version might save, and
// keeps every recursive walk of a restored tree (saving it, destroying it) far from the stack's end.
constexpr size_t maxNestingDepth = 256;

// JUCE adds each property by searching the element's properties for its name, and saves it the
// same way, so an element's cost grows with the square of its properties. Our own tree holds two
// on an element; this is far beyond any tree a future version might save, and keeps the search
// short enough that a restore's time stays in proportion to the block.
constexpr int maxPropertiesPerElement = 1024;

// Every new name (an element's type or a property's) is inserted into JUCE's global pool of
// identifiers, a sorted array, so a block's cost grows with the square of its distinct names. Our
// own tree uses four; this bound is counted before any name reaches the pool.
constexpr size_t maxDistinctNames = 4096;

constexpr char binaryPropertyPrefix[] = "base64:";
constexpr size_t binaryPropertyPrefixLength = sizeof (binaryPropertyPrefix) - 1;

// Builds the tree from expat's events: one node per element, typed by its name; its attributes as
// properties in document order; child elements as children. Text, comments, CDATA and processing
// instructions are dropped, and whatever follows the root element is not read.
//
// An element joins its parent as it opens, while it is still empty. JUCE then walks up the parent
// chain (to check for cycles and to find listeners), but adding a complete element instead would
// have it walk the element's whole subtree, and again for each level it is added to: a deep tree
// built from the bottom up costs several times more.
class StateTreeBuilder
{
public:
    StateTreeBuilder()
    {
        // Read as UTF-8 whatever the declaration says, as JUCE reads it; expat refuses invalid
        // UTF-8, overlong forms included.
        parser.reset (XML_ParserCreate ("UTF-8"));

        if (parser == nullptr)
            return;

        XML_SetUserData (parser.get(), this);
        XML_SetElementHandler (parser.get(), startElement, endElement);
        XML_SetEntityDeclHandler (parser.get(), entityDeclaration);
        XML_SetAttlistDeclHandler (parser.get(), attributeListDeclaration);
        XML_SetNotStandaloneHandler (parser.get(), notStandalone);
    }

    juce::ValueTree read (const char* text, size_t length)
    {
        if (parser == nullptr)
            return {};

        // expat reads a start tag whole, all its attributes hashed and stored, before a handler
        // sees any of them: one tag holding millions of attributes would cost far more per byte
        // than the block's size suggests. So the text goes in pieces, and a start tag left open
        // at the end of a piece is looked at before expat finishes it: one with too many
        // attributes makes the block unusable at once. A tag that a single piece holds whole
        // is small enough for expat to read, and its handler counts what it holds.
        size_t fed = 0;
        size_t lastTagLookedAt = length;

        while (fed < length && ! refused)
        {
            size_t piece = pieceSize;
            const auto pendingFrom = (size_t) std::max<XML_Index> (0, XML_GetCurrentByteIndex (parser.get()));

            if (fed > 0 && pendingFrom < fed)
            {
                // A token expat has begun but not finished, which it reads again from its start
                // with the next piece: the next piece holds at least as much again, so no byte is
                // read more than a few times. An open start tag goes in up to its end, once its
                // attributes are counted.
                piece = std::max (piece, fed - pendingFrom);

                if (pendingFrom != lastTagLookedAt && isStartTag (text + pendingFrom, fed - pendingFrom))
                {
                    lastTagLookedAt = pendingFrom;
                    const auto tag = lookAtStartTag (text + pendingFrom, length - pendingFrom);

                    if (tag.tooManyAttributes)
                        return {};

                    piece = std::max (piece, pendingFrom + tag.length - fed);
                }
            }

            const auto size = std::min (piece, length - fed);
            const auto isFinal = fed + size == length;

            if (XML_Parse (parser.get(), text + fed, (int) size, isFinal ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
                break;

            fed += size;
        }

        return rootComplete && ! refused ? root : juce::ValueTree();
    }

private:
    // Large enough that a block a host keeps goes in one piece; small enough that a tag it holds
    // whole costs expat little, however many attributes it has. The fuzzing build makes it tiny,
    // so that its inputs cross pieces.
#ifdef VELLOMAR_STATE_PIECE_SIZE
    static constexpr size_t pieceSize = VELLOMAR_STATE_PIECE_SIZE;
#else
    static constexpr size_t pieceSize = 64 * 1024;
#endif

    static bool isStartTag (const char* token, size_t available)
    {
        return available >= 2 && token[0] == '<' && std::strchr ("/!?", token[1]) == nullptr;
    }

    struct StartTag
    {
        size_t length;
        bool tooManyAttributes;
    };

    // In a start tag, every '=' outside a quoted value belongs to one attribute, so for a
    // well-formed tag the count is exact; a malformed one expat refuses anyway. The tag ends at
    // the first '>' outside quotes, or with the text.
    static StartTag lookAtStartTag (const char* tag, size_t available)
    {
        int numAttributes = 0;

        for (size_t i = 1; i < available; ++i)
        {
            const char c = tag[i];

            if (c == '"' || c == '\'')
            {
                const auto* closing = static_cast<const char*> (std::memchr (tag + i + 1, c, available - i - 1));

                if (closing == nullptr)
                    break;

                i = (size_t) (closing - tag);
            }
            else if (c == '=' && ++numAttributes > maxPropertiesPerElement)
            {
                return { i, true };
            }
            else if (c == '>')
            {
                return { i + 1, false };
            }
        }

        return { available, false };
    }

    struct ParserDeleter
    {
        void operator() (XML_Parser p) const { XML_ParserFree (p); }
    };

    void refuse()
    {
        refused = true;
        XML_StopParser (parser.get(), XML_FALSE);
    }

    // Nothing may unwind through expat's C frames: a failure inside a handler (an allocation)
    // makes the block unusable instead. Once stopped, expat may still finish the tag in hand (the
    // end of an empty-element tag), which must not reach the tree.
    template <typename Handler>
    static void guarded (void* userData, Handler&& handler)
    {
        auto& builder = *static_cast<StateTreeBuilder*> (userData);

        if (builder.refused || builder.rootComplete)
            return;

        try
        {
            handler (builder);
        }
        catch (...)
        {
            builder.refuse();
        }
    }

    static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        guarded (userData, [name, attributes] (StateTreeBuilder& builder) { builder.openElement (name, attributes); });
    }

    static void XMLCALL endElement (void* userData, const XML_Char*)
    {
        guarded (userData, [] (StateTreeBuilder& builder) { builder.closeElement(); });
    }

    // Entities would let a short text expand into a huge one, and JUCE's reader never expanded
    // declared ones the way XML does.
    static void XMLCALL entityDeclaration (void* userData,
                                           const XML_Char*,
                                           int,
                                           const XML_Char*,
                                           int,
                                           const XML_Char*,
                                           const XML_Char*,
                                           const XML_Char*,
                                           const XML_Char*)
    {
        static_cast<StateTreeBuilder*> (userData)->refuse();
    }

    // A document type declaration is read past, as JUCE's reader does. Declared defaults are
    // already left out (only the attributes written in a tag are read), but a declared type other
    // than CDATA would have expat normalise the written value, which JUCE's reader keeps as it is.
    static void XMLCALL attributeListDeclaration (
        void* userData, const XML_Char*, const XML_Char*, const XML_Char* type, const XML_Char*, int)
    {
        if (std::strcmp (type, "CDATA") != 0)
            static_cast<StateTreeBuilder*> (userData)->refuse();
    }

    // A declaration that points outside the text (an external subset, a parameter entity) could
    // give its entity references meanings the text doesn't hold, and expat would then drop the
    // undefined ones without a word. The plug-in reads no files, so such a text can't be read as
    // its author meant it.
    static int XMLCALL notStandalone (void*) { return XML_STATUS_ERROR; }

    void openElement (const XML_Char* name, const XML_Char** attributes)
    {
        // Levels count as they always have: an element written as one empty tag opens none, so a
        // level at the limit may still hold empty elements.
        if (openElements.size() > maxNestingDepth)
            return refuse();

        const int numWritten = XML_GetSpecifiedAttributeCount (parser.get());

        if (numWritten / 2 > maxPropertiesPerElement)
            return refuse();

        const auto type = identifier (name);

        if (! type)
            return refuse();

        juce::ValueTree element { *type };

        for (int i = 0; i < numWritten; i += 2)
            if (! addProperty (element, attributes[i], attributes[i + 1]))
                return refuse();

        if (openElements.empty())
            root = element;
        else
            openElements.back().appendChild (element, nullptr);

        openElements.push_back (element);
    }

    void closeElement()
    {
        // expat reports no bytes for the end of an empty-element tag, only for a real end tag.
        if (openElements.size() > maxNestingDepth && XML_GetCurrentByteCount (parser.get()) != 0)
            return refuse();

        openElements.pop_back();

        if (openElements.empty())
        {
            rootComplete = true;
            XML_StopParser (parser.get(), XML_FALSE);
        }
    }

    // Gives nothing once the block has used up its distinct names. Each name is looked up in the
    // pool once per block, not once per use: the pool's lookup takes a lock and a binary search.
    std::optional<juce::Identifier> identifier (const XML_Char* name)
    {
        if (const auto known = names.find (std::string_view (name)); known != names.end())
            return known->second;

        if (names.size() >= maxDistinctNames)
            return {};

        // Keyed by the pooled copy of the name, which lives as long as the identifier beside it.
        const juce::Identifier created (stringOf (name));
        const std::string_view key (created.getCharPointer().getAddress(), std::strlen (name));
        return names.emplace (key, created).first->second;
    }

    // Gives false when the property is already there (two attributes that name one property, a
    // binary "base64:x" beside a text "x", can't both be kept, and a save would write only one) or
    // when its name is one too many. The name counted is the one the tree holds, the one a save
    // writes back, so a restored tree always saves into a block that restores.
    bool addProperty (juce::ValueTree& element, const XML_Char* name, const XML_Char* value)
    {
        // JUCE writes a binary property as "base64:" and its name; a value not in the exact form
        // JUCE writes stays a text property under the written name, as JUCE keeps one.
        if (std::strncmp (name, binaryPropertyPrefix, binaryPropertyPrefixLength) == 0
            && name[binaryPropertyPrefixLength] != '\0')
        {
            // A failed allocation throws, and makes the block unusable rather than keeping the
            // value as a text it isn't.
            if (auto bytes = decodeJuceBase64OrThrow (value, std::strlen (value)))
                // Built from the bytes by moving them: juce::var's assignment from a MemoryBlock
                // marks the var binary before it copies, so a failed copy would leave it
                // pointing at nothing it owns.
                return addNewProperty (element, name + binaryPropertyPrefixLength, juce::var (std::move (*bytes)));
        }

        return addNewProperty (element, name, juce::var (stringOf (value)));
    }

    // expat hands over valid UTF-8 without 0 bytes, which JUCE copies as it is once it is given
    // the length; without one, it decodes and measures every character first.
    static juce::String stringOf (const XML_Char* text)
    {
        return juce::String::fromUTF8 (text, (int) std::strlen (text));
    }

    bool addNewProperty (juce::ValueTree& element, const XML_Char* name, const juce::var& value)
    {
        const auto property = identifier (name);

        if (! property)
            return false;

        const int numBefore = element.getNumProperties();
        element.setProperty (*property, value, nullptr);
        return element.getNumProperties() > numBefore;
    }

    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser;
    std::vector<juce::ValueTree> openElements;
    std::unordered_map<std::string_view, juce::Identifier> names;
    juce::ValueTree root;
    bool rootComplete = false;
    bool refused = false;
};
} // namespace

juce::ValueTree readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateBlockMagic)
        return {};

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (declaredLength <= 0)
        return {};

    // The text is what the length says, as far as the block reaches, up to its first 0 byte.
    const auto* text = bytes + 8;
    const auto available = (size_t) std::min (sizeInBytes - 8, declaredLength);
    const auto* end = static_cast<const char*> (std::memchr (text, 0, available));
    const auto length = end != nullptr ? (size_t) (end - text) : available;

    if (length == 0)
        return {};

    try
    {
        return StateTreeBuilder().read (text, length);
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}
