#pragma once

#include "tools/render/CommandLine.h"

#include <functional>

namespace qzrender
{
// Renders every input of a batch into the output folder, up to `jobs` files at once, each
// through its own instance of the plug-in. A file that fails is reported with its reason and
// the others are still rendered. Needs a JUCE message manager on the calling thread.
class BatchRender
{
public:
    struct Outcome
    {
        juce::String table;   // one row per input, in the order given
        int failed = 0;
    };

    // `progress` gets one line as each file is done or has failed.
    static Outcome run (const RenderOptions& options, const std::function<void (const juce::String&)>& progress);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatchRender)
};
} // namespace qzrender
