#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace brimvault
{

// Parameter IDs, shared by the processor, the panel, presets and controller mappings.
namespace paramId
{
    inline constexpr const char* style = "style";
    inline constexpr const char* drive = "drive";
    inline constexpr const char* ceiling = "ceiling";
    inline constexpr const char* release = "release";
    inline constexpr const char* attack = "attack";
    inline constexpr const char* punch = "punch";
    inline constexpr const char* link = "link";
    inline constexpr const char* curve = "curve";
    inline constexpr const char* contain = "contain";
    inline constexpr const char* codecMarginAuto = "codec_margin_auto";
    inline constexpr const char* listen = "listen";
    inline constexpr const char* targetKind = "target_kind";
    inline constexpr const char* targetValue = "target_value";
    inline constexpr const char* dither = "dither";
    inline constexpr const char* noiseShaping = "noise_shaping";
    inline constexpr const char* quality = "quality";
    inline constexpr const char* bypass = "bypass";
}

// One row of the float parameters' table. Plain values; the unit is the
// parameter's label.
struct FloatParameterSpec
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float step;
    float defaultValue;
    float skew;
    const char* unit;
};

// The six knob parameters, in the order they are created.
extern const FloatParameterSpec knobParameterSpecs[6];

// `target_value`, built apart from the knobs with the same fields.
extern const FloatParameterSpec targetValueSpec;

// Every parameter ID in the order of creation.
extern const char* const parameterIds[17];

// The seventeen parameters, every ID with version hint 1.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace brimvault
