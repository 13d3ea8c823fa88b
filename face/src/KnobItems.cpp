// Items 31 to 35: the faces, values and captions of the five knobs of the
// bottom strip (their bodies lie in the background).

#include "ItemStyles.h"

#include <brimvault/face/Knob.h>
#include <brimvault/face/Palette.h>
#include <brimvault/face/PanelItems.h>
#include <brimvault/face/ReadoutText.h>

namespace brimvault::ui::items
{
namespace
{
using Cv = Face::Cv;

bool active (const Face::KnobCtl& knob)
{
    return knob.knob.isMouseButtonDown() || knob.dragging;
}

// Everything a knob item draws: its value (normalised, five decimals), its
// activity, the style (the ring's colour) and whether its value is being typed.
juce::String knobKey (Face& face, int j)
{
    const auto& k = *face.knobs[(size_t) j];
    const float v = k.param != nullptr ? k.param->getValue() : 0.0f;
    return juce::String (v, 5) + "|" + juce::String (active (k) ? 1 : 0) + "|" + juce::String (face.styleIndex())
         + "|" + juce::String (face.editField == j ? 1 : 0);
}

void addDrive (Face& face)
{
    face.addItem ({ 240, 546, 84, 84 }, [&face] { return knobKey (face, 0); }, [&face] (Cv& cv)
    {
        const auto& k = *face.knobs[0];
        face.drawKnob (cv, k, 282.0f, 588.0f, largeKnob);

        // Value and unit stack as one block centred on the knob: capitals of
        // 11.168 units, a gap of 5, capitals of 6.86.
        const auto s = readout::styleColour (face.styleIndex());
        if (face.editField != 0)
            face.drawText (cv, "drive.value", regular16, face.formatKnobValue (k), 282.0f, 587.654f, type::alignCentre,
                           true, mixColour (s, palette::white, 0.35f));
        face.drawText (cv, "drive.unit", caption10, "dB", 282.0f, 599.514f, type::alignCentre, false,
                       s.withAlpha ((juce::uint8) 0xd9));
    });
}

void addSmallKnob (Face& face, int j)
{
    static const char* const prefixes[] = { "", "knob.ceiling", "knob.release", "knob.punch", "knob.link" };
    const float cx = 390.0f + 76.0f * (float) (j - 1);
    const juce::String prefix (prefixes[j]);

    face.addItem ({ 352.0f + 76.0f * (float) (j - 1), 526, 76, 112 }, [&face, j] { return knobKey (face, j); },
                  [&face, j, cx, prefix] (Cv& cv)
    {
        const auto& k = *face.knobs[(size_t) j];
        const bool on = active (k);

        face.drawText (cv, prefix + ".label", caption10, k.row->caption, cx, 542.0f, type::alignCentre, false,
                       on ? palette::text : palette::label);
        face.drawKnob (cv, k, cx, 581.0f, smallKnob);
        if (face.editField != j)
            face.drawText (cv, prefix + ".value", regular13, face.formatKnobValue (k), cx, 628.0f, type::alignCentre,
                           true, on ? palette::text : palette::subText);
    });
}
} // namespace

void addKnobs (Face& face)
{
    addDrive (face);
    for (int j = 1; j <= 4; ++j)
        addSmallKnob (face, j);
}
} // namespace brimvault::ui::items
