#include "family/ui/StandInFace.h"

// Written by the build from the font file (cmake/QzStandInFace.cmake).
extern const unsigned char qzStandInFaceData[];
extern const std::size_t qzStandInFaceSize;

namespace family
{
StandInFace::StandInFace()
    : typeface (juce::Typeface::createSystemTypefaceFor (qzStandInFaceData, qzStandInFaceSize))
{
    jassert (typeface != nullptr);
}

StandInFace::~StandInFace()
{
    clearSingletonInstance();
}

juce::String StandInFace::getFamilyName() const
{
    return typeface != nullptr ? typeface->getName() : juce::String ("Nimbus Sans");
}
} // namespace family
