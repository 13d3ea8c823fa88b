#pragma once

// The user controls as the processor reads them once per block (and in prepare
// and reset), in the units of the parameters. A plain value record: the
// processor fills it, makeEngineSettings() turns it into EngineSettings. The
// defaults are the values the processor uses for a parameter that is not finite.

namespace brimvault::engine
{

struct ControlSnapshot
{
    int style = 1;             // 0 Clear, 1 Punch, 2 Dense
    float drive = 0.0f;        // dB
    float ceiling = -1.0f;     // dBTP, already lowered by the dither margin
    float release = 50.0f;     // percent, 0..100
    float attack = 0.3f;       // ms, 0.1..10
    float punch = 50.0f;       // percent, 0..100
    bool curve = true;         // true = Converter, false = Smooth
    float link = 75.0f;        // percent, 0..100
    bool contain = true;
    bool live = false;         // the quality captured at the last prepare: true = Live
    bool codecMargin = false;  // codec_margin_auto
};

} // namespace brimvault::engine
