#include "BuiltFormats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// Lookahead and oversampling through both built bundles as hosts load them: the latency each
// setting reports reaches the host while audio runs, and it is the delay an impulse really takes.


TEST (HostedLatency, BothFormatsReportTheDelayTheyMakeAndTellTheHostWhenItChanges)
{
    constexpr int block = 256;
    // Lookahead (ms) and the oversampling choice's index, with the filters' delay it adds.
    struct Setting { float ms; int oversampling; int filterDelay; };
    const Setting settings[] = { { 0.0f, 0, 0 }, { 5.0f, 0, 0 }, { 0.0f, 1, 39 }, { 10.0f, 2, 47 }, { 2.5f, 1, 39 }, { 0.0f, 0, 0 } };

    for (const auto& format : qztest::builtFormats)
        for (const double rate : { 44100.0, 96000.0 })
        {
            SCOPED_TRACE (juce::String (format.name) + " at " + juce::String (rate));
            auto plugin = format.load (rate, block);
            ASSERT_NE (plugin, nullptr);
            plugin->prepareToPlay (rate, block);
            EXPECT_EQ (plugin->getLatencySamples(), 0) << "no latency at the defaults";

            auto* threshold = format.find (*plugin, "threshold");
            auto* lookahead = format.find (*plugin, "lookahead");
            auto* oversampling = format.find (*plugin, "oversampling");
            ASSERT_TRUE (threshold != nullptr && lookahead != nullptr && oversampling != nullptr);
            threshold->setValueNotifyingHost (1.0f);   // 0 dB: an impulse at half scale comes through whole

            const auto channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer (channels, block);
            juce::MidiBuffer midi;

            for (const auto& s : settings)
            {
                SCOPED_TRACE (juce::String (s.ms) + " ms, choice " + juce::String (s.oversampling));
                lookahead->setValueNotifyingHost (lookahead->getValueForText (juce::String (s.ms)));
                oversampling->setValueNotifyingHost ((float) s.oversampling / 2.0f);

                // Audio runs on while the host hears of the change (within a few of its idle calls).
                const auto expected = (int) std::lround (s.ms * rate / 1000.0) + s.filterDelay;
                for (int b = 0; b < 40 && plugin->getLatencySamples() != expected; ++b)
                {
                    buffer.clear();
                    plugin->processBlock (buffer, midi);
                    qztest::runMessageLoop (10);
                }
                EXPECT_EQ (plugin->getLatencySamples(), expected);

                // The fades around the change are over; an impulse comes out that late.
                for (int b = 0; b < 20; ++b)
                {
                    buffer.clear();
                    plugin->processBlock (buffer, midi);
                }
                int loudest = -1;
                float loudestValue = 0.0f;
                for (int b = 0; b < 8; ++b)
                {
                    buffer.clear();
                    if (b == 0)
                        for (int c = 0; c < 2; ++c)
                            buffer.setSample (c, 10, 0.5f);
                    plugin->processBlock (buffer, midi);
                    for (int k = 0; k < block; ++k)
                        if (std::abs (buffer.getSample (0, k)) > loudestValue)
                        {
                            loudestValue = std::abs (buffer.getSample (0, k));
                            loudest = b * block + k;
                        }
                }
                EXPECT_EQ (loudest - 10, expected);
                EXPECT_NEAR (loudestValue, 0.5f, 0.02f);
            }
        }
}
