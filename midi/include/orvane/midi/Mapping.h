#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace orvane::midi
{

// One MIDI Control Change controller bound to one automatable parameter.
struct Mapping
{
    juce::String parameter;       // parameter ID
    int cc = -1;                  // controller 0..119
    int channel = 0;              // 0 any, 1..16 that channel
    float min = 0.0f;             // normalised value at controller value 0
    float max = 1.0f;             // normalised value at the top value; min > max reverses
    bool highResolution = false;  // 14-bit: cc (0..31) the MSB, cc + 32 the LSB
    bool toggle = false;          // a press flips a boolean parameter

    // Well-formed on its own, without looking at the parameter tree: a
    // controller that is not data entry or an RPN/NRPN selector, a channel of
    // 0..16, finite ends in 0..1, and 14 bits only on 0..31 and never toggled.
    static bool isValid (const Mapping& mapping) noexcept;

    bool operator== (const Mapping& other) const noexcept;
    bool operator!= (const Mapping& other) const noexcept { return ! operator== (other); }
};

using MappingList = std::vector<Mapping>;

// Most mappings one instance keeps; a parameter has at most one.
inline constexpr int maxMappings = 512;

namespace controllerIds
{
    inline const juce::Identifier controller { "Controller" };
    inline const juce::Identifier mapping { "Mapping" };
    inline const juce::Identifier version { "version" };
    inline const juce::Identifier device { "device" };
    // The name of the device, kept with its identifier: ALSA identifiers are
    // handed out afresh each session, so the device is found again by name.
    inline const juce::Identifier deviceName { "deviceName" };
    inline const juce::Identifier parameter { "parameter" };
    inline const juce::Identifier cc { "cc" };
    inline const juce::Identifier channel { "channel" };
    inline const juce::Identifier min { "min" };
    inline const juce::Identifier max { "max" };
    inline const juce::Identifier highResolution { "highResolution" };
    inline const juce::Identifier toggle { "toggle" };
}

// Type "Controller" with "version" 1.
bool isControllerTree (const juce::ValueTree& tree);

// The valid mappings of a Controller tree in order, at most 512, the first
// of each parameter; anything else is dropped.
MappingList mappingsFromTree (const juce::ValueTree& tree);

// A new Controller tree holding the mappings, without a device.
juce::ValueTree mappingsToTree (const MappingList& mappings);

// The chosen input device's identifier and name, empty when none or when the
// tree is not a Controller tree.
juce::String deviceIdOf (const juce::ValueTree& tree);
juce::String deviceNameOf (const juce::ValueTree& tree);

// The shared-settings key of the per-user default mappings.
juce::String defaultKey (const juce::String& productId);

} // namespace orvane::midi
