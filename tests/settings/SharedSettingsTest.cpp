/*
 * Exercises the shared settings store against files on disk, with a second process or extra
 * threads where the rule under test needs them. Tests change the store through a handle and
 * compare what the call returned, what the handle reads from memory and what readFile finds in the
 * file. Changes behind the store's back come from writeFileBehindOurBack or from ChildWriter,
 * which starts this same binary on a disabled test. The store object lives as long as some handle
 * does, so a test that needs a fresh read first lets its handles go out of scope. The fixture
 * provides the message thread and clears the user file and the common folder beforehand.
 */
#include "../support/TemporarySettingsFolder.h"

#include <tolvek5/settings/SharedSettings.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <thread>

using tolvek5::settings::SharedSettings;

namespace
{
    // A global, so it is built before main and lasts for the whole run. The child process builds
    // its own, and both have to lead to the same user file for the two-process tests to work.
    const brimvault::test::TemporarySettingsFolder temporaryFolder;

    juce::File userFile() { return brimvault::test::TemporarySettingsFolder::userFolder().getChildFile ("OrvaneUI.settings"); }

    // Writes a settings file as another process would, bypassing this process's object.
    void writeFileBehindOurBack (const juce::File& file, const juce::StringPairArray& values)
    {
        // Writes name and val attributes directly, without the store's lock or any reload, and
        // replaces the whole file: keys not in values are gone afterwards.
        juce::XmlElement doc ("PROPERTIES");
        for (const auto& key : values.getAllKeys())
        {
            auto* e = doc.createNewChildElement ("VALUE");
            e->setAttribute ("name", key);
            e->setAttribute ("val", values[key]);
        }
        // The folder may not exist at this point, as SetUp deletes the common one.
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (doc.writeTo (file));
    }

    // A missing or unparseable file gives an empty array, and a missing key reads as an empty
    // text. Tests that have to tell absent from empty therefore use containsKey.
    juce::StringPairArray readFile (const juce::File& file)
    {
        juce::StringPairArray result;
        if (auto doc = juce::parseXML (file))
            for (auto* e : doc->getChildWithTagNameIterator ("VALUE"))
                result.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
        return result;
    }

    // Runs this test binary again as a second process that writes keys.
    struct ChildWriter
    {
        explicit ChildWriter (const juce::String& prefix, int count)
        {
            ::setenv ("BRIMVAULT_SETTINGS_CHILD", (prefix + ":" + juce::String (count)).toRawUTF8(), 1);
            const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
            // The child inherits the environment at this call, so the job has to be set before it
            // and can be removed right after. The flag and the filter together run the one
            // disabled test, which ordinary runs leave out.
            started = process.start (juce::StringArray { exe, "--gtest_also_run_disabled_tests",
                                                         "--gtest_filter=SharedSettingsChild.DISABLED_WritesKeys" });
            ::unsetenv ("BRIMVAULT_SETTINGS_CHILD");
        }

        bool finishedOk()
        {
            // Reading to the end of the output waits for the child, so the exit code is asked for
            // once it has finished. The code alone isn't enough: a filter that matches nothing or
            // a skipped test also ends with 0, but neither prints that one test passed.
            output = process.readAllProcessOutput();
            return started && process.getExitCode() == 0 && output.contains ("[  PASSED  ] 1 test");
        }

        juce::ChildProcess process;
        bool started = false;
        juce::String output;
    };

    // Retries a batch that lost the race for the inter-process lock.
    bool writeWithRetry (const SharedSettings& settings, const juce::String& key, const juce::var& value)
    {
        // Gives up after 100 attempts, so a lasting failure such as an unreadable file comes back
        // as false and doesn't hang the test.
        for (int attempt = 0; attempt < 100; ++attempt)
            if (settings.setValue (key, value))
                return true;
        return false;
    }

    struct SharedSettingsTest : ::testing::Test
    {
        void SetUp() override
        {
            // Creating the message manager makes this thread the message thread, which reload and
            // the editor and controller keys require.
            juce::MessageManager::getInstance();
            // No handle is open here, since the tests keep theirs in local variables. The next
            // open therefore starts from the cleaned files and not from an object left in memory.
            userFile().deleteFile();
            brimvault::test::TemporarySettingsFolder::commonFolder().deleteRecursively();
        }

