#pragma once

#include "UiHarness.h"

#include "family/ui/FamilyLookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Helpers live in their own namespace: other test headers have same-named helpers with other
// tolerance rules, and two inline functions with one signature would silently merge at link time.
namespace qztest::kit
{
/** A transparent parent that carries a kit look and feel for the controls placed on it,
    so that a snapshot shows exactly what the controls paint (unpainted pixels stay clear). */
struct KitStage : juce::Component
{
    explicit KitStage (bool dark = false, juce::LookAndFeel* look = nullptr)
    {
        laf.setDark (dark);
        setLookAndFeel (look != nullptr ? look : &laf);
        setOpaque (false);
    }

    ~KitStage() override { setLookAndFeel (nullptr); }

    FamilyLookAndFeel laf;
};

inline juce::String hex (juce::Colour c) { return "0x" + c.toDisplayString (true).toLowerCase(); }

/** True when the alpha is within `tolerance` of the expected one and, for a visible pixel, each
    colour channel too. Pixels are stored premultiplied, so the colour of a faint pixel carries a
    rounding error of about 255 / alpha, which is added to the colour tolerance. */
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto near = [] (int a, int b, int t) { return std::abs (a - b) <= t; };
    const int alpha = expected.getAlpha();
    const int rgbTolerance = tolerance + (alpha > 0 && alpha < 255 ? (255 + alpha - 1) / alpha : 0);
    if (near (actual.getAlpha(), alpha, tolerance)
        && (alpha == 0
            || (near (actual.getRed(), expected.getRed(), rgbTolerance)
                && near (actual.getGreen(), expected.getGreen(), rgbTolerance)
                && near (actual.getBlue(), expected.getBlue(), rgbTolerance))))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel " << hex (actual) << ", expected " << hex (expected)
                                         << " (tolerance " << tolerance << ")";
}

/** The colour channels only, for antialiased edges whose coverage is not known exactly. */
inline ::testing::AssertionResult hueNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    if (actual.getAlpha() < 64)
        return ::testing::AssertionFailure() << "pixel " << hex (actual) << " is (nearly) clear, expected the hue of " << hex (expected);
    return colourNear (actual.withAlpha ((juce::uint8) 255), expected.withAlpha ((juce::uint8) 255), tolerance);
}

/** Number of pixels in `area` within `tolerance` of `colour` (all four channels). */
inline int countPixels (const juce::Image& image, juce::Colour colour, int tolerance = 2,
                        juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();

    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colourNear (image.getPixelAt (x, y), colour, tolerance))
                ++n;
    return n;
}

/** Writes the snapshot to $QZ_SNAPSHOT_DIR when that is set, for a person to look at. */
inline void keepSnapshot (const juce::Image& image, const juce::String& name)
{
    const auto dir = qztest::snapshotDirectory();
    if (dir != juce::File())
        writePng (image, dir.getChildFile (name + ".png"));
}
} // namespace qztest::kit
