/*
 * Exercises the list of controls: its order, text filter, row contents and keyboard actions. A
 * test usually changes the engine through learn, has the sheet read the result with
 * syncWithEngine, and then checks the row names or a row component. The list is a snapshot, so an
 * engine change made behind the sheet's back needs that sync before any check. Actions taken
 * through the sheet itself, such as deleting a row, are expected to leave the list current without
 * one.
 */
#include "SheetFixture.h"

using namespace brimvault::test;
using orvane::midi::ControllerSheet;
using orvane::midi::Mapping;

namespace
{
// Being at namespace scope, it is constructed ahead of the test registrations below and lives
// until the program ends. Internal linkage lets each test file define one under the same name.
const TemporarySettingsFolder temporaryFolder;

struct ControlListTest : SheetFixture
{
    void SetUp() override
    {
        SheetFixture::SetUp();
        sheet->open();
    }

    // A failed ASSERT returns from this helper only, not from the calling test, so after a
    // rejected mapping the test goes on with the sheet unsynced.
    void map (const Mapping& m)
    {
        ASSERT_TRUE (learn->setMapping (m));
        sheet->syncWithEngine (false);
    }

    // Passing no existing component makes the sheet create one, and nothing else owns it. Callers
    // therefore wrap the result in a unique_ptr; it is null when the sheet returns no component.
    ControllerSheet::Row* rowComponent (int index)
    {
        return dynamic_cast<ControllerSheet::Row*> (sheet->refreshComponentForRow (index, false, nullptr));
    }
};
} // namespace

TEST_F (ControlListTest, ListsEveryAutomatableControlInNameOrder)
{
    const auto names = rowNames();
    EXPECT_EQ (names.size(), 18) << "the seventeen and Fine; Hidden is not automatable";
    EXPECT_FALSE (names.contains ("Hidden"));
    // Comparing joined strings makes a failure print both complete lists.
    auto sorted = names;
    sorted.sortNatural();
    EXPECT_EQ (names.joinIntoString (","), sorted.joinIntoString (","));
    EXPECT_EQ (sheet->emptyListText(), "");
}

TEST_F (ControlListTest, FilterMatchesNameOrIdIgnoringCase)
{
    struct Case
    {
        const char* query;
        juce::StringArray expected; // empty: every control
        const char* emptyText;
    };
    // Because an empty expected list already stands for the unfiltered list, a single "-" marks
    // the queries that must leave no rows at all.
    const Case cases[] = {
        { "ceil", { "Ceiling" }, "" },
        { "CEIL", { "Ceiling" }, "" },
        { "  cEiL  ", { "Ceiling" }, "" },
        { "_kind", { "Target" }, "" },        // the parameter ID only
        { "target", { "Target", "Target Value" }, "" },
        { "   ", {}, "" },                     // blanks filter nothing
        { "zzz", { "-" }, "No control has that name." },
    };

    // All the queries run on one open sheet, each replacing the last. The blank query follows a
    // filtered state, so it also shows that the full list comes back.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.query);
        type (sheet->searchField, c.query);
        const auto names = rowNames();
        if (c.expected.isEmpty())
            EXPECT_EQ (names.size(), 18);
        else if (c.expected[0] == "-")
            EXPECT_TRUE (names.isEmpty());
        else
            EXPECT_EQ (names.joinIntoString (","), c.expected.joinIntoString (","));
        EXPECT_EQ (sheet->emptyListText(), c.emptyText);
    }
}

TEST_F (ControlListTest, MappedControlsFirstEachGroupInNameOrder)
{
    // Mapped in the order Fine, Bypass, Ceiling, so the expected order cannot come from the order
    // of insertion.
    map ({ "fine", 20, 0, 0.0f, 1.0f, false, false });
    map ({ "bypass", 21, 0, 0.0f, 1.0f, false, true });
    map ({ "ceiling", 1, 0, 0.8f, 0.2f, true, false });

    const auto names = rowNames();
    // Only the first four names are joined: the three mapped ones and Attack, the first of the
    // unmapped group.
    EXPECT_EQ (names.joinIntoString (",", 0, 4), "Bypass,Ceiling,Fine,Attack");

    // The rule under the mapped group is on its last row only.
    for (int i = 0; i < 4; ++i)
    {
        std::unique_ptr<ControllerSheet::Row> r (rowComponent (i));
        ASSERT_NE (r, nullptr);
        // Rows 0 to 2 are mapped, so the rule belongs to row 2; row 3 already starts the unmapped
        // group.
        EXPECT_EQ (r->groupEnd, i == 2) << i;
    }

    // A filter that leaves only mapped rows draws no rule.
    type (sheet->searchField, "ceil");
    std::unique_ptr<ControllerSheet::Row> only (rowComponent (0));
    EXPECT_FALSE (only->groupEnd);
}

