#include "Lv2Host.h"
#include "Vst3Host.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

// The plug-in binaries are linked with their audio path optimised across its files, which the
// code the other tests check is not. Through either built bundle, every output sample must be
// the very one that code gives for the same settings and input, bit for bit.

namespace parity
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int blocks = 120;   // about 0.64 s: attack, release and the oversampling's start

// Two tones and a pulse, different on the two channels: loud enough to be compressed and clipped.
float signal (int channel, long long k)
{
    const auto t = (double) k / rate;
    const auto pulse = 0.3 + 0.7 * std::pow (0.5 + 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * 3.0 * t), 2.0);
    return (float) (pulse * (0.9 * std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * t + channel)
                             + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (80.0 + 31.0 * channel) * t)));
}

struct Setting
{
    const char* id;
    float value;   // in the parameter's own units; a choice's index
};

struct Scenario
{
    const char* name;
    std::vector<Setting> settings;
};

const Scenario scenarios[] = {
    { "defaults, compressing", { { "threshold", -20.0f } } },
    { "link 50 %, mid/side, three sidechain bands",
      { { "threshold", -20.0f }, { "link", 50.0f }, { "channelMode", 1.0f }, { "scFilter", 150.0f },
        { "scLowPass", 5000.0f }, { "scBellFreq", 2500.0f }, { "scBellGain", 4.0f } } },
    { "lookahead, 2x, clip, knee, range",
      { { "threshold", -16.0f }, { "ratio", 4.0f }, { "knee", 12.0f }, { "range", 12.0f }, { "lookahead", 3.0f },
        { "oversampling", 1.0f }, { "clip", 1.0f }, { "inGain", 2.0f } } },
    { "4x, link 0, fixed release, mix, gains, gain match",
      { { "threshold", -18.0f }, { "attack", 0.5f }, { "autorelease", 0.0f }, { "release", 80.0f }, { "link", 0.0f },
        { "oversampling", 2.0f }, { "mix", 60.0f }, { "outGain", -2.0f }, { "gainMatch", 1.0f } } },
};

bool isChoice (const juce::String& id)
{
    return id == "channelMode" || id == "oversampling" || id == "clip" || id == "autorelease" || id == "gainMatch";
}

// The processor as the other tests run it, with the buses the host laid out; `set` applies one
// setting to one of its parameters the way the format under test hands it over.
struct Twin
{
    Twin (const juce::AudioProcessor::BusesLayout& layout)
    {
        processor.setBusesLayout (layout);
        processor.prepareToPlay (rate, blockSize);
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor.ioState().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    VorletAudioProcessor processor;
};

// Runs `process` over the signal block by block and keeps both output channels.
std::vector<float> render (int channels, const std::function<void (juce::AudioBuffer<float>&)>& process)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < blockSize; ++k)
                buffer.setSample (c, k, signal (c, (long long) b * blockSize + k));
        process (buffer);
        for (int c = 0; c < 2; ++c)
            out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
    }
    return out;
}

void expectSameBits (const std::vector<float>& bundle, const std::vector<float>& code)
{
    ASSERT_EQ (bundle.size(), code.size());
    size_t differing = 0, first = 0;
    for (size_t k = 0; k < bundle.size(); ++k)
        if (std::memcmp (&bundle[k], &code[k], sizeof (float)) != 0)
            if (differing++ == 0)
                first = k;
    EXPECT_EQ (differing, 0u) << "first at " << first << ": " << bundle[first] << " against " << code[first];
    float peak = 0.0f;
    for (auto v : code)
        peak = juce::jmax (peak, std::abs (v));
    EXPECT_GT (peak, 0.1f) << "the signal came through";
}
} // namespace parity

TEST (HostedParity, TheBuiltVst3GivesTheTestedCodesOutputBitForBit)
{
    namespace pt = parity;
    for (const auto& scenario : pt::scenarios)
    {
        SCOPED_TRACE (scenario.name);
        auto plugin = qztest::loadBuiltVst3 (pt::rate, pt::blockSize);
        ASSERT_NE (plugin, nullptr);
        pt::Twin twin (plugin->getBusesLayout());
        plugin->prepareToPlay (pt::rate, pt::blockSize);

        // Numbers through the plug-in's own text parsing, as a host's typed value; choices by
        // their normalised value, as a host's switch sends them.
        for (const auto& s : scenario.settings)
        {
            auto* hosted = qztest::findHostedParameter (*plugin, s.id);
            ASSERT_NE (hosted, nullptr) << s.id;
            auto& own = twin.parameter (s.id);
            const auto normalised = pt::isChoice (s.id) ? own.convertTo0to1 (s.value)
                                                        : own.getValueForText (juce::String (s.value));
            hosted->setValueNotifyingHost (pt::isChoice (s.id) ? normalised : hosted->getValueForText (juce::String (s.value)));
            own.setValueNotifyingHost (normalised);
        }

        juce::MidiBuffer midi;
        const auto channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        const auto bundle = pt::render (channels, [&] (juce::AudioBuffer<float>& b) { plugin->processBlock (b, midi); });
        const auto code = pt::render (channels, [&] (juce::AudioBuffer<float>& b) { twin.processor.processBlock (b, midi); });
        pt::expectSameBits (bundle, code);
    }
}

TEST (HostedParity, TheBuiltLv2GivesTheTestedCodesOutputBitForBit)
{
    namespace pt = parity;
    for (const auto& scenario : pt::scenarios)
    {
        SCOPED_TRACE (scenario.name);
        qztest::RawLv2::Features features;
        features.maxBlockLength = pt::blockSize;
        qztest::RawLv2 lv2 (features, pt::rate);
        ASSERT_TRUE (lv2.loaded());
        std::array<std::vector<float>, 6> ports;
        const char* symbols[] = { "audio_in_1", "audio_in_2", "audio_in_3", "audio_in_4", "audio_out_1", "audio_out_2" };
        for (size_t i = 0; i < ports.size(); ++i)
        {
            ports[i].assign ((size_t) pt::blockSize, 0.0f);
            lv2.connectAudio (symbols[i], ports[i].data());
        }

        // Every port connected: the main pair and the sidechain pair.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        pt::Twin twin (layout);

        // In the parameter's own units, as patch:Set carries them.
        for (const auto& s : scenario.settings)
        {
            lv2.setParameter (s.id, s.value);
            auto& own = twin.parameter (s.id);
            own.setValueNotifyingHost (own.convertTo0to1 (s.value));
        }

        juce::MidiBuffer midi;
        const auto bundle = pt::render (4, [&] (juce::AudioBuffer<float>& b)
        {
            for (int c = 0; c < 4; ++c)
                std::memcpy (ports[(size_t) c].data(), b.getReadPointer (c), sizeof (float) * pt::blockSize);
            lv2.run (pt::blockSize);
            for (int c = 0; c < 2; ++c)
                std::memcpy (b.getWritePointer (c), ports[(size_t) c + 4].data(), sizeof (float) * pt::blockSize);
        });
        const auto code = pt::render (4, [&] (juce::AudioBuffer<float>& b) { twin.processor.processBlock (b, midi); });
        pt::expectSameBits (bundle, code);
    }
}
