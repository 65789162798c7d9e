/*
 * Streams audio into a temporary file that replaces the target only at the end. Blocks go through
 * write(), then commit() flushes, closes and moves the file. It gives up the writer on the way, so
 * neither write() nor a second commit() may follow it.
 */
#include "tools/render/WavWriter.h"

#include "tools/render/RenderError.h"

namespace qzrender
{
WavWriter::WavWriter (const juce::File& targetFile, double sampleRate, int numChannels, int bitsPerSample)
    : target (targetFile),
      temporary (targetFile, juce::TemporaryFile::useHiddenFile)
{
    if (target.isDirectory())
        throw RenderError ("cannot write " + target.getFullPathName().quoted() + ": it is a folder");

    auto output = std::make_unique<juce::FileOutputStream> (temporary.getFile());
    if (! output->openedOk())
        throw RenderError ("cannot write " + target.getFullPathName().quoted() + ": "
                           + output->getStatus().getErrorMessage());

    writer.reset (juce::WavAudioFormat().createWriterFor (output.get(), sampleRate, (unsigned int) numChannels,
                                                          bitsPerSample, {}, 0));
    if (writer == nullptr)
        throw RenderError ("cannot write a " + juce::String (bitsPerSample) + "-bit WAV file at "
                           + juce::String (sampleRate) + " Hz");
    // Until here output owns the stream and closes it on a throw; from here the writer does, and
    // this pointer is valid only as long as the writer.
    stream = output.release();
}

// The temporary file goes with `temporary` unless commit() moved it into place.
WavWriter::~WavWriter()
{
    // Closes the file before the temporary member, destroyed after this body, deletes it.
    writer.reset();
}

void WavWriter::write (const juce::AudioBuffer<float>& source, int numSamples)
{
    if (! writer->writeFromAudioSampleBuffer (source, 0, numSamples))
        fail();
}

void WavWriter::commit()
{
    // Closing the writer completes the header, so it must happen before the move.
    if (! writer->flush())
        fail();
    // The status must be read before the writer is reset, since that deletes the stream.
    stream->flush();
    if (stream->getStatus().failed())
        fail();
    writer.reset();

    if (! temporary.overwriteTargetFileWithTemporary())
        fail();
}

void WavWriter::fail() const
{
    throw RenderError ("cannot write " + target.getFullPathName().quoted());
}
} // namespace qzrender
