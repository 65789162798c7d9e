#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace family
{
/** Parameter values by ID, each in the parameter's own units (dB, ms, %, Hz; 0 or 1 for a switch). */
using Settings = std::map<juce::String, float>;

/** A named set of values that the editor's preset menu offers. */
struct Preset
{
    juce::String name;
    Settings values;
};
} // namespace family
