// Items 18 to 27: the header row of keys with the preset name and the bypass key.

#include "ItemStyles.h"

#include <brimvault/face/Palette.h>
#include <brimvault/face/PanelItems.h>
#include <brimvault/face/ReadoutText.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>
#include <brimvault/processor/FactoryPresets.h>

namespace brimvault::ui::items
{
namespace
{
using Cv = Face::Cv;

// A key of kind 4 with an icon, never lit. `extra` adds what else the key's
// look depends on (undo and redo availability).
void addIconKey (Face& face, int key, const char* textKey, juce::Rectangle<float> rect, const char* icon,
                 std::function<bool()> extra = {})
{
    // The lambdas outlive this call, so they copy all but face, which must outlast the items.
    // textKey and icon are copied as bare pointers and need text that stays in place, like the
    // literals passed by addHeader.
    face.addItem (Face::growKeyRect (rect),
                  [&face, key, extra]
                  {
                      auto state = keyState (face.keys[(size_t) key], false);
                      // The suffix changes the string when availability changes and the key's bits
                      // do not. A hovered undo key goes from "2|0" to "2|1" once there is
                      // something to undo.
                      return extra ? state + "|" + juce::String (extra() ? 1 : 0) : state;
                  },
                  [&face, key, textKey, rect, icon] (Cv& cv)
    {
        face.drawKey (cv, textKey, rect, 4, {}, icon, false, palette::ice, &face.keys[(size_t) key]);
    });
}

void addSlotKey (Face& face, int slot)
{
    // Slot 0 gives key 9 at x = 784 and slot 1 gives key 10 at x = 814, which leaves 4 units
    // between the 26-unit keys.
    const int key = 9 + slot;
    const juce::Rectangle<float> rect { 784.0f + 30.0f * (float) slot, 5, 26, 26 };

    face.addItem (Face::growKeyRect (rect),
                  [&face, key, slot] { return keyState (face.keys[(size_t) key], face.processor.getCurrentSlot() == slot); },
                  [&face, key, slot, rect] (Cv& cv)
    {
        face.drawKey (cv, slot == 0 ? "hdr.a" : "hdr.b", rect, 1, slot == 0 ? "A" : "B", {},
                      face.processor.getCurrentSlot() == slot, palette::ice, &face.keys[(size_t) key]);
    });
}

struct PresetShown
{
    int index;
    bool modified;
};

PresetShown currentPreset (Face& face)
{
    // A try-lock read with the processor's cached copy behind it.
    const int index = face.processor.getCurrentPresetIndex();
    // The index is read once and reused, so the flag belongs to the preset returned. Callers index
    // factoryPresets with it unchecked, so it must be a valid entry.
    return { index, face.processor.isPresetModified (index) };
}

void addPresetName (Face& face)
{
    // The item reaches 2 units beyond the slot painted below on each side.
    face.addItem ({ 400, 3, 240, 30 },
                  [&face]
                  {
                      const auto shown = currentPreset (face);
                      // State bits, name and edit mark are joined because each of them alters the
                      // drawing; an edited preset under the mouse gives "2", its name, then "*".
                      return keyState (face.keys[18], false) + brimvault::factoryPresets[(size_t) shown.index].name
                           + (shown.modified ? "*" : "");
                  },
                  [&face] (Cv& cv)
    {
        const juce::Rectangle<float> slot { 402, 5, 236, 26 };
        // When drawSlot returns false, the vector slot is painted instead.
        if (! face.drawSlot (cv, slot))
            drawInsetSlot (cv.graphics(), slot);

        // The tint comes after the slot and before the text, so it lightens the ground and not the
        // name.
        if (hovered (face.keys[18]))
        {
            cv.graphics().setColour (palette::white.withAlpha ((juce::uint8) 10));
            cv.graphics().fillRoundedRectangle (slot, 4.0f);
        }

        const auto shown = currentPreset (face);
        face.drawText (cv, "hdr.preset.name", regular13,
                       readout::presetDisplayName (brimvault::factoryPresets[(size_t) shown.index].name, shown.modified),
                       412.0f, 22.0f, type::alignLeft, false, palette::text);
        drawIcon (cv.graphics(), "down", 625.0f, 18.0f, palette::subText);
    });
}

bool notBypassed (Face& face)
{
    const auto* raw = face.processor.getValueTreeState().getRawParameterValue ("bypass");
    // Either source is enough to count as bypassed. A missing parameter counts as not bypassed,
    // which leaves the host's flag to decide.
    return ! (raw != nullptr && raw->load() > 0.5f) && ! face.processor.getReadouts().hostBypassed.load();
}
} // namespace

void addHeader (Face& face)
{
    // The calls run from left to right, and their order fixes each item's place in the list; the
    // key numbers are independent of it.
    addIconKey (face, 16, "hdr.prev", { 372, 5, 26, 26 }, "left");
    addPresetName (face);
    addIconKey (face, 17, "hdr.next", { 642, 5, 26, 26 }, "right");
    addSlotKey (face, 0);
    addSlotKey (face, 1);
    addIconKey (face, 11, "hdr.copy", { 844, 5, 26, 26 }, "copy");
    addIconKey (face, 12, "hdr.undo", { 882, 5, 26, 26 }, "undo",
                [&face] { return face.processor.guardedUndo().canUndo(); });
    addIconKey (face, 13, "hdr.redo", { 912, 5, 26, 26 }, "redo",
                [&face] { return face.processor.guardedUndo().canRedo(); });
    addIconKey (face, 14, "hdr.options", { 950, 5, 26, 26 }, "dots");

    // Lit while the limiter works, dark while bypassed by the parameter or the host.
    face.addItem (Face::growKeyRect ({ 988, 5, 36, 26 }),
                  [&face] { return juce::String (face.styleIndex()) + "|" + keyState (face.keys[15], notBypassed (face)); },
                  [&face] (Cv& cv)
    {
        face.drawKey (cv, "hdr.bypass", { 988, 5, 36, 26 }, 2, {}, "power", notBypassed (face), palette::ice,
                      &face.keys[15]);
    });
}
} // namespace brimvault::ui::items
