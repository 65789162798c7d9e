#include "family/ui/ScalingEditor.h"

#include "family/ui/EditorTick.h"
#include "family/ui/IoHost.h"
#include "family/ui/IoStrip.h"
#include "family/ui/LevelMeter.h"
#include "family/dsp/IoFeed.h"
#include "family/state/SharedSettings.h"

namespace family
{
namespace
{
constexpr int meterWidth = 64;
constexpr int stripHeight = 78;
// Steps taken after anything woke the editor, whatever the parts say: a knob follows its
// parameter on the message loop's next turn, a step or two after the value moved.
constexpr int stepsAfterWake = 10;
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

    ticked = dynamic_cast<EditorTick*> (content.get());
    if (auto* host = dynamic_cast<IoHost*> (&owner))
    {
        ioHost = host;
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

    addMouseListener (&mouseWake, true);
    parametersSeen.resize ((size_t) owner.getParameters().size());
    wake();
}

ScalingEditor::~ScalingEditor()
{
    cancelPendingUpdate();
    removeMouseListener (&mouseWake);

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
    wake();
}

void ScalingEditor::wake()
{
    wakeStepsLeft = stepsAfterWake;
    followFrames();
}

void ScalingEditor::followFrames()
{
    restLook.stopTimer();
    if (frames == nullptr)
        frames = std::make_unique<juce::VBlankAttachment> (this, [this] { frame (juce::Time::getMillisecondCounterHiRes()); });
}

// Outside the frame callback, which must not delete the attachment that is calling it.
void ScalingEditor::lookWhetherStillAtRest()
{
    if (! atRest())
        followFrames();
    else
        frames.reset();
}

bool ScalingEditor::inputsMoved() const
{
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size() && i < (int) parametersSeen.size(); ++i)
        if (! juce::exactlyEqual (parameters[i]->getValue(), parametersSeen[(size_t) i]))
            return true;

    return ioHost != nullptr
        && (ioHost->ioDark() != darkSeen || ! juce::exactlyEqual (ioHost->ioFeed().matchDbShown.load(), matchSeen));
}

void ScalingEditor::rememberInputs()
{
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size() && i < (int) parametersSeen.size(); ++i)
        parametersSeen[(size_t) i] = parameters[i]->getValue();

    if (ioHost != nullptr)
    {
        darkSeen = ioHost->ioDark();
        matchSeen = ioHost->ioFeed().matchDbShown.load();
    }
}

bool ScalingEditor::atRest() const
{
    if (wakeStepsLeft > 0 || inputsMoved())
        return false;
    if (ticked != nullptr && ! ticked->atRest())
        return false;
    return inMeter == nullptr || (inMeter->atRest() && outMeter->atRest());
}

void ScalingEditor::frame (double nowMs)
{
    constexpr double periodMs = 33.0;
    if (nowMs < nextTickMs)
        return;

    // On the 33 ms grid while the frames keep up; after a stall (window hidden, host busy) one
    // step, not a burst of the missed ones, as a timer would.
    nextTickMs = nowMs - nextTickMs < periodMs ? nextTickMs + periodMs : nowMs + periodMs;

    // Audio stopped and nothing moving: an idle editor takes no steps until something changes.
    if (atRest())
    {
        if (! restLook.isTimerRunning())
            restLook.startTimer (100);
        return;
    }
    if (inputsMoved())
        wake();
    timerCallback();
}

void ScalingEditor::timerCallback()
{
    if (ticked != nullptr)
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
    rememberInputs();
    wakeStepsLeft = juce::jmax (0, wakeStepsLeft - 1);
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
