/*
 * Shows a choice parameter as a column of toggles that hold no choice of their own. A click writes
 * the index through the attachment, and the attachment's callback comes back to show(), which
 * lights the match.
 */
#include "family/ui/ChoiceSwitch.h"

namespace family
{
ChoiceSwitch::ChoiceSwitch (juce::RangedAudioParameter& p)
    : parameter (p),
      attachment (p, [this] (float value) { show (value); })
{
    const auto texts = parameter.getAllValueStrings();
    for (int i = 0; i < texts.size(); ++i)
    {
        auto* option = options.add (std::make_unique<juce::ToggleButton> (texts[i]));
        // Without this, a click on the lit choice would turn it off while the parameter stayed the
        // same.
        option->setClickingTogglesState (false);
        option->setWantsKeyboardFocus (false);
        option->setMouseClickGrabsKeyboardFocus (false);
        option->onClick = [this, i]
        {
            if (chosen() != i)
                attachment.setValueAsCompleteGesture ((float) i);
        };
        addAndMakeVisible (option);
    }

    // Has to follow the loop, because show() can only light toggles that exist.
    attachment.sendInitialUpdate();
}

ChoiceSwitch::~ChoiceSwitch() = default;

int ChoiceSwitch::chosen() const
{
    return juce::roundToInt (parameter.convertFrom0to1 (parameter.getValue()));
}

void ChoiceSwitch::show (float value)
{
    for (int i = 0; i < options.size(); ++i)
        options[i]->setToggleState (juce::roundToInt (value) == i, juce::dontSendNotification);
}

void ChoiceSwitch::setTooltip (const juce::String& help)
{
    for (auto* option : options)
        option->setTooltip (help);
}

void ChoiceSwitch::resized()
{
    constexpr int gap = 4;
    const int n = juce::jmax (1, options.size());
    // Three choices in 98 pixels: (98 - 8) / 3 = 30 each, at y 0, 34 and 68.
    const int height = juce::jmax (0, (getHeight() - gap * (n - 1)) / n);
    for (int i = 0; i < options.size(); ++i)
        options[i]->setBounds (0, i * (height + gap), getWidth(), height);
}
} // namespace family
