#pragma once

#include <juce_core/juce_core.h>

namespace family
{
/** The leading number of a text, read the way juce::String::getDoubleValue reads it, but
    safe on any input: the framework's reader overflows an int on a long exponent
    ("1e99999999999"). Text that is not a number, "nan" included, reads as 0. */
double numberFromText (const juce::String& text);

/** True when the leading integer of a text is not 0, as juce::String::getIntValue() != 0
    decides it, without the framework's signed overflow on "-2147483648". */
bool integerIsNonZero (const juce::String& text);

/** A stored value as a number: text as numberFromText, anything else as the var converts it. */
double numberFromVar (const juce::var& value);

/** A stored value as a switch, with the var's own rules for text ("yes", "true" or a
    non-zero integer) but none of its overflow. */
bool flagFromVar (const juce::var& value);
} // namespace family
