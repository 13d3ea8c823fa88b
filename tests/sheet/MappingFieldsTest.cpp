/*
 * Tests the fields that edit the selected control's mapping. Selecting a mapped control fills them
 * from the sheet's copy of the engine's mappings; Apply checks the text, stores the mapping or
 * shows a message, and reads the result back. Ranges are percentages in the fields and fractions
 * from 0 to 1 in the engine. The last test covers the lock shared with host threads, where an
 * ordinary read may be skipped but the read after a stored change may not.
 */
#include "SheetFixture.h"

#include <atomic>
#include <thread>

using namespace brimvault::test;
using orvane::midi::Mapping;

namespace
{
const TemporarySettingsFolder temporaryFolder;

// Shared by the table's cases whose numbers are readable but cannot be used. The 14-bit limit of
// 31 leaves room for the fine CC, which is 32 higher.
const juce::String refused = juce::String::fromUTF8 ("Not a usable CC. 14-bit needs 0–31;\n6, 38, 96–101 and 120–127 are reserved.");

struct MappingFieldsTest : SheetFixture
{
    // The mappings are stored before the sheet opens, so no separate sync is needed. drive is a
    // knob with a partial range and bypass a switch in toggle mode, which gives the tests one
    // control of each kind.
    void SetUp() override
    {
        SheetFixture::SetUp();
        ASSERT_TRUE (learn->setMapping ({ "drive", 5, 2, 0.25f, 0.75f, false, false }));
        ASSERT_TRUE (learn->setMapping ({ "bypass", 7, 0, 0.0f, 1.0f, false, true }));
        sheet->open();
    }

    // Sets everything without notifications, so no handler adjusts one field in answer to another.
    // That allows combinations the mode words would not leave standing, such as toggle on a knob.
    void fill (const char* cc, const char* channel, const char* from, const char* to, bool fourteen, bool toggle)
    {
        sheet->ccField.setText (cc, false);
        sheet->channelField.setText (channel, false);
        sheet->rangeStartField.setText (from, false);
        sheet->rangeEndField.setText (to, false);
        sheet->fourteenBitWord.setToggleState (fourteen, juce::dontSendNotification);
        sheet->toggleWord.setToggleState (toggle, juce::dontSendNotification);
    }

    // Returns a copy, so a mapping fetched before Apply can be compared with one fetched after. An
    // unknown id gives a default Mapping with an empty parameter.
    Mapping stored (const char* id)
    {
        for (const auto& m : learn->getMappings())
            if (m.parameter == id)
                return m;
        return {};
    }
};
} // namespace

TEST_F (MappingFieldsTest, SelectingAMappedControlFillsTheFields)
{
    sheet->selectControl ("drive");
    EXPECT_EQ (sheet->ccField.getText(), "5");
    EXPECT_EQ (sheet->channelField.getText(), "2");
    // 0.25 is shown as a percentage with one decimal.
    EXPECT_EQ (sheet->rangeStartField.getText(), "25.0");
    EXPECT_EQ (sheet->rangeEndField.getText(), "75.0");
    EXPECT_TRUE (sheet->applyWord.isEnabled());
    EXPECT_TRUE (sheet->ccField.isVisible());
    EXPECT_FALSE (sheet->toggleWord.isEnabled()) << "drive is not a switch";
    EXPECT_FALSE (sheet->getLayout().mappingHeader.isEmpty());
    EXPECT_TRUE (sheet->getLayout().followWord.isEmpty()) << "no button row for a knob";

    sheet->selectControl ("bypass");
    EXPECT_TRUE (sheet->toggleWord.isEnabled()) << "the engine takes a toggle on a bool parameter";
    EXPECT_TRUE (sheet->toggleWord.getToggleState());
    EXPECT_FALSE (sheet->rangeStartField.isEnabled()) << "toggle mode has no range";
    EXPECT_FALSE (sheet->fourteenBitWord.isEnabled());
    EXPECT_EQ (sheet->fieldNote(), "Toggle switches Off/On once per press; range is unused.\n7-bit only. Release does not switch.");

    // Moving to an unmapped control must also hide what the previous selection had shown.
    sheet->selectControl ("release"); // unmapped: no mapping section
    EXPECT_FALSE (sheet->applyWord.isEnabled());
    EXPECT_FALSE (sheet->ccField.isVisible());
    EXPECT_TRUE (sheet->getLayout().mappingHeader.isEmpty());
}

