/*
 * Defines which controller mappings are acceptable and converts them to and from the value tree in
 * which they are stored. Reading is tolerant: a tree of another type or version gives an empty
 * list, and unusable entries are dropped one by one. What comes out therefore satisfies isValid
 * and has at most one mapping per parameter.
 */
#include <orvane/midi/Mapping.h>

#include <tolvek5/settings/SharedSettings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane::midi
{

namespace
{
    bool isReservedController (unsigned cc) noexcept
    {
        // Data entry MSB/LSB and the RPN/NRPN selectors.
        return cc == 6 || cc == 38 || (cc >= 96 && cc <= 101);
    }

    bool isUnitValue (float v) noexcept { return std::isfinite (v) && v >= 0.0f && v <= 1.0f; }
}

// The casts to unsigned turn negative numbers into very large ones, so a single comparison covers
// both ends. 14-bit needs a CC below 32, because the fine half is sent on CC plus 32, and cannot
// be combined with toggle.
bool Mapping::isValid (const Mapping& m) noexcept
{
    const auto cc = (unsigned) m.cc;
    return m.parameter.isNotEmpty()
        && cc <= 119 && ! isReservedController (cc)
        && (unsigned) m.channel <= 16
        && isUnitValue (m.min) && isUnitValue (m.max)
        && (! m.highResolution || (cc < 32 && ! m.toggle));
}

// By bytes, 0.0 and -0.0 count as different although they are numerically equal.
bool Mapping::operator== (const Mapping& o) const noexcept
{
    // Bitwise on the ends, so that a mapping always equals its own copy.
    return parameter == o.parameter && cc == o.cc && channel == o.channel
        && std::memcmp (&min, &o.min, sizeof (float)) == 0
        && std::memcmp (&max, &o.max, sizeof (float)) == 0
        && highResolution == o.highResolution && toggle == o.toggle;
}

// A tree without a version property reads as version 0 and is rejected.
bool isControllerTree (const juce::ValueTree& tree)
{
    return tree.hasType (controllerIds::controller)
        && (int) tree.getProperty (controllerIds::version, 0) == 1;
}

MappingList mappingsFromTree (const juce::ValueTree& tree)
{
    MappingList result;
    if (! isControllerTree (tree))
        return result;

    for (const auto& child : tree)
    {
        // The limit counts accepted mappings, so invalid children do not use up places.
        if (! child.hasType (controllerIds::mapping) || (int) result.size() >= maxMappings)
            continue;

        Mapping m;
        m.parameter = child.getProperty (controllerIds::parameter, juce::String()).toString();
        // The default of -1 makes an entry without a CC fail isValid, whereas a missing channel
        // means any channel and a missing range means the full one.
        m.cc = (int) child.getProperty (controllerIds::cc, -1);
        m.channel = (int) child.getProperty (controllerIds::channel, 0);
        m.min = (float) (double) child.getProperty (controllerIds::min, 0.0);
        m.max = (float) (double) child.getProperty (controllerIds::max, 1.0);
        m.highResolution = (bool) child.getProperty (controllerIds::highResolution, false);
        m.toggle = (bool) child.getProperty (controllerIds::toggle, false);

        if (! Mapping::isValid (m))
            continue;

        // The first valid entry for a parameter wins; later ones for it are skipped.
        const bool taken = std::any_of (result.begin(), result.end(),
                                        [&] (const Mapping& r) { return r.parameter == m.parameter; });
        if (! taken)
            result.push_back (std::move (m));
    }

    return result;
}

// Writes the version and the mappings but no device. A caller that wants to keep the device has to
// copy it over, as MidiLearn::writeControllerTree does.
juce::ValueTree mappingsToTree (const MappingList& mappings)
{
    juce::ValueTree tree (controllerIds::controller);
    tree.setProperty (controllerIds::version, 1, nullptr);

    for (const auto& m : mappings)
    {
        juce::ValueTree child (controllerIds::mapping);
        child.setProperty (controllerIds::parameter, m.parameter, nullptr);
        child.setProperty (controllerIds::cc, m.cc, nullptr);
        child.setProperty (controllerIds::channel, m.channel, nullptr);
        // Widening a float to double is exact, so reading the value back gives the same float and
        // the bitwise comparison still holds.
        child.setProperty (controllerIds::min, (double) m.min, nullptr);
        child.setProperty (controllerIds::max, (double) m.max, nullptr);
        child.setProperty (controllerIds::highResolution, m.highResolution, nullptr);
        child.setProperty (controllerIds::toggle, m.toggle, nullptr);
        tree.appendChild (child, nullptr);
    }

    return tree;
}

// Empty when the tree is not a controller tree or names no device.
juce::String deviceIdOf (const juce::ValueTree& tree)
{
    return isControllerTree (tree) ? tree.getProperty (controllerIds::device).toString() : juce::String();
}

juce::String deviceNameOf (const juce::ValueTree& tree)
{
    return isControllerTree (tree) ? tree.getProperty (controllerIds::deviceName).toString() : juce::String();
}

juce::String defaultKey (const juce::String& productId)
{
    return tolvek5::settings::settingsKey::controllerDefault (productId);
}

} // namespace orvane::midi
