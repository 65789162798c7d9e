#pragma once

#include <array>
#include <cstddef>
#include <atomic>

namespace family
{
/** What a compressor publishes for its editor: the reduction now and an eight-second history,
    one point per 20 ms. Written by the audio thread only, read by the message thread; a reader
    copies the points oldest first from `historyWrite` on and may catch a point mid-write. */
struct CompressorFeed
{
    static constexpr int historySize = 400;

    CompressorFeed() { reset(); }

    /** Every point back to silence (−120 dB levels, no reduction) and the index to 0; the
        heartbeat goes on counting. */
    void reset() noexcept
    {
        for (std::size_t i = 0; i < (std::size_t) historySize; ++i)
        {
            historyIn[i].store (-120.0f, std::memory_order_relaxed);
            historyOut[i].store (-120.0f, std::memory_order_relaxed);
            historyGr[i].store (0.0f, std::memory_order_relaxed);
        }
        historyWrite.store (0, std::memory_order_release);
    }

    /** Stores one point and moves the index past it; the values land before the index moves. */
    void addPoint (int& write, float inDb, float outDb, float grDb) noexcept
    {
        historyIn[(std::size_t) write].store (inDb, std::memory_order_relaxed);
        historyOut[(std::size_t) write].store (outDb, std::memory_order_relaxed);
        historyGr[(std::size_t) write].store (grDb, std::memory_order_relaxed);
        write = (write + 1) % historySize;
        historyWrite.store (write, std::memory_order_release);
    }

    std::atomic<float> grNow { 0.0f };            // dB after the last sample of the last block
    std::atomic<int> blocks { 0 };                 // blocks compressed so far: the editor's heartbeat
    std::atomic<int> historyWrite { 0 };           // the next slot, which holds the oldest point
    std::array<std::atomic<float>, historySize> historyIn;    // input peak of each point, dBFS
    std::array<std::atomic<float>, historySize> historyOut;   // output peak after the mix, dBFS
    std::array<std::atomic<float>, historySize> historyGr;    // largest reduction, dB
};
} // namespace family
