/*
 * Swapping returns the stored slot and stores the live values; setting the parameters to the
 * result is the caller's job.
 */
#include "family/state/CompareSlots.h"

namespace family
{
void CompareSlots::reset()
{
    other.reset();
    shownB = false;
}

Settings CompareSlots::swap (const Settings& live)
{
    auto next = otherSlot (live);
    other = live;
    shownB = ! shownB;
    return next;
}

void CompareSlots::restore (Settings otherSlot, bool bShown)
{
    other = std::move (otherSlot);
    shownB = bShown;
}
} // namespace family
