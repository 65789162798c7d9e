#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace family
{
/** A choice parameter as a column of pill toggles, one for each of its choices, top to bottom,
    the chosen one lit. A click on a choice picks it, as one complete gesture for the host; the
    toggles follow the parameter from any thread. None of them takes the keyboard focus. */
class ChoiceSwitch : public juce::Component
{
public:
    /** The choices' texts are the parameter's own (its getAllValueStrings()). */
    explicit ChoiceSwitch (juce::RangedAudioParameter& parameter);
    ~ChoiceSwitch() override;

    void resized() override;

    /** The same help text on every choice. */
    void setTooltip (const juce::String& help);

    int choices() const noexcept                 { return options.size(); }
    juce::ToggleButton& choice (int index)       { return *options[index]; }

    /** The index of the parameter's value now. */
    int chosen() const;

private:
    void show (float value);

    juce::RangedAudioParameter& parameter;
    juce::OwnedArray<juce::ToggleButton> options;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceSwitch)
};
} // namespace family
