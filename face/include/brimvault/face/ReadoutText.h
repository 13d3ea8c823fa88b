#pragma once

#include <juce_graphics/juce_graphics.h>

// The texts, colours and state-key parts of the panel's readouts, as pure
// functions of the values they show, so that a table test covers them
// without a panel. Any thread; they allocate only the texts they return.
//
// Loudness is in LUFS, peaks and gains in dB; an undefined loudness reads
// -1e9 (anything at or below -1e8 counts as undefined).
namespace brimvault::ui::readout
{
// "–" (U+2013 EN DASH): what a readout shows when it has no value.
extern const juce::String placeholder;

// True when a reading can be shown: finite, defined, and its text no longer
// than "−99.9" or "999.9", so that a right-aligned value never starts left of
// its item (a quiet tail reads far below −100 LUFS: momentary and short-term
// loudness are not gated).
bool isShowable (double value) noexcept;

// The reading with one decimal and U+2212, or the placeholder.
juce::String loudnessText (double value);

// The five rows under the integrated readout: 0 short-term, 1 momentary,
// 2 loudness range, 3 maximum true peak, 4 deepest gain reduction.
struct Readings
{
    float shortTermLufs = -1.0e9f;
    float momentaryLufs = -1.0e9f;
    float loudnessRange = 0.0f;     // LU; 0 while undefined
    float maxTruePeakDb = -1.0e9f;
    float maxGainReductionDb = 0.0f; // positive dB
    bool bypassed = false;          // by the parameter or by the host
};

juce::String rowText (int row, const Readings& readings);
const char* rowUnit (int row) noexcept;    // "LUFS", "LUFS", "LU", "dBTP", "dB"
juce::Colour rowColour (int row);

// Integrated loudness against the displayed target (NaN while the target is
// off): pure target pink within 1 LU, turning grey 4 LU below and white 4 LU above.
juce::Colour integratedColour (double integratedLufs, double target);

// "on target", "1.0 under target", "4.0 over target", or empty when the
// loudness is undefined or the target off.
juce::String integratedNote (double integratedLufs, double target);

// What items 1 and 2 show, as their shared state key.
juce::String integratedKey (double integratedLufs, double target);

//==============================================================================
// Drive learning's note under the LEARN DRIVE key, by learn phase: 1 learning
// (windows counts the windows evaluated so far, percent the progress of the
// current one), 2 ended on target, 3 ended at the closest drive.
juce::String learnNoteText (int phase, int windows, int percent, double driveDb);
juce::Colour learnNoteColour (int phase);

// The note's state key. DRIVE goes in as dB with two decimals: the note
// switches at 0.005 and 29.995 dB, which a key on the normalised value with
// three decimals (0.03 dB) would miss.
juce::String learnNoteKey (int phase, int windows, int percent, double driveDb);

// "Unity +1.2 dB" while the published listen state is Unity, else empty. A
// gain that rounds to 0.0 has no sign; a non-finite gain reads 0.0.
juce::String listenNoteText (int effectiveListen, double unityGainDb);

//==============================================================================
// The target controls: kind 0..3.
const char* targetModeName (int kind) noexcept;    // "Off", "Integrated", "Short-term max", "PLR"
juce::String targetValueText (double value);        // one decimal with U+2212, rounded to 0.1 first

// The preset name as the header shows it: a hyphen directly before a digit
// (the loudness figure, "-8") becomes U+2212, others ("Hip-hop", "Lo-fi")
// stay; a modified preset gets " *".
juce::String presetDisplayName (const juce::String& name, bool modified);

// "25.7 ms": the latency in milliseconds with one decimal; 0.0 ms while the
// rate is not known (0, negative or not finite).
juce::String latencyText (int latencySamples, double sampleRate);

// The colour of the style: 0 Clear, 1 Punch, 2 Dense (anything else Punch).
juce::Colour styleColour (int style) noexcept;
} // namespace brimvault::ui::readout
