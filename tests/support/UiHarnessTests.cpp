#include "UiHarness.h"

#include <gtest/gtest.h>

namespace
{
struct Recorder : juce::Component
{
    int downs = 0, ups = 0, doubles = 0;
    juce::Point<float> lastDrag;
    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    void mouseDoubleClick (const juce::MouseEvent&) override { ++doubles; }
    void mouseDrag (const juce::MouseEvent& e) override { lastDrag = e.position; }
};
} // namespace

// The harness itself: events must reach the component under the pointer, through its window.
TEST (UiHarness, DeliversClicksDragsAndDoubleClicksThroughTheWindow)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::Component parent;
    Recorder child;
    parent.setSize (200, 100);
    parent.addAndMakeVisible (child);
    child.setBounds (100, 0, 100, 100);

    qztest::UiHarness ui (parent);
    ui.click ({ 50.0f, 50.0f });
    EXPECT_EQ (child.downs, 0) << "a click outside the child must not reach it";

    ui.pause();
    ui.click (ui.centreOf (child));
    EXPECT_EQ (child.downs, 1);
    EXPECT_EQ (child.ups, 1);

    ui.pause();
    ui.doubleClick (ui.centreOf (child));
    EXPECT_EQ (child.doubles, 1);

    ui.pause();
    ui.drag ({ 120.0f, 50.0f }, { 180.0f, 20.0f });
    EXPECT_EQ (child.lastDrag, juce::Point<float> (80.0f, 20.0f));
}

// Components that ask whether the mouse is over them read the live pointer, not the last event:
// it must follow the events, so a button still shows hover after a click and none after leaving.
TEST (UiHarness, KeepsThePointerWhereTheEventsAre)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::Component parent;
    juce::TextButton button ("b");
    parent.setSize (200, 100);
    parent.addAndMakeVisible (button);
    button.setBounds (100, 0, 100, 100);

    qztest::UiHarness ui (parent);
    ui.move (ui.centreOf (button));
    EXPECT_TRUE (button.isMouseOver());

    ui.click (ui.centreOf (button));
    EXPECT_EQ (button.getState(), juce::Button::buttonOver) << "hovered after the click";

    ui.move ({ 50.0f, 50.0f });
    EXPECT_FALSE (button.isMouseOver());

    ui.move (ui.centreOf (button));
    ui.leave();
    EXPECT_FALSE (button.isMouseOver());
    EXPECT_FALSE (parent.isMouseOver (true));
}

// Tooltips, among others, appear only for the active application; the harness's window is it.
TEST (UiHarness, MakesItsWindowTheActiveApplication)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::Component window;
    window.setSize (100, 100);
    qztest::UiHarness ui (window);
    EXPECT_TRUE (juce::Process::isForegroundProcess());
}
