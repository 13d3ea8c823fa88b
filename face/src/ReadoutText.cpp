/*
 * Turns meter readings and control states into the texts and colours of the readouts. Loudness
 * values are first tested for being defined and for fitting the space, and a dash stands in for
 * those that fail. Comparisons with the target use the reading rounded to a tenth, so that colour
 * and note agree with the number on show. The key functions join the inputs of a note into one
 * string that can be compared to detect a change.
 */
#include <brimvault/face/ReadoutText.h>

#include <brimvault/face/Palette.h>

#include <cmath>

namespace brimvault::ui::readout
{
const juce::String placeholder = juce::String::charToString ((juce::juce_wchar) 0x2013);

namespace
{
bool isDefined (double value) noexcept
{
    // Finite values of -1.0e8 or lower count as undefined too.
    return std::isfinite (value) && value > -1.0e8;
}

double roundToTenth (double v) noexcept
{
    // Halves go away from zero: -14.25 becomes -14.3.
    return std::round (v * 10.0) / 10.0;
}

// Each of red, green and blue moved `amount` of the way to white, opaque.
juce::Colour towardWhite (juce::Colour c, float amount)
{
    const auto channel = [amount] (juce::uint8 v)
    {
        const float f = v / 255.0f;
        // Moves by a share of the distance left to 255: with amount 0.25, a channel of 0 becomes
        // 64 and 255 stays.
        return (juce::uint8) juce::roundToInt ((f + (1.0f - f) * amount) * 255.0f);
    };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()));
}
} // namespace

bool isShowable (double value) noexcept
{
    // The text has at most three digits before the point once rounded, and
    // at most two after a minus sign.
    if (! isDefined (value))
        return false;

    // The limits apply to the rounded value: -99.96 is above -100 but would print as -100.0, so it
    // is refused.
    const double shown = roundToTenth (value);
    return shown > -100.0 && shown < 1000.0;
}

juce::String loudnessText (double value)
{
    return isShowable (value) ? formatSigned (value, 1) : placeholder;
}

juce::String rowText (int row, const Readings& r)
{
    // Row numbers must stay in step with the units in rowUnit and the special rows in rowColour.
    switch (row)
    {
        case 0: return loudnessText (r.shortTermLufs);
        case 1: return loudnessText (r.momentaryLufs);

        case 2:
        {
            // An undefined range is 0, never the placeholder.
            const double range = std::isfinite (r.loudnessRange) ? std::max (0.0, (double) r.loudnessRange) : 0.0;
            return isShowable (range) ? juce::String (range, 1) : placeholder;
        }

        case 3: return loudnessText (r.maxTruePeakDb);

        case 4:
        {
            // Reduction arrives as a positive amount and is shown negated, so 3.2 reads as minus
            // 3.2. Anything below 0.05, negative amounts included, reads as a plain 0.0, and
            // bypass shows the dash.
            const double gr = r.maxGainReductionDb;
            if (r.bypassed || ! std::isfinite (gr))
                return placeholder;
            if (gr < 0.05)
                return "0.0";
            return isShowable (-gr) ? formatSigned (-gr, 1) : placeholder;
        }

        default: return placeholder;
    }
}

const char* rowUnit (int row) noexcept
{
    static const char* const units[] = { "LUFS", "LUFS", "LU", "dBTP", "dB" };
    return row >= 0 && row < 5 ? units[row] : "";
}

juce::Colour rowColour (int row)
{
    if (row == 3)
        return palette::ice;
    if (row == 4)
        return towardWhite (heatColour (4.0f), 0.25f);
    return towardWhite (palette::target, 0.45f);
}

juce::Colour integratedColour (double integratedLufs, double target)
{
    if (! isDefined (integratedLufs) || ! std::isfinite (target))
        return palette::target;

    const double d = roundToTenth (integratedLufs) - target;
    // Up to 1 dB off target keeps the target colour, and from 4 dB off the mix is complete. At 2.5
    // dB over, t is 0.5, halfway to white; readings under target go towards the muted colour.
    const float t = juce::jlimit (0.0f, 1.0f, (float) ((std::abs (d) - 1.0) / 3.0));
    return mixColour (palette::target, d <= 0.0 ? palette::muted : palette::white, t);
}

