// Items 1 to 17: the integrated readout and its note, the five readout rows,
// the target controls, LEARN DRIVE and its note, the listen keys and note.

#include "ItemStyles.h"

#include <brimvault/face/Knob.h>
#include <brimvault/face/Palette.h>
#include <brimvault/face/PanelItems.h>
#include <brimvault/face/ReadoutText.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <cmath>
#include <tuple>

namespace brimvault::ui::items
{
namespace
{
using Cv = Face::Cv;

// The five baselines are 19 units apart. addRows gives a row a box from 12 above its baseline to 4
// below, so neighbouring boxes keep a gap of 3; a closer spacing than 16 would make them overlap.
constexpr float rowBaselines[5] = { 131.0f, 150.0f, 169.0f, 188.0f, 207.0f };

bool bypassed (Face& face)
{
    // Either source is enough: the plugin's own parameter or the host's bypass flag. The parameter
    // arrives as a float, hence the 0.5 threshold, and a missing one counts as not bypassed.
    const auto* raw = face.processor.getValueTreeState().getRawParameterValue ("bypass");
    return (raw != nullptr && raw->load() > 0.5f) || face.processor.getReadouts().hostBypassed.load();
}

readout::Readings readings (Face& face)
{
    const auto& r = face.processor.getReadouts();
    readout::Readings out;
    out.shortTermLufs = r.shortTermLufs.load();
    out.momentaryLufs = r.momentaryLufs.load();
    out.loudnessRange = r.loudnessRange.load();
    out.maxTruePeakDb = r.maxTruePeakDb.load();
    // This maximum is taken from the face, unlike the other levels, which are loaded one by one
    // from the processor's readouts.
    out.maxGainReductionDb = face.maxGrReadout;
    out.bypassed = bypassed (face);
    return out;
}

float rawTargetValue (Face& face)
{
    const auto* raw = face.processor.getValueTreeState().getRawParameterValue ("target_value");
    // A missing parameter reads as -8, so the callers need no null check.
    return raw != nullptr ? raw->load() : -8.0f;
}

int targetKind (Face& face)
{
    const auto* raw = face.processor.getValueTreeState().getRawParameterValue ("target_kind");
    const float k = raw != nullptr ? raw->load() : 1.0f;
    // Rounding comes before the clamp, so 2.6 gives 3 and 7 also gives 3. Rounding a NaN or
    // infinity has no defined result, so those become 0, the kind that the value field draws as
    // "off". A missing parameter gives 1 instead.
    return std::isfinite (k) ? juce::jlimit (0, 3, (int) std::lround (k)) : 0;
}

double driveDb (Face& face)
{
    const auto* drive = face.knobs[0]->param;
    return drive != nullptr ? plainValueOf (*drive) : 0.0;
}

void drawSlotOrPlate (Face& face, Cv& cv, juce::Rectangle<float> rect)
{
    // drawSlot reports whether it drew the slot; on false the plain inset is painted, so the text
    // that follows has a background either way.
    if (! face.drawSlot (cv, rect))
        drawInsetSlot (cv.graphics(), rect);
}

//==============================================================================
void addIntegrated (Face& face)
{
    // Both items draw from the integrated loudness and the target, so they share one key. The
    // lambda is copied into each item and holds the face by reference, so the face must outlive
    // its items.
    const auto key = [&face]
    {
        return readout::integratedKey (face.processor.getReadouts().integratedLufs.load(),
                                       face.processor.getTargetDisplayValue());
    };

    face.addItem ({ 900, 64, 128, 31 }, key, [&face] (Cv& cv)
    {
        const double integrated = face.processor.getReadouts().integratedLufs.load();
        const double target = face.processor.getTargetDisplayValue();
        // The unit starts at x and the value ends 4 units to its left. The rows below use the same
        // column, which keeps all the numbers right-aligned with each other.
        const float x = unitColumnX();

        face.drawText (cv, "col.integrated.unit", regular11, "LUFS", x, 90.0f, type::alignLeft, false, palette::label);
        face.drawText (cv, "col.integrated.value", regular32, readout::loudnessText (integrated), x - 4.0f, 90.0f,
                       type::alignRight, true, readout::integratedColour (integrated, target));
    });

    face.addItem ({ 902, 98, 124, 14 }, key, [&face] (Cv& cv)
    {
        const auto note = readout::integratedNote (face.processor.getReadouts().integratedLufs.load(),
                                                   face.processor.getTargetDisplayValue());
        if (note.isNotEmpty())
            face.drawText (cv, "col.integrated.note", regular11, note, 1024.0f, 108.0f, type::alignRight, true,
                           palette::subText);
    });
}

void addRows (Face& face)
{
    for (int row = 0; row < 5; ++row)
    {
        const float y = rowBaselines[row];
        const auto colour = readout::rowColour (row);
        const auto prefix = "col.row" + juce::String (row);

        // The key is the shown text itself, so a change too small to alter the text leaves the key
        // as it was. The row number, height, colour and prefix are captured by value because the
        // loop variables are gone when the lambdas run.
        face.addItem ({ 960, y - 12.0f, 68, 16 },
                      [&face, row] { return readout::rowText (row, readings (face)); },
                      [&face, row, y, colour, prefix] (Cv& cv)
        {
            const auto text = readout::rowText (row, readings (face));
            // With nothing to show, the unit is left out and the placeholder takes the label
            // colour, but it keeps the place of the number.
            const bool empty = text == readout::placeholder;
            const float x = unitColumnX();

            if (! empty)
                face.drawText (cv, prefix + ".unit", regular11, readout::rowUnit (row), x, y, type::alignLeft, false,
                               palette::label);
            face.drawText (cv, prefix + ".value", semibold11, text, x - 4.0f, y, type::alignRight, true,
                           empty ? palette::label : colour);
        });
    }
}

void addTargetControls (Face& face)
{
    // The mode selector over key 20.
    face.addItem ({ 902, 254, 124, 30 },
                  [&face] { return keyState (face.keys[20], false) + "|" + juce::String (targetKind (face)); },
                  [&face] (Cv& cv)
    {
        const juce::Rectangle<float> slot { 904, 256, 120, 26 };
        drawSlotOrPlate (face, cv, slot);

        // The hover wash lies over the slot and under the name and arrow, so it must stay between
        // those calls.
        if (hovered (face.keys[20]))
        {
            cv.graphics().setColour (palette::white.withAlpha ((juce::uint8) 10));
            cv.graphics().fillRoundedRectangle (slot, 4.0f);
        }

        // The longest name decides the size of every name, so they never jump.
        const bool fits = 913.0f + type::measureText (regular13, "Short-term max").inkRight <= 1004.25f;
        const auto& style = fits ? regular13 : regular11;
        // 269 is the middle of the slot (256 + 13), and half of 0.686 of the size moves the
        // baseline down from there. Size 13 gives 273.46 and size 11 gives 272.77, so both round
        // to 273.
        const float baseline = std::round (style.size * 0.686f * 0.5f + 269.0f);
        face.drawText (cv, "target.mode.text", style, readout::targetModeName (targetKind (face)), 913.0f, baseline,
                       type::alignLeft, false, palette::text);
        drawIcon (cv.graphics(), "down", 1013.0f, 269.0f, palette::subText);
    });

    // The item's area is the grown rectangle, while the key is painted at its plain 26 by 26 size.
    face.addItem (Face::growKeyRect ({ 904, 288, 26, 26 }), [&face] { return keyState (face.keys[21], false); },
                  [&face] (Cv& cv)
    {
        face.drawKey (cv, "target.minus", { 904, 288, 26, 26 }, 4, {}, "minus", false, palette::ice, &face.keys[21]);
    });

    // The value between the two keys; the value editor covers it while typed.
    face.addItem ({ 932, 286, 64, 30 },
                  [&face]
                  {
                      // The value is rounded to a tenth, so -8.04 and -8 make the same key. The
                      // kind and editField belong in it because the painter chooses between "off",
                      // a number and no text by them.
                      return juce::String (std::round (10.0f * rawTargetValue (face)) / 10.0f, 2) + "|"
                           + juce::String (targetKind (face)) + "|" + juce::String (face.editField);
                  },
                  [&face] (Cv& cv)
    {
        // This is the rectangle that Face::valueHitRect returns for field 6; move both together,
        // or the editor will no longer cover the slot.
        drawSlotOrPlate (face, cv, { 934, 288, 60, 26 });

        if (face.editField == 6)
            return;

        // Kind 0 hides the stored value without changing it. The smaller word sits on a baseline 2
        // units higher than the number.
        if (targetKind (face) == 0)
            face.drawText (cv, "target.value.text", regular13, "off", 964.0f, 305.0f, type::alignCentre, false,
                           palette::label);
        else
            face.drawText (cv, "target.value.text", regular16, readout::targetValueText (rawTargetValue (face)), 964.0f,
                           307.0f, type::alignCentre, true, palette::target);
    });

    face.addItem (Face::growKeyRect ({ 998, 288, 26, 26 }), [&face] { return keyState (face.keys[22], false); },
                  [&face] (Cv& cv)
    {
        face.drawKey (cv, "target.plus", { 998, 288, 26, 26 }, 4, {}, "plus", false, palette::ice, &face.keys[22]);
    });
}

void addLearn (Face& face)
{
    // The same phase test feeds the key and the painting; if they differed, the key could miss a
    // change in what is drawn.
    face.addItem (Face::growKeyRect ({ 904, 320, 120, 26 }),
                  [&face] { return keyState (face.keys[23], face.processor.getLearnPhase() == 1); },
                  [&face] (Cv& cv)
    {
        face.drawKey (cv, "target.learn", { 904, 320, 120, 26 }, 4, "LEARN DRIVE", {},
                      face.processor.getLearnPhase() == 1, palette::ice, &face.keys[23]);
    });

    const auto note = [&face]
    {
        // Progress is rounded to whole percent, so 0.347 counts as 35 and smaller steps do not
        // alter the key. The key and the painter both call this lambda and so build their note
        // from the same four inputs.
        return std::make_tuple (face.processor.getLearnPhase(), (int) face.processor.getLearnState().results.size(),
                                juce::roundToInt (100.0f * face.processor.getLearnProgress()), driveDb (face));
    };

    face.addItem ({ 902, 351, 124, 15 },
                  [note]
                  {
                      const auto [phase, windows, percent, drive] = note();
                      return readout::learnNoteKey (phase, windows, percent, drive);
                  },
                  [&face, note] (Cv& cv)
    {
        const auto [phase, windows, percent, drive] = note();
        const auto text = readout::learnNoteText (phase, windows, percent, drive);
        if (text.isNotEmpty())
            face.drawText (cv, "target.learn.note", regular11, text, 904.0f, 362.0f, type::alignLeft, false,
                           readout::learnNoteColour (phase));
    });
}

void addListen (Face& face)
{
    // The order is that of the listen parameter's choices and of keys 3 to 5: UNITY is index 1,
    // sits on key 4 and is active while the choice reads 1.
    static const char* const captions[] = { "NORMAL", "UNITY", "DELTA" };

    for (int j = 0; j < 3; ++j)
    {
        const juce::Rectangle<float> rect { 904, 402.0f + 28.0f * (float) j, 120, 26 };
        const auto textKey = "listen." + juce::String (captions[j]).toLowerCase();

        face.addItem (Face::growKeyRect (rect),
                      [&face, j] { return keyState (face.keys[(size_t) (3 + j)], choiceIndex (face.listenParam) == j); },
                      [&face, j, rect, textKey] (Cv& cv)
        {
            face.drawKey (cv, textKey, rect, 1, captions[j], {}, choiceIndex (face.listenParam) == j, palette::ice,
                          &face.keys[(size_t) (3 + j)]);
        });
    }

    face.addItem ({ 948, 383, 78, 15 },
                  [&face]
                  {
                      const auto& r = face.processor.getReadouts();
                      // The note follows the listen mode the processor reports as effective, not
                      // the parameter the three keys show. The gain enters the key with one
                      // decimal.
                      return juce::String (r.effectiveListen.load()) + "|" + juce::String (r.unityGainDb.load(), 1);
                  },
                  [&face] (Cv& cv)
    {
        const auto& r = face.processor.getReadouts();
        const auto text = readout::listenNoteText (r.effectiveListen.load(), r.unityGainDb.load());
        if (text.isNotEmpty())
            face.drawText (cv, "listen.note", regular11, text, 1024.0f, 394.0f, type::alignRight, false,
                           palette::subText);
    });
}
} // namespace

//==============================================================================
float unitColumnX()
{
    float widest = 0.0f;
    for (const char* unit : { "LUFS", "LU", "dBTP", "dB" })
    {
        const auto m = type::measureText (regular11, unit);
        // Ink widths are compared, so side bearings do not count. If the widest were 27.4, the
        // column would start at 996.6, rounded to 997. A new unit must be added to this list, or a
        // wider one would run past 1024.
        widest = std::max (widest, m.inkRight - m.inkLeft);
    }
    return std::round (1024.0f - widest);
}

int choiceIndex (const juce::RangedAudioParameter* parameter)
{
    // A missing parameter gives 0, which is also the index of the first choice.
    return parameter != nullptr ? juce::roundToInt (plainValueOf (*parameter)) : 0;
}

void addRightColumn (Face& face)
{
    // These calls add 2, 5, 4, 2 and 4 items, in the order of the numbering at the top; moving one
    // shifts the items after it.
    addIntegrated (face);
    addRows (face);
    addTargetControls (face);
    addLearn (face);
    addListen (face);
}
} // namespace brimvault::ui::items
