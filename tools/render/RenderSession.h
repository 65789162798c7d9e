#pragma once

#include "tools/render/CommandLine.h"

namespace qzrender
{
// One offline render: input (and sidechain) file through the plug-in into the output
// file, block by block, measuring both sides on the way. Returns the text to print.
class RenderSession
{
public:
    static juce::String run (const RenderOptions& options);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenderSession)
};
} // namespace qzrender
