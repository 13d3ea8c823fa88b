/*
 * Builds the preset and target menus, opens them beside a component and applies the choice. Item
 * ids are the zero-based index plus one, because the framework reports 0 when a menu is dismissed;
 * the apply functions take the one off again. The menus open asynchronously, so the choice arrives
 * later through a callback that first checks that the component still exists.
 */
#include <brimvault/face/PanelMenus.h>

#include <brimvault/face/ControlActions.h>
#include <brimvault/face/Palette.h>
#include <brimvault/processor/FactoryPresets.h>

namespace brimvault::ui::menus
{
namespace
{
// Indexed by target kind, so the order must match the kind numbers passed to switchTargetKind.
const char* const targetKindNames[] = {
    "Off",
    "Integrated loudness (LUFS)",
    "Short-term maximum (LUFS)",
    "PLR (true peak minus integrated, dB)",
};

// Runs `apply` with the processor only while the component it was shown
// beside still exists.
std::function<void (int)> guarded (BrimvaultAudioProcessor& processor, juce::Component& key,
                                   void (*apply) (BrimvaultAudioProcessor&, int))
{
    // Only the component is watched; the processor is held by plain pointer and must live at least
    // as long.
    return [safeKey = juce::Component::SafePointer<juce::Component> (&key), processor = &processor, apply] (int result)
    {
        if (safeKey != nullptr)
            apply (*processor, result);
    };
}
} // namespace

juce::String presetItemText (int index)
{
    // An index out of range shows the nearest end row instead of reading past the table.
    const auto& row = brimvault::factoryPresets[(size_t) juce::jlimit (0, brimvault::numFactoryPresets - 1, index)];
    return juce::String (row.name) + "    " + row.tag + " " + formatSigned (row.target, 0);
}

juce::PopupMenu buildPresetMenu (int currentPreset)
{
    juce::PopupMenu menu;

    // A currentPreset outside the table leaves every item unticked.
    for (int i = 0; i < brimvault::numFactoryPresets; ++i)
        menu.addItem (i + 1, presetItemText (i), true, i == currentPreset);

    return menu;
}

void applyPresetChoice (BrimvaultAudioProcessor& processor, int result)
{
    // Result 3 loads preset 2; the 0 of a dismissed menu changes nothing.
    if (result >= 1 && result <= brimvault::numFactoryPresets)
        processor.loadFactoryPreset (result - 1);
}

juce::PopupMenu buildTargetMenu (int currentKind)
{
    juce::PopupMenu menu;

    for (int k = 0; k < 4; ++k)
        menu.addItem (k + 1, targetKindNames[k], true, k == currentKind);

    return menu;
}

void applyTargetChoice (BrimvaultAudioProcessor& processor, int result)
{
    if (result >= 1 && result <= 4)
        actions::switchTargetKind (processor, result - 1);
}

std::function<void (int)> presetMenuCallback (BrimvaultAudioProcessor& processor, juce::Component& key)
{
    return guarded (processor, key, &applyPresetChoice);
}

std::function<void (int)> targetMenuCallback (BrimvaultAudioProcessor& processor, juce::Component& key)
{
    return guarded (processor, key, &applyTargetChoice);
}

void showPresetMenu (BrimvaultAudioProcessor& processor, juce::Component& key)
{
    // The tick shows the preset index read at the moment of opening.
    buildPresetMenu (processor.readPresetIndex())
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&key), presetMenuCallback (processor, key));
}

void showTargetMenu (BrimvaultAudioProcessor& processor, juce::Component& key)
{
    buildTargetMenu (actions::targetKindIndex (processor))
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&key), targetMenuCallback (processor, key));
}
} // namespace brimvault::ui::menus