        void TearDown() override { juce::MessageManager::deleteInstance(); }
    };

    struct RecordingListener : tolvek5::settings::detail::SharedSettingsFile::TooltipsListener
    {
        void showTooltipsChanged (bool value) override { calls.add (value); }
        juce::Array<bool> calls;
    };
}

// The second process of the tests below, run only by them.
TEST (SharedSettingsChild, DISABLED_WritesKeys)
{
    // A plain TEST on purpose: the fixture's SetUp would delete the file the parent is working
    // with. No message manager is created here, so the keys written must be ones that any thread
    // may write.
    const char* job = std::getenv ("BRIMVAULT_SETTINGS_CHILD");
    if (job == nullptr)
        GTEST_SKIP() << "runs only as the child of another test";

    const juce::String spec (job);
    // The job reads prefix:count. "child.:40" gives the prefix "child." and writes child.0 to
    // child.39, each holding its own number. A prefix can't contain a colon.
    const auto prefix = spec.upToFirstOccurrenceOf (":", false, false);
    const int count = spec.fromFirstOccurrenceOf (":", false, false).getIntValue();

    auto settings = SharedSettings::open();
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (writeWithRetry (settings, prefix + juce::String (i), i));
}

TEST_F (SharedSettingsTest, HandlesShareOneObjectThatGoesWithTheLast)
{
    auto first = SharedSettings::open();
    auto second = SharedSettings::open();
    auto copy = first;
    EXPECT_TRUE (first.sharesObjectWith (second));
    EXPECT_TRUE (copy.sharesObjectWith (second));

    // Switching tooltips off through one handle tells a listener that
    // registered through the other at once.
    RecordingListener listener;
    second.addTooltipsListener (&listener);
    // Registered a second time on purpose: the single recorded call below shows that a listener is
    // held once, and one removal is enough to end it.
    second.addTooltipsListener (&listener);
    first.setShowTooltips (false);
    EXPECT_EQ (listener.calls, juce::Array<bool> { false });
    EXPECT_FALSE (second.getBool ("showTooltips"));
    second.removeTooltipsListener (&listener);
    first.setShowTooltips (true);
    EXPECT_EQ (listener.calls.size(), 1);

    // Two calls of open give the same object while one handle lives.
    auto* object = &first.getFile();
    // The old handle is replaced while second and copy still hold the object, so the assignment
    // can't destroy it and the address has to stay the same.
    first = SharedSettings::open();
    EXPECT_EQ (&first.getFile(), object);
}

TEST_F (SharedSettingsTest, ReopenAfterLastHandleReadsTheFileAgain)
{
    {
        auto settings = SharedSettings::open();
        EXPECT_TRUE (settings.setValue ("tooltipsOffHintShown", 2));
        EXPECT_EQ (settings.getTooltipsOffHintShown(), 2);
    }

    // Written after the inner scope has closed the last handle. Reading 5 and not 2 afterwards
    // shows that nothing was kept in memory between the two opens.
    writeFileBehindOurBack (userFile(), [] { juce::StringPairArray v; v.set ("tooltipsOffHintShown", "5"); return v; }());

    auto settings = SharedSettings::open();
    EXPECT_EQ (settings.getTooltipsOffHintShown(), 5);
}

TEST_F (SharedSettingsTest, KeyWrittenByAnotherProcessSurvivesOurNextBatch)
{
    auto settings = SharedSettings::open();
    ASSERT_TRUE (settings.setValue ("checkForUpdates", false));

    ChildWriter child ("child.", 1);
    // Waits until the child is done, so its key is certainly in the file before our next batch
    // starts.
    ASSERT_TRUE (child.finishedOk()) << child.output;

    // Our memory has not seen the child's key yet; the batch reloads first.
    ASSERT_TRUE (settings.setValue ("updates.Brimvault.latest", "1.2.0"));

    const auto onDisk = readFile (userFile());
    EXPECT_EQ (onDisk["child.0"], "0");
    EXPECT_EQ (onDisk["checkForUpdates"], "0");
    EXPECT_EQ (onDisk["updates.Brimvault.latest"], "1.2.0");
    // The reload before the batch also brings the child's key into memory, not just into the file.
    EXPECT_EQ (settings.getText ("child.0"), "0");
}

