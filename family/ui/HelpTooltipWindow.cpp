#include "family/ui/HelpTooltipWindow.h"

#include "family/ui/HelpButton.h"
#include "family/state/SharedSettings.h"

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace family
{
HelpTooltipWindow::HelpTooltipWindow (juce::Component* parent)
    : juce::TooltipWindow (parent, 700),
      auditor (parent)
{
    // Set at all counts, even when empty.
    if (std::getenv ("QZ_TIPS") != nullptr)
        auditor.startTimer (120);

    parentHierarchyChanged();
}

HelpTooltipWindow::~HelpTooltipWindow()
{
    if (watched != nullptr)
        watched->removeMouseListener (&presence);
}

void HelpTooltipWindow::parentHierarchyChanged()
{
    juce::TooltipWindow::parentHierarchyChanged();

    // The window is the top-level component; the tips cover it all (the IO strip, the meters).
    auto* top = getParentComponent() != nullptr ? getTopLevelComponent() : nullptr;
    if (top != watched.getComponent())
    {
        if (watched != nullptr)
            watched->removeMouseListener (&presence);
        watched = top;
        if (watched != nullptr)
            watched->addMouseListener (&presence, true);
    }
    followMouse();
}

void HelpTooltipWindow::followMouse()
{
    // Without a parent JUCE's window polls all the desktop, and it only ever polls a mouse that can hover.
    const bool canHover = juce::Desktop::getInstance().getMainMouseSource().canHover();
    setPolling (canHover && (watched == nullptr || watched->isMouseOverOrDragging (true)));
}

void HelpTooltipWindow::setPolling (bool shouldPoll)
{
    if (shouldPoll == polling)
        return;
    polling = shouldPoll;

    // JUCE keeps its window's timer private; a C-style cast reaches the Timer base.
    auto& timer = (juce::Timer&) *this;
    auto& desktop = juce::Desktop::getInstance();
    if (polling)
    {
        desktop.addGlobalMouseListener (this);
        timer.startTimer (123); // JUCE's own period
    }
    else
    {
        // What JUCE's next poll would do with the mouse gone.
        hideTip();
        timer.stopTimer();
        desktop.removeGlobalMouseListener (this);
    }
}

juce::String HelpTooltipWindow::getTipFor (juce::Component& c)
{
    // The help button's tip says how to bring the others back, so it always shows.
    if (helpOn() || dynamic_cast<HelpButton*> (&c) != nullptr)
        return juce::TooltipWindow::getTipFor (c);

    return {};
}

//==============================================================================
HelpTooltipWindow::Auditor::Auditor (juce::Component* targetToAudit)
    : target (targetToAudit)
{
}

void HelpTooltipWindow::Auditor::timerCallback()
{
    stopTimer();

    if (target == nullptr)
        return;

    std::printf ("--- help text audit of %s (%dx%d)\n", typeid (*target).name(), target->getWidth(), target->getHeight());
    auditTooltips (*target, 0);

    // The parts of the editor beside the content (the IO strip, the meters) carry controls too.
    if (auto* parent = target->getParentComponent())
    {
        for (auto* sibling : parent->getChildren())
        {
            if (sibling == target.getComponent() || ! sibling->isVisible())
                continue;
            std::printf ("--- beside it: %s (%dx%d)\n", typeid (*sibling).name(), sibling->getWidth(), sibling->getHeight());
            auditTooltips (*sibling, 0);
        }
    }
    std::fflush (stdout);
}

//==============================================================================
void auditTooltips (juce::Component& parent, int depth)
{
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible() || child->getWidth() < 4 || child->getHeight() < 4)
            continue;

        auto* client = dynamic_cast<juce::TooltipClient*> (child);
        const auto reported = dynamic_cast<juce::Slider*> (child) != nullptr
                           || dynamic_cast<juce::Button*> (child) != nullptr
                           || dynamic_cast<juce::ComboBox*> (child) != nullptr
                           || client != nullptr;

        if (reported)
        {
            const auto tip = client != nullptr ? client->getTooltip() : juce::String();

            // A slider's own text box and buttons carry no tip of their own.
            if (tip.isEmpty() && dynamic_cast<juce::Slider*> (child->getParentComponent()) != nullptr)
                continue;

            auto* button = dynamic_cast<juce::Button*> (child);
            const auto buttonText = button != nullptr ? button->getButtonText() : juce::String();

            std::printf ("%s%-28s %4d,%4d  %dx%d  [%s]  %s\n",
                         juce::String::repeatedString ("  ", depth).toRawUTF8(),
                         typeid (*child).name(),
                         child->getX(), child->getY(), child->getWidth(), child->getHeight(),
                         buttonText.toRawUTF8(),
                         tip.isEmpty() ? "NO HELP TEXT" : tip.toRawUTF8());
        }

        auditTooltips (*child, depth + 1);
    }
}
} // namespace family
