#pragma once

#include <atomic>

namespace family
{
/** What one level meter takes from the audio thread. The audio thread accumulates with a load
    and a store (never a read-modify-write); the meter empties each value with an exchange
    against its reset value (take()), so nothing is lost or counted twice. */
struct MeterFeed
{
    std::atomic<float> peak[2] { 0.0f, 0.0f };       // linear, since the meter last took it
    std::atomic<int> samples { 0 };                    // per channel
    std::atomic<int> channels { 2 };                   // metered channels of the last block
    std::atomic<bool> clipped { false };

    struct Reading
    {
        int channels = 2, samples = 0;
        bool clipped = false;
        float peak[2] {};
    };

    /** Empties the feed, as a meter does on each step of its own. */
    Reading take() noexcept
    {
        Reading r;
        r.channels = channels.load (std::memory_order_relaxed);
        r.samples = samples.exchange (0);
        r.clipped = clipped.exchange (false);
        for (int c = 0; c < 2; ++c)
            r.peak[c] = peak[c].exchange (0.0f);
        return r;
    }
};

/** What the input/output stage publishes for the level meters and the IO strip, which read it
    on the message thread. */
struct IoFeed
{
    MeterFeed input, output;
    std::atomic<float> matchDbShown { 0.0f };   // the correction applied now, 0 while off
    std::atomic<bool> truePeakMode { false };   // the meters' mode, switched by the meter itself
};
} // namespace family
