#pragma once

#include "family/state/Settings.h"

#include <vector>

/** One factory preset: a starting point for bus work. Delta and sidechain listen are always off
    in a preset, and bypass is not part of one. */
struct FactoryPreset
{
    const char* name;
    const char* slug;       // file names and LV2 URIs
    float threshold, ratio, attack, release;
    bool autoRelease;
    float mix, inGain, outGain;
    bool gainMatch;
    float scFilter;
    // Added later; a preset that leaves them out holds them at their defaults.
    float knee = 6.0f;
    float range = 40.0f;        // 40: off
    float link = 100.0f;
    bool midSide = false;
    float scLowPass = 20000.0f; // 20 kHz: off
    float scBellFreq = 1000.0f;
    float scBellGain = 0.0f;
    float lookahead = 0.0f;     // ms
    int oversampling = 0;       // 0 off, 1 2x, 2 4x
    bool clip = false;
};

/** The factory presets, in menu order: the one table that the editor's menu, the VST3 preset
    files and the LV2 bundle's presets are all made from. */
const std::vector<FactoryPreset>& factoryPresetTable();

/** A preset's values by parameter ID, every parameter but bypass. */
family::Settings presetValues (const FactoryPreset&);

/** The table as the editor's preset menu takes it. */
std::vector<family::Preset> factoryPresets();
