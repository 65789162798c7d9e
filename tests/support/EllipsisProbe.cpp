/*
 * Finds components whose text was cut short, by painting each one into a throwaway image and
 * watching for the ellipsis glyph. The probe walks the tree and gives every component a fresh
 * spotter, a software renderer that counts matching glyphs before drawing them. Components with at
 * least one match are reported with type, name and bounds.
 */
#include "EllipsisProbe.h"

#include <map>
#include <typeinfo>

namespace qztest
{
namespace
{
// JUCE shortens a text by replacing its tail with the font's "…" glyph; the renderer sees the
// glyph numbers only, so the ellipsis is recognised by its glyph number in the font in use.
class EllipsisSpotter : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawGlyphs (juce::Span<const uint16_t> glyphs, juce::Span<const juce::Point<float>> positions,
                     const juce::AffineTransform& transform) override
    {
        const auto ellipsis = ellipsisGlyphOf (getFont());
        for (auto glyph : glyphs)
            if ((int) glyph == ellipsis)
                ++ellipses;

        juce::LowLevelGraphicsSoftwareRenderer::drawGlyphs (glyphs, positions, transform);
    }

    int ellipses = 0;

private:
    // Cached by typeface name and style; the font's height does not change glyph numbers.
    int ellipsisGlyphOf (const juce::Font& font)
    {
        const auto key = font.getTypefaceName() + "/" + font.getTypefaceStyle();
        const auto found = known.find (key);
        if (found != known.end())
            return found->second;

        // Stays -1 when the font has no such glyph, which no unsigned 16-bit glyph number can
        // equal.
        auto glyph = -1;
        if (auto face = font.getTypefacePtr())
            if (const auto nominal = face->getNominalGlyphForCodepoint ((juce::juce_wchar) 0x2026))
                glyph = (int) *nominal;
        known[key] = glyph;
        return glyph;
    }

    std::map<juce::String, int> known;
};

void probe (juce::Component& c, juce::StringArray& found)
{
    // An empty component ends the walk here, so its children are not probed either.
    if (c.getWidth() <= 0 || c.getHeight() <= 0)
        return;

    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    {
        EllipsisSpotter spotter (image);
        juce::Graphics g (spotter);
        // Only the component's own painting runs, so an ellipsis in a child is not blamed on its
        // parent.
        c.paint (g);
        c.paintOverChildren (g);
        if (spotter.ellipses > 0)
            found.add (juce::String (typeid (c).name()) + " '" + c.getName() + "' at "
                       + juce::String (c.getX()) + "," + juce::String (c.getY()) + " "
                       + juce::String (c.getWidth()) + "x" + juce::String (c.getHeight()));
    }

    for (auto* child : c.getChildren())
        if (child->isVisible())
            probe (*child, found);
}
} // namespace

juce::StringArray componentsDrawingAnEllipsis (juce::Component& root)
{
    juce::StringArray found;
    probe (root, found);
    return found;
}
} // namespace qztest
