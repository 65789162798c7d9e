#pragma once

#include "family/ui/FamilyPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The kit's look and feel: holds the current palette, sets the colour identifiers that
    JUCE's own sub-components read, and draws buttons, toggles and sliders in the kit's style.

    Two component properties change the drawing: "quiet" on a button (an outlined pill
    instead of a filled one) and "leaf" on a rotary slider (the value in `leaf`, not `accent`). */
class FamilyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    FamilyLookAndFeel();

    /** Installs the dark or the light palette and the colour identifiers. Neither repaints
        nor notifies: the owner repaints and sends a look-and-feel change when it must show at once. */
    void setDark (bool shouldBeDark);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

    FamilyPalette palette;
    bool dark = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FamilyLookAndFeel)
};

/** The palette that a component paints with: its look and feel's when that is a
    FamilyLookAndFeel, otherwise the light palette. */
const FamilyPalette& familyPalette (const juce::Component&);

/** The kit's one font at `height`, style "Light" or "Regular": the face built into the binary,
    which has Helvetica's advance widths (see family::StandInFace). */
juce::Font familyFont (float height, bool light);

namespace family
{
/** The family name that familyFont asks for: the built-in face's, which is registered on the
    first call (and again after the framework has restarted). */
juce::String familyTypefaceName();
} // namespace family
