#pragma once

#include "family/ui/BypassToggle.h"
#include "family/ui/CompareBar.h"
#include "family/ui/PresetMenu.h"
#include "family/ui/IoHost.h"
#include "family/ui/StripLook.h"

#include <memory>

namespace family
{
/** The bar along the bottom of the editor: input gain at the left, output gain at the right,
    and in the middle the gain-match toggle with a readout of its correction and the bypass
    toggle. It reaches the processor only through IoHost and the parameter state. */
class IoStrip : public juce::Component
{
public:
    /** The gain-match toggle, drawn by the look's toggle drawing. */
    class MatchButton : public juce::ToggleButton
    {
    public:
        using juce::ToggleButton::ToggleButton;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatchButton)
    };

    explicit IoStrip (IoHost& host);
    ~IoStrip() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Every fourth 33 ms step of the editor: follows the theme, repaints the gain-match
        readout when its text changed, and lets the preset menu look at the settings. */
    void timerCallback();

    /** The readout for a correction in dB: a sign ("+", or U+2212 for a cut), one decimal, " dB". */
    static juce::String readoutText (float matchDb);

    juce::Slider& inputKnob() noexcept             { return inSlider; }
    juce::Slider& outputKnob() noexcept            { return outSlider; }
    MatchButton& matchToggle() noexcept            { return matchButton; }
    BypassToggle& bypassToggle() noexcept          { return bypassButton; }
    juce::Rectangle<int> readoutBounds() const     { return readoutArea; }
    bool isDark() const noexcept                   { return look.dark; }

    /** The preset menu and the A/B and undo controls, when the host has an edit session. */
    PresetMenu* presets() noexcept                 { return presetMenu.get(); }
    CompareBar* compare() noexcept                 { return compareBar.get(); }

private:
    IoHost& host;
    StripLook look;
    juce::Slider inSlider, outSlider;
    MatchButton matchButton { "Match" };
    BypassToggle bypassButton;
    juce::Rectangle<int> readoutArea;
    juce::String readoutShown;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inAttachment, outAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> matchAttachment, bypassAttachment;
    std::unique_ptr<PresetMenu> presetMenu;
    std::unique_ptr<CompareBar> compareBar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IoStrip)
};
} // namespace family
