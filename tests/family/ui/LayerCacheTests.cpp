#include "family/ui/LayerCache.h"

#include <gtest/gtest.h>

namespace
{
// A backdrop that differs from pixel to pixel, so that a pixel blended in any other way shows.
void paintBackdrop (juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 5), (juce::uint8) ((x + y) * 3)));
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
}

enum class Layer { fillsItsBounds, withAHole };

void paintLayer (juce::Graphics& g, Layer layer, const juce::Component& owner)
{
    const auto bounds = owner.getLocalBounds();
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff203040), 0.0f, juce::Colour (0xffd0c0a0), (float) bounds.getHeight()));
    juce::Graphics::ScopedSaveState saved (g);
    if (layer == Layer::withAHole)
        g.excludeClipRegion ({ 20, 30, 1, 1 });
    g.fillRect (bounds);
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.fillEllipse (8.0f, 10.0f, 17.5f, 9.25f);
}
} // namespace

// The cached layer of a background, copied into a clip at the window's scale and sub-pixel offset,
// gives the pixels that painting it there gives: a layer with alpha is copied without it where it
// is fully opaque, and with it where it is not (its partly covered edges; all of it when it has a
// hole), whatever the clip takes of either.
TEST (LayerCache, CopiesGiveThePaintedPixelsInsideAndAcrossTheOpaquePart)
{
    juce::Component owner;
    owner.setSize (40, 60);

    struct Clip { const char* name; juce::Rectangle<int> area; };
    const Clip clips[] = {
        { "all of it", { 0, 0, 40, 60 } },
        { "inside", { 5, 12, 27, 33 } },
        { "inside, one row", { 3, 21, 30, 1 } },
        { "across the top edge", { 10, 0, 15, 9 } },
        { "across the right edge", { 30, 25, 10, 10 } },
        { "around the hole", { 15, 25, 12, 12 } },
    };

    for (const auto layer : { Layer::fillsItsBounds, Layer::withAHole })
        for (const float scale : { 0.7f, 1.0f, 2.5f })
            for (const float offset : { 0.0f, 0.3f })
            {
                SCOPED_TRACE ("layer " + juce::String ((int) layer) + ", scale " + juce::String (scale) + ", offset " + juce::String (offset));
                family::LayerCache cache;
                const auto transform = juce::AffineTransform::scale (scale).translated (3.0f + offset, 2.0f + offset);
                const auto size = owner.getLocalBounds().toFloat().transformedBy (transform).getSmallestIntegerContainer();

                for (const auto& clip : clips)
                {
                    SCOPED_TRACE (clip.name);
                    juce::Image painted (juce::Image::ARGB, size.getRight() + 2, size.getBottom() + 2, true, juce::SoftwareImageType());
                    juce::Image copied (juce::Image::ARGB, size.getRight() + 2, size.getBottom() + 2, true, juce::SoftwareImageType());
                    paintBackdrop (painted);
                    paintBackdrop (copied);

                    const auto painter = [layer, &owner] (juce::Graphics& g) { paintLayer (g, layer, owner); };
                    {
                        juce::Graphics g (painted);
                        g.addTransform (transform);
                        g.reduceClipRegion (owner.getLocalBounds());
                        g.reduceClipRegion (clip.area);
                        painter (g);
                    }
                    {
                        juce::Graphics g (copied);
                        g.addTransform (transform);
                        g.reduceClipRegion (owner.getLocalBounds());
                        g.reduceClipRegion (clip.area);
                        cache.draw (g, owner, 0, painter);
                    }
                    EXPECT_EQ (differingPixels (painted, copied), 0);
                }
                EXPECT_EQ (cache.renders(), 1) << "one image for all the clips";
            }
}

