#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qzrender
{
// One `--set id=value`, the value in the parameter's own units (switches: 0 or 1).
struct ParameterSetting
{
    juce::String id;
    double value = 0.0;  // NaN for a word that is not a number or a switch word
    juce::String text;   // as typed
};

struct RenderOptions
{
    enum class Mode
    {
        render,
        batch,
        demo,
        help
    };

    Mode mode = Mode::render;
    juce::File input, output, sidechain, plugin;
    std::vector<ParameterSetting> settings;

    // --preset: a factory preset's name or a .vstpreset file, applied before any --set.
    juce::String preset;

    // Batch: every input into a file of the same name in outputFolder, `jobs` at a time.
    juce::Array<juce::File> inputs;
    juce::File outputFolder;
    int jobs = 1;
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
    static constexpr int maximumJobs = 256;

    // `defaultJobs` is what a batch runs at once without --jobs (the machine's cores).
    static RenderOptions parse (const juce::StringArray& arguments, const juce::File& defaultPlugin, int defaultJobs = 1);
    static juce::String usage();

private:
    static ParameterSetting parseSetting (const juce::String& argument);
    static int parseBlockSize (const juce::String& argument);
    static double parseScale (const juce::String& argument);
    static int parseJobs (const juce::String& argument);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandLine)
};
} // namespace qzrender
