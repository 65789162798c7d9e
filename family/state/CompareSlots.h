#pragma once

#include "family/state/Settings.h"

#include <optional>

namespace family
{
/** Two complete settings, A and B, of which the parameters hold the one shown; this keeps the
    other one and which letter is shown. Until the user first switches or copies, the other slot
    is a copy of whatever is shown. Plain data: it never touches a parameter itself. */
class CompareSlots
{
public:
    CompareSlots() = default;

    /** A shown, and the other slot again a copy of it: a fresh instance, or a restored block without slots. */
    void reset();

    /** Shows the other slot: returns the values the parameters must take and keeps `live` as
        the slot that is no longer shown. */
    Settings swap (const Settings& live);

    /** The slot not shown becomes a copy of the one shown. */
    void copyShownToOther (const Settings& live) { other = live; }

    /** Both slots as a saved block brought them back. */
    void restore (Settings otherSlot, bool bShown);

    bool showingB() const noexcept { return shownB; }

    /** The slot not shown, with `live` standing in while it is still a copy of the one shown. */
    Settings otherSlot (const Settings& live) const { return other ? *other : live; }

    /** Whether a saved block has to carry the slot not shown: B is shown, or the slots differ. */
    bool worthSaving (const Settings& live) const { return other && (shownB || *other != live); }

    bool operator== (const CompareSlots& o) const { return shownB == o.shownB && other == o.other; }
    bool operator!= (const CompareSlots& o) const { return ! operator== (o); }

private:
    std::optional<Settings> other;
    bool shownB = false;
};
} // namespace family