TEST_F (MappingFieldsTest, ApplyTable)
{
    struct Case
    {
        const char* what;
        const char *cc, *channel, *from, *to;
        bool fourteen, toggle;
        const char* id;
        juce::String message;
        Mapping expected; // parameter empty: unchanged
    };
    const juce::String updated = "Mapping updated.", enter = "Enter a number in each field.", whole = "CC and channel must be whole numbers.";
    const Mapping driveBefore { "drive", 5, 2, 0.25f, 0.75f, false, false };
    // The message depends on how far the text gets. Text that is no plain number, such as "-5",
    // "." or "1.2.3", asks for a number; "12." and "1.0" are numbers but not whole; and 120,
    // channel 17 or 150% are well formed but refused. "50.5" is stored as 0.505, and 80 to 20
    // stays reversed as 0.8 to 0.2. The huge values must be refused, not wrapped into range.
    // Toggle mode does not read the range, so empty range fields pass and 0 to 1 is stored.
    const Case cases[] = {
        { "full range, any channel", "12", "0", "0.0", "100.0", false, false, "drive", updated, { "drive", 12, 0, 0.0f, 1.0f, false, false } },
        { "reversed range", "12", "16", "80", "20", false, false, "drive", updated, { "drive", 12, 16, 0.8f, 0.2f, false, false } },
        { "14-bit on 31", "31", "1", "0", "50.5", true, false, "drive", updated, { "drive", 31, 1, 0.0f, 0.505f, true, false } },
        { "cc with a point", "12.", "0", "0", "100", false, false, "drive", whole, {} },
        { "channel 1.0", "12", "1.0", "0", "100", false, false, "drive", whole, {} },
        { "empty cc", "", "0", "0", "100", false, false, "drive", enter, {} },
        { "range 1.2.3", "12", "0", "1.2.3", "100", false, false, "drive", enter, {} },
        { "letters", "ab", "0", "0", "100", false, false, "drive", enter, {} },
        { "a sign", "12", "0", "-5", "100", false, false, "drive", enter, {} },
        { "only a point", "12", "0", ".", "100", false, false, "drive", enter, {} },
        { "cc 6", "6", "0", "0", "100", false, false, "drive", refused, {} },
        { "cc 120", "120", "0", "0", "100", false, false, "drive", refused, {} },
        { "channel 17", "12", "17", "0", "100", false, false, "drive", refused, {} },
        { "end 150", "12", "0", "0", "150", false, false, "drive", refused, {} },
        { "14-bit on 40", "40", "0", "0", "100", true, false, "drive", refused, {} },
        { "a huge number", "99999999999999", "0", "0", "100", false, false, "drive", refused, {} },
        { "a huge range", "12", "0", "0", "99999999999999999999", false, false, "drive", refused, {} },
        { "toggle on a knob", "12", "0", "0", "100", false, true, "drive", refused, {} },
        { "toggle, empty range", "9", "3", "", "", false, true, "bypass", updated, { "bypass", 9, 3, 0.0f, 1.0f, false, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Earlier cases may have changed drive, so each one starts from the same mapping.
        // Selecting then fills the fields from it, which is why fill has to come afterwards.
        ASSERT_TRUE (learn->setMapping (driveBefore));
        sheet->syncWithEngine (false);
        sheet->selectControl (c.id);
        const auto before = stored (c.id);

        fill (c.cc, c.channel, c.from, c.to, c.fourteen, c.toggle);
        sheet->apply();

        EXPECT_EQ (sheet->getFieldMessage(), c.message);
        EXPECT_EQ (sheet->fieldNote(), c.message);
        EXPECT_FALSE (sheet->getLayout().note.isEmpty());
        const auto after = stored (c.id);
        if (c.expected.parameter.isEmpty())
        {
            // Compares the whole mapping, so a partly applied edit would be caught as well.
            EXPECT_TRUE (after == before) << "nothing reaches the engine";
            continue;
        }

        EXPECT_EQ (after.cc, c.expected.cc);
        EXPECT_EQ (after.channel, c.expected.channel);
        EXPECT_FLOAT_EQ (after.min, c.expected.min);
        EXPECT_FLOAT_EQ (after.max, c.expected.max);
        EXPECT_EQ (after.highResolution, c.expected.highResolution);
        EXPECT_EQ (after.toggle, c.expected.toggle);
        // The fields show what the engine now holds, under the message.
        EXPECT_EQ (sheet->ccField.getText(), juce::String (c.expected.cc));
        EXPECT_EQ (sheet->getSelectedId(), c.id);
        // No sync is made here: Apply itself must have refreshed the sheet's copy.
        EXPECT_TRUE (row (c.id)->mapping == after);
    }
}

TEST_F (MappingFieldsTest, ModeWordsFollowEachOther)
{
    sheet->selectControl ("bypass");
    // Follow turns toggle off and brings the range back.
    sheet->followWord.triggerClick();
    dispatch();
    EXPECT_FALSE (sheet->toggleWord.getToggleState());
    EXPECT_TRUE (sheet->followWord.getToggleState());
    EXPECT_TRUE (sheet->rangeStartField.isEnabled());
    EXPECT_TRUE (sheet->fourteenBitWord.isEnabled());
    EXPECT_EQ (sheet->fieldNote(), "");

    // The 14-bit word is usable only because Follow was chosen first; toggle mode had it disabled.
    sheet->fourteenBitWord.triggerClick();
    dispatch();
    EXPECT_TRUE (sheet->fourteenBitWord.getToggleState());
    EXPECT_FALSE (sheet->sevenBitWord.getToggleState());

    // Toggle turns 14-bit off.
    sheet->toggleWord.triggerClick();
    dispatch();
    EXPECT_TRUE (sheet->toggleWord.getToggleState());
    EXPECT_FALSE (sheet->fourteenBitWord.getToggleState());
    EXPECT_FALSE (sheet->rangeEndField.isEnabled());
    // JUCE keeps a component's alpha in 8 bits, so 0.35 comes back as 89 / 255, about 0.349.
    EXPECT_NEAR (sheet->rangeEndField.getAlpha(), 0.35f, 0.005f);
}

// While a host thread holds the engine's lock, the timer's read keeps the
// sheet's mappings; the read after a stored Apply waits for the lock, so the
// fields never show the old values under "Mapping updated.".
TEST_F (MappingFieldsTest, TheReadAfterAStoredChangeWaitsForTheLock)
{
    // Stored before the other thread takes the lock and without a sync: the engine now has CC 40
    // while the sheet still shows 5.
    ASSERT_TRUE (learn->setMapping ({ "drive", 40, 2, 0.25f, 0.75f, false, false }));

    std::atomic<bool> holding { false };
    std::thread host ([&]
    {
        const juce::ScopedLock sl (stateLock);
        holding = true;
        // The first sync below has to run within this time; the second waits out whatever is left
        // of it.
        juce::Thread::sleep (200);
    });
    // Without this wait the first sync could run before the other thread has the lock, and would
    // then read 40.
    while (! holding)
        std::this_thread::yield();

    sheet->syncWithEngine (false);
    EXPECT_EQ (row ("drive")->mapping.cc, 5) << "the lock was busy: the old list stays this tick";

    // The second argument makes the read wait for the lock instead of giving up when it is busy.
    sheet->syncWithEngine (false, true);
    EXPECT_EQ (row ("drive")->mapping.cc, 40);
    // Destroying a std::thread that is still joinable ends the program. An ASSERT between its
    // start and this line could return early and do just that, so the checks use EXPECT.
    host.join();
}
