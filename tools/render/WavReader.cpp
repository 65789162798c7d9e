/*
 * Opens a WAV file and delivers its samples in blocks. The constructor does the checking, so the
 * getters and read() can count on a reader that exists, has one or two channels and holds at least
 * one sample.
 */
#include "tools/render/WavReader.h"

#include "tools/render/RenderError.h"

namespace qzrender
{
WavReader::WavReader (const juce::File& fileToRead)
    : file (fileToRead)
{
    const auto name = file.getFullPathName().quoted();
    // Tested first because existsAsFile() is false for a folder too, which would then be reported
    // as missing.
    if (file.isDirectory())
        throw RenderError ("cannot read " + name + ": it is a folder");
    if (! file.existsAsFile())
        throw RenderError ("cannot read " + name + ": no such file");

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        throw RenderError ("cannot read " + name + ": " + stream->getStatus().getErrorMessage());

    // The reader takes over the stream, and the true argument has JUCE delete it when no reader
    // can be made, so release() leaks nothing.
    reader.reset (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    if (reader == nullptr)
        throw RenderError (name + " is not a WAV file (8, 16, 24 or 32 bits)");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError (name + " has " + juce::String (reader->numChannels)
                           + " channels; only mono and stereo files can be rendered");
    if (reader->lengthInSamples <= 0)
        throw RenderError (name + " holds no audio");
}

int WavReader::getNumChannels() const noexcept { return (int) reader->numChannels; }
double WavReader::getSampleRate() const noexcept { return reader->sampleRate; }
juce::int64 WavReader::getLengthInSamples() const noexcept { return reader->lengthInSamples; }
int WavReader::getBitsPerSample() const noexcept { return (int) reader->bitsPerSample; }
bool WavReader::isFloatingPoint() const noexcept { return reader->usesFloatingPointData; }

void WavReader::read (juce::AudioBuffer<float>& destination, juce::int64 startSample, int numSamples)
{
    // Checked in debug builds only; callers must keep to it.
    jassert (destination.getNumChannels() == getNumChannels() && numSamples <= destination.getNumSamples());
    if (! reader->read (&destination, 0, numSamples, startSample, true, true))
        throw RenderError ("cannot read " + file.getFullPathName().quoted());
}
} // namespace qzrender
