#include "family/state/XmlGuard.h"

#include <cstring>

namespace family
{
namespace
{
using Pointer = juce::String::CharPointerType;

// The framework's test for name characters, kept identical so that both walks split tags alike.
bool isIdentifierChar (juce::juce_wchar c) noexcept
{
    static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

    if ((int) c < (int) juce::numElementsInArray (legalChars) * 32)
        return (legalChars[(size_t) c >> 5] & ((juce::uint32) 1 << (c & 31))) != 0;

    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

// The framework steps over a multi-byte character by its first byte alone, but reads it only as
// far as its continuation bytes go, and reads a stray continuation byte as an ASCII character.
// Text where the two disagree can make the parser jump back and forth for ever or step over
// the terminator, so only text whose every sequence is complete is walked at all.
bool sequencesAreComplete (const char* text) noexcept
{
    for (auto* p = reinterpret_cast<const juce::uint8*> (text); *p != 0;)
    {
        const auto lead = *p++;
        if (lead < 0x80)
            continue;
        if (lead < 0xc0)
            return false;

        const int continuations = lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : 3;
        for (int i = 0; i < continuations; ++i)
            if ((*p++ & 0xc0) != 0x80)
                return false;
    }
    return true;
}

Pointer endOfToken (Pointer p) noexcept
{
    while (isIdentifierChar (*p))
        ++p;
    return p;
}

// Step for step the reading of juce::XmlDocument::parseDocumentElement, keeping only the
// position, the out-of-data flag and the nesting depth. Each function is named after the
// parser's function it follows. Once something unsafe is found every step returns at once,
// so this walk never recurses deeper than the limit itself.
class ParseWalk
{
public:
    explicit ParseWalk (Pointer text) : input (text) {}

    bool isSafe (bool readChildren)
    {
        if (input.isEmpty() || ! parseHeader())
            return true;

        // A DTD can define entities that expand without end; state blocks and settings never carry one.
        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            return false;

        readNextElement (readChildren, 0);
        return ! unsafe;
    }

private:
    Pointer input;
    bool outOfData = false;
    bool unsafe = false;

    juce::juce_wchar readNextChar() noexcept
    {
        auto c = input.getAndAdvance();
        if (c == 0)
        {
            outOfData = true;
            --input;
        }
        return c;
    }

    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();

            if (input.isEmpty())
            {
                outOfData = true;
                break;
            }

            if (*input == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));
                    if (closeComment < 0)
                    {
                        outOfData = true;
                        break;
                    }
                    input += closeComment + 3;
                    continue;
                }