TEST_F (SharedSettingsTest, TwoProcessesWritingAtOnceLoseNoKey)
{
    auto settings = SharedSettings::open();
    constexpr int count = 40;

    // The child starts here and writes while the loop below does the same. The prefixes differ, so
    // a missing key can only come from one process overwriting the other's file with an older set.
    ChildWriter child ("child.", count);
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (writeWithRetry (settings, "parent." + juce::String (i), i));
    // The file is read only after the child has ended; earlier its last keys could still be on
    // their way.
    ASSERT_TRUE (child.finishedOk()) << child.output;

    const auto onDisk = readFile (userFile());
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ (onDisk["parent." + juce::String (i)], juce::String (i));
        EXPECT_EQ (onDisk["child." + juce::String (i)], juce::String (i));
    }
}

// A file-size limit makes the save fail as a full disk would: with a limit of
// 0 the first write fails, with 40 bytes it comes up short.
TEST_F (SharedSettingsTest, FailedSaveRollsBackAndReportsFalse)
{
    for (const rlim_t limit : { (rlim_t) 0, (rlim_t) 40 })
    {
        SCOPED_TRACE (testing::Message() << "limit " << limit);
        // The handle from the previous round is gone by now, so each limit starts from an empty
        // store.
        userFile().deleteFile();
        auto settings = SharedSettings::open();
        ASSERT_TRUE (settings.setValue ("checkForUpdates", true));
        const auto before = userFile().loadFileAsString();

        struct rlimit saved {};
        ::getrlimit (RLIMIT_FSIZE, &saved);
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write call returns an error, and that is the failure the test wants.
        auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays as it was, which lets an ordinary
        // process raise the soft one again afterwards.
        struct rlimit tiny = saved;
        tiny.rlim_cur = limit;
        ::setrlimit (RLIMIT_FSIZE, &tiny);

        juce::NamedValueSet batch;
        batch.set ("checkForUpdates", false);
        // The 200 extra characters make sure that the new file is longer than the 40 bytes of the
        // second round.
        batch.set ("updates.Brimvault.page", "https://example.invalid/" + juce::String::repeatedString ("x", 200));
        // The result is kept and checked later, because an assertion that returned from here would
        // leave the whole process under the tiny limit.
        const bool written = settings.writeValues (batch);

        ::setrlimit (RLIMIT_FSIZE, &saved);
        // The limit is lifted before the signal handler comes back, so no write can meet the limit
        // while the signal is deadly again.
        std::signal (SIGXFSZ, previousHandler);

        EXPECT_FALSE (written);
        // The batch changed one existing key and added a new one, so rolling back has to restore
        // the old value and also remove the key that wasn't there before.
        EXPECT_TRUE (settings.getBool ("checkForUpdates"));
        EXPECT_EQ (settings.getText ("updates.Brimvault.page"), "");
        // If the store still counted as unsaved, a later automatic save could write the batch that
        // was just reported as failed.
        EXPECT_FALSE (settings.getUserSettings()->needsToBeSaved());
        EXPECT_EQ (userFile().loadFileAsString(), before);

        // Nothing of the failed batch is written behind a later one.
        ASSERT_TRUE (settings.setValue ("showTooltips", false));
        const auto onDisk = readFile (userFile());
        EXPECT_EQ (onDisk["checkForUpdates"], "1");
        EXPECT_EQ (onDisk["showTooltips"], "0");
        EXPECT_FALSE (onDisk.containsKey ("updates.Brimvault.page"));
    }
}

