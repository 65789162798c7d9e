#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace qzrender
{
// A failure the user can act on: main prints its message as one line and exits non-zero.
class RenderError final : public std::runtime_error
{
public:
    explicit RenderError (const juce::String& message)
        : std::runtime_error (message.toStdString())
    {
    }
};

// Strict number parsing: the whole text must be a number ("-20", "4.5", "1e3"),
// unlike juce::String::getDoubleValue, which reads "abc" as 0.
inline bool parseNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim().toStdString();
    if (trimmed.empty())
        return false;

    char* end = nullptr;
    const auto value = std::strtod (trimmed.c_str(), &end);
    if (end != trimmed.c_str() + trimmed.size() || ! std::isfinite (value))
        return false;

    result = value;
    return true;
}
} // namespace qzrender
