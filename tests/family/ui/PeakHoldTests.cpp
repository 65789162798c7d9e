#include "family/ui/PeakHold.h"

#include <gtest/gtest.h>

// One line through the cases that tell a hold apart from a plain fall: it jumps up at once,
// stands its steps counting from the last reading that reached it, sinks by its step, never
// below the reading, and a move of the line keeps the count.
TEST (PeakHold, RisesAtOnceStandsItsStepsThenSinksNoLowerThanTheReading)
{
    family::PeakHold hold (3, 1.0f, -10.0f);
    EXPECT_EQ (hold.level(), -10.0f);

    struct Step { float reading; float level; const char* what; };
    const Step steps[] = {
        { 5.0f, 5.0f, "up to the reading at once" },
        { 0.0f, 5.0f, "stands: 1" },
        { 0.0f, 5.0f, "stands: 2" },
        { 5.0f, 5.0f, "a reading at the line starts the count again" },
        { 0.0f, 5.0f, "stands: 1" },
        { 0.0f, 5.0f, "stands: 2" },
        { 0.0f, 5.0f, "stands: 3" },
        { 0.0f, 4.0f, "sinks a step" },
        { 3.5f, 3.5f, "not below the reading" },
        { 0.0f, 2.5f, "sinks on from there" },
        { 9.0f, 9.0f, "up again" },
    };
    for (const auto& s : steps)
        EXPECT_EQ (hold.follow (s.reading), s.level) << s.what;
    EXPECT_EQ (hold.level(), 9.0f);

    // A move keeps the count: stood three steps, then moved, it sinks on the next lower reading.
    for (int i = 0; i < 3; ++i)
        hold.follow (0.0f);
    hold.moveTo (2.0f);
    EXPECT_EQ (hold.level(), 2.0f);
    EXPECT_EQ (hold.follow (-5.0f), 1.0f);
}
