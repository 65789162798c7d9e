/*
 * Draws the sidechain pill and turns mouse input on its two fields into changes of "scFilter" and
 * "scListen". The mouse handlers write through the parameter attachments, whose callback repaints
 * the control, and paint() reads the parameters afresh, so the picture follows the host's
 * automation as well as the mouse. A press on the HP field opens a gesture that mouseDrag() writes
 * into and that mouseUp() or the destructor closes. A parameter the state lacks leaves its field
 * drawn but inert.
 */
#include "family/ui/SidechainControl.h"

#include "family/ui/FamilyLookAndFeel.h"

namespace family
{
namespace
{
// The callback holds a plain reference to c, so c must outlive the attachment; here c owns it as a
// member. A null parameter gives an empty pointer, which has to be checked before use.
std::unique_ptr<juce::ParameterAttachment> attachRepainting (juce::RangedAudioParameter* parameter, juce::Component& c)
{
    if (parameter == nullptr)
        return {};

    return std::make_unique<juce::ParameterAttachment> (*parameter, [&c] (float) { c.repaint(); });
}
} // namespace

SidechainControl::SidechainControl (juce::AudioProcessorValueTreeState& state, std::function<bool()> query)
    : hasSidechain (std::move (query)),
      hpParameter (state.getParameter ("scFilter")),
      listenParameter (state.getParameter ("scListen")),
      hpAttachment (attachRepainting (hpParameter, *this)),
      listenAttachment (attachRepainting (listenParameter, *this))
{
    if (hpAttachment != nullptr)
        hpAttachment->sendInitialUpdate();

    if (listenAttachment != nullptr)
        listenAttachment->sendInitialUpdate();

    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Sidechain: choose a track in the Side Chain menu in the plug-in's header and the compressor "
                "listens to it instead of its own, so that track decides when the gain comes down. HP takes the "
                "low end out of what the compressor listens to, the sidechain or, without one, the track itself "
                "(drag it up and down), and Listen plays that, to set HP by ear. Neither filters the audio itself.");
}

SidechainControl::~SidechainControl()
{
    // A host must never be left with a gesture that has no end.
    if (dragging && hpAttachment != nullptr)
        hpAttachment->endGesture();
}

// Screen y grows downwards, hence startY - y: from 0.25 at y = 50, a drag to y = 20 gives 0.25 +
// 30 / 120 = 0.5. Beyond either end the result stays at 0 or 1.
float SidechainControl::dragTarget (float startValue, int startY, int y) noexcept
{
    return juce::jlimit (0.0f, 1.0f, startValue + (float) (startY - y) / 120.0f);
}

juce::String SidechainControl::hpText (float hertz)
{
    if (hertz < 21.0f)
        return "HP  off";

    return "HP  " + juce::String (juce::roundToInt (hertz)) + " Hz";
}

void SidechainControl::mouseDown (const juce::MouseEvent& e)
{
    if (listenField().contains (e.position))
    {
        if (listenAttachment != nullptr)
            listenAttachment->setValueAsCompleteGesture (listenParameter->getValue() > 0.5f ? 0.0f : 1.0f);
        return;
    }

    if (hpField().contains (e.position) && hpAttachment != nullptr)
    {
        dragging = true;
        dragStartY = e.y;
        dragStartValue = hpParameter->getValue();
        hpAttachment->beginGesture();
    }
}

void SidechainControl::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // Worked out from the press rather than the previous event, so rounding does not add up. The
    // attachment takes hertz, hence the conversion, and it exists whenever dragging is set.
    const auto n = dragTarget (dragStartValue, dragStartY, e.y);
    hpAttachment->setValueAsPartOfGesture (hpParameter->convertFrom0to1 (n));
}

void SidechainControl::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
        hpAttachment->endGesture();

    dragging = false;
}

void SidechainControl::mouseDoubleClick (const juce::MouseEvent& e)
{
    // JUCE sends the double-click after the second mouseUp(), so the gesture of that press is
    // closed before this one opens.
    if (hpField().contains (e.position) && hpAttachment != nullptr)
        hpAttachment->setValueAsCompleteGesture (20.0f);
}

void SidechainControl::paint (juce::Graphics& g)
{
    const auto& palette = familyPalette (*this);
    // An empty query counts as no sidechain.
    const bool connected = hasSidechain != nullptr && hasSidechain();

    g.setColour (palette.textDim.withAlpha ((juce::uint8) (connected ? 0x8c : 0x4c)));
    g.drawRoundedRectangle ({ 0.75f, 0.75f, 230.5f, 26.5f }, 13.25f, 1.0f);

    g.setColour (connected ? palette.text : palette.textDim);
    g.setFont (familyFont (9.5f, false).withExtraKerningFactor (0.14f));
    g.drawText ("SIDECHAIN", juce::Rectangle<int> (14, 0, 70, 28), juce::Justification::centredLeft, true);

    const auto hertz = hpParameter != nullptr ? hpParameter->convertFrom0to1 (hpParameter->getValue()) : 20.0f;

    g.setColour (palette.textDim);
    g.drawRoundedRectangle ({ 86.75f, 3.75f, 74.5f, 20.5f }, 11.0f, 1.2f);
    g.setColour (connected && hertz >= 21.0f ? palette.text : palette.textDim);
    g.setFont (familyFont (11.5f, false));
    g.drawText (hpText (hertz), juce::Rectangle<int> (86, 3, 76, 22), juce::Justification::centred, true);

    const bool listening = listenParameter != nullptr && listenParameter->getValue() > 0.5f;

    // Without a sidechain the field stays a dim outline even while "scListen" is on.
    if (connected && listening)
    {
        g.setColour (palette.accent);
        g.fillRoundedRectangle ({ 166.0f, 3.0f, 62.0f, 22.0f }, 11.0f);
        g.setColour (palette.onAccent);
    }
    else
    {
        g.setColour (palette.textDim);
        g.drawRoundedRectangle ({ 166.75f, 3.75f, 60.5f, 20.5f }, 11.0f, 1.2f);
        g.setColour (connected ? palette.text : palette.textDim);
    }

    // The font is still the one set for the HP text; the colour comes from the branch taken above.
    g.drawText ("LISTEN", juce::Rectangle<int> (166, 3, 62, 22), juce::Justification::centred, true);
}
} // namespace family
