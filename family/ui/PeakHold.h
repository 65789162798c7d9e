#pragma once

namespace family
{
/** A peak line stepped with the editor: it jumps up to a reading at once, stands for a number
    of steps, then sinks by a fixed amount a step, never below the reading. The level meters'
    hold lines and the gain reduction readout's holds are each one of these. */
class PeakHold
{
public:
    PeakHold (int holdSteps, float fallPerStep, float startLevel = 0.0f) noexcept;

    /** One step with this reading; returns the level held now. */
    float follow (float reading) noexcept;

    float level() const noexcept { return held; }

    /** Puts the line at `newLevel`. The steps it has stood so far still count, so a lower
        reading next lets it sink as it would have. */
    void moveTo (float newLevel) noexcept { held = newLevel; }

private:
    int holdSteps;
    float fallPerStep;
    float held;
    int stood = 0;
};
} // namespace family
