#include "plugin/FactoryPresets.h"

const std::vector<FactoryPreset>& factoryPresetTable()
{
    // Set by ear on the demo mix and on drums, a full mix and a vocal bus rendered through
    // qz-render; the notes say what each is for.
    static const std::vector<FactoryPreset> table {
        //  name                     slug                  thresh  ratio  attack  release auto   mix    in    out   match  scHP
        // Holds a finished mix together: 1 to 2 dB on the loud parts, the transients left alone.
        { "Mix Bus Glue",            "mix-bus-glue",        -18.0f, 2.0f,  30.0f,  300.0f, true,  100.0f, 0.0f, 1.0f, false, 20.0f },
        // The classic 4:1 with the release left to the music: 3 to 4 dB on a dense mix.
        { "Mix Bus 4-to-1 Auto",     "mix-bus-4-to-1-auto", -18.0f, 4.0f,  10.0f,  300.0f, true,  100.0f, 0.0f, 2.5f, false, 20.0f },
        // Lets the stick through, then pulls the room and sustain up between hits.
        { "Drum Bus Punch",          "drum-bus-punch",      -24.0f, 4.0f,  30.0f,  100.0f, false, 100.0f, 0.0f, 3.0f, false, 20.0f },
        // Crushed hard and blended in low: body and density under untouched transients.
        { "Parallel Smash",          "parallel-smash",      -40.0f, 10.0f, 0.3f,   100.0f, false, 35.0f,  0.0f, 3.5f, false, 20.0f },
        // Even level for a group of vocals: quick enough to catch words, smooth release.
        { "Vocal Bus",               "vocal-bus",           -16.0f, 3.0f,  3.0f,   300.0f, true,  100.0f, 0.0f, 3.0f, false, 20.0f },
        // The last touch before the limiter: about a dB, slow attack, nothing audible but the hold.
        { "Mastering Touch",         "mastering-touch",     -18.0f, 1.5f,  30.0f,  600.0f, true,  100.0f, 0.0f, 0.5f, false, 20.0f },
        // Glue that ignores the low end: kick and bass no longer make the whole mix pump.
        { "Glue, Bass Kept Out",     "glue-bass-kept-out",  -18.0f, 2.0f,  10.0f,  300.0f, true,  100.0f, 0.0f, 1.0f, false, 150.0f },
        // Firm settings with gain match on, so A/B and bypass compare the sound, not the level.
        { "Level-Matched Firm",      "level-matched-firm",  -24.0f, 4.0f,  3.0f,   100.0f, false, 100.0f, 0.0f, 0.0f, true,  20.0f },
        //                                                                                                          knee   range  link   M/S   scLP     bell Hz  bell dB
        // Drums held together by the snare and the toms: the detector hears no kick (high-pass at
        // 160 Hz) and a little more of the snare's crack (+4 dB at 2.5 kHz).
        { "Drum Bus, Kick Ignored",  "drum-bus-kick-ignored", -22.0f, 4.0f, 10.0f, 150.0f, false, 100.0f, 0.0f, 2.5f, false, 160.0f,
                                                                                                          6.0f,  40.0f, 100.0f, false, 20000.0f, 2500.0f, 4.0f },
        // Glue on the centre (vocal, kick, bass) with the sides half free, so the width breathes
        // instead of pumping with the middle; a wide knee keeps it gentle.
        { "Mid-Side Glue",           "mid-side-glue",       -20.0f, 2.0f,  30.0f,  300.0f, true,  100.0f, 0.0f, 1.5f, false, 20.0f,
                                                                                                          12.0f, 40.0f, 50.0f,  true,  20000.0f, 1000.0f, 0.0f },
        // Firm on the peaks but never more than 3 dB off the mix, however loud it gets.
        { "Glue, 3 dB at Most",      "glue-3-db-at-most",   -26.0f, 4.0f,  10.0f,  300.0f, true,  100.0f, 0.0f, 2.0f, false, 20.0f,
                                                                                                          10.0f, 3.0f,  100.0f, false, 20000.0f, 1000.0f, 0.0f },
        //                                                                                                          ... then lookahead, oversampling, clip
        // The last stage before the master file: gentle, early (3 ms lookahead) and clean (2x), with
        // the clip rounding off what still reaches full scale.
        { "Master Bus, Clipped",     "master-bus-clipped",  -16.0f, 2.0f,  10.0f,  300.0f, true,  100.0f, 0.0f, 0.0f, false, 20.0f,
                                                                                                          8.0f,  40.0f, 100.0f, false, 20000.0f, 1000.0f, 0.0f,
                                                                                                          3.0f,  1,     true },
    };
    return table;
}

family::Settings presetValues (const FactoryPreset& p)
{
    return {
        { "threshold", p.threshold }, { "ratio", p.ratio }, { "attack", p.attack }, { "release", p.release },
        { "autorelease", p.autoRelease ? 1.0f : 0.0f }, { "mix", p.mix }, { "inGain", p.inGain },
        { "outGain", p.outGain }, { "gainMatch", p.gainMatch ? 1.0f : 0.0f }, { "scFilter", p.scFilter },
        { "scListen", 0.0f }, { "delta", 0.0f },
        { "knee", p.knee }, { "range", p.range }, { "link", p.link }, { "channelMode", p.midSide ? 1.0f : 0.0f },
        { "scLowPass", p.scLowPass }, { "scBellFreq", p.scBellFreq }, { "scBellGain", p.scBellGain },
        { "lookahead", p.lookahead }, { "oversampling", (float) p.oversampling }, { "clip", p.clip ? 1.0f : 0.0f },
    };
}

std::vector<family::Preset> factoryPresets()
{
    std::vector<family::Preset> presets;
    for (const auto& p : factoryPresetTable())
        presets.push_back ({ p.name, presetValues (p) });
    return presets;
}
