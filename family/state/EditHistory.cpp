/*
 * Keeps edits in a vector whose cursor splits the undoable steps below it from the redoable ones;
 * returned pointers hold only until the next push or clear.
 */
#include "family/state/EditHistory.h"

namespace family
{
void EditHistory::push (EditStep step)
{
    steps.resize (cursor);
    steps.push_back (std::move (step));

    if (steps.size() > maxSteps)
        steps.erase (steps.begin(), steps.begin() + (std::ptrdiff_t) (steps.size() - maxSteps));

    cursor = steps.size();
}

void EditHistory::clear()
{
    steps.clear();
    cursor = 0;
}

const EditStep* EditHistory::undo()
{
    if (! canUndo())
        return nullptr;
    return &steps[--cursor];
}

const EditStep* EditHistory::redo()
{
    if (! canRedo())
        return nullptr;
    return &steps[cursor++];
}
} // namespace family
