// The IO strip's preset menu, A/B and undo controls: one strip per factory preset, each loaded
// in the slot shown, so that every preset's name is drawn in its pill and checked for fitting.
// The first has B shown after a switch, so undo is lit.

#include "Scenes.h"

#include "family/ui/IoStrip.h"
#include "plugin/PluginProcessor.h"

namespace
{
struct PresetStripsScene : juce::Component
{
    explicit PresetStripsScene (bool dark)
    {
        const auto count = VorletAudioProcessor().ioSession()->presets().size();
        for (size_t i = 0; i < count; ++i)
        {
            auto p = std::make_unique<VorletAudioProcessor>();
            p->ioState().state.setProperty ("darkMode", dark, nullptr);
            if (i == 0)
                p->ioSession()->switchSlot();
            p->ioSession()->loadPreset (i);
            strips.push_back (std::make_unique<family::IoStrip> (*p));
            addAndMakeVisible (*strips.back());
            processors.push_back (std::move (p));
        }
    }

    void resized() override
    {
        for (size_t i = 0; i < strips.size(); ++i)
            strips[i]->setBounds (0, (int) i * 82, 828, 78);
    }

    std::vector<std::unique_ptr<VorletAudioProcessor>> processors; // outlive their strips
    std::vector<std::unique_ptr<family::IoStrip>> strips;
};

const qzsnap::Registration presets ("io-strip-presets", 828, 8 * 82 - 4,
                                    [] (bool dark) { return std::make_unique<PresetStripsScene> (dark); });
} // namespace
