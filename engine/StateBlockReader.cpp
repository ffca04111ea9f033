#include "engine/StateBlockReader.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr juce::uint32 stateBlockMagic = 0x21324356; // "VC2!"

// Our own tree is two levels deep; this leaves room for any tree a future version might save.
constexpr int maxNestingDepth = 256;

class StateTextCheck
{
public:
    StateTextCheck (const char* textToCheck, size_t textLength)
        : text (textToCheck),
          length (textLength)
    {
    }

    bool passes()
    {
        skipWhitespace();

        if (startsWith ("<?xml") && ! skipPast ("?>"))
            return false;

        int depth = 0;

        while (position < length)
        {
            if (text[position] == '&')
            {
                if (! skipReference())
                    return false;

                continue;
            }

            if (text[position] != '<')
            {
                ++position;
                continue;
            }

            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>"))
                    return false;
            }
            else if (startsWith ("<?") || startsWith ("<!"))
            {
                return false; // no processing instructions after the declaration, no DTDs
            }
            else
            {
                const bool closing = startsWith ("</");
                bool selfClosing = false;

                if (! skipTag (selfClosing))
                    return false;

                if (closing)
                    depth = std::max (0, depth - 1);
                else if (! selfClosing && ++depth > maxNestingDepth)
                    return false;
            }
        }

        return true;
    }

private:
    bool startsWith (const char* token) const
    {
        const auto tokenLength = std::strlen (token);
        return position + tokenLength <= length && std::memcmp (text + position, token, tokenLength) == 0;
    }

    bool skipPast (const char* token)
    {
        for (; position < length; ++position)
        {
            if (startsWith (token))
            {
                position += std::strlen (token);
                return true;
            }
        }

        return false;
    }

    void skipWhitespace()
    {
        while (position < length && juce::CharacterFunctions::isWhitespace (text[position]))
            ++position;
    }

    static bool isNameStart (char c) { return juce::CharacterFunctions::isLetter (c) || c == '_' || c == ':'; }
    static bool isNameChar (char c)
    {
        return isNameStart (c) || juce::CharacterFunctions::isDigit (c) || c == '-' || c == '.';
    }

    bool skipName()
    {
        if (position >= length || ! isNameStart (text[position]))
            return false;

        while (position < length && isNameChar (text[position]))
            ++position;

        return true;
    }

    // A tag exactly as XML spells it: a name, then name="value" attributes, then '>' or "/>".
    // JUCE's reader can loop forever on tags it half understands, so nothing else is let by.
    bool skipTag (bool& selfClosing)
    {
        selfClosing = false;
        const bool closing = startsWith ("</");
        position += closing ? 2 : 1;

        if (! skipName())
            return false;

        for (;;)
        {
            const auto beforeSpace = position;
            skipWhitespace();

            if (startsWith (">"))
            {
                ++position;
                return true;
            }

            if (closing)
                return false;

            if (startsWith ("/>"))
            {
                position += 2;
                selfClosing = true;
                return true;
            }

            if (position == beforeSpace || ! skipName())
                return false;

            skipWhitespace();

            if (! startsWith ("="))
                return false;

            ++position;
            skipWhitespace();

            if (position >= length || (text[position] != '"' && text[position] != '\''))
                return false;

            const char quote = text[position++];

            while (position < length && text[position] != quote)
            {
                if (text[position] == '<')
                    return false;

                if (text[position] == '&')
                {
                    if (! skipReference())
                        return false;
                }
                else
                {
                    ++position;
                }
            }

            if (position >= length)
                return false;

            ++position;
        }
    }

    // The references JUCE writes: the five named ones and numeric ones, each closed by ';'.
    bool skipReference()
    {
        ++position;

        for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWith (name))
            {
                position += std::strlen (name);
                return true;
            }
        }

        if (! startsWith ("#"))
            return false;

        ++position;
        const bool hex = startsWith ("x") || startsWith ("X");
        position += hex ? 1 : 0;
        const size_t firstDigit = position;
        const size_t maxDigits = hex ? 8 : 12;

        while (
            position < length && position - firstDigit < maxDigits
            && (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) text[position]) >= 0
                    : (text[position] >= '0' && text[position] <= '9')))
            ++position;

        if (position == firstDigit || ! startsWith (";"))
            return false;

        ++position;
        return true;
    }

    const char* text;
    size_t length;
    size_t position = 0;
};

// A value tree has no place for text between elements; JUCE drops it, but asserts on the way.
void dropTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();

    for (auto* child : element.getChildIterator())
        dropTextElements (*child);
}
} // namespace

std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes)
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
    const auto length = (size_t) (std::find (text, text + available, '\0') - text);

    if (length == 0 || ! juce::CharPointer_UTF8::isValidString (text, (int) length)
        || ! StateTextCheck (text, length).passes())
        return {};

    auto xml = juce::parseXML (juce::String::fromUTF8 (text, (int) length));

    if (xml != nullptr)
        dropTextElements (*xml);

    return xml;
}
