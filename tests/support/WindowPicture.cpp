/*
 * Keeps a software image in step with a component's repaint requests, and compares two images
 * pixel by pixel. The constructor puts a Recorder in the component's cached-image slot, where it
 * gathers the requested areas; flush() takes them and repaints just those. The component must
 * outlive the WindowPicture, whose destructor empties that slot.
 */
#include "WindowPicture.h"

#include <cstdlib>

namespace qztest
{
// Installed as the top-level component's cached image, it sees every repaint request that
// reaches the component (JUCE hands them to it on their way to the window) and lets each pass.
class WindowPicture::Recorder : public juce::CachedComponentImage
{
public:
    explicit Recorder (juce::Component& c) : owner (c) {}

    // No pixels are cached here, so painting goes straight to the component.
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }

    bool invalidateAll() override
    {
        dirty.add (owner.getLocalBounds());
        // True lets JUCE carry the request on to the window; false would end it here.
        return true;
    }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        dirty.add (area);
        return true;
    }

    void releaseResources() override {}

    juce::Component& owner;
    juce::RectangleList<int> dirty;
};

WindowPicture::WindowPicture (juce::Component& topLevel)
    : component (topLevel)
{
    auto owned = std::make_unique<Recorder> (component);
    // The component takes ownership below, so the plain pointer is kept first.
    recorder = owned.get();
    component.setCachedComponentImage (owned.release());
}

WindowPicture::~WindowPicture()
{
    component.setCachedComponentImage (nullptr);
}

const juce::RectangleList<int>& WindowPicture::pending() const
{
    return recorder->dirty;
}

const juce::Image& WindowPicture::flush()
{
    // The picture starts out null, so the first flush of a non-empty component paints everything.
    if (picture.getBounds() != component.getLocalBounds())
    {
        picture = juce::Image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
        recorder->dirty = component.getLocalBounds();
    }

    // Taken and cleared before painting, so a repaint requested during painting waits for the next
    // flush.
    auto region = recorder->dirty;
    recorder->dirty.clear();
    region.clipTo (component.getLocalBounds());

    if (! region.isEmpty())
    {
        // Without clearing, translucent parts would blend with their old pixels.
        for (const auto& r : region)
            picture.clear (r);

        juce::Graphics g (picture);
        g.reduceClipRegion (region);
        component.paintEntireComponent (g, true);
    }

    return picture;
}

PictureDifference differenceBetween (const juce::Image& a, const juce::Image& b)
{
    PictureDifference d;
    if (a.getBounds() != b.getBounds())
    {
        // A 10 by 10 image against a 20 by 10 one counts 200 pixels.
        d.pixels = juce::jmax (a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());
        d.largest = 255;
        return d;
    }

    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto ca = pa.getPixelColour (x, y).getARGB();
            const auto cb = pb.getPixelColour (x, y).getARGB();
            if (ca == cb)
                continue;

            int largest = 0;
            // Compares the four 8-bit channels in turn: 0xff102030 against 0xff122030 gives 2.
            for (int shift = 0; shift < 32; shift += 8)
                largest = juce::jmax (largest, std::abs ((int) ((ca >> shift) & 0xff) - (int) ((cb >> shift) & 0xff)));

            if (d.pixels++ == 0)
                d.first = { x, y };
            d.largest = juce::jmax (d.largest, largest);
        }
    return d;
}
} // namespace qztest
