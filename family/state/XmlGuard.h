#pragma once

#include <juce_core/juce_core.h>

namespace family
{
/** Whether juce::XmlDocument can parse this text without harm. The framework's parser
    recurses once per nesting level (a few thousand levels overflow the stack), expands
    entities that a DOCTYPE defines without a bound (a self-referencing one never returns),
    steps past the end of the text after a "&#x" that the text ends in, loops for ever on
    text that follows a processing instruction inside an element ("<a><?x?>b</a>"), and
    reads broken UTF-8 sequences in two ways at once (stray continuation bytes turn into
    '&' and ';' and send it round in circles; a cut sequence at the end is stepped over
    together with the terminator). This refuses text with a broken sequence, then walks
    the rest along the parser's own path, building nothing, and refuses the other four.
    Texts it accepts parse exactly as they would have; the ones it refuses are not ones
    the maker's code ever writes.

    @param readChildren  false for the parser's first pass over a settings file, which
                         reads only the outer element. */
bool xmlIsSafeToParse (const juce::String& text, bool readChildren = true);

/** The deepest element nesting that xmlIsSafeToParse lets through. */
constexpr int deepestXmlNesting = 32;
} // namespace family