// A value holding XML (the default controller mappings) is stored as an
// element, as the framework's own store does, and reads back as XML.
TEST_F (SharedSettingsTest, XmlValuesSurviveTheFile)
{
    const juce::String xml = "<Controller version=\"1\"><Mapping parameter=\"drive\" cc=\"7\"/></Controller>";
    {
        auto settings = SharedSettings::open();
        ASSERT_TRUE (settings.setValue ("controller.Brimvault.default", xml));
    }
    // The first handle has closed, so this text comes from the file and not from memory.
    auto settings = SharedSettings::open();
    auto parsed = juce::parseXML (settings.getText ("controller.Brimvault.default"));
    ASSERT_NE (parsed, nullptr);
    // Compares the parsed elements, since the text may be laid out differently after being stored
    // as an element. False means that the order of the attributes has to match as well.
    EXPECT_TRUE (parsed->isEquivalentTo (juce::parseXML (xml).get(), false));
}

TEST_F (SharedSettingsTest, KeyRemovedByAnotherProcessIsNotResurrected)
{
    auto settings = SharedSettings::open();
    ASSERT_TRUE (settings.setValue ("updates.Brimvault.latest", "1.0.0"));
    ASSERT_TRUE (settings.setValue ("updates.Brimvault.page", "https://example.invalid/"));

    juce::StringPairArray remaining;
    remaining.set ("updates.Brimvault.page", "https://example.invalid/");
    writeFileBehindOurBack (userFile(), remaining);

    // An unrelated write is what tempts the store to put its remembered keys back. It has to take
    // the file's contents first and lay only its own change over them.
    ASSERT_TRUE (settings.setValue ("checkForUpdates", false));
    const auto onDisk = readFile (userFile());
    EXPECT_FALSE (onDisk.containsKey ("updates.Brimvault.latest"));
    EXPECT_EQ (onDisk["updates.Brimvault.page"], "https://example.invalid/");
    EXPECT_EQ (settings.getText ("updates.Brimvault.latest"), "");

    // reload forgets it too.
    ASSERT_TRUE (settings.setValue ("updates.Brimvault.download", "d"));
    // Drops the download key from the file while memory still holds it; this time there is no
    // write to trigger the refresh, only reload.
    writeFileBehindOurBack (userFile(), remaining);
    ASSERT_TRUE (settings.reload());
    EXPECT_EQ (settings.getText ("updates.Brimvault.download"), "");
    EXPECT_EQ (settings.getText ("updates.Brimvault.page"), "https://example.invalid/");
}

TEST_F (SharedSettingsTest, UnreadableFileFailsWritesAndKeepsWhatWasLoaded)
{
    auto settings = SharedSettings::open();
    ASSERT_TRUE (settings.setValue ("tooltipsOffHintShown", 3));

    userFile().replaceWithText ("<not a settings file");
    // A write reads the file first and stops when that fails, so the unreadable text isn't
    // replaced by what memory holds.
    EXPECT_FALSE (settings.setValue ("showTooltips", false));
    EXPECT_FALSE (settings.reload());
    EXPECT_EQ (settings.getTooltipsOffHintShown(), 3);
    EXPECT_EQ (userFile().loadFileAsString(), "<not a settings file");

    // A missing file is different from an unreadable one: it counts as an empty store, and writing
    // works again.
    userFile().deleteFile();
    EXPECT_TRUE (settings.setValue ("showTooltips", false));
    EXPECT_FALSE (settings.getBool ("showTooltips"));
}

// A file of zero bytes holds no settings: it reads as an empty store and the
// next write replaces it, whether it was there before the first open or was
// truncated under an open store. Any content that doesn't parse, even a
// single byte, keeps refusing writes so that none of it is overwritten.
TEST_F (SharedSettingsTest, ZeroByteFileIsAnEmptyStoreButAnyUnreadableContentIsKept)
{
    const auto makeEmptyFile = []
    {
        userFile().deleteFile();
        ASSERT_TRUE (userFile().create());
        ASSERT_EQ (userFile().getSize(), 0);
    };

    makeEmptyFile();
    {
        auto settings = SharedSettings::open();
        EXPECT_TRUE (settings.reload());
        EXPECT_TRUE (settings.setValue ("showTooltips", false));
        EXPECT_EQ (readFile (userFile())["showTooltips"], "0");

        // The same emptying, now under an open store that still remembers showTooltips as false.
        makeEmptyFile();
        EXPECT_TRUE (settings.setValue ("tooltipsOffHintShown", 2));
        EXPECT_EQ (settings.getTooltipsOffHintShown(), 2);
        // True is what getBool gives for a missing key, so this shows that the remembered false
        // was dropped.
        EXPECT_TRUE (settings.getBool ("showTooltips")); // gone with the truncated file
        EXPECT_EQ (readFile (userFile())["tooltipsOffHintShown"], "2");
    }

    const char* unreadable[] = { " ", "\n", "\x01", "<not a settings file", "PK\x03\x04" };
    for (const char* content : unreadable)
    {
        ASSERT_TRUE (userFile().replaceWithData (content, std::strlen (content)));
        // A new store for each content, so this covers a file that was unreadable from the first
        // open; the test above covers one that became so later.
        auto settings = SharedSettings::open();
        // The first byte is printed as a number because several of these contents have no visible
        // characters.
        EXPECT_FALSE (settings.setValue ("showTooltips", false)) << (int) content[0];
        EXPECT_FALSE (settings.reload()) << (int) content[0];
        EXPECT_EQ (userFile().loadFileAsString(), content);
    }
}

