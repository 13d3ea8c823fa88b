// The seventeen host parameters as a layout: IDs, names, ranges, choices and defaults.

#include <brimvault/processor/ParameterLayout.h>

namespace brimvault
{

// After the ID and name, each row gives minimum, maximum, step, default, skew and unit. Attack's
// skew of 0.5 gives short times more of the knob's travel: the halfway position is 0.1 + 9.9 ×
// 0.5² = 2.575 ms, not 5.05 ms. The defaults are repeated as fallbacks in readControls, so change
// both together.
const FloatParameterSpec knobParameterSpecs[6] = {
    { paramId::drive,   "Drive",   0.0f,   30.0f, 0.01f, 0.0f,  1.0f, "dB" },
    { paramId::ceiling, "Ceiling", -12.0f, 0.0f,  0.01f, -1.0f, 1.0f, "dBTP" },
    { paramId::release, "Release", 0.0f,   100.0f, 0.1f, 50.0f, 1.0f, "%" },
    { paramId::attack,  "Attack",  0.1f,   10.0f, 0.01f, 0.3f,  0.5f, "ms" },
    { paramId::punch,   "Punch",   0.0f,   100.0f, 0.1f, 50.0f, 1.0f, "%" },
    { paramId::link,    "Link",    0.0f,   100.0f, 0.1f, 75.0f, 1.0f, "%" },
};

// Kept out of the knob array because its place in the layout is after the target kind, not among
// the knobs.
const FloatParameterSpec targetValueSpec = { paramId::targetValue, "Target Value", -30.0f, 30.0f, 0.1f, -8.0f, 1.0f, "LUFS" };

// Same order as createParameterLayout adds them. The processor's own raw-value list puts curve
// before link, so an index from one list must not be used in the other: curve is 7 here and 6
// there.
const char* const parameterIds[17] = {
    paramId::style,   paramId::drive,       paramId::ceiling,     paramId::release,
    paramId::attack,  paramId::punch,       paramId::link,        paramId::curve,
    paramId::contain, paramId::codecMarginAuto, paramId::listen,  paramId::targetKind,
    paramId::targetValue, paramId::dither,  paramId::noiseShaping, paramId::quality,
    paramId::bypass,
};

namespace
{
    // The 1 is the framework's version hint, shared by the whole set; it helps Audio Unit hosts
    // keep parameter order when later releases add some.
    juce::ParameterID idOf (const char* id) { return { id, 1 }; }

    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const FloatParameterSpec& spec)
    {
        return std::make_unique<juce::AudioParameterFloat> (
            idOf (spec.id), spec.name,
            juce::NormalisableRange<float> (spec.minimum, spec.maximum, spec.step, spec.skew),
            spec.defaultValue,
            juce::AudioParameterFloatAttributes().withLabel (spec.unit));
    }

    // The plain value of a choice is its zero-based index, so reordering the texts changes what a
    // stored number means.
    std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* id, const char* name,
                                                            juce::StringArray choices, int defaultIndex)
    {
        return std::make_unique<juce::AudioParameterChoice> (idOf (id), name, std::move (choices), defaultIndex);
    }

    std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name, bool defaultValue)
    {
        return std::make_unique<juce::AudioParameterBool> (idOf (id), name, defaultValue);
    }
}

// Parameters reach the processor in the order they are added here.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // readControls limits the style to 0..2, so a fourth choice would also need that limit
    // widened.
    layout.add (makeChoice (paramId::style, "Style", { "Clear", "Punch", "Dense" }, 1));
    for (const auto& spec : knobParameterSpecs)
        layout.add (makeFloat (spec));
    layout.add (makeChoice (paramId::curve, "Curve", { "Smooth", "Converter" }, 1));
    layout.add (makeBool (paramId::contain, "Contain", true));
    layout.add (makeBool (paramId::codecMarginAuto, "Codec Margin", false));
    // getListenMode limits its result to 0..3, one value for each of these four choices.
    layout.add (makeChoice (paramId::listen, "Listen", { "Normal", "Unity", "Delta", "Codec" }, 0));
    // loadFactoryPreset writes index 1, "Integrated", beside each preset's target value.
    layout.add (makeChoice (paramId::targetKind, "Target", { "Off", "Integrated", "Short-term max", "PLR" }, 1));
    layout.add (makeFloat (targetValueSpec));
    layout.add (makeChoice (paramId::dither, "Dither", { "Off", "24-bit", "16-bit" }, 0));
    layout.add (makeBool (paramId::noiseShaping, "Noise Shaping", false));
    layout.add (makeChoice (paramId::quality, "Quality", { "Master", "Live" }, 0));
    layout.add (makeBool (paramId::bypass, "Bypass", false));

    return layout;
}

} // namespace brimvault
