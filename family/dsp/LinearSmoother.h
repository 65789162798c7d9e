#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

/** A value that moves to each new target in a straight line over a fixed number of steps.
    A new target restarts the full ramp from wherever the value is, so the ramp time never
    depends on how far the value has to travel. */
class LinearSmoother
{
public:
    LinearSmoother() = default;

    /** Sets the ramp length and jumps to `value` with no ramp pending. */
    void reset (int rampSteps, float value) noexcept
    {
        steps = rampSteps;
        current = target = value;
        countdown = 0;
        step = 0.0f;
    }

    void setTarget (float v) noexcept
    {
        const auto difference = std::abs (v - target);
        if (difference <= std::numeric_limits<float>::min()
            || difference <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (v), std::abs (target)))
            return;

        if (steps <= 0)
        {
            current = target = v;
            countdown = 0;
            return;
        }

        target = v;
        countdown = steps;
        step = (v - current) / (float) steps;
    }

    float next() noexcept
    {
        if (countdown <= 0)
            return target;

        --countdown;
        current = countdown == 0 ? target : current + step;
        return current;
    }

    float getCurrent() const noexcept { return current; }
    float getTarget() const noexcept { return target; }
    int getRampSteps() const noexcept { return steps; }
    bool isRamping() const noexcept { return countdown > 0; }

private:
    int steps = 0;
    float current = 0.0f;
    float target = 0.0f;
    int countdown = 0;
    float step = 0.0f;

    JUCE_LEAK_DETECTOR (LinearSmoother)
};
