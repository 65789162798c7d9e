/*
 * Lets tests set and read the processor's parameters in their own units, build saved-state blocks
 * byte by byte, whole or deliberately malformed, and take the text back out of them. The block
 * builders all go through one function that writes the header, and the text reader relies on the
 * same layout. A listener class counts change notifications, so a test can see which parameters a
 * restore touched.
 */
#pragma once

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace qztest
{
inline juce::StringArray parameterIds()
{
    // rawValues reads exactly these, so a parameter missing from this list is not compared.
    return { "attack", "autorelease", "bypass", "channelMode", "clip", "delta", "gainMatch", "inGain", "knee",
             "link", "lookahead", "mix", "outGain", "oversampling", "range", "ratio", "release", "scBellFreq",
             "scBellGain", "scFilter", "scListen", "scLowPass", "threshold" };
}

// The parameters a block always carries: those of the first release.
inline juce::StringArray alwaysSavedIds()
{
    auto ids = parameterIds();
    for (const auto& id : VorletAudioProcessor::laterParameterIds())
        ids.removeString (id);
    return ids;
}

inline juce::RangedAudioParameter* parameter (VorletAudioProcessor& p, const juce::String& id)
{
    // The ID must name an existing parameter: the helpers below use the pointer at once.
    return p.ioState().getParameter (id);
}

inline float rawValue (VorletAudioProcessor& p, const juce::String& id)
{
    return p.ioState().getRawParameterValue (id)->load();
}

inline std::map<juce::String, float> rawValues (VorletAudioProcessor& p)
{
    std::map<juce::String, float> values;
    for (const auto& id : parameterIds())
        values[id] = rawValue (p, id);
    return values;
}

inline float defaultValue (VorletAudioProcessor& p, const juce::String& id)
{
    auto* param = parameter (p, id);
    // The default is stored as 0 to 1 and is converted here, so it can be compared with rawValue.
    return param->convertFrom0to1 (param->getDefaultValue());
}

inline void setValue (VorletAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = parameter (p, id);
    // Goes through the host notification, so a ParameterChangeCounter sees changes made here too.
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** Within the parameter's range and on its step, as a restore must leave every parameter. */
inline bool isValidValue (VorletAudioProcessor& p, const juce::String& id)
{
    auto* param = parameter (p, id);
    const auto& range = param->getNormalisableRange();
    const auto v = rawValue (p, id);
    const auto normalised = param->getValue();

    // The last test is written as a negation so that NaN, which fails every comparison, is
    // rejected as well.
    if (! std::isfinite (v) || v < range.start || v > range.end || ! (normalised >= 0.0f && normalised <= 1.0f))
        return false;

    // Counts steps from the range's start: with a start of -60 and an interval of 0.1, -59.7 is
    // about 3 steps and passes, while -59.65 is 3.5 and fails. The small tolerance absorbs float
    // rounding. The interval must not be 0, or the result is false.
    const auto steps = (double) (v - range.start) / (double) range.interval;
    return std::abs (steps - std::round (steps)) < 1.0e-3;
}

//==============================================================================
/** The framework's block form around any bytes: magic, declared length, the bytes as given. */
inline juce::MemoryBlock headerAndBytes (juce::uint32 magic, juce::uint32 declaredLength, const std::string& bytes)
{
    // The declared length is written as given and never compared with the bytes, so a test can
    // make the two disagree.
    juce::MemoryBlock block (8 + bytes.size());
    auto* data = static_cast<juce::uint8*> (block.getData());
    for (int i = 0; i < 4; ++i)
    {
        // Lowest byte first on any machine: 0x21324356 becomes 56 43 32 21, which reads "VC2!".
        data[i] = (juce::uint8) (magic >> (8 * i));
        data[4 + i] = (juce::uint8) (declaredLength >> (8 * i));
    }
    if (! bytes.empty())
        std::memcpy (data + 8, bytes.data(), bytes.size());
    return block;
}

inline juce::MemoryBlock header (juce::uint32 magic, juce::uint32 declaredLength)
{
    return headerAndBytes (magic, declaredLength, {});
}

/** A well-formed block of any text: "VC2!", its length, the text, a 0 byte. */
inline juce::MemoryBlock blockFromText (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    // The length counts UTF-8 bytes, not characters, and leaves out the final 0: "abc" declares 3
    // in a block of 12 bytes.
    return headerAndBytes (0x21324356, (juce::uint32) utf8.size(), utf8 + '\0');
}

/** The same around raw bytes, which need not be UTF-8. */
inline juce::MemoryBlock blockFromBytes (const std::string& bytes)
{
    return headerAndBytes (0x21324356, (juce::uint32) bytes.size(), bytes + '\0');
}

inline void setDeclaredLength (juce::MemoryBlock& block, juce::uint32 length)
{
    // The block must already hold the 8 header bytes; the magic and the text stay as they are.
    auto* data = static_cast<juce::uint8*> (block.getData());
    for (int i = 0; i < 4; ++i)
        data[4 + i] = (juce::uint8) (length >> (8 * i));
}

inline juce::String blockText (const juce::MemoryBlock& block)
{
    // 9 bytes are the header and the final 0. The text length comes from the block's real size,
    // not the declared one, so 12 bytes give 3 bytes of text.
    if (block.getSize() < 9)
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

inline juce::String savedText (VorletAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return blockText (block);
}

//==============================================================================
/** Counts, per parameter ID, how often a processor told its listeners of a new value. */
class ParameterChangeCounter final : private juce::AudioProcessorListener
{
public:
    // Listens from construction to destruction, so the processor must outlive the counter.
    explicit ParameterChangeCounter (VorletAudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~ParameterChangeCounter() override { processor.removeListener (this); }

    const std::map<juce::String, int>& counts() const { return changes; }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        // The callback gives only an index; a parameter that is not a RangedAudioParameter has no
        // ID to count under and is skipped.
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
            ++changes[p->paramID];
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    VorletAudioProcessor& processor;
    std::map<juce::String, int> changes;
};
} // namespace qztest
