#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qztest
{
/** What a window on screen shows of a top-level component: an image that only the component's
    repaint requests update, as a window's backing store is. It records every region the
    component or any child asks to repaint and, on flush(), clears those pixels and paints the
    component into them, clipped to them, as JUCE's Linux window does (at a platform scale of 1).
    A part that changed but was not asked to repaint keeps its old pixels, so comparing the
    picture with a fresh full paint finds stale pixels. */
class WindowPicture
{
public:
    explicit WindowPicture (juce::Component& topLevel);
    ~WindowPicture();

    /** Paints every region asked for since the last flush (all of it after a size change). */
    const juce::Image& flush();

    /** The regions asked for since the last flush, in the component's coordinates. */
    const juce::RectangleList<int>& pending() const;

private:
    class Recorder;

    juce::Component& component;
    Recorder* recorder; // owned by the component
    juce::Image picture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowPicture)
};

/** Pixels that differ between two images of one size (all of them when the sizes differ), and
    the largest difference of any channel. */
struct PictureDifference
{
    int pixels = 0;
    int largest = 0;
    juce::Point<int> first;
};

PictureDifference differenceBetween (const juce::Image& a, const juce::Image& b);
} // namespace qztest
