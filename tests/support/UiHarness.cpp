#include "UiHarness.h"

namespace qztest
{
UiHarness::UiHarness (juce::Component& topLevel)
    : component (topLevel),
      now (juce::Time::currentTimeMillis())
{
    if (component.getPeer() == nullptr)
    {
        component.setVisible (true);
        component.addToDesktop (0);
        addedToDesktop = true;
    }
    jassert (component.getPeer() != nullptr);

    // A user works in the active window, and JUCE shows tooltips only to the active application.
    // Without a window manager nobody activates it, so the harness does, as a click on it would.
    component.getPeer()->grabFocus();
}

UiHarness::~UiHarness()
{
    leave();
    if (addedToDesktop)
        component.removeFromDesktop();
}

void UiHarness::send (juce::Point<float> p, juce::ModifierKeys mods)
{
    now += 20;
    held = mods;
    placePointer (p);
    peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                             p * component.getDesktopScaleFactor(), mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             now);
}

// JUCE asks the windowing system where the pointer really is when a component wants to know
// whether the mouse is over it (a button settling after a click, the tooltip window), so the
// pointer must be where the events say. Points outside the window park it beyond the window's
// corner, where no component of the window can claim it.
void UiHarness::placePointer (juce::Point<float> p)
{
    const auto inside = component.getLocalBounds().toFloat().contains (p);
    const auto screen = inside ? component.localPointToGlobal (p)
                               : component.getScreenBounds().getBottomRight().toFloat() + juce::Point<float> (20.0f, 20.0f);
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (screen);
}

void UiHarness::move (juce::Point<float> p) { send (p, held); }

void UiHarness::press (juce::Point<float> p, juce::ModifierKeys buttons)
{
    send (p, {});
    send (p, buttons);
}

void UiHarness::release (juce::Point<float> p) { send (p, {}); }

void UiHarness::click (juce::Point<float> p, juce::ModifierKeys buttons)
{
    press (p, buttons);
    release (p);
}

void UiHarness::doubleClick (juce::Point<float> p)
{
    click (p);
    click (p);
}

void UiHarness::drag (juce::Point<float> from, juce::Point<float> to, int steps)
{
    press (from);
    for (int i = 1; i <= steps; ++i)
        send (from + (to - from) * ((float) i / (float) steps), juce::ModifierKeys::leftButtonModifier);
    release (to);
}

void UiHarness::leave()
{
    if (component.getPeer() != nullptr)
        send ({ -10000.0f, -10000.0f }, {});
}

juce::Point<float> UiHarness::centreOf (const juce::Component& child) const
{
    return component.getLocalPoint (&child, child.getLocalBounds().getCentre()).toFloat();
}

juce::Image snapshot (juce::Component& c, float scale)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

juce::File snapshotDirectory()
{
    const auto dir = juce::SystemStats::getEnvironmentVariable ("QZ_SNAPSHOT_DIR", {});
    return dir.isEmpty() ? juce::File() : juce::File (dir);
}
} // namespace qztest
