/*
 * Wires, lays out and paints the input/output bar. The constructor ties knobs and toggles to the
 * parameter state through attachments, which then carry changes both ways without further code
 * here. The class is no juce::Timer, so its owner has to call timerCallback(); that notices a new
 * theme or gain-match value and requests the repaint that paint() answers. Both build the number
 * with readoutText(), so the text compared is the text drawn.
 */
#include "family/ui/IoStrip.h"

#include "family/dsp/IoFeed.h"

#include <cmath>

namespace family
{
IoStrip::IoStrip (IoHost& h)
    : host (h)
{
    auto& state = host.ioState();
    // Made before the knobs are set up below, because a SliderAttachment sets the slider's range
    // and double-click value itself and would overwrite a value set earlier. The attachments are
    // declared after the controls in the class, so they are destroyed first, while the controls
    // still exist.
    inAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, "inGain", inSlider);
    outAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, host.ioOutputId(), outSlider);

    setLookAndFeel (&look);
    look.setDark (host.ioDark());

    for (auto* knob : { &inSlider, &outSlider })
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 16);
        knob->setTextValueSuffix (" dB");
        knob->setDoubleClickReturnValue (true, 0.0);
        knob->setNumDecimalPlacesToDisplay (1);
        knob->setWantsKeyboardFocus (false);
        knob->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*knob);
    }

    // Replaces the 0.0 from the loop for this knob. getDefaultValue() is normalised from 0 to 1,
    // so it has to be converted to the parameter's own range first.
    if (auto* inGain = state.getParameter ("inGain"))
        inSlider.setDoubleClickReturnValue (true, inGain->convertFrom0to1 (inGain->getDefaultValue()));

    inSlider.setTooltip ("Input gain: turns the sound up or down before this plug-in hears it. "
                         "Double-click to go back to where it starts.");
    outSlider.setTooltip ("Output gain: turns what comes out of this plug-in up or down. Double-click for 0 dB.");

    if (host.ioHasMatch())
    {
        matchButton.setClickingTogglesState (true);
        matchButton.setWantsKeyboardFocus (false);
        matchButton.setMouseClickGrabsKeyboardFocus (false);
        matchButton.setTooltip ("Gain match: keeps the output as loud as the sound that came in, so that when you "
                                "change settings you hear what they do to the sound and not just a change in "
                                "loudness. It makes up for In and for whatever the plug-in does. Out is yours to "
                                "trim on top.");
        addAndMakeVisible (matchButton);
        matchAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, "gainMatch", matchButton);
    }

    bypassButton.setClickingTogglesState (true);
    bypassButton.setWantsKeyboardFocus (false);
    bypassButton.setTooltip (BypassToggle::tooltipText);
    addAndMakeVisible (bypassButton);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, "bypass", bypassButton);

    if (auto* session = host.ioSession())
    {
        presetMenu = std::make_unique<PresetMenu> (*session);
        compareBar = std::make_unique<CompareBar> (*session);
        addAndMakeVisible (*presetMenu);
        addAndMakeVisible (*compareBar);
    }

    // The children were added after the look was set, so this lets them all pick up its colours.
    sendLookAndFeelChange();
}

IoStrip::~IoStrip()
{
    // The look is a member and dies before the Component base, which must not be left pointing at
    // it.
    setLookAndFeel (nullptr);
}

juce::String IoStrip::readoutText (float matchDb)
{
    // The sign comes from the unrounded value and the digits from its magnitude: -2.34 gives
    // U+2212 and "2.3 dB", and -0.04 still shows a minus before "0.0 dB".
    const juce::String sign = matchDb >= 0.0f ? juce::String ("+") : juce::String::charToString ((juce::juce_wchar) 0x2212);
    return sign + juce::String (std::abs ((double) matchDb), 1) + " dB";
}

void IoStrip::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    inSlider.setBounds (4, 6, 56, h - 18);
    outSlider.setBounds (w - 60, 6, 56, h - 18);

    const bool withMatch = host.ioHasMatch();
    // With gain match: toggle 80, gap 8, readout 66, gap 20, bypass 84, which makes 258 of the
    // 262. A width of 900 puts x0 at 319 and the bypass button at 493. These widths and the
    // offsets below have to change together.
    const int groupWidth = withMatch ? 262 : 84;
    const int x0 = (w - groupWidth) / 2;
    const int y0 = (h - 28) / 2;

    if (withMatch)
    {
        matchButton.setBounds (x0, y0, 80, 28);
        readoutArea = { x0 + 88, y0, 66, 28 };
        bypassButton.setBounds (x0 + 174, y0, 84, 28);
    }
    else
    {
        bypassButton.setBounds (x0, y0, 84, 28);
    }

    // In the room between each gain knob and the middle group.
    if (presetMenu != nullptr)
    {
        // The knob ends at 4 + 56 = 60, so 72 leaves a gap of 12, mirrored on the right. The
        // compare bar is created together with the menu, so one null check covers both.
        presetMenu->setBounds (72, y0, PresetMenu::naturalWidth, 28);
        compareBar->setBounds (w - 72 - CompareBar::naturalWidth, y0, CompareBar::naturalWidth, 28);
    }
}

void IoStrip::paint (juce::Graphics& g)
{
    const auto& palette = look.palette;

    // The whole clip, not the bounds: at a fractional scale the row shared with the content and
    // the bottom row would otherwise stay partly see-through.
    g.setColour (palette.backgroundBottom);
    g.fillAll();
    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x29));
    g.fillRect (0, 0, getWidth(), 1);

    if (host.ioHasMatch() && matchButton.getToggleState())
    {
        const auto matchDb = host.ioFeed().matchDbShown.load();
        g.setColour (palette.text.withAlpha ((juce::uint8) 0xcc));
        g.setFont (familyFont (12.0f, true));
        g.drawText (readoutText (matchDb), readoutArea, juce::Justification::centredLeft, true);
    }
}

void IoStrip::timerCallback()
{
    const bool dark = host.ioDark();

    if (look.dark != dark)
    {
        look.setDark (dark);
        repaint();
        sendLookAndFeelChange();
    }

    // The readout as paint() would draw it now: repainted only when that differs, and also when
    // gain match goes off, so its last number does not stay behind.
    const auto readout = host.ioHasMatch() && matchButton.getToggleState()
                             ? readoutText (host.ioFeed().matchDbShown.load())
                             : juce::String();

    // Comparing text instead of decibels skips changes too small to see: 1.02 and 1.04 both read
    // "+1.0 dB".
    if (readout != readoutShown)
    {
        readoutShown = readout;
        // Stays empty until resized() has placed the readout.
        const auto area = readoutArea.getIntersection (getLocalBounds());

        if (! area.isEmpty())
            repaint (area);
    }

    if (presetMenu != nullptr)
        presetMenu->followSettings();
}
} // namespace family
