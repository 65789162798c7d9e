/*
 * Moves a held level one step per reading, counting the steps it has stood.
 */
#include "family/ui/PeakHold.h"

#include <juce_core/juce_core.h>

namespace family
{
PeakHold::PeakHold (int steps, float fall, float startLevel) noexcept
    : holdSteps (steps),
      fallPerStep (fall),
      held (startLevel)
{
}

float PeakHold::follow (float reading) noexcept
{
    if (reading >= held)
    {
        held = reading;
        stood = 0;
    }
    else if (stood++ >= holdSteps)
    {
        // With holdSteps at 60, the 61st lower reading in a row is the first to sink.
        held = juce::jmax (held - fallPerStep, reading);
    }
    return held;
}
} // namespace family
