#pragma once

#include <juce_graphics/juce_graphics.h>

/** The kit's fourteen named colours and the strength of its drop shadows.
    Every colour that the kit and the editor paint is one of these entries. */
struct FamilyPalette
{
    juce::Colour backgroundTop;
    juce::Colour backgroundBottom;
    juce::Colour panel;
    juce::Colour haze;
    juce::Colour text;
    juce::Colour textDim;
    juce::Colour track;
    juce::Colour accent;
    juce::Colour alert;
    juce::Colour onAccent;
    juce::Colour thumb;
    juce::Colour sunken;
    juce::Colour raised;
    juce::Colour leaf;
    float shadow = 1.0f;

    static FamilyPalette light();
    static FamilyPalette dark();
};
