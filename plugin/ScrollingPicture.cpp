#include "plugin/ScrollingPicture.h"

#include "family/ui/LayerCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Columns painted on each side of those the window shows (see paintColumns()).
constexpr int margin = 2;

using RendererState = juce::RenderingHelpers::SoftwareRendererSavedState;

// JUCE keeps the software renderer's state to itself; this reads it through the renderer's
// protected state stack, as family::LayerCache reads its transform.
struct SoftwareRendererPeek : juce::LowLevelGraphicsSoftwareRenderer
{
    static RendererState* stateOf (juce::LowLevelGraphicsContext& context)
    {
        auto* software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context);
        if (software == nullptr)
            return nullptr;

        auto stackMember = &SoftwareRendererPeek::stack;
        return &*(software->*stackMember);
    }
};

// Copies the picture's pixels into the target where an edge table covers them, as the renderer's
// own image fill does with an opaque image: whole runs row by row at once, pixels partly
// covered blended by their coverage.
struct RowCopier
{
    const juce::Image::BitmapData& target;
    const juce::Image::BitmapData& source;
    juce::Point<int> offset; // from the target's pixels to the source's
    juce::uint8* targetLine = nullptr;
    const juce::uint8* sourceLine = nullptr;

    void setEdgeTableYPos (int y)
    {
        targetLine = target.getLinePointer (y);
        sourceLine = source.getLinePointer (y + offset.y);
    }

    juce::PixelARGB* targetPixel (int x) const { return reinterpret_cast<juce::PixelARGB*> (targetLine + x * target.pixelStride); }
    const juce::PixelARGB* sourcePixel (int x) const
    {
        return reinterpret_cast<const juce::PixelARGB*> (sourceLine + (x + offset.x) * source.pixelStride);
    }

    void handleEdgeTablePixel (int x, int alphaLevel) const { targetPixel (x)->blend (*sourcePixel (x), (juce::uint32) alphaLevel); }
    void handleEdgeTablePixelFull (int x) const { *targetPixel (x) = *sourcePixel (x); }
    void handleEdgeTableLineFull (int x, int width) const
    {
        std::memcpy (targetPixel (x), sourcePixel (x), (size_t) (width * target.pixelStride));
    }
    void handleEdgeTableLine (int x, int width, int alphaLevel) const
    {
        if (alphaLevel >= 0xfe)
        {
            handleEdgeTableLineFull (x, width);
            return;
        }
        for (int i = 0; i < width; ++i)
            handleEdgeTablePixel (x + i, alphaLevel);
    }
};
} // namespace

ScrollingPicture::ScrollingPicture() = default;

ScrollingPicture::~ScrollingPicture() = default;

bool ScrollingPicture::Device::operator== (const Device& o) const
{
    return juce::exactlyEqual (scaleX, o.scaleX) && juce::exactlyEqual (scaleY, o.scaleY)
        && juce::exactlyEqual (offsetX, o.offsetX) && juce::exactlyEqual (offsetY, o.offsetY) && width == o.width
        && height == o.height;
}

void ScrollingPicture::forget()
{
    picture = {};
}

// From the owner's coordinates to the picture's pixels: the window's own transform moved by whole
// pixels, so that the picture's pixels are the window's.
juce::AffineTransform ScrollingPicture::toPicture() const
{
    return ownerToDevice.translated ((float) (windowX - inside.getX()), (float) -inside.getY());
}

bool ScrollingPicture::readBackdrop (const Backdrop& backdrop)
{
    const juce::Rectangle<int> window (windowX, 0, device.width, device.height);
    picture.clear (window);
    {
        juce::Graphics under (picture);
        under.reduceClipRegion (window);
        under.addTransform (toPicture());
        backdrop (under);
    }

    const juce::Image::BitmapData data (picture, juce::Image::BitmapData::readOnly);
    rowPixels.resize ((size_t) device.height);
    for (int y = 0; y < device.height; ++y)
    {
        const auto* row = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (windowX, y));
        for (int x = 1; x < device.width; ++x)
            if (row[x].getNativeARGB() != row[0].getNativeARGB())
                return false;
        rowPixels[(size_t) y] = row[0];
    }
    return true;
}

