#pragma once

#include "AllocationCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qztest
{
/** Loads the built LV2 bundle through JUCE's LV2 hosting, as a JUCE-based host (or pluginval)
    does: by its bundle path, with the buses as that host lays them out (the sidechain disabled). */
std::unique_ptr<juce::AudioPluginInstance> loadBuiltLv2 (double sampleRate = 48000.0, int blockSize = 512);

/** The product's own parameter with this ID, as JUCE's LV2 host publishes it, or nullptr. */
juce::AudioProcessorParameter* findLv2Parameter (juce::AudioPluginInstance&, const juce::String& id);

/** The built LV2 driven directly through its C interface (lilv finds and instantiates it), for
    what a JUCE host never does: features left out, ports left unconnected, a block of any size
    at every call. Parameters travel as patch:Set messages on the control port, as from a host's
    generic controls; what the plug-in reports back on its own is collected from its output. */
class RawLv2
{
public:
    struct Features
    {
        bool boundedBlockLength = true;
        int maxBlockLength = 512;       // 0: not offered
        int nominalBlockLength = 0;     // 0: not offered
    };

    explicit RawLv2 (Features, double sampleRate = 48000.0);
    ~RawLv2();

    bool loaded() const { return instance != nullptr; }

    /** Connects an audio port by symbol (audio_in_1..4, audio_out_1..2), or any other port;
        nullptr leaves it unconnected. */
    void connectAudio (const char* symbol, float* data);
    void setEnabled (float value) { enabled = value; }

    /** Sent with the next run, in the parameter's own units. */
    void setParameter (const juce::String& id, float value);

    /** Runs one block; the caller has connected the audio ports to at least n samples each. */
    void run (int n);

    /** The last value the plug-in reported for one of its parameters, or NaN if none came. */
    float reported (const juce::String& id) const;

    /** What the plug-in's run() did on the calling thread, summed over every run so far. */
    const RealtimeCounts& runCounts() const { return counts; }

    RawLv2 (const RawLv2&) = delete;
    RawLv2& operator= (const RawLv2&) = delete;

private:
    uint32_t map (const std::string& uri);
    uint32_t portIndex (const char* symbol) const;
    void readOutput();

    std::vector<std::string> uris;
    std::map<std::string, uint32_t> urids;
    struct Impl;
    std::unique_ptr<Impl> impl;
    void* instance = nullptr;
    float enabled = 1.0f, freeWheeling = 0.0f, latency = 0.0f;
    std::vector<std::pair<uint32_t, float>> pending;
    std::map<uint32_t, float> reports;
    RealtimeCounts counts;
};
} // namespace qztest
