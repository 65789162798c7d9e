#pragma once

namespace family
{
/** A part of the editor that family::ScalingEditor steps every 33 ms on the frames the window
    gets anyway, instead of a timer of its own: no wake-ups of their own for the editor's parts,
    and the parts stepped in a fixed order. */
class EditorTick
{
public:
    virtual ~EditorTick() = default;

    /** One 33 ms step of the editor. */
    virtual void timerCallback() = 0;

    /** Whether a step now would change nothing, given that the parameters, the theme and the mouse
        did not move: the editor then leaves the steps out. By default never. */
    virtual bool atRest() const { return false; }
};
} // namespace family