void ScrollingPicture::clearColumns (int x0, int x1)
{
    const juce::Image::BitmapData data (picture, x0, 0, x1 - x0, device.height, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < device.height; ++y)
        std::fill_n (reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y)), x1 - x0, rowPixels[(size_t) y]);
}

// The columns cleared to the backdrop, then the scene in them: only the points whose drawing can
// reach them, with a few more on each side, so that the ends of what is drawn (the line's caps,
// the area's sides) fall outside.
//
// The renderer fills the pixels of a row's run next to a clip's edge by another path than the
// rest, which may round them one level apart; so columns are painted with two more on each side
// (the window's edges too: in the window the plot's runs go on past them), and those are put
// back as they were. The columns then get the pixels a paint of the whole plot gives them, and
// those of the window's edges the pixels the window's own paint gives them.
void ScrollingPicture::paintColumns (int x0, int x1, const Plot& plot, const Scene& scene)
{
    x0 = juce::jmax (x0, windowX);
    x1 = juce::jmin (x1, windowX + device.width);
    if (x1 <= x0)
        return;

    const juce::Rectangle<int> before (x0 - margin, 0, margin, device.height);
    const juce::Rectangle<int> after (x1, 0, margin, device.height);
    // Pixel by pixel: the rows are two pixels wide, too short for a call to copy them.
    const auto keep = [this] (juce::Rectangle<int> r, std::vector<juce::PixelARGB>& store)
    {
        const juce::Image::BitmapData data (picture, r.getX(), 0, r.getWidth(), r.getHeight(), juce::Image::BitmapData::readOnly);
        store.resize ((size_t) (r.getWidth() * r.getHeight()));
        auto* to = store.data();
        for (int y = 0; y < r.getHeight(); ++y)
            for (int x = 0; x < r.getWidth(); ++x)
                *to++ = *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
    };
    const auto putBack = [this] (juce::Rectangle<int> r, const std::vector<juce::PixelARGB>& store)
    {
        const juce::Image::BitmapData data (picture, r.getX(), 0, r.getWidth(), r.getHeight(), juce::Image::BitmapData::writeOnly);
        const auto* from = store.data();
        for (int y = 0; y < r.getHeight(); ++y)
            for (int x = 0; x < r.getWidth(); ++x)
                *reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y)) = *from++;
    };

    keep (before, keptBefore);
    keep (after, keptAfter);
    paintColumnsFrom (before.getX(), after.getRight(), plot, scene);
    putBack (before, keptBefore);
    putBack (after, keptAfter);
    columns += x1 - x0;
}

void ScrollingPicture::paintColumnsFrom (int x0, int x1, const Plot& plot, const Scene& scene)
{
    clearColumns (x0, x1);
    const auto transform = toPicture();
    const float left = ((float) x0 - transform.getTranslationX()) / transform.mat00;
    const float right = ((float) x1 - transform.getTranslationX()) / transform.mat00;
    const auto pointAt = [&plot, this] (float x) { return (x - plot.firstX - pointShift) / plot.spacing; };
    const int first = juce::jlimit (0, plot.count - 1, (int) std::floor (pointAt (left - plot.reach)) - 2);
    const int last = juce::jlimit (0, plot.count - 1, (int) std::ceil (pointAt (right + plot.reach)) + 2);

    juce::Graphics g (picture);
    g.reduceClipRegion (x0, 0, x1 - x0, device.height);
    g.addTransform (transform);
    g.reduceClipRegion (plot.bounds);
    scene (g, pointShift, first, last);
}

void ScrollingPicture::paintScene (const Plot& plot, const Scene& scene)
{
    clearColumns (windowX - margin, windowX + device.width + margin);
    juce::Graphics g (picture);
    g.reduceClipRegion (windowX - margin, 0, device.width + 2 * margin, device.height);
    g.addTransform (toPicture());
    g.reduceClipRegion (plot.bounds);
    scene (g, pointShift, 0, plot.count - 1);
    ++wholeScenes;
}

