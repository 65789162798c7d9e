#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** The kit's face, carried inside the binary: a face with Helvetica's advance widths, taken at
    build time from Debian's fonts-urw-base35 (see packaging/copyright for its licence).

    While this object exists, the face is registered with JUCE ahead of every installed face, so a
    font asked for by its family name is drawn with it whatever the system has. It is deleted with
    JUCE's other shared objects when the framework shuts down, and registered again on first use
    after the framework starts anew (a host that closes every instance and opens another). */
class StandInFace final : private juce::DeletedAtShutdown
{
public:
    StandInFace();
    ~StandInFace() override;

    /** The face's family name, as fonts ask for it. */
    juce::String getFamilyName() const;

    JUCE_DECLARE_SINGLETON_INLINE (StandInFace, false)

private:
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandInFace)
};
} // namespace family
