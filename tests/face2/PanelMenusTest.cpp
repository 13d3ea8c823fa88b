/*
 * Checks the preset menu and the target menu from both ends: the items each one builds, and what a
 * returned item id does to the processor. Ids are the row index plus one, which leaves 0 for a
 * dismissed menu. The tests of choices empty the fixture's record just before the calls they
 * judge, then read back the parameters and the recorded steps.
 */
#include "PanelFixture.h"

#include <brimvault/face/PanelMenus.h>
#include <brimvault/processor/FactoryPresets.h>

using namespace brimvault::ui::menus;
using brimvault::test::PanelTest;

namespace
{
struct Shown
{
    int id;
    juce::String text;
    bool ticked;
    bool enabled;
};

// Copies the fields out because callers pass a temporary menu that dies at the end of their
// statement. Submenus are not entered, as the iterator is not told to recurse.
std::vector<Shown> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Shown> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isTicked, item.isEnabled });
    }
    return items;
}

const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

// `target` is a magnitude, as the sign is added here: 8 ends the text in "CLUB −8". A negative
// number would bring a second sign.
juce::String item (const char* name, const char* tag, int target)
{
    return juce::String (name) + "    " + tag + " " + minus + juce::String (target);
}
} // namespace

TEST_F (PanelTest, PresetMenuListsTheFifteenPresetsWithTheCurrentOneTicked)
{
    const juce::String expected[] = {
        item ("Club master -8", "CLUB", 8),           item ("Trap master -7", "TRAP", 7),
        item ("Trap master -6", "TRAP", 6),           item ("Hip-hop master -8", "HIP-HOP", 8),
        item ("Boom bap master -9", "BOOM BAP", 9),   item ("R&B master -9", "R&B", 9),
        item ("Pop master -8", "POP", 8),             item ("EDM master -6", "EDM", 6),
        item ("EDM master -5", "EDM", 5),             item ("Rock master -8", "ROCK", 8),
        item ("Transparent master -10", "CLEAR", 10), item ("Lo-fi master -11", "LO-FI", 11),
        item ("Acoustic master -12", "ACOUSTIC", 12), item ("Streaming master -14", "STREAM", 14),
        item ("Spoken word -16", "VOICE", 16),
    };

    for (const int current : { 0, 3, 14 })
    {
        SCOPED_TRACE (current);
        const auto items = itemsOf (buildPresetMenu (current));
        // Fatal on a wrong count, since the loop below indexes fifteen items unchecked.
        ASSERT_EQ (items.size(), 15u);

        for (int i = 0; i < 15; ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (items[(size_t) i].id, i + 1);
            EXPECT_EQ (items[(size_t) i].text, expected[i]);
            EXPECT_EQ (items[(size_t) i].ticked, i == current);
            EXPECT_TRUE (items[(size_t) i].enabled);
        }
    }

    // The names keep their ASCII hyphen; only the figure takes U+2212.
    EXPECT_TRUE (presetItemText (3).startsWith ("Hip-hop master -8    HIP-HOP "));
    EXPECT_TRUE (presetItemText (3).endsWith (minus + "8"));
}

TEST_F (PanelTest, PresetChoiceLoadsThePresetAndADismissalDoesNothing)
{
    // Set before the record is cleared, so this change is not counted below; the value must then
    // survive all fifteen presets.
    processor->setPlainParameterValue ("drive", 6.0f);
    clearRecord();

    // 0 is what a dismissed menu returns; -1 and 16 lie just outside the valid results.
    for (const int result : { 0, -1, 16 })
        applyPresetChoice (*processor, result);
    EXPECT_TRUE (steps().isEmpty());
    EXPECT_EQ (gestures.begun, 0);

    for (int result = 1; result <= 15; ++result)
    {
        SCOPED_TRACE (result);
        applyPresetChoice (*processor, result);
        const auto& row = brimvault::factoryPresets[(size_t) result - 1];
        EXPECT_EQ (processor->readPresetIndex(), result - 1);
        EXPECT_EQ (lastStep(), juce::String ("Preset ") + row.name);
        EXPECT_FLOAT_EQ (plain ("target_value"), row.target);
        EXPECT_FLOAT_EQ (plain ("drive"), 6.0f);
    }
}

TEST_F (PanelTest, TargetMenuListsTheFourKindsWithTheCurrentOneTicked)
{
    const char* const names[] = { "Off", "Integrated loudness (LUFS)", "Short-term maximum (LUFS)",
                                  "PLR (true peak minus integrated, dB)" };

    for (int kind = 0; kind < 4; ++kind)
    {
        const auto items = itemsOf (buildTargetMenu (kind));
        ASSERT_EQ (items.size(), 4u);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (items[(size_t) i].id, i + 1);
            EXPECT_EQ (items[(size_t) i].text, names[i]);
            EXPECT_EQ (items[(size_t) i].ticked, i == kind);
        }
    }
}

TEST_F (PanelTest, TargetChoicesSwitchTheKindAndRepairTheValue)
{
    // Each row starts from the state the row before left, so the order matters. Result 4 gives
    // kind 3 and changes the value too, hence two steps; result 1 turns the target off and keeps
    // -6, hence one; 0 and 5 match no item and record nothing.
    struct Case { int result; float kind; float value; int steps; };
    // Integrated -8 to PLR, back to Integrated, to Short-term, to Off.
    const Case sequence[] = { { 4, 3, 9, 2 }, { 2, 1, -8, 2 }, { 4, 3, 9, 2 }, { 3, 2, -6, 2 },
                              { 1, 0, -6, 1 }, { 0, 0, -6, 0 }, { 5, 0, -6, 0 } };

    for (const auto& c : sequence)
    {
        SCOPED_TRACE (c.result);
        clearRecord();
        applyTargetChoice (*processor, c.result);
        EXPECT_EQ (plain ("target_kind"), c.kind);
        EXPECT_FLOAT_EQ (plain ("target_value"), c.value);
        EXPECT_EQ (steps().size(), c.steps);
    }
}

TEST_F (PanelTest, AMenuThatReturnsAfterItsKeyHasGoneDoesNothing)
{
    auto key = std::make_unique<juce::Component>();
    const auto presetChoice = presetMenuCallback (*processor, *key);
    const auto targetChoice = targetMenuCallback (*processor, *key);

    // Shows that the callback works while the key lives, so the silence after the reset can only
    // come from the key's end.
    presetChoice (6);
    EXPECT_EQ (processor->readPresetIndex(), 5);

    key.reset();
    clearRecord();
    presetChoice (10);
    // With the key alive this would select kind 3, as the preset choice above would select index
    // 9.
    targetChoice (4);
    EXPECT_EQ (processor->readPresetIndex(), 5);
    EXPECT_EQ (plain ("target_kind"), 1.0f);
    EXPECT_TRUE (steps().isEmpty());
    EXPECT_EQ (gestures.begun, 0);
}
