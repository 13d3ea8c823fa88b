#pragma once

#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <functional>

// What the panel's keys and hit areas do to the processor. Every parameter
// change the panel makes runs in a named undo transaction and one host change
// gesture; listen changes are never undo steps. Message thread only: the
// processor's services take its state lock themselves, and a transaction
// takes it only to begin. Nothing here allocates beyond the framework's
// parameter calls or keeps state between calls.
namespace brimvault::ui::actions
{
// The panel's keys, by their index in the panel's key list.
enum PanelKey
{
    keyClear = 0, keyPunch, keyDense,
    keyNormal, keyUnity, keyDelta, keyCodec,
    keyMaster, keyLive,
    keySlotA, keySlotB, keyCopy, keyUndo, keyRedo, keyOptions, keyBypass,
    keyPreviousPreset, keyNextPreset, keyPreset,
    keyAdvanced, keyTarget, keyTargetDown, keyTargetUp, keyLearn, keyLoudness,
    keyCloseAdvanced, keySmooth, keyConverter,
    keyDitherOff, keyDither24, keyDither16,
    keyContain, keyNoiseShaping, keyCodecMargin,
    keyBackToNormal,
    numKeys
};

// The hit areas: 0..5 the knobs' value fields, 6 the target value, then the
// three meters.
enum PanelHit
{
    hitTargetValue = 6,
    hitGainReductionMeter = 7,
    hitOutputMeter = 8,
    hitLoudnessMeter = 9,
    numHits
};

// The panel's own operations that some actions reach; an empty function
// makes its action do nothing.
struct PanelHooks
{
    std::function<void()> toggleAdvanced;
    std::function<void()> closeAdvanced;
    std::function<void()> showPresetMenu;
    std::function<void()> showTargetMenu;
    std::function<void()> showOptions;
    std::function<void (int field)> editValue;
    std::function<bool()> shiftDown;    // read when the action runs, not from the click
};

// Runs the action of a key or hit area; an index outside the lists does nothing.
void runKey (BrimvaultAudioProcessor& processor, const PanelHooks& hooks, int key);
void runHit (BrimvaultAudioProcessor& processor, const PanelHooks& hooks, int hit);

//==============================================================================
// Sets a parameter to a plain value (snapped to a legal one) in the undo
// transaction `name` and one host change gesture. An ID the tree lacks does
// nothing and starts no transaction.
void setInTransaction (BrimvaultAudioProcessor& processor, const juce::String& parameterID, float plainValue,
                       const juce::String& name);

// 0 when the parameter's normalised value is above 0.5, else 1 (also 1 for a
// missing parameter).
float toggledValue (const juce::RangedAudioParameter* parameter) noexcept;

// Sets, or toggles, a parameter in its panel transaction. Toggling a
// parameter the tree lacks does nothing.
void toggleInTransaction (BrimvaultAudioProcessor& processor, const juce::String& parameterID, const juce::String& name);

// The previous and next factory preset, wrapping at both ends; the preset
// index is read once. DRIVE never moves.
void previousPreset (BrimvaultAudioProcessor& processor);
void nextPreset (BrimvaultAudioProcessor& processor);

// Asks the audio thread to start the loudness measurement again and clear
// the held true peak at its next meter frame. Setting it while it is still
// set changes nothing.
void restartLoudness (BrimvaultAudioProcessor& processor) noexcept;

//==============================================================================
// The loudness target. A target value belongs to its kind: PLR is positive
// (dB), the loudness kinds are well below 0 LUFS. Every way of changing the
// kind (the menu, the nudge keys and a typed value while the target is off)
// repairs a value left over from another kind in the same way, so a PLR of 9
// never becomes a loudness target of +9 LUFS.

// The target value as the panel reads it: rounded to 0.1.
float targetValueTenths (BrimvaultAudioProcessor& processor) noexcept;

// The target kind 0..3 (Off, Integrated, Short-term maximum, PLR).
int targetKindIndex (BrimvaultAudioProcessor& processor) noexcept;

// Sets the kind in a "Target" transaction, then, when the value does not fit
// the new kind, replaces it in a second one: PLR below 0 becomes 9, a
// loudness target above -3 becomes -8 (Integrated) or -6 (Short-term max).
void switchTargetKind (BrimvaultAudioProcessor& processor, int kind);

// Moves the target by step (±1 or ±0.1), limited to -30..30; while the target
// is off it first switches to Integrated.
void nudgeTarget (BrimvaultAudioProcessor& processor, float step);

// A typed target value, limited to -30..30; while the target is off the kind
// then becomes Integrated under the same repair rule.
void commitTypedTarget (BrimvaultAudioProcessor& processor, float value);
} // namespace brimvault::ui::actions