// The picture's pixels copied straight into the window's image, within its clip: the renderer's
// image fill goes pixel by pixel even where the image is opaque and of the target's format, and at
// 250 % that took more than the rest of a step's paint. False for a context it cannot read.
bool ScrollingPicture::copyInto (juce::Graphics& g, juce::Rectangle<int> part) const
{
    auto* state = SoftwareRendererPeek::stateOf (g.getInternalContext());
    if (state == nullptr || state->clip == nullptr || ! state->image.isValid() || state->image.getFormat() != picture.getFormat())
        return state != nullptr && state->clip == nullptr; // no clip: nothing to draw

    part = part.getIntersection (state->image.getBounds());

    const juce::Image::BitmapData target (state->image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
    const juce::Point<int> offset (windowX - inside.getX(), -inside.getY());

    if (auto* rectangles = dynamic_cast<RendererState::RectangleListRegionType*> (state->clip.get()))
    {
        for (const auto& r : rectangles->clip)
        {
            const auto run = r.getIntersection (part);
            for (int y = run.getY(); y < run.getBottom(); ++y)
                std::memcpy (target.getPixelPointer (run.getX(), y), source.getPixelPointer (run.getX() + offset.x, y + offset.y),
                             (size_t) (run.getWidth() * target.pixelStride));
        }
        return true;
    }

    if (auto* edges = dynamic_cast<RendererState::EdgeTableRegionType*> (state->clip.get()))
    {
        juce::EdgeTable within (edges->edgeTable);
        within.clipToRectangle (part);
        RowCopier copier { target, source, offset };
        within.iterate (copier);
        return true;
    }
    return false;
}

namespace
{
bool scalesOnly (const juce::AffineTransform& t)
{
    return juce::exactlyEqual (t.mat01, 0.0f) && juce::exactlyEqual (t.mat10, 0.0f) && t.mat00 > 0.0f && t.mat11 > 0.0f;
}

// The device pixels wholly inside the area, where the picture is copied.
juce::Rectangle<int> pixelsWithin (juce::Rectangle<int> area, const juce::AffineTransform& t)
{
    const auto a = area.toFloat().transformedBy (t);
    return juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (a.getX()), (int) std::ceil (a.getY()),
                                                    (int) std::floor (a.getRight()), (int) std::floor (a.getBottom()));
}

bool bigEnough (juce::Rectangle<int> within) { return within.getWidth() >= 16 && within.getHeight() >= 4; }

// juce::Graphics saves a state only when something first changes it after saveState(); excluding
// nothing makes it save, so that a change made below it, in its renderer, is undone with the rest.
void saveStateNow (juce::Graphics& g)
{
    g.excludeClipRegion ({});
}
} // namespace

juce::Rectangle<int> ScrollingPicture::covers (const juce::AffineTransform& ownerToWindow, const Plot& plot) const
{
    if (! scalesOnly (ownerToWindow) || plot.count < 2 || (backdropRead && ! backdropUsable))
        return {};
    const auto within = pixelsWithin (plot.area, ownerToWindow);
    return bigEnough (within) ? within : juce::Rectangle<int>();
}

namespace
{
// Changes the renderer's clip in place, inside the graphics' current saved state, so that the
// change is undone with the rest of that state. False where the renderer is not the software one.
template <typename Change>
bool changeClip (juce::Graphics& g, Change&& change)
{
    auto* state = SoftwareRendererPeek::stateOf (g.getInternalContext());
    if (state == nullptr)
        return false;
    saveStateNow (g);
    if (state->clip != nullptr)
    {
        state->cloneClipIfMultiplyReferenced();
        state->clip = change (*state->clip);
    }
    return true;
}
} // namespace

bool ScrollingPicture::leaveUnpainted (juce::Graphics& g, juce::Rectangle<int> devicePixels)
{
    return ! devicePixels.isEmpty()
           && changeClip (g, [devicePixels] (auto& clip) { return clip.excludeClipRectangle (devicePixels); });
}

bool ScrollingPicture::keepOnly (juce::Graphics& g, juce::Rectangle<int> devicePixels)
{
    return changeClip (g, [devicePixels] (auto& clip) { return clip.clipToRectangle (devicePixels); });
}

