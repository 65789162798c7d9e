// The history graph with each guide a control can show, over a made-up compressed drum loop.

#include "Scenes.h"

#include "plugin/HistoryView.h"

#include <cmath>

namespace
{
using Guide = HistoryView::GuideKind;

constexpr float threshold = -24.0f;

/** Hits every 50 points that decay by 0.35 dB a point, turned down above the threshold by 4 : 1
    with a quick attack and a slower release, so that both edges of the bars show. */
HistoryView::Snapshot drumLoop()
{
    HistoryView::Snapshot s;
    float reduction = 0.0f;
    for (int i = 0; i < HistoryView::points; ++i)
    {
        const auto in = -8.0f - 0.35f * (float) (i % 50) - 2.0f * std::sin ((float) i * 0.9f);
        const auto wanted = juce::jmax (0.0f, (in - threshold) * 0.75f);
        reduction += (wanted - reduction) * (wanted > reduction ? 0.6f : 0.15f);
        s.in[(size_t) i] = in;
        s.out[(size_t) i] = in - reduction;
        s.gr[(size_t) i] = reduction;
    }

    s.thresholdDb = threshold;
    s.grShown = 7.1f;
    s.grHoldShort = 9.3f;
    s.grHoldLong = 9.3f;
    s.active = true;
    return s;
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

        auto snapshot = drumLoop();
        for (const auto& row : rows)
        {
            snapshot.guideKind = row.kind;
            snapshot.guideText = row.text;
            snapshot.mixShown = row.mix;
            snapshot.ratioShown = row.ratio;
            gallery.add (std::make_unique<HistoryView> (look), row.caption, 608, 238).show (snapshot);
        }
    }

    void resized() override { gallery.setBounds (getLocalBounds()); }

    FamilyLookAndFeel look;
    qzsnap::Gallery gallery { 640, 270, 2 };
};

const qzsnap::Registration guides ("history-guides", 2 * 640, 3 * 270, [] (bool dark) { return std::make_unique<GuideScene> (dark); });
} // namespace
