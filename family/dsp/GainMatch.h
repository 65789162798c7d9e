#pragma once

namespace family
{
/** The correction that brings the processed output back to the loudness of the input: the
    ratio of two one-second averages of K-weighted power, followed with a quarter second and
    held to ±24 dB. Silence, and blocks whose power is not finite, hold everything. */
class GainMatch
{
public:
    /** Back to no correction, the averages unprimed. */
    void reset() noexcept;

    /** Keeps the output average in step with a new input gain `newGain` (the last one was
        `lastGain`), so the correction follows a change of the input gain at once instead of
        waiting for the averages. */
    void compensateInputGain (float newGain, float lastGain) noexcept;

    /** Moves the averages and the correction on by one block of `numSamples` samples whose
        input and output weighed `pIn` and `pOut`. */
    void update (double pIn, double pOut, int numSamples, double sampleRate) noexcept;

    float correctionDb() const noexcept   { return matchDb; }
    double inputAverage() const noexcept  { return inPowerAvg; }
    double outputAverage() const noexcept { return outPowerAvg; }

private:
    double inPowerAvg = 0.0;
    double outPowerAvg = 0.0;
    bool powerPrimed = false;
    float matchDb = 0.0f;

    struct Coefficients
    {
        int numSamples = -1;
        double sampleRate = 0.0;
        double average = 0.0;
        float follow = 0.0f;
    };
    Coefficients coefficients;
};
} // namespace family
