/*
 * Turns typed text into a parameter value: a tolerant reader picks out the number, then release
 * times are converted to the parameter's scale and the result is clamped to the caller's range.
 */
#include <brimvault/face/ValueText.h>

#include <brimvault/face/Palette.h>

#include <cmath>

namespace brimvault::ui
{
std::optional<double> readTypedNumber (const juce::String& typed)
{
    auto text = typed.replace (typographicMinus, "-").trim();
    // A comma is a decimal mark only when there is no point: 1,5 reads as 1.5, while 1,234.5 loses
    // its comma and reads as 1234.5.
    if (! text.containsChar ('.'))
        text = text.replaceCharacter (',', '.');

    const auto digits = text.retainCharacters ("0123456789.-+");
    if (digits.isEmpty())
        return std::nullopt;

    // An optional sign, digits, an optional point and more digits.
    auto p = digits.getCharPointer();
    double sign = 1.0;
    if (*p == '-' || *p == '+')
        sign = (p.getAndAdvance() == '-') ? -1.0 : 1.0;

    double value = 0.0;
    while (*p >= '0' && *p <= '9')
        value = value * 10.0 + (double) (p.getAndAdvance() - '0');
    if (*p == '.')
    {
        ++p;
        double unit = 0.1;
        while (*p >= '0' && *p <= '9')
        {
            value += unit * (double) (p.getAndAdvance() - '0');
            unit *= 0.1;
        }
    }
    return sign * value;
}

std::optional<float> typedPlainValue (const juce::String& parameterID, const juce::String& typed, float start, float end)
{
    const auto number = readTypedNumber (typed);
    if (! number.has_value())
        return std::nullopt;

    double v = *number;
    if (parameterID == "release")
    {
        // A bare number from 10 up counts as milliseconds: 250 becomes 0.25 s, which the logarithm
        // turns into about -10.2.
        const double seconds = typed.containsIgnoreCase ("ms") || v >= 10.0 ? v / 1000.0 : v;
        if (! (seconds > 0.0))
            return std::nullopt;
        v = 100.0 * std::log10 (seconds / 0.316);
    }
    if (! std::isfinite (v))
        v = v > 0.0 ? end : start;
    return juce::jlimit (start, end, (float) v);
}
} // namespace brimvault::ui
