/*
 * Checks how mappings are saved, cleared and loaded as the default for new instances. The default
 * is XML text under one settings key; the sheet writes or empties it, and a newly made engine
 * reads it. The key is emptied before and after each test, so no default leaks from one into the
 * next. Write failures are produced by putting a folder where the settings file belongs.
 */
#include "SheetFixture.h"

#include <tolvek5/settings/SharedSettings.h>

using namespace brimvault::test;

namespace
{
const TemporarySettingsFolder temporaryFolder;

struct DefaultMappingsTest : SheetFixture
{
    void SetUp() override
    {
        SheetFixture::SetUp();
        // Emptied before the sheet opens, so that it starts with no default to offer for clearing.
        settings().setValue (key(), juce::String());
        sheet->open();
    }

    void TearDown() override
    {
        // The folder has to go before the key is emptied, since no settings file can be written
        // while it stands there.
        if (blocked.exists())
            blocked.deleteRecursively();
        settings().setValue (key(), juce::String());
        SheetFixture::TearDown();
    }

    static tolvek5::settings::SharedSettings settings() { return tolvek5::settings::SharedSettings::open(); }
    static juce::String key() { return orvane::midi::defaultKey ("Brimvault"); }

    // The settings file cannot be written: a folder stands where it would go.
    // (The tests run as root, for whom a read-only folder is still writable.)
    void blockTheSettingsFile()
    {
        blocked = settings().getFile().getUserFile();
        // The file may exist already, and a directory cannot be created over it.
        blocked.deleteFile();
        ASSERT_TRUE (blocked.createDirectory());
    }

    // Stays an empty path unless a test blocks the file; exists() is then false and TearDown skips
    // the removal.
    juce::File blocked;
};
} // namespace

TEST_F (DefaultMappingsTest, SaveAndClear)
{
    EXPECT_FALSE (sheet->saveDefaultWord.isEnabled()) << "nothing to save without mappings";
    EXPECT_FALSE (sheet->clearDefaultWord.isVisible());

    ASSERT_TRUE (learn->setMapping ({ "drive", 12, 0, 0.0f, 1.0f, false, false }));
    // The mapping went straight to the engine, so the Save word is enabled only once the sheet has
    // read it.
    sheet->syncWithEngine (false);
    ASSERT_TRUE (sheet->saveDefaultWord.isEnabled());

    sheet->saveDefaultWord.triggerClick();
    // triggerClick delivers the click asynchronously, so nothing is saved until the pending
    // messages have been run.
    dispatch();
    const auto text = settings().getText (key());
    EXPECT_TRUE (text.startsWith ("<?xml")) << text;
    EXPECT_TRUE (text.contains ("\r\n"));
    // Takes the stored text all the way back, from XML to tree to mappings, to show that it can be
    // loaded and not merely that something was written.
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    const auto list = orvane::midi::mappingsFromTree (juce::ValueTree::fromXml (*xml));
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].parameter, "drive");
    // Only mappings go into the default, so a new instance takes no device from it.
    EXPECT_FALSE (juce::ValueTree::fromXml (*xml).hasProperty ("device"));

    EXPECT_EQ (learn->getStatus(), "Default saved for new instances");
    EXPECT_EQ (sheet->footerText(), "Saved as the default for new instances.");
    EXPECT_TRUE (sheet->clearDefaultWord.isVisible());

    sheet->clearDefaultWord.triggerClick();
    dispatch();
    EXPECT_EQ (settings().getText (key()), "");
    EXPECT_EQ (learn->getStatus(), "Default cleared");
    EXPECT_EQ (sheet->footerText(), "New instances start with nothing mapped.");
    EXPECT_FALSE (sheet->clearDefaultWord.isVisible());
    EXPECT_EQ (learn->getMappings().size(), 1u) << "this session keeps its mappings";
}

TEST_F (DefaultMappingsTest, AFailedWriteSaysSoAndChangesNothing)
{
    ASSERT_TRUE (learn->setMapping ({ "drive", 12, 0, 0.0f, 1.0f, false, false }));
    sheet->syncWithEngine (false);
    blockTheSettingsFile();

    sheet->saveDefault();
    EXPECT_EQ (learn->getStatus(), "Could not save default - please try again");
    EXPECT_EQ (sheet->footerText(), "Could not save default - please try again");
    EXPECT_EQ (settings().getText (key()), "");
    EXPECT_FALSE (sheet->clearDefaultWord.isVisible());

    // Clearing is a write too, so it must report the failure even though no default is stored and
    // its word is hidden.
    sheet->clearDefault();
    EXPECT_EQ (learn->getStatus(), "Could not clear default - please try again");
    EXPECT_EQ (sheet->footerText(), "Could not clear default - please try again");
}

TEST_F (DefaultMappingsTest, BrokenDefaultsLoadOnlyTheValidMappings)
{
    // The first text parses and holds five mappings, of which only the first is kept. The other
    // two texts are not XML at all and must load as no mappings.
    const char* texts[] = {
        "<?xml version=\"1.0\"?><Controller version=\"1\">"
        "<Mapping parameter=\"drive\" cc=\"12\" channel=\"0\" min=\"0\" max=\"1\"/>"
        "<Mapping parameter=\"ceiling\" cc=\"6\"/>"                        // data entry
        "<Mapping parameter=\"nothing\" cc=\"14\"/>"                       // no such parameter
        "<Mapping parameter=\"release\" cc=\"15\" min=\"nan\" max=\"2\"/>" // ends out of range
        "<Mapping parameter=\"drive\" cc=\"16\"/>"                         // second of drive
        "<Junk/></Controller>",
        "<Controller version=\"1\"><Mapping parameter=",                   // cut off
        "not xml at all \x01\x02",
    };
    const size_t expected[] = { 1, 0, 0 };

    for (size_t i = 0; i < std::size (texts); ++i)
    {
        SCOPED_TRACE (i);
        // The old sheet goes before the engine under it is replaced. Removing the Controller child
        // takes the mappings out of the saved state, so whatever the new engine holds came from
        // the default. The key must be written before makeEngine for the new engine to find it.
        sheet.reset();
        host.tree.state.removeChild (host.tree.state.getChildWithName ("Controller"), nullptr);
        ASSERT_TRUE (settings().setValue (key(), juce::String::fromUTF8 (texts[i])));
        makeEngine();
        tick();
        makeSheet ({});
        sheet->open();

        EXPECT_EQ (learn->getMappings().size(), expected[i]);
        EXPECT_TRUE (sheet->clearDefaultWord.isVisible()) << "a default exists, broken or not";
        if (expected[i] == 1)
        {
            // CC 12 and not 16: when a parameter appears twice, the first entry wins.
            EXPECT_EQ (learn->getMappings()[0].cc, 12);
            EXPECT_TRUE (row ("drive")->mapped);
        }
    }
}
