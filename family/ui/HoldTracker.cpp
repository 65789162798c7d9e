#include "family/ui/HoldTracker.h"

namespace family
{
void HoldTracker::mouseDown (const juce::MouseEvent& e)
{
    held = e.eventComponent;
}

void HoldTracker::mouseUp (const juce::MouseEvent&)
{
    held = nullptr;
}

bool HoldTracker::on (juce::Component& c) const
{
    // A held component wins over hovering, so a drag that wanders over another control keeps its own.
    if (auto* h = held.getComponent())
        return h == &c || c.isParentOf (h);

    return c.isMouseOverOrDragging (true);
}
} // namespace family
