#include "BuiltFormats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

// The controls added after the first release, through both built bundles as hosts load them:
// each is there under its name with its default, and automating any of them while the mix
// plays makes no click.

namespace laterControls
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A loud two-tone signal, different on the two channels, that the defaults compress by several dB.
float signal (int channel, long long k)
{
    const auto t = (double) k / rate;
    return (float) (0.8 * std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * t + channel)
                    + 0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * 131.0 * t));
}

// A value in the parameter's own units, typed as a host's generic control types it.
void setTyped (juce::AudioProcessorParameter& p, float value)
{
    p.setValueNotifyingHost (p.getValueForText (juce::String (value)));
}
} // namespace laterControls

TEST (HostedControls, LaterControlsAreThereAndAutomateWithoutClicksInBothFormats)
{
    namespace lc = laterControls;
    struct Row { const char* id; const char* name; float defaultValue; };
    const Row rows[] = {
        { "knee", "Knee", 6.0f }, { "range", "Range", 40.0f }, { "link", "Stereo Link", 100.0f },
        { "channelMode", "Channel Mode", 0.0f }, { "scLowPass", "Sidechain Low Pass", 20000.0f },
        { "scBellFreq", "Sidechain Bell Freq", 1000.0f }, { "scBellGain", "Sidechain Bell Gain", 0.0f },
        { "lookahead", "Lookahead", 0.0f }, { "oversampling", "Oversampling", 0.0f }, { "clip", "Clip", 0.0f },
    };

    // Jumps a host's automation might make, one block apart from the next, through every mode
    // change: link down, mid/side in and out with the channels apart, link back up.
    struct Jump { const char* id; float value; };
    const Jump jumps[] = {
        { "knee", 24.0f }, { "knee", 0.0f }, { "range", 1.0f }, { "range", 40.0f },
        { "link", 0.0f }, { "channelMode", 1.0f }, { "link", 30.0f }, { "channelMode", 0.0f },
        { "link", 100.0f }, { "channelMode", 1.0f }, { "channelMode", 0.0f },
        { "scLowPass", 300.0f }, { "scBellGain", 18.0f }, { "scBellFreq", 3000.0f }, { "scLowPass", 20000.0f },
        { "scBellGain", -18.0f }, { "scBellGain", 0.0f }, { "scFilter", 600.0f }, { "scFilter", 20.0f },
        { "clip", 1.0f }, { "clip", 0.0f },
    };

    // Every output sample of each format, to hold the LV2 to the VST3's.
    std::vector<std::vector<float>> outputs;

    for (const auto& format : qztest::builtFormats)
    {
        SCOPED_TRACE (format.name);
        auto plugin = format.load (lc::rate, lc::blockSize);
        ASSERT_NE (plugin, nullptr);
        auto& output = outputs.emplace_back();

        for (const auto& r : rows)
        {
            auto* p = format.find (*plugin, r.id);
            ASSERT_NE (p, nullptr) << r.id;
            EXPECT_EQ (p->getName (100), r.name);
            EXPECT_TRUE (p->isAutomatable()) << r.id;
            EXPECT_NEAR (p->getValue(), p->getValueForText (juce::String (r.defaultValue)), 1.0e-6f) << r.id;
        }

        plugin->prepareToPlay (lc::rate, lc::blockSize);
        const auto channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, lc::blockSize);
        juce::MidiBuffer midi;
        long long position = 0;
        // The largest second difference, x[k] − 2 x[k−1] + x[k−2], of the output in each block:
        // a gain that moves as attack and release let it changes it little from one block to
        // the next; a step in the gain shows at once, even where the signal is far from its peak.
        float out1[2] = {}, out2[2] = {};
        const auto runBlock = [&]
        {
            buffer.clear();
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < lc::blockSize; ++k)
                    buffer.setSample (c, k, lc::signal (c, position + k));
            plugin->processBlock (buffer, midi);
            float largest = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < lc::blockSize; ++k)
                {
                    const auto out = buffer.getSample (c, k);
                    output.push_back (out);
                    largest = juce::jmax (largest, std::abs (out - 2.0f * out1[c] + out2[c]));
                    out2[c] = out1[c];
                    out1[c] = out;
                }
            position += lc::blockSize;
            return largest;
        };

        float before = 0.0f;
        for (int b = 0; b < 40; ++b)
            before = runBlock();

        for (const auto& jump : jumps)
        {
            SCOPED_TRACE (juce::String (jump.id) + " -> " + juce::String (jump.value));
            auto* p = format.find (*plugin, jump.id);
            ASSERT_NE (p, nullptr) << jump.id;
            if (juce::String (jump.id) == "channelMode" || juce::String (jump.id) == "clip")
                p->setValueNotifyingHost (jump.value);   // a choice: its index, not a typed number
            else
                lc::setTyped (*p, jump.value);

            // A step of 0.05 dB in the gain where the signal is at half scale would add about
            // half the steady figure.
            const auto after = runBlock();
            EXPECT_LT (after, 1.25f * before) << "before " << before;
            for (int b = 0; b < 5; ++b)
                before = runBlock();
            EXPECT_GT (before, 0.001f) << "the signal came through";
        }
    }

    // The same controls moved the same way make the same sound in both formats.
    ASSERT_EQ (outputs.size(), 2u);
    ASSERT_EQ (outputs[0].size(), outputs[1].size());
    float largestDifference = 0.0f;
    for (size_t k = 0; k < outputs[0].size(); ++k)
        largestDifference = juce::jmax (largestDifference, std::abs (outputs[0][k] - outputs[1][k]));
    EXPECT_LT (largestDifference, 1.0e-6f) << "the LV2 against the VST3";
}
