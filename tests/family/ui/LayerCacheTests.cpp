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