                if (input[1] == '?')
                {
                    input += 2;
                    auto closeBracket = input.indexOf (juce::CharPointer_ASCII ("?>"));
                    if (closeBracket < 0)
                    {
                        outOfData = true;
                        break;
                    }
                    input += closeBracket + 2;
                    continue;
                }
            }
            break;
        }
    }

    bool parseHeader()
    {
        skipNextWhiteSpace();

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));
            if (headerEnd.isEmpty())
                return false;

            input = headerEnd + 2;
            skipNextWhiteSpace();
        }
        return true;
    }

    // Returns the text that the parser's readEntity appends, as far as it matters here:
    // only a named entity's text can be long, and only that can start an element.
    juce::String readEntity()
    {
        ++input;

        const char* const simple[] = { "amp;", "quot;", "apos;", "lt;", "gt;" };
        for (auto* name : simple)
        {
            const auto length = (int) std::strlen (name);
            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
            {
                input += length;
                return "&";
            }
        }

        if (*input == '#')
        {
            ++input;

            if (*input == 'x' || *input == 'X')
            {
                ++input;
                int numChars = 0;

                while (input[0] != ';')
                {
                    if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                        break;
                    ++input;
                }

                // The parser steps over the character that ended the digits, even the terminator.
                if (input.isEmpty())
                {
                    unsafe = true;
                    return {};
                }
                ++input;
            }
            else if (input[0] >= '0' && input[0] <= '9')
            {
                int numChars = 0;

                for (;;)
                {
                    const auto firstChar = input[0];
                    if (firstChar == 0)
                        return {};
                    if (firstChar == ';')
                        break;
                    if (++numChars > 12)
                        break;
                    ++input;
                }
                ++input;
            }
            else
            {
                return "&";
            }
            return "#";
        }

        auto nameStart = input;
        auto closingSemiColon = input.indexOf ((juce::juce_wchar) ';');

        if (closingSemiColon < 0)
        {
            outOfData = true;
            return "&";
        }

        input += closingSemiColon + 1;
        // Without a DTD an unknown entity stands for its own name.
        return juce::String (nameStart, (size_t) closingSemiColon);
    }

    void readQuotedString()
    {
        auto quote = readNextChar();

        while (! outOfData && ! unsafe)
        {
            auto c = readNextChar();
            if (c == quote)
                break;

            --input;

            if (c == '&')
            {
                readEntity();
            }
            else
            {
                for (;;)
                {
                    auto character = *input;

                    if (character == quote)
                    {
                        ++input;
                        return;
                    }
                    if (character == '&')
                        break;
                    if (character == 0)
                    {
                        outOfData = true;
                        break;
                    }
                    ++input;
                }
            }
        }
    }

    // True where the parser's readNextElement would return an element.
    bool readNextElement (bool alsoParseSubElements, int depth)
    {
        skipNextWhiteSpace();

        if (outOfData || unsafe || *input != '<')
            return false;

        ++input;
        auto end = endOfToken (input);

        if (end == input)
        {
            skipNextWhiteSpace();
            end = endOfToken (input);
            if (end == input)
                return false;
        }

        input = end;

        for (;;)
        {
            skipNextWhiteSpace();
            auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                break;
            }

            if (c == '>')
            {
                ++input;
                if (alsoParseSubElements)
                    readChildElements (depth + 1);
                break;
            }

            if (isIdentifierChar (c))
            {
                input = endOfToken (input);
                skipNextWhiteSpace();

                if (readNextChar() == '=')
                {
                    skipNextWhiteSpace();
                    auto next = *input;

                    if (next == '"' || next == '\'')
                    {
                        readQuotedString();
                        if (unsafe)
                            return false;
                        continue;
                    }
                }
                else
                {
                    return true;
                }
            }
            break;
        }
        return true;
    }

    void readChildElements (int depth)
    {
        if (depth > deepestXmlNesting)
        {
            unsafe = true;
            return;
        }

        for (;;)
        {
            if (unsafe)
                return;

            auto preWhitespaceInput = input;
            skipNextWhiteSpace();

            if (outOfData)
                break;

            if (*input == '<')
            {
                auto c1 = input[1];

                if (c1 == '/')
                {
                    auto closeTag = input.indexOf ((juce::juce_wchar) '>');
                    if (closeTag >= 0)
                        input += closeTag + 1;
                    break;
                }

                if (c1 == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    input += 9;
                    for (;;)
                    {
                        auto c0 = *input;
                        if (c0 == 0)
                        {
                            outOfData = true;
                            break;
                        }
                        if (c0 == ']' && input[1] == ']' && input[2] == '>')
                        {
                            input += 3;
                            break;
                        }
                        ++input;
                    }
                }
                else if (! readNextElement (true, depth))
                {
                    break;
                }
            }
            else
            {
                // Text after a processing instruction: the parser rolls back to before the
                // instruction, stops at its '<' and starts over, for ever.
                input = preWhitespaceInput;
                if (! readCharacterBlock (depth))
                    return;
                if (input == preWhitespaceInput)
                {
                    unsafe = true;
                    return;
                }
            }
        }
    }

    // The parser's text branch of readChildElements; false where it returns from that function.
    bool readCharacterBlock (int depth)
    {
        for (;;)
        {
            auto c = *input;

            if (c == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));
                    if (closeComment < 0)
                    {
                        outOfData = true;
                        return false;
                    }
                    input += closeComment + 3;
                    continue;
                }
                return true;
            }

            if (c == 0)
            {
                outOfData = true;
                return false;
            }

            if (c == '&')
            {
                const auto entity = readEntity();
                if (unsafe)
                    return false;

                // An entity whose text starts a tag is parsed as elements in place.
                if (entity.startsWithChar ('<') && entity[1] != 0)
                {
                    auto oldInput = input;
                    auto oldOutOfData = outOfData;
                    input = entity.getCharPointer();
                    outOfData = false;

                    while (readNextElement (true, depth))
                    {
                    }

                    if (unsafe)
                        return false;
                    input = oldInput;
                    outOfData = oldOutOfData;
                }
            }
            else
            {
                for (;; ++input)
                {
                    auto nextChar = *input;

                    if (nextChar == '\r' && input[1] == '\n')
                        continue;
                    if (nextChar == '<' || nextChar == '&')
                        break;
                    if (nextChar == 0)
                    {
                        outOfData = true;
                        return false;
                    }
                }
            }
        }
    }
};
} // namespace

bool xmlIsSafeToParse (const juce::String& text, bool readChildren)
{
    return sequencesAreComplete (text.toRawUTF8()) && ParseWalk (text.getCharPointer()).isSafe (readChildren);
}
} // namespace family
