#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace family
{
/** The "DELTA" pill: a click anywhere on it switches the "delta" parameter, which plays
    only what the compressor takes off. Every switch reaches the host as one complete gesture. */
class DeltaControl : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    explicit DeltaControl (juce::AudioProcessorValueTreeState& state);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    juce::RangedAudioParameter* deltaParameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> deltaAttachment;   // empty when the state lacks "delta"

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeltaControl)
};
} // namespace family
