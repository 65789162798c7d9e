#pragma once

#include "tools/render/CommandLine.h"
#include "tools/render/LevelSummary.h"

#include <memory>

namespace qzrender
{
class EditorSnapshot;
class PluginHost;
class WavReader;
class WavWriter;

// One file through its own instance of the plug-in. Opening (the files, loading, preparing and
// setting up the plug-in) and finishing (releasing it, moving the output into place) run on
// the message thread; render() only processes blocks and may run on any one thread.
// Each step throws RenderError with a one-line reason.
class FileRender
{
public:
    // `showProgress`: a bar on a terminal for a long file (a batch prints a line per file instead).
    FileRender (const RenderOptions& options, const juce::File& input, const juce::File& output, bool showProgress);
    ~FileRender();

    void render();

    // Releases the plug-in and puts the output in place. Returns what a single render prints:
    // the file written, the settings read back, the levels and the editor picture.
    juce::String finish();

    const LevelSummary& getSummary() const noexcept { return summary; }

private:
    const RenderOptions& options;
    juce::File outputFile;
    std::unique_ptr<WavReader> input;
    std::unique_ptr<WavReader> sidechain;
    LevelSummary summary;
    std::unique_ptr<PluginHost> plugin;
    std::unique_ptr<EditorSnapshot> snapshot;
    std::unique_ptr<WavWriter> output;
    int bits = 24;
    int latency = 0;   // the plug-in's, compensated in the output file
    bool showProgress;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileRender)
};
} // namespace qzrender
