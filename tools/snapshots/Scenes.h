#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace qzsnap
{
/** Builds the component to picture, at the scene's size, for the light (false) or dark (true)
    theme. It is shown on the kit's background under a FamilyLookAndFeel of that theme, which it
    inherits unless it installs its own. Anything it needs (a processor, a host) it owns itself. */
using Factory = std::function<std::unique_ptr<juce::Component> (bool dark)>;

struct Scene
{
    juce::String name; // file name stem: <name>-light.png, <name>-dark.png
    int width = 0, height = 0;
    Factory create;
};

/** Every registered scene, in registration order within a file. */
std::vector<Scene>& allScenes();

/** Registers a scene from a static object in any .cpp of tools/snapshots:

        static const qzsnap::Registration strip ("io-strip", 128, 520, [] (bool dark)
        {
            return std::make_unique<MyStripScene> (dark);
        });
*/
struct Registration
{
    Registration (juce::String name, int width, int height, Factory create);
};

/** A row-by-row layout of owned components, each centred in a cell with a caption below it. */
class Gallery : public juce::Component
{
public:
    Gallery (int cellWidth, int cellHeight, int columns);

    /** Adds a component of the given size to the next cell; returns it for further set-up. */
    template <typename ComponentType>
    ComponentType& add (std::unique_ptr<ComponentType> c, const juce::String& caption, int w, int h)
    {
        auto& ref = *c;
        place (std::move (c), caption, w, h);
        return ref;
    }

    void paint (juce::Graphics&) override;

private:
    void place (std::unique_ptr<juce::Component>, const juce::String& caption, int w, int h);

    int cellWidth, cellHeight, columns;
    std::vector<std::unique_ptr<juce::Component>> items;
    juce::StringArray captions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Gallery)
};
} // namespace qzsnap