juce::String integratedNote (double integratedLufs, double target)
{
    if (! isDefined (integratedLufs) || ! std::isfinite (target))
        return {};

    // With a target of -14, a reading of -14.04 rounds to -14.0 and is on target, while -15.26
    // rounds to -15.3 and is 1.3 under.
    const double d = roundToTenth (integratedLufs) - target;
    if (std::abs (d) < 0.05)
        return "on target";

    return juce::String (std::abs (d), 1) + (d < 0.0 ? " under target" : " over target");
}

juce::String integratedKey (double integratedLufs, double target)
{
    // Readings that print alike share a key: -14.01 and -14.04 both give -14.0.
    return juce::String (integratedLufs, 1) + "|" + juce::String (target, 1);
}

//==============================================================================
juce::String learnNoteText (int phase, int windows, int percent, double driveDb)
{
    switch (phase)
    {
        case 1:
            // The window number is shown one higher than passed in, so 0 reads as 1.
            return "learning " + juce::String (windows + 1) + " " + juce::String::charToString ((juce::juce_wchar) 0x00b7)
                 + " " + juce::String (percent) + " %";
        case 2:
            return "Drive set to " + juce::String (driveDb, 1) + " dB";
        case 3:
            // Drive counts as at its end within 0.005 dB of 0 or 30.
            return driveDb <= 0.005 || driveDb >= 29.995 ? "Drive at its end" : "closest Drive kept";
        default:
            return {};
    }
}

juce::Colour learnNoteColour (int phase)
{
    return phase == 3 ? heatColour (4.0f) : palette::subText;
}

juce::String learnNoteKey (int phase, int windows, int percent, double driveDb)
{
    // Drive has two decimals here, finer than the one in the text, because the wording of phase 3
    // turns at 0.005 and 29.995.
    return juce::String (phase) + "|" + juce::String (windows) + "|" + juce::String (percent) + "|"
         + juce::String (driveDb, 2);
}

juce::String listenNoteText (int effectiveListen, double unityGainDb)
{
    if (effectiveListen != 1)
        return {};

    // A gain that is not finite reads as 0.0, without a sign.
    return "Unity " + formatSignedPlus (std::isfinite (unityGainDb) ? unityGainDb : 0.0) + " dB";
}

//==============================================================================
const char* targetModeName (int kind) noexcept
{
    static const char* const names[] = { "Off", "Integrated", "Short-term max", "PLR" };
    // Kinds out of range take the nearest end: -1 gives Off and 7 gives PLR.
    return names[juce::jlimit (0, 3, kind)];
}

juce::String targetValueText (double value)
{
    return formatSigned (std::isfinite (value) ? roundToTenth (value) : 0.0, 1);
}

juce::String presetDisplayName (const juce::String& name, bool modified)
{
    juce::String shown;
    const int n = name.length();

    for (int i = 0; i < n; ++i)
    {
        const auto c = name[i];
        // Only a hyphen directly before a digit becomes a minus, so one between letters or at the
        // end of the name stays as it is.
        const bool beforeDigit = i + 1 < n && juce::CharacterFunctions::isDigit (name[i + 1]);
        shown += c == '-' && beforeDigit ? typographicMinus : juce::String::charToString (c);
    }

    return modified ? shown + " *" : shown;
}

juce::String latencyText (int latencySamples, double sampleRate)
{
    // 480 samples at 48000 Hz give 10.0 ms. A negative latency counts as 0, and an unusable sample
    // rate gives 0.0 instead of a division by zero.
    const double ms = std::isfinite (sampleRate) && sampleRate > 0.0
                    ? std::max (0, latencySamples) / sampleRate * 1000.0
                    : 0.0;
    return juce::String (ms, 1) + " ms";
}

juce::Colour styleColour (int style) noexcept
{
    // Style 1 and any unknown style share the default colour.
    switch (style)
    {
        case 0:  return juce::Colour (0xffa6dcffu);
        case 2:  return juce::Colour (0xff4a84ffu);
        default: return juce::Colour (0xff22ccffu);
    }
}
} // namespace brimvault::ui::readout
