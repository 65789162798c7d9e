/*
 * Paints linear sliders as a thin track, a fill from the origin to the value, an origin mark and a
 * disc, all centred on one horizontal line.
 */
#include "family/ui/StripLook.h"

#include <algorithm>
#include <cmath>

namespace family
{
// Equals the radius of the disc that drawLinearSlider() paints.
int StripLook::getSliderThumbRadius (juce::Slider&)
{
    return 8;
}

void StripLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                  float pos, float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto cy = (float) y + (float) height / 2.0f;
    const auto left = (float) x + 8.0f;
    const auto right = (float) (x + width) - 8.0f;
    const auto bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    // An unskewed range of -12 to 12 puts the origin halfway; one that does not cross 0 puts it at
    // the left end.
    const auto origin = bipolar ? left + (right - left) * (float) slider.valueToProportionOfLength (0.0) : left;

    g.setColour (palette.track);
    g.fillRoundedRectangle ({ left - 4.0f, cy - 2.0f, right - left + 8.0f, 4.0f }, 2.0f);

    g.setColour (palette.accent.withAlpha ((juce::uint8) (dark ? 0xcc : 0xb2)));
    // The value can lie on either side of the origin, so the smaller of the two is the left edge.
    g.fillRoundedRectangle ({ std::min (pos, origin), cy - 2.0f, std::abs (pos - origin), 4.0f }, 2.0f);

    // Drawn also for a range that starts at 0, where it marks the left end.
    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x80));
    g.fillRect (juce::Rectangle<float> (origin - 0.5f, cy - 6.0f, 1.0f, 12.0f));

    juce::Path disc;
    disc.addEllipse (pos - 8.0f, cy - 8.0f, 16.0f, 16.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (std::min (0.18f * palette.shadow, 0.6f)), 5, { 0, 1 })
        .drawForPath (g, disc);
    g.setColour (palette.thumb);
    g.fillPath (disc);
    g.setColour (palette.accent);
    g.fillEllipse (pos - 3.0f, cy - 3.0f, 6.0f, 6.0f);
}
} // namespace family