bool ScrollingPicture::draw (juce::Graphics& g, const Plot& plot, int moved, const Backdrop& backdrop, const Scene& scene)
{
    const auto transform = family::LayerCache::deviceTransformOf (g);
    if (! transform.has_value() || ! scalesOnly (*transform) || plot.count < 2)
        return false;

    const auto& t = *transform;
    const auto area = plot.area.toFloat().transformedBy (t);
    const auto within = pixelsWithin (plot.area, t);
    if (! bigEnough (within))
        return false;

    // The offsets from the pixels wholly inside: a window moved by whole pixels keeps the picture.
    const Device now { t.mat00, t.mat11, t.mat02 - (float) within.getX(), t.mat12 - (float) within.getY(),
                       within.getWidth(), within.getHeight() };
    bool whole = moved == changed;
    if (! picture.isValid() || ! (now == device))
    {
        // The points stay where the picture had them, unless the plot's scale or size changed.
        const bool sameScale = now.width == device.width && juce::exactlyEqual (now.scaleX, device.scaleX);
        travelled = sameScale ? travelled - (windowX - margin) : 0.0;
        windowX = margin;
        device = now;
        // Twice the plot's width: the plot moves through it, and only at its end is painted anew.
        picture = juce::Image (juce::Image::ARGB, 2 * device.width + 2 * margin + 16, device.height, false, juce::SoftwareImageType());
        backdropRead = false;
        whole = true;
    }
    inside = within;
    ownerToDevice = t;

    if (! backdropRead)
    {
        backdropUsable = readBackdrop (backdrop);
        backdropRead = true;
        whole = true;
    }
    if (! backdropUsable)
        return false;

    if (! whole && moved != unchanged)
    {
        const int oldestSettled = juce::jmax (0, plot.unsettled - 1);
        const int newestBefore = plot.count - 1 - moved;
        travelled += (double) moved * (double) plot.spacing * (double) device.scaleX;
        const int x = margin + (int) std::floor (travelled + 0.5);
        if (x + device.width + margin > picture.getWidth() || newestBefore <= oldestSettled)
        {
            whole = true;
        }
        else
        {
            windowX = x;
            pointShift = (float) ((travelled - (windowX - margin)) / device.scaleX);

            // The oldest end (the area's side, the points that may have changed) and everything
            // from the newest point painted before (its cap, the area's slope down) on.
            const auto toColumn = [this, &plot] (int point)
            {
                const auto toColumns = toPicture();
                return toColumns.mat00 * (plot.firstX + (float) point * plot.spacing + pointShift) + toColumns.getTranslationX();
            };
            const float reach = plot.reach * device.scaleX + 2.0f;
            const int leftEnd = (int) std::ceil (toColumn (oldestSettled) + reach);
            const int rightStart = (int) std::floor (toColumn (newestBefore) - reach);
            if (rightStart <= leftEnd)
            {
                paintColumns (windowX, windowX + device.width, plot, scene);
            }
            else
            {
                paintColumns (windowX, leftEnd, plot, scene);
                if (moved > 0)
                    paintColumns (rightStart, windowX + device.width, plot, scene);
            }
        }
    }

    if (whole)
    {
        // Begun again at the picture's start, with the points where they were.
        travelled -= std::floor (travelled + 0.5);
        windowX = margin;
        pointShift = (float) (travelled / device.scaleX);
        paintScene (plot, scene);
    }

    // The picture's pixels within the clip, copied onto the device pixels they were painted for.
    const auto clip = g.getClipBounds().toFloat().transformedBy (t).getSmallestIntegerContainer().getIntersection (inside);
    if (! clip.isEmpty() && ! copyInto (g, clip))
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.setColour (juce::Colours::black);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.addTransform (t.inverted());
        g.drawImageAt (picture.getClippedImage (clip.translated (windowX - inside.getX(), -inside.getY())), clip.getX(), clip.getY());
    }

    // The pixels the area covers only in part, shared with what lies around it, painted as the
    // window paints them, with the points where the picture has them.
    const auto around = area.getSmallestIntegerContainer();
    if (around != inside)
    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path edge;
        edge.addRectangle (around.toFloat());
        edge.addRectangle (inside.toFloat());
        edge.setUsingNonZeroWinding (false);
        g.reduceClipRegion (edge, t.inverted());
        if (! g.isClipEmpty())
            scene (g, pointShift, 0, plot.count - 1);
    }
    return true;
}
