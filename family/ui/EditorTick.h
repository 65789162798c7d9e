#pragma once

namespace family
{
/** A part of the editor that family::ScalingEditor's one 33 ms timer steps, instead of a timer
    of its own: one wake-up of JUCE's timer thread and one message per tick for the whole
    editor, and its parts stepped in a fixed order. */
class EditorTick
{
public:
    virtual ~EditorTick() = default;

    /** One step of the editor's timer. */
    virtual void timerCallback() = 0;
};
} // namespace family
