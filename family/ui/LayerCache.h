#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace family
{
/** A component's unchanging layer (background, panels, scales, captions) painted once into an
    image at the device pixels it lands on, then copied on every later paint. Copying gives the
    same pixels as painting it: the image is painted with the context's own scale and sub-pixel
    offset and with the component's clip, into a cleared image, and copied without resampling
    onto the pixels it was painted for.

    The image is painted again when the scale, the sub-pixel offset, the component's size or the
    owner's key (e.g. the theme) change, or after clear(). Contexts other than JUCE's software
    renderer, and rotated ones, are painted directly. */
class LayerCache
{
public:
    /** opaque: the layer paints every pixel of the component's clip without transparency (a
        background does), so the image needs no alpha, which makes copying it cheaper. */
    explicit LayerCache (bool opaque = false) : isOpaque (opaque) {}

    using Painter = std::function<void (juce::Graphics&)>;

    /** Draws the layer that paintLayer paints in owner's coordinates, into g (owner's paint context). */
    void draw (juce::Graphics& g, const juce::Component& owner, juce::int64 key, const Painter& paintLayer);

    /** Forgets the image, so the next draw paints the layer afresh. */
    void clear();

    /** Where, in the owner's coordinates, the layer is one opaque colour along each row of pixels
        (a vertical gradient under a panel, say): a draw fills those rows with their colours, which
        is cheaper than copying them, with the same pixels. Each row is checked on the painted
        image; one that is not a single opaque colour is copied as before. */
    void setSolidRows (juce::Rectangle<int> area);

    /** The image's rows that draw() fills rather than copies (empty if none). */
    juce::Rectangle<int> solidRowsInImage() const noexcept { return solidRows; }

    /** How many times the layer has been painted into an image so far. */
    int renders() const noexcept { return renderCount; }

    /** The transform from g's coordinates to the device pixels it paints, where g is JUCE's
        software renderer; nothing for other contexts. */
    static std::optional<juce::AffineTransform> deviceTransformOf (juce::Graphics& g);

private:
    const bool isOpaque;
    juce::Image image;
    juce::Rectangle<int> painted; // the pixels of the image the layer's clip covered
    // Of a layer with alpha: the image's colours without it, and the rectangle in which every
    // pixel is fully opaque. Copying those pixels without alpha gives the same result, cheaper.
    juce::Image opaqueCopy;
    juce::Rectangle<int> opaqueArea;
    // The owner's area of one-coloured rows; the image's pixels wholly inside it, and each row's
    // colour there, transparent for a row that is not one opaque colour.
    juce::Rectangle<int> solidRowsArea, solidRows;
    std::vector<juce::Colour> rowColours;
    float scaleX = 0.0f, scaleY = 0.0f, fractionX = 0.0f, fractionY = 0.0f;
    int width = 0, height = 0;
    juce::int64 imageKey = 0;
    int renderCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerCache)
};
} // namespace family
