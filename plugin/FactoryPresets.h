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
};

/** The factory presets, in menu order: the one table that the editor's menu, the VST3 preset
    files and the LV2 bundle's presets are all made from. */
const std::vector<FactoryPreset>& factoryPresetTable();

/** A preset's values by parameter ID, every parameter but bypass. */
family::Settings presetValues (const FactoryPreset&);

/** The table as the editor's preset menu takes it. */
std::vector<family::Preset> factoryPresets();
