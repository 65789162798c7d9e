#pragma once

#include <juce_core/juce_core.h>

namespace qzrender
{
// A one-line progress bar on stderr, drawn only when stderr is a terminal and the
// job is long enough to be worth watching; the line is wiped when it goes away.
class ProgressBar
{
public:
    ProgressBar (juce::int64 total, bool show);
    ~ProgressBar();

    void update (juce::int64 done);

    // Whether stderr is a terminal.
    static bool stderrIsTerminal();

private:
    void clear();

    juce::int64 total;
    bool visible;
    int lastPercent = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressBar)
};
} // namespace qzrender
