#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qztest
{
/** Paints the root and each visible component below it on its own and lists the components that drew a
    text shortened with an ellipsis ("…"): a text that did not fit the room it was given.
    Each entry reads "<run-time type> '<component name>' at x,y wxh". */
juce::StringArray componentsDrawingAnEllipsis (juce::Component& root);
} // namespace qztest
