#include "tools/render/RenderSession.h"

#include "tools/render/EditorSnapshot.h"
#include "tools/render/LevelSummary.h"
#include "tools/render/PluginHost.h"
#include "tools/render/ProgressBar.h"
#include "tools/render/RenderError.h"
#include "tools/render/WavReader.h"
#include "tools/render/WavWriter.h"

#include <optional>

namespace qzrender
{
namespace
{
void checkSidechain (const WavReader& sidechain, const WavReader& input)
{
    const auto name = sidechain.getFile().getFullPathName().quoted();
    const auto hertz = [] (double rate) { return juce::String (rate, juce::exactlyEqual (rate, std::floor (rate)) ? 0 : 2) + " Hz"; };
    if (! juce::exactlyEqual (sidechain.getSampleRate(), input.getSampleRate()))
        throw RenderError ("the sidechain " + name + " runs at " + hertz (sidechain.getSampleRate()) + ", the input at "
                           + hertz (input.getSampleRate()));
    if (sidechain.getLengthInSamples() != input.getLengthInSamples())
        throw RenderError ("the sidechain " + name + " is " + juce::String (sidechain.getLengthInSamples())
                           + " samples long, the input " + juce::String (input.getLengthInSamples()));
}

// The input's own depth where WAV offers it, else float.
int outputBitsFor (const WavReader& input, bool floatOutput)
{
    if (floatOutput || input.isFloatingPoint())
        return 32;
    const auto bits = input.getBitsPerSample();
    return bits == 8 || bits == 16 || bits == 24 ? bits : 32;
}
} // namespace

juce::String RenderSession::run (const RenderOptions& options)
{
    WavReader input (options.input);
    std::optional<WavReader> sidechain;
    if (options.sidechain != juce::File())
    {
        sidechain.emplace (options.sidechain);
        checkSidechain (*sidechain, input);
    }

    const auto sampleRate = input.getSampleRate();
    const auto mainChannels = input.getNumChannels();
    const auto sidechainChannels = sidechain ? sidechain->getNumChannels() : 0;
    const auto blockSize = options.blockSize;
    const auto length = input.getLengthInSamples();

    PluginHost plugin (options.plugin);
    plugin.prepare (mainChannels, sidechainChannels, sampleRate, blockSize);
    plugin.apply (options.settings);

    std::unique_ptr<EditorSnapshot> snapshot;
    if (options.snapshot != juce::File())
        snapshot = std::make_unique<EditorSnapshot> (mainChannels, sidechainChannels, sampleRate, blockSize,
                                                     options.settings, options.snapshotDark);

    const auto bits = outputBitsFor (input, options.floatOutput);
    WavWriter output (options.output, sampleRate, mainChannels, bits);
    LevelSummary summary (mainChannels, sampleRate);

    juce::AudioBuffer<float> dry (mainChannels, blockSize);
    juce::AudioBuffer<float> key (std::max (1, sidechainChannels), blockSize);
    juce::AudioBuffer<float> work (mainChannels + sidechainChannels, blockSize);

    {
        ProgressBar progress (length, ProgressBar::stderrIsTerminal() && length > progressAfterSeconds * sampleRate);

        for (juce::int64 position = 0; position < length; position += blockSize)
        {
            const auto numSamples = (int) std::min<juce::int64> (blockSize, length - position);
            input.read (dry, position, numSamples);
            for (int channel = 0; channel < mainChannels; ++channel)
                work.copyFrom (channel, 0, dry, channel, 0, numSamples);

            if (sidechain)
            {
                sidechain->read (key, position, numSamples);
                for (int channel = 0; channel < sidechainChannels; ++channel)
                    work.copyFrom (mainChannels + channel, 0, key, channel, 0, numSamples);
            }

            // The plug-in sees exactly this block's length.
            juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), work.getNumChannels(), numSamples);
            if (snapshot != nullptr)
                snapshot->process (block);
            plugin.process (block);

            summary.add (dry, block, numSamples);
            output.write (block, numSamples);
            progress.update (position + numSamples);
        }
    }

    plugin.release();
    output.commit();

    juce::String report;
    report << "wrote " << options.output.getFullPathName() << " (" << juce::String (sampleRate, 0) << " Hz, "
           << (bits == 32 ? "32-bit float" : juce::String (bits) + "-bit") << ", "
           << (mainChannels == 1 ? "mono" : "stereo") << ", " << juce::String ((double) length / sampleRate, 2) << " s)\n";

    if (! options.settings.empty())
        report << "settings: " << plugin.readBack (options.settings).joinIntoString (", ") << "\n";

    report << summary.format();

    if (snapshot != nullptr)
    {
        const auto size = snapshot->save (options.snapshot, options.snapshotScale);
        report << "saved the editor to " << options.snapshot.getFullPathName() << " (" << size.getWidth() << " x "
               << size.getHeight() << ")\n";
    }
    return report;
}
} // namespace qzrender