// Rows that are one colour are filled rather than copied. One cache is kept through changes of
// scale, sub-pixel offset and key (a theme), so rows filled with the colours of an earlier image
// would show; a shape inside the area makes some of its rows not one colour, and those are copied.
// What a clip shows is held to the layer painted in full (as the window's first paint gives it),
// inside the clip's device pixels, and to the backdrop outside them: a see-through panel painted
// through a clip rounds the last pixel of a row apiece, which the full paint does not.
TEST (LayerCache, FilledRowsGiveTheFullPaintsPixelsThroughScaleAndKeyChanges)
{
    juce::Component owner;
    owner.setSize (40, 60);
    const juce::Rectangle<int> rowsArea (4, 6, 30, 50);

    const auto painterFor = [&owner] (juce::int64 key)
    {
        return [&owner, key] (juce::Graphics& g)
        {
            const auto top = key == 0 ? juce::Colour (0xff203040) : juce::Colour (0xfff0e0d0);
            const auto bottom = key == 0 ? juce::Colour (0xffd0c0a0) : juce::Colour (0xff102030);
            g.setGradientFill (juce::ColourGradient::vertical (top, 0.0f, bottom, (float) owner.getHeight()));
            g.fillRect (owner.getLocalBounds());
            g.setColour (juce::Colours::white.withAlpha (0.4f));
            g.fillRoundedRectangle (2.5f, 3.5f, 34.0f, 55.0f, 4.0f); // a panel with its edges outside the area
            g.setColour (juce::Colours::red.withAlpha (0.7f));
            g.fillEllipse (12.0f, 30.0f, 9.5f, 6.25f); // rows that are not one colour
        };
    };

    struct Clip { const char* name; juce::Rectangle<int> area; };
    const Clip clips[] = {
        { "all of it", { 0, 0, 40, 60 } },
        { "inside the rows", { 8, 10, 20, 15 } },
        { "through the shape", { 5, 28, 30, 12 } },
        { "one row", { 6, 20, 25, 1 } },
        { "across the left and top edges", { 0, 0, 12, 14 } },
        { "across the right and bottom edges", { 25, 45, 15, 15 } },
    };

    family::LayerCache cache;
    cache.setSolidRows (rowsArea);
    for (const float scale : { 1.0f, 2.5f, 0.7f })
        for (const float offset : { 0.0f, 0.3f })
            for (const juce::int64 key : { 0, 1 })
            {
                SCOPED_TRACE ("scale " + juce::String (scale) + ", offset " + juce::String (offset) + ", key " + juce::String (key));
                const auto transform = juce::AffineTransform::scale (scale).translated (3.0f + offset, 2.0f + offset);
                const auto size = owner.getLocalBounds().toFloat().transformedBy (transform).getSmallestIntegerContainer();
                const auto painter = painterFor (key);

                juce::Image full (juce::Image::ARGB, size.getRight() + 2, size.getBottom() + 2, true, juce::SoftwareImageType());
                paintBackdrop (full);
                {
                    juce::Graphics g (full);
                    g.addTransform (transform);
                    g.reduceClipRegion (owner.getLocalBounds());
                    painter (g);
                }

                for (const auto& clip : clips)
                {
                    SCOPED_TRACE (clip.name);
                    juce::Image expected (juce::Image::ARGB, full.getWidth(), full.getHeight(), true, juce::SoftwareImageType());
                    juce::Image drawn (juce::Image::ARGB, full.getWidth(), full.getHeight(), true, juce::SoftwareImageType());
                    paintBackdrop (expected);
                    paintBackdrop (drawn);

                    const auto inClip = clip.area.getIntersection (owner.getLocalBounds()).transformedBy (transform);
                    for (int y = inClip.getY(); y < inClip.getBottom(); ++y)
                        for (int x = inClip.getX(); x < inClip.getRight(); ++x)
                            expected.setPixelAt (x, y, full.getPixelAt (x, y));

                    {
                        juce::Graphics g (drawn);
                        g.addTransform (transform);
                        g.reduceClipRegion (owner.getLocalBounds());
                        g.reduceClipRegion (clip.area);
                        cache.draw (g, owner, key, painter);
                    }
                    EXPECT_EQ (differingPixels (expected, drawn), 0);
                }
                EXPECT_FALSE (cache.solidRowsInImage().isEmpty()) << "rows to fill";
            }
}