TEST_F (ControlListTest, RowTextsAndTooltips)
{
    map ({ "ceiling", 1, 0, 0.8f, 0.2f, true, false });
    std::unique_ptr<ControllerSheet::Row> r (rowComponent (0));
    ASSERT_EQ (r->entry.parameterId, "ceiling");
    EXPECT_TRUE (r->entry.mapped);
    // A 14-bit mapping pairs its coarse CC with the one 32 higher: 1 + 32 = 33. The dash is not
    // ASCII, so the text has to go through fromUTF8.
    EXPECT_EQ (r->getTooltip(), juce::String::fromUTF8 ("Ceiling — 14-bit: CC 1 coarse with CC 33 fine; select to edit"));
    EXPECT_EQ (r->removeWord.getTitle(), "Remove mapping for Ceiling");
    EXPECT_TRUE (r->removeWord.isEnabled());

    // Ceiling is the only mapped control, so row 1 is the first unmapped one.
    std::unique_ptr<ControllerSheet::Row> unmapped (rowComponent (1));
    EXPECT_FALSE (unmapped->removeWord.isEnabled());
    EXPECT_TRUE (unmapped->getTooltip().endsWith ("choose Learn, then move a hardware control"));
}

TEST_F (ControlListTest, RowsPastTheEndAreDropped)
{
    // Valid rows run from 0 to n - 1, so n is the first index past the end.
    const int n = sheet->getNumRows();
    // Ownership passes to the sheet with the call below. The test must not delete this pointer, as
    // the sheet does so when it has no row to show.
    auto* stale = new ControllerSheet::Row (*sheet);
    EXPECT_EQ (sheet->refreshComponentForRow (n, false, stale), nullptr) << "the spare slot's old row is deleted";
    EXPECT_EQ (sheet->refreshComponentForRow (-1, false, nullptr), nullptr);
    EXPECT_EQ (sheet->getNameForRow (n), "");

    // A row component is reused for a row in range.
    auto* reused = new ControllerSheet::Row (*sheet);
    auto* back = sheet->refreshComponentForRow (0, true, reused);
    EXPECT_EQ (back, reused);
    EXPECT_TRUE (reused->selected);
    // The component came back to the caller and sits in no list box, so the test has to free it.
    delete back;
}

TEST_F (ControlListTest, ListeningRowSaysWhatToDoNext)
{
    sheet->returnKeyPressed (0); // Return learns whatever row it is on
    const auto armed = sheet->getRows()[0].parameterId;
    EXPECT_EQ (learn->getArmedParameter(), armed);
    EXPECT_EQ (sheet->getSelectedId(), armed);

    // With no device open the row says Waiting instead of Listening. The Learn word gives way to
    // Cancel, yet its text and toggle state are still kept up to date.
    std::unique_ptr<ControllerSheet::Row> waiting (rowComponent (0));
    EXPECT_TRUE (waiting->listening);
    EXPECT_TRUE (waiting->noDevice);
    EXPECT_EQ (waiting->learnWord.getButtonText(), "Waiting");
    EXPECT_TRUE (waiting->learnWord.getToggleState());
    EXPECT_FALSE (waiting->learnWord.isVisible());
    EXPECT_TRUE (waiting->cancelWord.isVisible());
    EXPECT_EQ (sheet->footerText(), "") << "the armed row speaks for itself";

    addDevice ("Keys", "keys-1");
    sheet->rescan();
    sheet->chooseDevice ("keys-1");
    sheet->syncWithEngine (false);
    // A new component is requested because the first was filled before a device was chosen. The
    // word Listening also shows that the control stayed armed through the device change.
    std::unique_ptr<ControllerSheet::Row> listening (rowComponent (0));
    EXPECT_FALSE (listening->noDevice);
    EXPECT_EQ (listening->learnWord.getButtonText(), "Listening");
}

TEST_F (ControlListTest, DeleteRemovesOnlyMappedRows)
{
    // As the only mapped control, drive takes row 0 and pushes the unmapped ones to row 1 and
    // below.
    map ({ "drive", 12, 0, 0.0f, 1.0f, false, false });
    const auto before = learn->getStatus();
    sheet->deleteKeyPressed (1); // an unmapped row
    EXPECT_EQ (learn->getMappings().size(), 1u);
    EXPECT_EQ (learn->getStatus(), before);

    sheet->deleteKeyPressed (0);
    EXPECT_TRUE (learn->getMappings().empty());
    EXPECT_EQ (learn->getStatus(), "Mapping removed");
    EXPECT_FALSE (row ("drive")->mapped);
}

TEST_F (ControlListTest, RemovalAndLearnStatus)
{
    map ({ "drive", 12, 0, 0.0f, 1.0f, false, false });
    map ({ "ceiling", 13, 0, 0.0f, 1.0f, false, false });

    // Another control armed: its learn and the status stay.
    sheet->learn ("release");
    sheet->removeMapping ("drive");
    EXPECT_EQ (learn->getArmedParameter(), "release");
    EXPECT_EQ (learn->getStatus(), "Listening: move a controller");

    // The removed control itself armed: its learn ends, the removal is reported.
    sheet->learn ("ceiling");
    sheet->removeMapping ("ceiling");
    EXPECT_EQ (learn->getArmedParameter(), "");
    EXPECT_EQ (learn->getStatus(), "Mapping removed");
    EXPECT_EQ (learn->getNumBindings(), 0);
    EXPECT_EQ (value ("ceiling"), parameter ("ceiling").getDefaultValue()) << "the parameter keeps its value";
}
