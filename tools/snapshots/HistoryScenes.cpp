// The history graph with each guide a control can show, over a made-up compressed drum loop.

#include "Scenes.h"

#include "plugin/PluginEditor.h"

#include <cmath>

namespace
{
using Editor = VorletAudioProcessorEditor;
using Guide = Editor::GuideKind;

constexpr float threshold = -24.0f;

/** Hits every 50 points that decay by 0.35 dB a point, turned down above the threshold by 4 : 1
    with a quick attack and a slower release, so that both edges of the bars show. */
void fillLevels (Editor::HistoryView& view)
{
    float reduction = 0.0f;
    for (int i = 0; i < Editor::historyPoints; ++i)
    {
        const auto in = -8.0f - 0.35f * (float) (i % 50) - 2.0f * std::sin ((float) i * 0.9f);
        const auto wanted = juce::jmax (0.0f, (in - threshold) * 0.75f);
        reduction += (wanted - reduction) * (wanted > reduction ? 0.6f : 0.15f);
        view.inLevels[(size_t) i] = in;
        view.outLevels[(size_t) i] = in - reduction;
        view.grLevels[(size_t) i] = reduction;
    }

    view.thresholdDb = threshold;
    view.grShown = 7.1f;
    view.grHoldShort = 9.3f;
    view.grHoldLong = 9.3f;
    view.active = true;
}

struct GuideScene : juce::Component
{
    explicit GuideScene (bool dark)
    {
        look.setDark (dark);
        addAndMakeVisible (gallery);

        struct Row { Guide kind; const char* text; float mix, ratio; const char* caption; };
        const Row rows[] = {
            { Guide::none, "", 1.0f, 0.0f, "no guide" },
            { Guide::threshold, "THRESHOLD  -24.0 dB", 1.0f, 0.0f, "threshold" },
            { Guide::ratio, "RATIO  4.0 : 1", 1.0f, 4.0f, "ratio, with the transfer inset" },
            { Guide::attack, "ATTACK  10 ms", 1.0f, 0.0f, "attack" },
            { Guide::release, "RELEASE  300 ms  (Auto is on)", 1.0f, 0.0f, "release" },
            { Guide::mix, "MIX  30 %", 0.3f, 0.0f, "mix at 30 %" },
        };

        for (const auto& row : rows)
        {
            auto& view = gallery.add (std::make_unique<Editor::HistoryView>(), row.caption, 608, 238);
            view.lookAndFeel = &look;
            fillLevels (view);
            view.guideKind = row.kind;
            view.guideText = row.text;
            view.mixShown = row.mix;
            view.ratioShown = row.ratio;
        }
    }

    void resized() override { gallery.setBounds (getLocalBounds()); }

    FamilyLookAndFeel look;
    qzsnap::Gallery gallery { 640, 270, 2 };
};

const qzsnap::Registration guides ("history-guides", 2 * 640, 3 * 270, [] (bool dark) { return std::make_unique<GuideScene> (dark); });
} // namespace
