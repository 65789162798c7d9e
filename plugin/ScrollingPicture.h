#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** An opaque picture, at the device pixels it lands on, of a plot whose points move left by
    whole points as time passes, with what lies under it. When the points move on, the picture is
    not painted again: it moves by the whole device pixels nearest to the distance they moved,
    and only the columns that changed are painted, those of the newest points and those of the
    oldest, where the plot's ends are. The points are then drawn up to half a device pixel from
    their places; shift() says by how much, so that every other paint of the plot can draw them
    where the picture has them.

    Under the plot must lie one opaque colour along each device row (a vertical gradient, say):
    the picture takes it from the backdrop once, and clears the columns it paints again to it. */
class ScrollingPicture
{
public:
    ScrollingPicture();
    ~ScrollingPicture();

    /** The plot: its area in the owner's coordinates, where its points are, how far from a point
        its drawing reaches, and how many of the oldest points may change without the plot moving
        (a reader may catch the oldest point while it is written). */
    struct Plot
    {
        juce::Rectangle<int> area, bounds; // bounds: the owner's, which the window clips its paint to
        int count = 0;
        float firstX = 0.0f, spacing = 1.0f; // point i at firstX + i * spacing, before the shift
        float reach = 2.0f;
        int unsettled = 0;
    };

    /** Paints, in the owner's coordinates, what lies under the plot. */
    using Backdrop = std::function<void (juce::Graphics&)>;

    /** Paints, in the owner's coordinates, the plot from point `first` to point `last` with the
        points `shift` to the right of their places (the plot's ends only when first is 0 or last
        the last point). The painter may draw the points outside the clip as it likes. */
    using Scene = std::function<void (juce::Graphics&, float shift, int first, int last)>;

    /** For draw()'s `moved`: the plot changed otherwise than by moving on (painted afresh), or
        not at all (the picture is copied as it is). */
    static constexpr int changed = -1, unchanged = -2;

    /** Draws the plot into g, which must paint its owner: the device pixels wholly inside the
        area from the picture, the partly covered ones around them with the scene. `moved` is how
        many points the plot moved on since the last draw (0: only the unsettled points changed),
        or one of the two values above. Returns false, having drawn nothing, where it cannot draw
        (not JUCE's software renderer, a rotated context, a backdrop of more than one colour along
        a row, an area smaller than a few device pixels). */
    bool draw (juce::Graphics& g, const Plot& plot, int moved, const Backdrop& backdrop, const Scene& scene);

    /** The device pixels that draw() would copy from the picture, given the transform from the
        owner's coordinates to the window's pixels; empty where it would not draw (the backdrop
        found unusable, a rotated transform). The owner's parent may leave them unpainted. */
    juce::Rectangle<int> covers (const juce::AffineTransform& ownerToWindow, const Plot&) const;

    /** Takes the device pixels out of g's clip (JUCE's software renderer only; false for others). */
    static bool leaveUnpainted (juce::Graphics& g, juce::Rectangle<int> devicePixels);

    /** Reduces g's clip to the device pixels (JUCE's software renderer only; false for others). */
    static bool keepOnly (juce::Graphics& g, juce::Rectangle<int> devicePixels);

    /** Forgets the picture and its backdrop: the next draw paints both afresh, with the points
        where the picture has them now (see shift()). */
    void forget();

    /** How far right of their places, in the owner's coordinates, the picture draws the points. */
    float shift() const noexcept { return pointShift; }

    /** How many times the whole scene was painted into the picture, and how many device columns
        were painted since the picture was made; to see that moving costs less than painting. */
    int scenesPainted() const noexcept { return wholeScenes; }
    int columnsPainted() const noexcept { return columns; }

private:
    struct Device
    {
        float scaleX = 0.0f, scaleY = 0.0f, offsetX = 0.0f, offsetY = 0.0f;
        int width = 0, height = 0;
        bool operator== (const Device&) const;
    };

    bool readBackdrop (const Backdrop&);
    void clearColumns (int x0, int x1);
    void paintColumns (int x0, int x1, const Plot&, const Scene&);
    void paintColumnsFrom (int x0, int x1, const Plot&, const Scene&);
    void paintScene (const Plot&, const Scene&);
    juce::AffineTransform toPicture() const;
    bool copyInto (juce::Graphics&, juce::Rectangle<int> part) const;

    juce::Image picture;
    Device device;
    juce::Rectangle<int> inside;   // the device pixels wholly inside the area, in the window
    juce::AffineTransform ownerToDevice;
    std::vector<juce::PixelARGB> rowPixels; // each row's backdrop
    std::vector<juce::PixelARGB> keptBefore, keptAfter; // the columns around those painted, put back
    bool backdropRead = false, backdropUsable = true;
    int windowX = 0;               // the picture's column shown at the area's left
    double travelled = 0.0;        // windowX plus the shift, in device pixels
    float pointShift = 0.0f;
    int wholeScenes = 0, columns = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrollingPicture)
};