TEST_F (SharedSettingsTest, EditorAndControllerKeysOnlyFromTheMessageThread)
{
    auto settings = SharedSettings::open();

    // The third case mixes a free key with an editor key: one restricted key gets the whole batch
    // refused, and the free one isn't written either.
    struct Case { std::vector<const char*> keys; bool allowedOffMessageThread; };
    const Case cases[] = {
        { { "editor.Brimvault.width", "editor.Brimvault.height" }, false },
        { { "controller.Brimvault.default" }, false },
        { { "showTooltips", "editor.Brimvault.width" }, false },
        { { "showTooltips" }, true },
        { { "checkForUpdates", "tooltipsOffHintShown" }, true },
        { { "updates.Brimvault.checkedAt" }, true },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        juce::NamedValueSet batch;
        // The running number gives each key a value not used before, so a write that slipped
        // through would change the file. The third batch, for example, sets showTooltips to 4 and
        // the width to 5.
        for (auto* key : c.keys)
            batch.set (key, ++n);

        const auto before = userFile().loadFileAsString();
        // Starts as the opposite of what is expected, so the check fails if the worker never
        // assigns it.
        bool result = ! c.allowedOffMessageThread;
        std::thread worker ([&] { result = settings.writeValues (batch); });
        worker.join();

        EXPECT_EQ (result, c.allowedOffMessageThread) << c.keys[0];
        if (! c.allowedOffMessageThread)
        {
            EXPECT_EQ (userFile().loadFileAsString(), before) << c.keys[0];
            // The very same batch is accepted here, which shows that the thread and not the
            // contents caused the refusal.
            EXPECT_TRUE (settings.writeValues (batch)) << "on the message thread: " << c.keys[0];
        }
    }

    bool reloaded = true;
    std::thread worker ([&] { reloaded = settings.reload(); });
    worker.join();
    EXPECT_FALSE (reloaded);
    EXPECT_TRUE (settings.reload());
}

TEST_F (SharedSettingsTest, WithoutAMessageManagerEditorKeysAreRefused)
{
    auto settings = SharedSettings::open();
    // With no message manager, no thread counts as the message thread, not even this one. TearDown
    // deletes the instance again, which does nothing when there is none.
    juce::MessageManager::deleteInstance();
    EXPECT_FALSE (settings.setValue ("editor.Brimvault.width", 900));
    EXPECT_FALSE (settings.reload());
    EXPECT_TRUE (settings.setValue ("showTooltips", true));
}

