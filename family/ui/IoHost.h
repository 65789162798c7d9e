#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace family
{
struct IoFeed;
class EditSession;

/** What the shared input/output strip and level meters need from a processor.
    The kit's components hold this and never see the processor's own type. */
class IoHost
{
public:
    virtual ~IoHost() = default;

    virtual juce::AudioProcessorValueTreeState& ioState() = 0;
    virtual IoFeed& ioFeed() = 0;
    virtual juce::String ioOutputId() const = 0;
    virtual bool ioHasMatch() const = 0;
    virtual bool ioDark() const = 0;

    /** A/B compare, undo and presets, which the strip offers when the processor has them. */
    virtual EditSession* ioSession() { return nullptr; }
};
} // namespace family
