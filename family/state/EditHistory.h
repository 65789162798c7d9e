#pragma once

#include "family/state/CompareSlots.h"

#include <optional>
#include <vector>

namespace family
{
/** One undoable edit: the values of the parameters it changed, before and after, and for a
    slot switch or copy the compare slots before and after. */
struct EditStep
{
    Settings before, after;
    std::optional<CompareSlots> slotsBefore, slotsAfter;
};

/** The user's edits of this session, oldest first, with a cursor for undo and redo.
    A new step drops whatever could have been redone; the oldest steps go beyond `limit`. */
class EditHistory
{
public:
    explicit EditHistory (size_t limit = 200) : maxSteps (limit) {}

    void push (EditStep);
    void clear();

    bool canUndo() const noexcept { return cursor > 0; }
    bool canRedo() const noexcept { return cursor < steps.size(); }

    /** The step to take back, or nullptr; moves the cursor back over it. */
    const EditStep* undo();

    /** The step to make again, or nullptr; moves the cursor on over it. */
    const EditStep* redo();

    size_t size() const noexcept { return steps.size(); }

private:
    std::vector<EditStep> steps;
    size_t cursor = 0;
    size_t maxSteps;
};
} // namespace family
