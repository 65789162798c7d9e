#include "family/ui/LayerCache.h"

#include <cmath>
#include <optional>

namespace family
{
namespace
{
// JUCE keeps the software renderer's transform to itself; this reads it through the renderer's
// protected state stack, which is the only way to know the device pixels a paint lands on.
struct SoftwareRendererPeek : juce::LowLevelGraphicsSoftwareRenderer
{
    static std::optional<juce::AffineTransform> transformOf (juce::LowLevelGraphicsContext& context)
    {
        auto* software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context);
        if (software == nullptr)
            return {};

        auto stackMember = &SoftwareRendererPeek::stack;
        return (software->*stackMember)->transform.getTransform();
    }
};
// The rectangle, found by trimming the edge rows and columns that hold a less opaque pixel, in which
// every pixel of an ARGB image has alpha 255; empty if a pixel inside it has less.
juce::Rectangle<int> opaqueAreaOf (const juce::Image::BitmapData& data, juce::Rectangle<int> area)
{
    const auto opaque = [&data] (int x, int y) { return data.getPixelColour (x, y).getAlpha() == 0xff; };
    const auto rowOpaque = [&] (int y, const juce::Rectangle<int>& r)
    {
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (! opaque (x, y))
                return false;
        return true;
    };
    const auto columnOpaque = [&] (int x, const juce::Rectangle<int>& r)
    {
        for (int y = r.getY(); y < r.getBottom(); ++y)
            if (! opaque (x, y))
                return false;
        return true;
    };

    // A layer that fills its bounds leaves partly covered pixels only along its edges.
    for (int i = 0; i < 2 && ! area.isEmpty(); ++i)
    {
        if (! rowOpaque (area.getY(), area))              area.removeFromTop (1);
        if (! area.isEmpty() && ! rowOpaque (area.getBottom() - 1, area)) area.removeFromBottom (1);
        if (! area.isEmpty() && ! columnOpaque (area.getX(), area))      area.removeFromLeft (1);
        if (! area.isEmpty() && ! columnOpaque (area.getRight() - 1, area)) area.removeFromRight (1);
    }

    for (int y = area.getY(); y < area.getBottom(); ++y)
        if (! rowOpaque (y, area))
            return {};
    return area;
}

// Each row's colour where the row is one opaque colour across `area`, else transparent.
std::vector<juce::Colour> rowColoursOf (const juce::Image::BitmapData& data, juce::Rectangle<int> area)
{
    std::vector<juce::Colour> colours;
    colours.reserve ((size_t) area.getHeight());
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto first = data.getPixelColour (area.getX(), y);
        bool same = first.getAlpha() == 0xff;
        for (int x = area.getX() + 1; same && x < area.getRight(); ++x)
            same = data.getPixelColour (x, y) == first;
        colours.push_back (same ? first : juce::Colours::transparentBlack);
    }
    return colours;
}
} // namespace

std::optional<juce::AffineTransform> LayerCache::deviceTransformOf (juce::Graphics& g)
{
    return SoftwareRendererPeek::transformOf (g.getInternalContext());
}

void LayerCache::clear()
{
    image = {};
}

void LayerCache::setSolidRows (juce::Rectangle<int> area)
{
    if (area != solidRowsArea)
    {
        solidRowsArea = area;
        image = {};
    }
}

