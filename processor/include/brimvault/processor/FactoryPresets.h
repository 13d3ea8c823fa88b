#pragma once

#include <array>

namespace brimvault
{

// One factory preset: style, ceiling, timing and target for a common
// loudness target. Presets never touch DRIVE, dither, quality, the codec
// margin, listening or bypass.
struct FactoryPreset
{
    const char* name;      // ASCII hyphen-minus in the loudness figure
    const char* tag;       // the preset menu's short label
    int style;             // 0 Clear, 1 Punch, 2 Dense
    float ceiling;         // dBTP
    float release;         // %
    float attack;          // ms
    float punch;           // %
    float link;            // %
    bool converter;        // curve: true = Converter, false = Smooth
    bool contain;
    float target;          // integrated loudness target, LUFS
};

inline constexpr int numFactoryPresets = 15;

extern const std::array<FactoryPreset, numFactoryPresets> factoryPresets;

} // namespace brimvault
