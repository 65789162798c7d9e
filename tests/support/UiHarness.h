#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qztest
{
/** Puts a component on the desktop in a real window (tests run under Xvfb) and sends it mouse
    events through its window peer, exactly as the windowing system would: JUCE does the hit
    testing, focus, drag tracking and double-click counting itself. Event times are synthetic,
    so double clicks and hovers need no sleeping. */
class UiHarness
{
public:
    explicit UiHarness (juce::Component& topLevel);
    ~UiHarness();

    void move (juce::Point<float> p);
    void press (juce::Point<float> p, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
    void release (juce::Point<float> p);
    void click (juce::Point<float> p, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
    void doubleClick (juce::Point<float> p);
    void drag (juce::Point<float> from, juce::Point<float> to, int steps = 8);
    void leave();

    /** Centre of a child component, in the top-level component's coordinates. */
    juce::Point<float> centreOf (const juce::Component& child) const;

    /** Lets the clock move on, so the next press does not count as a double click. */
    void pause (int milliseconds = 1000) { now += milliseconds; }

    juce::ComponentPeer& peer() const { return *component.getPeer(); }

private:
    void send (juce::Point<float> p, juce::ModifierKeys mods);
    void placePointer (juce::Point<float> p);

    juce::Component& component;
    bool addedToDesktop = false;
    juce::int64 now = 0;
    juce::ModifierKeys held;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UiHarness)
};

/** Renders a component (with its children) at a scale into an image. */
juce::Image snapshot (juce::Component&, float scale = 1.0f);

/** Writes an image as PNG; returns false when the file cannot be written. */
bool writePng (const juce::Image&, const juce::File&);

/** Where tests drop pictures for people to look at: $QZ_SNAPSHOT_DIR, or nothing when unset. */
juce::File snapshotDirectory();
} // namespace qztest