TEST_F (SharedSettingsTest, BoolAndIntReadingsOfStoredTexts)
{
    // The number is read as leading blanks, an optional sign and digits up to the first other
    // character, then held within the range of int. "12abc" gives 12, "0x10" stops at the x and
    // gives 0, and 99999999999 becomes 2147483647. The bool is true exactly when that number isn't
    // 0, so "yes" is false.
    struct Case { const char* text; bool asBool; int asInt; };
    const Case cases[] = {
        { "1", true, 1 },
        { "0", false, 0 },
        { "yes", false, 0 },
        { "", false, 0 },
        { "  7", true, 7 },
        { "-1", true, -1 },
        { "+12", true, 12 },
        { "12abc", true, 12 },
        { "0x10", false, 0 },
        { "1.9", true, 1 },
        { "99999999999", true, 2147483647 },
        { "-99999999999", true, -2147483647 - 1 },
    };

    juce::StringPairArray values;
    for (size_t i = 0; i < std::size (cases); ++i)
        values.set ("key" + juce::String ((int) i), cases[i].text);
    writeFileBehindOurBack (userFile(), values);

    auto settings = SharedSettings::open();
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto key = "key" + juce::String ((int) i);
        EXPECT_EQ (settings.getBool (key), cases[i].asBool) << '"' << cases[i].text << '"';
        // The default of 99 must not appear here: a stored text without a number reads as 0, and
        // the default is for missing keys.
        EXPECT_EQ (settings.getInt (key, 99), cases[i].asInt) << '"' << cases[i].text << '"';
    }

    EXPECT_TRUE (settings.getBool ("missing"));
    EXPECT_EQ (settings.getInt ("missing", 99), 99);
    EXPECT_EQ (settings.getText ("missing"), "");

    // Neither size key is stored, so both numbers come from the default passed in.
    const auto size = settings.getEditorSize ("Brimvault", { 1040, 640 });
    EXPECT_EQ (size.width, 1040);
    EXPECT_EQ (size.height, 640);
}

TEST_F (SharedSettingsTest, AllUsersFileIsTheFallbackUntilTheUserFileHoldsTheKey)
{
    juce::StringPairArray common;
    common.set ("checkForUpdates", "0");
    common.set ("editor.Brimvault.width", "1300");
    // Written before the store opens, so it is there for the first read.
    writeFileBehindOurBack (brimvault::test::TemporarySettingsFolder::commonFolder().getChildFile ("OrvaneUI.settings"), common);

    auto settings = SharedSettings::open();
    EXPECT_FALSE (settings.getBool ("checkForUpdates"));
    EXPECT_EQ (settings.getEditorSize ("Brimvault", { 1040, 640 }).width, 1300);
    // Width and height fall back separately: the width comes from the all-users file, and the
    // height, which that file lacks, from the default.
    EXPECT_EQ (settings.getEditorSize ("Brimvault", { 1040, 640 }).height, 640);

    ASSERT_TRUE (settings.setValue ("checkForUpdates", true));
    EXPECT_TRUE (settings.getBool ("checkForUpdates"));
    // Values from the all-users file are read through, not copied: saving one key must not freeze
    // the others in the user's file.
    EXPECT_FALSE (readFile (userFile()).containsKey ("editor.Brimvault.width"));
}

TEST (SharedSettingsFileTest, LocationAndLockName)
{
    const auto file = tolvek5::settings::detail::SharedSettingsFile::defaultUserFile();
    EXPECT_EQ (file, userFile());
    EXPECT_EQ (tolvek5::settings::detail::SharedSettingsFile::lockNameFor (file),
               brimvault::test::TemporarySettingsFolder::lockName()); // what the tests clean up

    // h = h * 101 + code point, wrapping in 64 bits, in lower-case hex
    // without leading zeros or a sign.
    const auto expectedName = [] (const juce::File& f)
    {
        const auto path = f.getFullPathName();
        uint64_t h = 0;
        // Steps through code points and not bytes, so an accented letter counts once. For "/a" the
        // sum is 47 * 101 + 97 = 4844, which gives the name OrvaneUI-12ec.
        for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
            h = h * 101 + (uint64_t) *p;
        char hex[32];
        std::snprintf (hex, sizeof (hex), "%llx", (unsigned long long) h);
        return "OrvaneUI-" + juce::String (hex);
    };

    // Covers the real path, one short enough not to wrap and one with letters outside ASCII, where
    // hashing bytes would give another name.
    const juce::File files[] = {
        file,
        juce::File ("/a"),
        juce::File (juce::String::fromUTF8 ("/home/\xc3\xa9l\xc3\xa8ve/.config/Orvane Audio/OrvaneUI.settings")),
    };
    for (const auto& f : files)
        EXPECT_EQ (tolvek5::settings::detail::SharedSettingsFile::lockNameFor (f), expectedName (f)) << f.getFullPathName();
}