void LayerCache::draw (juce::Graphics& g, const juce::Component& owner, juce::int64 key, const Painter& paintLayer)
{
    const auto transform = deviceTransformOf (g);
    const auto bounds = owner.getLocalBounds();

    if (! transform.has_value() || ! juce::exactlyEqual (transform->mat01, 0.0f) || ! juce::exactlyEqual (transform->mat10, 0.0f)
        || transform->mat00 <= 0.0f || transform->mat11 <= 0.0f || bounds.isEmpty())
    {
        paintLayer (g);
        return;
    }

    const auto& t = *transform;
    const auto device = bounds.toFloat().transformedBy (t).getSmallestIntegerContainer();
    const float fx = t.mat02 - std::floor (t.mat02);
    const float fy = t.mat12 - std::floor (t.mat12);

    const bool same = image.isValid() && key == imageKey && juce::exactlyEqual (t.mat00, scaleX)
                   && juce::exactlyEqual (t.mat11, scaleY) && juce::exactlyEqual (fx, fractionX)
                   && juce::exactlyEqual (fy, fractionY) && device.getWidth() == width && device.getHeight() == height;

    if (! same)
    {
        image = juce::Image (isOpaque ? juce::Image::RGB : juce::Image::ARGB, device.getWidth(), device.getHeight(), true,
                             juce::SoftwareImageType());
        const auto toImage = t.translated ((float) -device.getX(), (float) -device.getY());
        // The clip JUCE gives the component, found as JUCE finds it.
        painted = bounds.transformedBy (toImage).getIntersection (image.getBounds());
        {
            juce::Graphics layer (image);
            layer.addTransform (toImage);
            layer.reduceClipRegion (bounds);
            paintLayer (layer);
        }
        opaqueCopy = {};
        opaqueArea = {};
        if (! isOpaque)
        {
            const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
            opaqueArea = opaqueAreaOf (source, painted);
            if (! opaqueArea.isEmpty())
            {
                opaqueCopy = juce::Image (juce::Image::RGB, image.getWidth(), image.getHeight(), false, juce::SoftwareImageType());
                const juce::Image::BitmapData target (opaqueCopy, juce::Image::BitmapData::writeOnly);
                for (int y = opaqueArea.getY(); y < opaqueArea.getBottom(); ++y)
                    for (int x = opaqueArea.getX(); x < opaqueArea.getRight(); ++x)
                        target.setPixelColour (x, y, source.getPixelColour (x, y));
            }
        }
        solidRows = {};
        rowColours.clear();
        if (! solidRowsArea.isEmpty())
        {
            // Only the pixels wholly inside the area: those at its edges are shared with what lies around it.
            const auto a = solidRowsArea.toFloat().transformedBy (toImage);
            solidRows = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (a.getX()), (int) std::ceil (a.getY()),
                                                                 (int) std::floor (a.getRight()), (int) std::floor (a.getBottom()))
                            .getIntersection (painted);
            const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
            rowColours = rowColoursOf (source, solidRows);
        }
        imageKey = key;
        scaleX = t.mat00;
        scaleY = t.mat11;
        fractionX = fx;
        fractionY = fy;
        width = device.getWidth();
        height = device.getHeight();
        ++renderCount;
    }

    // Only the part inside the clip: JUCE walks the whole of an image it draws, line by line.
    const auto clip = g.getClipBounds().toFloat().transformedBy (t).getSmallestIntegerContainer().expanded (1)
                          .getIntersection (painted + device.getPosition());
    if (clip.isEmpty())
        return;

    // Back to device pixels, where the image is copied as it is.
    juce::Graphics::ScopedSaveState saved (g);
    g.setColour (juce::Colours::black);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.addTransform (t.inverted());
    const auto copy = [&] (juce::Rectangle<int> part)
    {
        if (part.isEmpty())
            return;
        const auto& source = opaqueArea.contains (part) ? opaqueCopy : image;
        g.drawImageAt (source.getClippedImage (part), part.getX() + device.getX(), part.getY() + device.getY());
    };

    const auto part = clip - device.getPosition();
    const auto rows = solidRows.getIntersection (part);
    if (rows.isEmpty())
    {
        copy (part);
        return;
    }

    // What lies around the rows is copied; the rows are filled, each run of rows of one colour at
    // once. The fill replaces the pixels of a device rectangle rounded to whole pixels, so that the
    // slightly inexact inverse of the scale cannot leave a partly covered edge; the clip is whole
    // device pixels, and a copied opaque pixel replaces what was there just the same.
    copy (part.withBottom (rows.getY()));
    copy (part.withTop (rows.getBottom()));
    copy (rows.withX (part.getX()).withRight (rows.getX()));
    copy (rows.withX (rows.getRight()).withRight (part.getRight()));

    for (int y = rows.getY(); y < rows.getBottom();)
    {
        const auto colour = rowColours[(size_t) (y - solidRows.getY())];
        int end = y + 1;
        while (end < rows.getBottom() && rowColours[(size_t) (end - solidRows.getY())] == colour)
            ++end;

        const auto run = rows.withY (y).withBottom (end);
        if (colour.isTransparent())
        {
            copy (run);
        }
        else
        {
            g.setColour (colour);
            g.getInternalContext().fillRect (run + device.getPosition(), true);
        }
        y = end;
    }
}
} // namespace family
