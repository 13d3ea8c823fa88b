/*
 * Turns key and hit numbers from the panel into changes of the processor. runKey and runHit choose
 * the action; parameter changes made here pass through setInTransaction, which names an undo
 * transaction and wraps the write in a change gesture, while listening, slots, presets, undo and
 * Learn call the processor directly. Menus and the value editor are reached through the callbacks
 * in PanelHooks. The target functions read the stored kind and value back between writes, so the
 * order of their steps decides the outcome.
 */
#include <brimvault/face/ControlActions.h>

#include <brimvault/processor/FactoryPresets.h>

#include <cmath>

namespace brimvault::ui::actions
{
namespace
{
float rawValue (BrimvaultAudioProcessor& processor, const char* id, float fallback) noexcept
{
    const auto* raw = processor.getValueTreeState().getRawParameterValue (id);
    return raw != nullptr ? raw->load() : fallback;
}

float roundToTenth (float v) noexcept
{
    // -8.04 becomes -80.4, then -80, then -8.0.
    return (float) std::round (v * 10.0f) / 10.0f;
}

void run (const std::function<void()>& f)
{
    // Calling an empty std::function throws, so a hook that was not set is skipped.
    if (f)
        f();
}

bool shiftHeld (const PanelHooks& hooks)
{
    return hooks.shiftDown ? hooks.shiftDown() : false;
}
} // namespace

//==============================================================================
void setInTransaction (BrimvaultAudioProcessor& processor, const juce::String& parameterID, float plainValue,
                       const juce::String& name)
{
    auto* p = processor.getValueTreeState().getParameter (parameterID);

    // Leaving here, before the transaction is opened, means that an unknown ID or a NaN touches
    // neither the undo history nor the host.
    if (p == nullptr || ! std::isfinite (plainValue))
        return;

    processor.guardedUndo().beginNewTransaction (name);

    // snapToLegalValue also limits the value to the parameter's range.
    p->beginChangeGesture();
    // plainValue is in the parameter's own units and the host takes 0 to 1, so it is snapped first
    // and converted last.
    p->setValueNotifyingHost (p->convertTo0to1 (p->getNormalisableRange().snapToLegalValue (plainValue)));
    p->endChangeGesture();
}

float toggledValue (const juce::RangedAudioParameter* parameter) noexcept
{
    // A null parameter counts as off and gives 1.
    return parameter != nullptr && parameter->getValue() > 0.5f ? 0.0f : 1.0f;
}

void toggleInTransaction (BrimvaultAudioProcessor& processor, const juce::String& parameterID, const juce::String& name)
{
    const auto* p = processor.getValueTreeState().getParameter (parameterID);

    if (p != nullptr)
        setInTransaction (processor, parameterID, toggledValue (p), name);
}

void previousPreset (BrimvaultAudioProcessor& processor)
{
    // Adding n before the subtraction keeps the left side of % from going negative at index 0: (0
    // + n - 1) % n is n - 1, the last preset.
    const int n = brimvault::numFactoryPresets;
    processor.loadFactoryPreset ((processor.readPresetIndex() + n - 1) % n);
}

void nextPreset (BrimvaultAudioProcessor& processor)
{
    const int n = brimvault::numFactoryPresets;
    processor.loadFactoryPreset ((processor.readPresetIndex() + 1) % n);
}

void restartLoudness (BrimvaultAudioProcessor& processor) noexcept
{
    // Only raises an atomic flag; a second press while it is still raised changes nothing.
    processor.getReadouts().resetLoudness.exchange (true);
}

//==============================================================================
float targetValueTenths (BrimvaultAudioProcessor& processor) noexcept
{
    const float v = rawValue (processor, "target_value", -8.0f);
    return std::isfinite (v) ? roundToTenth (v) : -8.0f;
}

int targetKindIndex (BrimvaultAudioProcessor& processor) noexcept
{
    // A missing parameter reads as kind 1, a non-finite value as kind 0; anything else is rounded
    // and held to 0 to 3.
    const float k = rawValue (processor, "target_kind", 1.0f);
    return std::isfinite (k) ? juce::jlimit (0, 3, (int) std::lround (k)) : 0;
}

void switchTargetKind (BrimvaultAudioProcessor& processor, int kind)
{
    setInTransaction (processor, "target_kind", (float) kind, "Target");

    const float t = targetValueTenths (processor);

    // The stored value moves only when it does not suit the new kind: -8 becomes 9 under kind 3,
    // and 9 becomes -8 under kind 1 or -6 under kind 2. A value of exactly -3 stays.
    if (kind == 3 && t < 0.0f)
        setInTransaction (processor, "target_value", 9.0f, "Target");
    else if ((kind == 1 || kind == 2) && t > -3.0f)
        setInTransaction (processor, "target_value", kind == 1 ? -8.0f : -6.0f, "Target");
}

void nudgeTarget (BrimvaultAudioProcessor& processor, float step)
{
    // Kind 0 is left before the step is taken, and that switch may replace the value: from 5, a
    // step of -1 lands on -9, by way of -8.
    if (targetKindIndex (processor) == 0)
        switchTargetKind (processor, 1);

    // Rounding after the addition keeps repeated steps of 0.1 from gathering float error.
    const float moved = juce::jlimit (-30.0f, 30.0f, roundToTenth (targetValueTenths (processor) + step));
    setInTransaction (processor, "target_value", moved, "Target");
}

void commitTypedTarget (BrimvaultAudioProcessor& processor, float value)
{
    if (! std::isfinite (value))
        return;

    // The value is stored before the kind because switchTargetKind tests the stored one.
    setInTransaction (processor, "target_value", juce::jlimit (-30.0f, 30.0f, value), "Target");

    if (targetKindIndex (processor) == 0)
        switchTargetKind (processor, 1);
}

//==============================================================================
void runKey (BrimvaultAudioProcessor& p, const PanelHooks& hooks, int key)
{
    // Grouped keys subtract the first key of their group to get the choice index, so each group's
    // constants must stay consecutive and in the order of the parameter's choices. Unknown keys do
    // nothing.
    switch (key)
    {
        case keyClear: case keyPunch: case keyDense:
            setInTransaction (p, "style", (float) (key - keyClear), "Style");
            break;

        case keyNormal: case keyUnity: case keyDelta: case keyCodec:
            p.setListenMode (key - keyNormal);
            break;

        case keyBackToNormal:       p.setListenMode (0); break;

        case keyMaster: case keyLive:
            setInTransaction (p, "quality", (float) (key - keyMaster), "Quality");
            break;

        case keySlotA: case keySlotB:
            p.recallSlot (key - keySlotA);
            break;

        case keyCopy:               p.copyToOtherSlot(); break;
        case keyUndo:               p.stepUndoHistory (false); break;
        case keyRedo:               p.stepUndoHistory (true); break;
        case keyOptions:            run (hooks.showOptions); break;
        case keyBypass:             toggleInTransaction (p, "bypass", "Bypass"); break;
        case keyPreviousPreset:     previousPreset (p); break;
        case keyNextPreset:         nextPreset (p); break;
        case keyPreset:             run (hooks.showPresetMenu); break;
        case keyAdvanced:           run (hooks.toggleAdvanced); break;
        case keyTarget:             run (hooks.showTargetMenu); break;
        case keyTargetDown:         nudgeTarget (p, shiftHeld (hooks) ? -0.1f : -1.0f); break;
        case keyTargetUp:           nudgeTarget (p, shiftHeld (hooks) ? 0.1f : 1.0f); break;
        case keyLearn:              p.toggleLearn(); break;
        case keyLoudness:           restartLoudness (p); break;
        case keyCloseAdvanced:      run (hooks.closeAdvanced); break;

        case keySmooth: case keyConverter:
            setInTransaction (p, "curve", (float) (key - keySmooth), "Curve");
            break;

        case keyDitherOff: case keyDither24: case keyDither16:
            setInTransaction (p, "dither", (float) (key - keyDitherOff), "Dither");
            break;

        case keyContain:            toggleInTransaction (p, "contain", "Contain"); break;
        case keyNoiseShaping:       toggleInTransaction (p, "noise_shaping", "Noise shaping"); break;
        case keyCodecMargin:        toggleInTransaction (p, "codec_margin_auto", "Codec margin"); break;

        default:                    break;
    }
}

void runHit (BrimvaultAudioProcessor& p, const PanelHooks& hooks, int hit)
{
    // Hits from 0 to hitTargetValue are fields that open the value editor, so a new field's number
    // must fall within that range.
    if (hit >= 0 && hit <= hitTargetValue)
    {
        if (hooks.editValue)
            hooks.editValue (hit);
    }
    else if (hit == hitOutputMeter || hit == hitLoudnessMeter)
    {
        restartLoudness (p);
    }
}
} // namespace brimvault::ui::actions
