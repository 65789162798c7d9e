/*
 * Draws a percentage bar over a single stderr line, using a carriage return to overwrite the last
 * one. lastPercent holds what is on screen, with -1 for nothing drawn.
 */
#include "tools/render/ProgressBar.h"

#include <cstdio>
#include <unistd.h>

namespace qzrender
{
namespace
{
constexpr int barWidth = 40;
} // namespace

ProgressBar::ProgressBar (juce::int64 totalToDo, bool show)
    : total (std::max<juce::int64> (1, totalToDo)),
      visible (show)
{
}

ProgressBar::~ProgressBar()
{
    clear();
}

bool ProgressBar::stderrIsTerminal()
{
    return isatty (STDERR_FILENO) != 0;
}

void ProgressBar::update (juce::int64 done)
{
    if (! visible)
        return;

    // Work beyond the total stays at 100, and the constructor's minimum of 1 rules out a division
    // by zero.
    const auto percent = (int) (100 * std::min (done, total) / total);
    if (percent == lastPercent)
        return;
    lastPercent = percent;

    // Rounds down: 37 % gives 37 * 40 / 100 = 14 marks and 26 dots.
    const auto filled = percent * barWidth / 100;
    std::fprintf (stderr, "\rrendering [%s%s] %3d%%",
                  juce::String::repeatedString ("#", filled).toRawUTF8(),
                  juce::String::repeatedString (".", barWidth - filled).toRawUTF8(),
                  percent);
    std::fflush (stderr);
}

void ProgressBar::clear()
{
    if (visible && lastPercent >= 0)
    {
        std::fprintf (stderr, "\r\033[K");
        std::fflush (stderr);
    }
    lastPercent = -1;
}
} // namespace qzrender
