/*
 * Draws a compressor's static curve from its arguments alone. Levels are mapped to pixels inside
 * the box, then the diagonal, the whole curve, its part above the threshold and a dot at the knee
 * are laid over one another in that order.
 */
#include "family/ui/TransferInset.h"

namespace family
{
void drawTransferInset (juce::Graphics& g, const FamilyPalette& palette, float levelTop, float thresholdDb, float ratio)
{
    const juce::Rectangle<float> box (8.0f, levelTop + 8.0f, 132.0f, 112.0f);
    g.setColour (palette.panel.withAlpha ((juce::uint8) 0xf0));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (palette.track);
    g.drawRoundedRectangle (box, 8.0f, 1.2f);

    const auto q = box.reduced (12.0f, 14.0f);
    // -48 dB gives 0, -24 dB gives 0.5 and 0 dB gives 1; levels outside are held at the ends.
    const auto proportion = [] (float level) { return juce::jlimit (0.0f, 1.0f, (level + 48.0f) / 48.0f); };
    const auto xOf = [&] (float level) { return q.getX() + proportion (level) * q.getWidth(); };
    const auto yOf = [&] (float level) { return q.getBottom() - proportion (level) * q.getHeight(); };

    // Kept clear of the box's edges so the knee always shows.
    const float t = juce::jlimit (-40.0f, -4.0f, thresholdDb);
    const float r = juce::jmax (ratio, 1.0f);
    // With t = -20 and r = 4, an input of -8 dB comes out at -20 + 12 / 4 = -17 dB.
    const auto out = [&] (float in) { return in <= t ? in : t + (in - t) / r; };

    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x80));
    g.drawLine (q.getX(), q.getBottom(), q.getRight(), q.getY(), 1.0f);

    const auto strokeCurve = [&] (float from, float step, float thickness)
    {
        juce::Path curve;
        for (int k = 0; k <= 48; ++k)
        {
            const float in = from + (float) k * step;
            const juce::Point<float> p (xOf (in), yOf (out (in)));
            if (k == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }
        g.strokePath (curve, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    g.setColour (palette.text.withAlpha ((juce::uint8) 0x8c));
    strokeCurve (-48.0f, 1.0f, 1.6f);

    g.setColour (palette.accent);
    // Spreads the 48 steps from t to 0 dB: t = -24 gives steps of 0.5 dB.
    strokeCurve (t, -t / 48.0f, 3.5f);

    g.setColour (palette.text);
    g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre ({ xOf (t), yOf (t) }));
}
} // namespace family
