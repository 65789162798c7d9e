#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qzrender
{
// One `--set id=value`, the value in the parameter's own units (switches: 0 or 1).
struct ParameterSetting
{
    juce::String id;
    double value = 0.0;
    juce::String text;   // as typed, for messages
};

struct RenderOptions
{
    enum class Mode
    {
        render,
        demo,
        help
    };

    Mode mode = Mode::render;
    juce::File input, output, sidechain, plugin;
    std::vector<ParameterSetting> settings;
    int blockSize = 512;
    bool floatOutput = false;

    // --snapshot: a PNG of the editor after the render, at this scale, light or dark.
    juce::File snapshot;
    double snapshotScale = 1.0;
    bool snapshotDark = false;
};

// Turns the arguments (without the program name) into options; throws RenderError
// with a one-line message for anything it cannot use.
class CommandLine
{
public:
    static constexpr int maximumBlockSize = 65536;

    static RenderOptions parse (const juce::StringArray& arguments, const juce::File& defaultPlugin);
    static juce::String usage();

private:
    static ParameterSetting parseSetting (const juce::String& argument);
    static int parseBlockSize (const juce::String& argument);
    static double parseScale (const juce::String& argument);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandLine)
};
} // namespace qzrender
