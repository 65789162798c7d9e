#pragma once

#include "family/ui/FamilyLookAndFeel.h"

namespace family
{
/** The IO strip's look: the kit's look with smaller linear sliders whose origin mark sits
    where the value 0 lies. */
class StripLook : public FamilyLookAndFeel
{
public:
    StripLook() = default;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripLook)
};
} // namespace family
