/*
 * Builds the light and dark palettes as independent values: each call starts from a default
 * FamilyPalette, fills in every entry and returns it by value, so changing one result leaves
 * others alone. Colours are written alpha first, as 0xAARRGGBB. An entry added to the struct needs
 * a line in both functions, because an unset juce::Colour is transparent black and would paint
 * nothing.
 */
#include "family/ui/FamilyPalette.h"

FamilyPalette FamilyPalette::light()
{
    FamilyPalette p;
    p.backgroundTop    = juce::Colour (0xfff8f4ec);
    p.backgroundBottom = juce::Colour (0xffeee9df);
    p.panel            = juce::Colour (0xfffdfbf6);
    // Alpha 00 makes this fully transparent, so filling with it leaves the light theme unchanged.
    p.haze             = juce::Colour (0x00000000);
    p.text             = juce::Colour (0xff26231e);
    p.textDim          = juce::Colour (0xff8f897e);
    p.track            = juce::Colour (0xffe6e0d4);
    p.accent           = juce::Colour (0xffef7d2d);
    p.alert            = juce::Colour (0xffd8444f);
    p.onAccent         = juce::Colour (0xffffffff);
    p.thumb            = juce::Colour (0xffffffff);
    p.sunken           = juce::Colour (0xffede8de);
    p.raised           = juce::Colour (0xffffffff);
    p.leaf             = juce::Colour (0xff5f9a48);
    p.shadow           = 1.0f;
    return p;
}

FamilyPalette FamilyPalette::dark()
{
    FamilyPalette p;
    p.backgroundTop    = juce::Colour (0xff1f1d1a);
    p.backgroundBottom = juce::Colour (0xff151412);
    p.panel            = juce::Colour (0xff2a2724);
    // White at alpha 0x0f, 15 of 255 or about 6 %.
    p.haze             = juce::Colour (0x0fffffff);
    p.text             = juce::Colour (0xffefece6);
    p.textDim          = juce::Colour (0xff958e83);
    p.track            = juce::Colour (0xff3b3833);
    p.accent           = juce::Colour (0xffff9447);
    p.alert            = juce::Colour (0xffff6b7a);
    p.onAccent         = juce::Colour (0xff1f1005);
    p.thumb            = juce::Colour (0xfff2f3f5);
    p.sunken           = juce::Colour (0xff1b1a17);
    p.raised           = juce::Colour (0xff403c36);
    p.leaf             = juce::Colour (0xff86c065);
    // Shadows need about three times the strength to read on the dark background.
    p.shadow           = 3.2f;
    return p;
}
