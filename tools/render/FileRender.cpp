/*
 * Renders one WAV file through a plug-in instance and reports the result. The constructor opens
 * the inputs, sets up and prepares the plug-in, and creates the output writer; render() then pulls
 * blocks through it, and finish() releases the plug-in, commits the output and builds the report.
 * The plug-in's latency is cut from the start and made up at the end, so the output is as long as
 * the input. The calls have to come in that order, once each.
 */
#include "tools/render/FileRender.h"

#include "tools/render/EditorSnapshot.h"
#include "tools/render/PluginHost.h"
#include "tools/render/ProgressBar.h"
#include "tools/render/RenderError.h"
#include "tools/render/WavReader.h"
#include "tools/render/WavWriter.h"

namespace qzrender
{
namespace
{
// Files longer than this get a progress bar (when stderr is a terminal).
constexpr double progressAfterSeconds = 5.0;

// Both files are read at the same positions in render(), so rate and length must match exactly;
// nothing is resampled or padded.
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
    // 32 stands for float throughout this class, so an integer depth outside this list, such as 20
    // bits, is written as 32-bit float.
    return bits == 8 || bits == 16 || bits == 24 ? bits : 32;
}
} // namespace

// The options are kept by reference and must outlive this object. The summary is built from the
// opened input, which relies on input being declared before it in the class.
FileRender::FileRender (const RenderOptions& renderOptions, const juce::File& inputFile, const juce::File& output_,
                        bool showProgressBar)
    : options (renderOptions),
      outputFile (output_),
      input (std::make_unique<WavReader> (inputFile)),
      summary (input->getNumChannels(), input->getSampleRate()),
      showProgress (showProgressBar)
{
    if (options.sidechain != juce::File())
    {
        sidechain = std::make_unique<WavReader> (options.sidechain);
        checkSidechain (*sidechain, *input);
    }

    const auto mainChannels = input->getNumChannels();
    const auto sidechainChannels = sidechain != nullptr ? sidechain->getNumChannels() : 0;

    // The settings go in before the plug-in is prepared, so that the latency they make (lookahead,
    // oversampling) is the one it reports when prepared.
    plugin = std::make_unique<PluginHost> (options.plugin);
    plugin->apply (options.settings);
    plugin->prepare (mainChannels, sidechainChannels, input->getSampleRate(), options.blockSize);

    if (options.snapshot != juce::File())
        snapshot = std::make_unique<EditorSnapshot> (mainChannels, sidechainChannels, input->getSampleRate(),
                                                     options.blockSize, options.settings, options.snapshotDark);

    bits = outputBitsFor (*input, options.floatOutput);
    output = std::make_unique<WavWriter> (outputFile, input->getSampleRate(), mainChannels, bits);
}

// Defined here because the unique_ptr members need the complete types, which the header only
// forward-declares.
FileRender::~FileRender() = default;

void FileRender::render()
{
    const auto mainChannels = input->getNumChannels();
    const auto sidechainChannels = sidechain != nullptr ? sidechain->getNumChannels() : 0;
    const auto blockSize = options.blockSize;
    const auto length = input->getLengthInSamples();

    juce::AudioBuffer<float> dry (mainChannels, blockSize);
    juce::AudioBuffer<float> key (std::max (1, sidechainChannels), blockSize);
    // Main channels come first, then the sidechain's: stereo with a mono sidechain makes three.
    // The plug-in works in place here, while dry keeps the unprocessed input for the level
    // summary.
    juce::AudioBuffer<float> work (mainChannels + sidechainChannels, blockSize);

    ProgressBar progress (length, showProgress && ProgressBar::stderrIsTerminal()
                                      && length > progressAfterSeconds * input->getSampleRate());

    // The output file lines up with the input: the plug-in's first `latency` samples are dropped
    // and as many are fetched after the input's end by feeding it silence.
    latency = plugin->latency();
    auto toDrop = latency;
    // With a latency of 700 and blocks of 512, the first block is dropped whole; the second loses
    // 188 samples and its remaining 324 are written.
    const auto writeAligned = [&] (juce::AudioBuffer<float>& block, int numSamples)
    {
        const auto dropped = std::min (toDrop, numSamples);
        toDrop -= dropped;
        if (numSamples > dropped)
        {
            const juce::AudioBuffer<float> kept (block.getArrayOfWritePointers(), block.getNumChannels(), dropped,
                                                 numSamples - dropped);
            output->write (kept, numSamples - dropped);
        }
    };

    for (juce::int64 position = 0; position < length; position += blockSize)
    {
        const auto numSamples = (int) std::min<juce::int64> (blockSize, length - position);
        input->read (dry, position, numSamples);
        for (int channel = 0; channel < mainChannels; ++channel)
            work.copyFrom (channel, 0, dry, channel, 0, numSamples);

        if (sidechain != nullptr)
        {
            sidechain->read (key, position, numSamples);
            for (int channel = 0; channel < sidechainChannels; ++channel)
                work.copyFrom (mainChannels + channel, 0, key, channel, 0, numSamples);
        }

        // The plug-in sees exactly this block's length.
        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), work.getNumChannels(), numSamples);
        // The snapshot has to come before the plug-in, which overwrites the block with its output.
        if (snapshot != nullptr)
            snapshot->process (block);
        plugin->process (block);

        // The block may also hold sidechain channels; the summary was made for the input's channel
        // count and measures just the leading ones.
        summary.add (dry, block, numSamples);
        writeAligned (block, numSamples);
        progress.update (position + numSamples);
    }

    // A latency of 700 is fetched as 512 and then 188 samples. In total length + latency samples
    // are processed and latency dropped, which leaves exactly length, even for an input shorter
    // than the latency.
    for (auto remaining = latency; remaining > 0;)
    {
        const auto numSamples = std::min (blockSize, remaining);
        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), work.getNumChannels(), numSamples);
        block.clear();
        plugin->process (block);
        writeAligned (block, numSamples);
        remaining -= numSamples;
    }
}

juce::String FileRender::finish()
{
    plugin->release();
    output->commit();

    const auto sampleRate = input->getSampleRate();
    juce::String report;
    report << "wrote " << outputFile.getFullPathName() << " (" << juce::String (sampleRate, 0) << " Hz, "
           << (bits == 32 ? "32-bit float" : juce::String (bits) + "-bit") << ", "
           << (input->getNumChannels() == 1 ? "mono" : "stereo") << ", "
           << juce::String ((double) input->getLengthInSamples() / sampleRate, 2) << " s)\n";

    if (! options.settings.empty())
        report << "settings: " << plugin->readBack (options.settings).joinIntoString (", ") << "\n";
    if (latency > 0)
        report << "latency: " << latency << " samples, compensated (the output lines up with the input)\n";

    report << summary.format();

    // The picture comes after the commit, so a failure to save it does not keep the rendered audio
    // from being put in place.
    if (snapshot != nullptr)
    {
        const auto size = snapshot->save (options.snapshot, options.snapshotScale);
        report << "saved the editor to " << options.snapshot.getFullPathName() << " (" << size.getWidth() << " x "
               << size.getHeight() << ")\n";
    }
    return report;
}
} // namespace qzrender
