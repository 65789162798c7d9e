/*
 * Collects the scenes that static objects register and lays out captioned components in a grid. A
 * component's index decides its cell, filling rows from the left. Placing a component appends to
 * both lists, so painting can find each caption's cell again from the same index.
 */
#include "Scenes.h"

#include "family/ui/FamilyLookAndFeel.h"

namespace qzsnap
{
std::vector<Scene>& allScenes()
{
    // Built on first use, so registrations in other files work whatever order static objects are
    // initialised in.
    static std::vector<Scene> scenes;
    return scenes;
}

Registration::Registration (juce::String name, int width, int height, Factory create)
{
    allScenes().push_back ({ std::move (name), width, height, std::move (create) });
}

//==============================================================================
Gallery::Gallery (int cellW, int cellH, int cols)
    : cellWidth (cellW), cellHeight (cellH), columns (juce::jmax (1, cols))
{
}

void Gallery::place (std::unique_ptr<juce::Component> c, const juce::String& caption, int w, int h)
{
    const auto index = (int) items.size();
    // With 4 columns of 120 by 56, index 5 gives column 1, row 1, at (120, 56).
    const juce::Rectangle<int> cell ((index % columns) * cellWidth, (index / columns) * cellHeight, cellWidth, cellHeight);
    addAndMakeVisible (*c);
    c->setBounds (cell.withTrimmedBottom (16).withSizeKeepingCentre (w, h));
    items.push_back (std::move (c));
    captions.add (caption);
}

void Gallery::paint (juce::Graphics& g)
{
    g.setColour (familyPalette (*this).textDim);
    g.setFont (familyFont (11.0f, false));
    for (int i = 0; i < captions.size(); ++i)
    {
        const juce::Rectangle<int> cell ((i % columns) * cellWidth, (i / columns) * cellHeight, cellWidth, cellHeight);
        g.drawText (captions[i], cell.withTrimmedTop (cellHeight - 16), juce::Justification::centred, false);
    }
}
} // namespace qzsnap
