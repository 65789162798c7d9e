/*
 * A pill bound straight to the "delta" parameter: paint() reads the parameter's value, so there is
 * no second copy of the state. A click writes through the attachment, whose callback asks for a
 * repaint, as it also does when the host moves the parameter. If the state has no such parameter,
 * the pill paints as off and ignores clicks.
 */
#include "family/ui/DeltaControl.h"

#include "family/ui/FamilyLookAndFeel.h"

namespace family
{
DeltaControl::DeltaControl (juce::AudioProcessorValueTreeState& state)
    : deltaParameter (state.getParameter ("delta"))
{
    if (deltaParameter != nullptr)
    {
        deltaAttachment = std::make_unique<juce::ParameterAttachment> (*deltaParameter, [this] (float) { repaint(); });
        deltaAttachment->sendInitialUpdate();
    }

    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Delta: hear only what the compressor is taking off (the sound that comes in minus the sound "
                "that goes out), to check that it is working on the right thing.");
}

void DeltaControl::paint (juce::Graphics& g)
{
    const auto& palette = familyPalette (*this);
    const auto pillHeight = juce::jmax (0.0f, (float) getHeight() - 6.0f);
    const bool on = deltaParameter != nullptr && deltaParameter->getValue() > 0.5f;

    if (on)
    {
        g.setColour (palette.accent);
        g.fillRoundedRectangle ({ 0.0f, 3.0f, 62.0f, pillHeight }, pillHeight / 2.0f);
        g.setColour (palette.onAccent);
    }
    else
    {
        g.setColour (palette.textDim);
        // The path lies 0.75 pixels in so that the 1.2 pixel stroke, half of it outside the path,
        // stays within the 62 pixels that the filled pill covers.
        g.drawRoundedRectangle ({ 0.75f, 3.75f, 60.5f, juce::jmax (0.0f, pillHeight - 1.5f) }, pillHeight / 2.0f, 1.2f);
        g.setColour (palette.text);
    }

    g.setFont (familyFont (11.5f, false));
    g.drawText ("DELTA", juce::Rectangle<int> (0, 3, 62, juce::roundToInt (pillHeight)), juce::Justification::centred, true);
}

void DeltaControl::mouseDown (const juce::MouseEvent&)
{
    // getValue() is normalised, while the attachment takes a value in the parameter's own range.
    // The 0 and 1 written here rely on that range being 0 to 1.
    if (deltaAttachment != nullptr)
        deltaAttachment->setValueAsCompleteGesture (deltaParameter->getValue() > 0.5f ? 0.0f : 1.0f);
}
} // namespace family
