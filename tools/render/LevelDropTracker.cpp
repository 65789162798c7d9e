/*
 * Sums the squares of input and output over fixed windows and keeps the largest level difference.
 * The sums carry over between add() calls, so block sizes do not affect where windows fall.
 */
#include "tools/render/LevelDropTracker.h"

#include <cmath>

namespace qzrender
{
namespace
{
// Mean squares below this read as -200 dB, so a silent output still gives a finite drop.
constexpr double floorSquare = 1.0e-20;

double meanSquareDb (double sumOfSquares, int count)
{
    return 10.0 * std::log10 (std::max (sumOfSquares / count, floorSquare));
}
} // namespace

LevelDropTracker::LevelDropTracker (int channels, double sampleRate)
    : numChannels (channels),
      windowLength (std::max (1, (int) std::lround (sampleRate * windowSeconds)))
{
}

void LevelDropTracker::add (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const double in = input.getSample (channel, i);
            const double out = output.getSample (channel, i);
            inputSquares += in * in;
            outputSquares += out * out;
        }

        // At 48 kHz a window closes every 960 samples.
        if (++samplesInWindow == windowLength)
        {
            closeWindow (largestDropDb);
            samplesInWindow = 0;
            inputSquares = outputSquares = 0.0;
        }
    }
}

double LevelDropTracker::getLargestDropDb() const
{
    auto largest = largestDropDb;
    // Closing into the local copy leaves the running state unchanged, so this can be called
    // between blocks.
    if (samplesInWindow * 2 >= windowLength)
        closeWindow (largest);
    return largest;
}

void LevelDropTracker::closeWindow (double& largest) const
{
    const auto count = samplesInWindow * numChannels;
    const auto inputDb = meanSquareDb (inputSquares, count);
    if (inputDb < silenceDb)
        return;

    // Input at -20 dB and output at -26 dB give 6; a louder output gives a negative difference,
    // which cannot lower the maximum.
    largest = std::max (largest, inputDb - meanSquareDb (outputSquares, count));
}
} // namespace qzrender
