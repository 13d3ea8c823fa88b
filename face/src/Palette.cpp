/*
 * Supplies colours and number texts for the face. A dB amount becomes a colour by finding the two
 * ramp stops around it and blending them with mixColour. Signed numbers are formatted from their
 * magnitude, and a sign goes in front only if the rounded text is not zero.
 */
#include <brimvault/face/Palette.h>

#include <array>
#include <cmath>

namespace brimvault::ui
{
juce::Colour mixColour (juce::Colour a, juce::Colour b, float t) noexcept
{
    // t itself is not limited, only each resulting channel; the result is opaque whatever alpha a
    // and b have.
    const auto mix = [t] (float x, float y) { return juce::jlimit (0.0f, 1.0f, x + (y - x) * t); };
    return juce::Colour::fromFloatRGBA (mix (a.getFloatRed(), b.getFloatRed()), mix (a.getFloatGreen(), b.getFloatGreen()),
                                        mix (a.getFloatBlue(), b.getFloatBlue()), 1.0f);
}

juce::Colour heatColour (float db) noexcept
{
    struct Stop
    {
        float db;
        juce::uint32 rgb;
    };
    static constexpr std::array<Stop, 9> ramp { { { 0.0f, 0x4a1418 }, { 1.0f, 0xa8201f }, { 2.0f, 0xdc3420 },
                                                  { 3.0f, 0xf65420 }, { 4.5f, 0xff7424 }, { 6.0f, 0xff9030 },
                                                  { 9.0f, 0xffb448 }, { 12.0f, 0xffd77c }, { 15.0f, 0xfff4d2 } } };
    const auto opaque = [] (juce::uint32 rgb) { return juce::Colour (0xff000000u | rgb); };

    // NaN compares false with every stop, so it gets the top colour up front.
    if (std::isnan (db))
        return opaque (ramp.back().rgb);

    db = juce::jlimit (0.0f, 15.0f, db);
    for (size_t i = 1; i < ramp.size(); ++i)
    {
        // 4 dB lies between the stops at 3 and 4.5, so it is mixed 2/3 of the way; 0 dB stops at
        // index 1 with fraction 0.
        if (ramp[i].db >= db)
        {
            const auto& lower = ramp[i - 1];
            const auto& upper = ramp[i];
            return mixColour (opaque (lower.rgb), opaque (upper.rgb), (db - lower.db) / (upper.db - lower.db));
        }
    }
    return opaque (ramp.back().rgb);
}

namespace
{
juce::String magnitudeText (double magnitude, int decimals)
{
    if (decimals > 0)
        return juce::String (magnitude, decimals);

    // The framework's "0 decimals" is its general format, which does not
    // round (0.97 stays "0.97"): write the nearest integer instead.
    const double whole = std::round (magnitude);
    // Keeps the integer cast well inside the 64-bit range.
    if (whole < 1.0e15)
        return juce::String ((juce::int64) whole);
    return juce::String (whole, 0);
}
} // namespace

juce::String formatSigned (double value, int decimals)
{
    if (! std::isfinite (value))
        value = 0.0;

    const auto text = magnitudeText (std::abs (value), decimals);
    // -0.04 at one decimal prints as 0.0 and gets no minus; -0.06 prints as 0.1 and does.
    if (value < 0.0 && text.getDoubleValue() != 0.0)
        return typographicMinus + text;
    return text;
}

juce::String formatSignedPlus (double value)
{
    if (! std::isfinite (value))
        value = 0.0;

    const auto text = juce::String (std::abs (value), 1);
    if (text.getDoubleValue() == 0.0)
        return text;
    return (value > 0.0 ? juce::String ("+") : typographicMinus) + text;
}

// Every 100 is a factor of ten: 0 gives 0.316 s, 100 gives 3.16 s.
float percentToSeconds (float v) noexcept
{
    return 0.316f * std::pow (10.0f, v / 100.0f);
}
} // namespace brimvault::ui
