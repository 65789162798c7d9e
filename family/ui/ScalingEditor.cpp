#include "family/ui/ScalingEditor.h"

#include "family/ui/EditorTick.h"
#include "family/ui/IoHost.h"
#include "family/ui/IoStrip.h"
#include "family/ui/LevelMeter.h"
#include "family/state/SharedSettings.h"

namespace family
{
namespace
{
constexpr int meterWidth = 64;
constexpr int stripHeight = 78;
} // namespace

ScalingEditor::ScalingEditor (juce::AudioProcessor& owner, std::unique_ptr<juce::Component> contentToOwn)
    : juce::AudioProcessorEditor (owner),
      content (std::move (contentToOwn))
{
    const int w = juce::jmax (1, content->getWidth());
    const int h = juce::jmax (1, content->getHeight());
    contentHeight = h;

    addAndMakeVisible (canvas);
    canvas.addAndMakeVisible (*content);

    if (auto* host = dynamic_cast<IoHost*> (&owner))
    {
        strip = std::make_unique<IoStrip> (*host);
        canvas.addAndMakeVisible (*strip);
        inMeter = std::make_unique<LevelMeter> (*host, false);
        outMeter = std::make_unique<LevelMeter> (*host, true);
        canvas.addAndMakeVisible (*inMeter);
        canvas.addAndMakeVisible (*outMeter);
    }

    naturalWidth = inMeter != nullptr ? w + 2 * meterWidth : w;
    naturalHeight = strip != nullptr ? h + stripHeight : h;

    canvas.setSize (naturalWidth, naturalHeight);
    content->setBounds (inMeter != nullptr ? meterWidth : 0, 0, w, h);
    if (inMeter != nullptr)
    {
        inMeter->setBounds (0, 0, meterWidth, h);
        outMeter->setBounds (w + meterWidth, 0, meterWidth, h);
    }
    if (strip != nullptr)
        strip->setBounds (0, h, naturalWidth, stripHeight);

    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio ((double) naturalWidth / (double) naturalHeight);
    setResizeLimits (naturalWidth * 7 / 10, naturalHeight * 7 / 10, naturalWidth * 5 / 2, naturalHeight * 5 / 2);

    userScale = editorScaleIn (sharedOptions());
    fitToScreen();
}

ScalingEditor::~ScalingEditor()
{
    cancelPendingUpdate();
    // Whatever size the user left the window at, also beyond the limits a host may ignore; a size
    // the screen forced on the window is not the user's.
    auto settings = sharedOptions();
    storeEditorScaleIn (settings, userScale);
}

void ScalingEditor::setScaleFactor (float newScale)
{
    const auto scale = newScale > 0.0f ? newScale : 1.0f;
    juce::AudioProcessorEditor::setScaleFactor (scale);
    if (juce::approximatelyEqual (scale, hostScale))
        return;

    // The VST3 wrapper sets the editor's previous bounds again right after this call, so the
    // fit to the screen comes after it.
    hostScale = scale;
    hostRescaling = true;
    triggerAsyncUpdate();
}

void ScalingEditor::handleAsyncUpdate()
{
    hostRescaling = false;
    fitToScreen();
}

double ScalingEditor::largestScaleOnScreen() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = getPeer() != nullptr || getParentComponent() != nullptr
                              ? displays.getDisplayForRect (getScreenBounds())
                              : displays.getPrimaryDisplay();
    if (display == nullptr || display->userArea.isEmpty())
        return largestEditorScale;

    // The work area is in the desktop's points, as the window's size is; the window takes the
    // host's scale on top of its own.
    const auto area = display->userArea.toDouble();
    return juce::jmin (area.getWidth() / (naturalWidth * (double) hostScale),
                       area.getHeight() / (naturalHeight * (double) hostScale));
}

void ScalingEditor::fitToScreen()
{
    const auto largest = largestScaleOnScreen();
    // The screen's limit is rounded down, so that the window is never a pixel larger than the area
    // (the small allowance keeps a size that fits exactly from losing a pixel to rounding).
    const auto side = [&] (int natural)
    {
        return juce::jmin (juce::roundToInt (natural * userScale), (int) std::floor (natural * largest + 1.0e-6));
    };
    const juce::ScopedValueSetter<bool> ours (fitting, true);
    setSize (side (naturalWidth), side (naturalHeight));
}

void ScalingEditor::resized()
{
    if (! fitting && ! hostRescaling)
        userScale = (double) getWidth() / (double) naturalWidth;

    const float s = (float) getWidth() / (float) naturalWidth;
    canvas.setTransform (juce::AffineTransform::scale (s));
    canvas.setBounds (0, 0, naturalWidth, naturalHeight);
}

void ScalingEditor::frame (double nowMs)
{
    constexpr double periodMs = 33.0;
    if (nowMs < nextTickMs)
        return;

    // On the 33 ms grid while the frames keep up; after a stall (window hidden, host busy) one
    // step, not a burst of the missed ones, as a timer would.
    nextTickMs = nowMs - nextTickMs < periodMs ? nextTickMs + periodMs : nowMs + periodMs;
    timerCallback();
}

void ScalingEditor::timerCallback()
{
    if (auto* ticked = dynamic_cast<EditorTick*> (content.get()))
        ticked->timerCallback();

    // The strip's readout and theme need no more than about eight looks a second.
    if (strip != nullptr && ticks % 4 == 0)
        strip->timerCallback();

    if (inMeter != nullptr)
    {
        inMeter->timerCallback();
        outMeter->timerCallback();
    }

    ticks = (ticks + 1) % 4;
    ++steps;
}

juce::PropertiesFile ScalingEditor::sharedOptions() const
{
    return openSharedSettings();
}

void noKeysOnButtons (juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            button->setWantsKeyboardFocus (false);
            button->setMouseClickGrabsKeyboardFocus (false);
        }
        noKeysOnButtons (*child);
    }
}
} // namespace family
