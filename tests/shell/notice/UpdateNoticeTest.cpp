// The update notice of an open editor: a loopback update service announces a
// newer version, and a stand-in xdg-open, first on PATH, records the
// arguments it is started with. This binary runs the update check for real;
// every other UI test switches it off.

#include "../../support/TemporarySettingsFolder.h"
#include "../../updates/LoopbackServer.h"

#include <brimvault/editor/shell/BrimvaultAudioProcessorEditor.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

// JUCE's own step of its message loop (modal loops are off in this build).
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

using orvane::updates::test::LoopbackServer;

namespace
{
const brimvault::test::TemporarySettingsFolder temporaryFolder;

template <typename Done>
bool runUntil (Done done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return true;
}

void runFor (int ms)
{
    runUntil ([] { return false; }, ms);
}

// A folder put first on PATH holding an xdg-open that writes its argument
// count and each argument in brackets, one a line, and exits with the code
// in BRIMVAULT_TEST_OPENER_EXIT.
struct StandInOpener
{
    StandInOpener()
    {
        folder = juce::File::createTempFile ("opener");
        folder.createDirectory();
        log = folder.getChildFile ("arguments.log");
        script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\n"
                                "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } >> \""
                                + log.getFullPathName() + "\"\n"
                                "exit \"${BRIMVAULT_TEST_OPENER_EXIT:-0}\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);

        originalPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
        ::setenv ("PATH", (folder.getFullPathName() + ":" + originalPath).toRawUTF8(), 1);
    }

    ~StandInOpener()
    {
        ::setenv ("PATH", originalPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::String recorded() const { return log.existsAsFile() ? log.loadFileAsString() : juce::String(); }

    juce::File folder, log, script;
    juce::String originalPath;
};

struct UpdateNoticeTest : ::testing::Test
{
    UpdateNoticeTest()
    {
        ::unsetenv ("ORVANE_NO_UPDATE_CHECK");
        ::unsetenv ("BRIMVAULT_TEST_OPENER_EXIT");

        forgetCachedAnswer();
    }

    // No answer cached by an earlier check: a successful one, even of an
    // older version, keeps the next check a day away.
    static void forgetCachedAnswer()
    {
        auto settings = tolvek5::settings::SharedSettings::open();
        settings.getFile().getUserFile().deleteFile();
        settings.reload();
    }

    void setReply (const std::string& body)
    {
        const std::lock_guard<std::mutex> lock (replyMutex);
        reply = LoopbackServer::json (body);
    }

    // Opens an editor whose update watch asks the loopback service.
    std::unique_ptr<BrimvaultAudioProcessorEditor> openEditor()
    {
        auto editor = std::make_unique<BrimvaultAudioProcessorEditor> (*processor);
        auto* checker = editor->getUpdateWatch().getChecker();
        EXPECT_NE (checker, nullptr);
        if (checker != nullptr)
            checker->configure ("Brimvault", "1.0.9", server.url ("/api/updates"));
        return editor;
    }

    static void cache (const juce::String& latest, const juce::String& page)
    {
        auto settings = tolvek5::settings::SharedSettings::open();
        juce::NamedValueSet values;
        values.set ("updates.Brimvault.latest", latest);
        values.set ("updates.Brimvault.page", page);
        values.set ("updates.Brimvault.download", "");
        values.set ("updates.Brimvault.checkedAt", juce::String (juce::Time::currentTimeMillis()));
        ASSERT_TRUE (settings.writeValues (values));
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<BrimvaultAudioProcessor> processor = std::make_unique<BrimvaultAudioProcessor>();
    StandInOpener opener;
    std::mutex replyMutex;
    LoopbackServer::Reply reply;
    LoopbackServer server { [this] (const LoopbackServer::Request&)
    {
        const std::lock_guard<std::mutex> lock (replyMutex);
        return reply;
    } };
};

// Characters that an address checked as safe may still carry and that a
// shell would expand (globs, braces, history, comments).
const juce::String trickyPage = "https://example.com/release/1.1.0?os=linux#notes*!{a,b}";
const juce::String trickyDownload = "https://example.com/get/1.1.0/[ab]?.tar.gz";
} // namespace

TEST_F (UpdateNoticeTest, ANewerVersionShowsTheNoticeAndEachAddressReachesTheOpenerAsOneArgumentUnchanged)
{
    setReply (R"({"latest":"1.1.0","page":")" + trickyPage.toStdString()
              + R"(","download":{"linux":")" + trickyDownload.toStdString() + R"("}})");

    auto editor = openEditor();
    auto& watch = editor->getUpdateWatch();
    EXPECT_EQ (watch.getNotice(), nullptr);

    // The first check comes soon after opening, from the watch's own timer.
    ASSERT_TRUE (runUntil ([&] { return watch.getNotice() != nullptr; }, 8000));
    EXPECT_EQ (server.requestCount(), 1);

    auto* notice = watch.getNotice();
    EXPECT_EQ (notice->getParentComponent(), editor.get());
    EXPECT_EQ (notice->getMessage(), "Brimvault Limiter 1.1.0 is available.");
    EXPECT_TRUE (notice->getPageButton().isVisible());
    EXPECT_TRUE (notice->getDownloadButton().isVisible());
    EXPECT_FALSE (notice->getBounds().isEmpty());

    notice->getPageButton().triggerClick();
    ASSERT_TRUE (runUntil ([&] { return opener.recorded().isNotEmpty() && ! watch.getOpener().isRunning(); }, 5000));
    EXPECT_EQ (opener.recorded(), "1\n[" + trickyPage + "]\n");

    opener.log.deleteFile();
    notice->getDownloadButton().triggerClick();
    ASSERT_TRUE (runUntil ([&] { return opener.recorded().isNotEmpty() && ! watch.getOpener().isRunning(); }, 5000));
    EXPECT_EQ (opener.recorded(), "1\n[" + trickyDownload + "]\n");
    EXPECT_EQ (notice->getMessage(), "Brimvault Limiter 1.1.0 is available.");
}

TEST_F (UpdateNoticeTest, AddressesThatCouldBreakOutOfAnArgumentNeverReachTheOpener)
{
    // Quotes, spaces and backslashes fail the checker's check: the version
    // still shows, without buttons for those addresses.
    setReply (R"({"latest":"1.1.0","page":"https://example.com/\"; touch /tmp/owned; \"",)"
              R"("download":{"linux":"https://example.com/a b"}})");

    auto editor = openEditor();
    auto& watch = editor->getUpdateWatch();
    ASSERT_TRUE (runUntil ([&] { return watch.getNotice() != nullptr; }, 8000));
    EXPECT_FALSE (watch.getNotice()->getPageButton().isVisible());
    EXPECT_FALSE (watch.getNotice()->getDownloadButton().isVisible());

    // The opener checks again at the click.
    for (const char* address : { "https://example.com/\"; touch /tmp/owned; \"", "https://example.com/`id`",
                                 "https://example.com/$(id)", "https://example.com/a;reboot",
                                 "http://example.com/", "file:///etc/passwd", "https://example.com/a\\b", "" })
        EXPECT_FALSE (watch.getOpener().open (juce::String::fromUTF8 (address))) << address;

    runFor (300);
    EXPECT_TRUE (opener.recorded().isEmpty()) << opener.recorded();
}

TEST_F (UpdateNoticeTest, RepliesThatFailTheChecksShowNoNotice)
{
    const char* replies[] = {
        R"({"latest":"1.1.0; rm -rf ~","page":"https://example.com/"})", // no version
        R"({"latest":"1.0.9"})",                                        // this version
        R"({"latest":"0.9.4"})",                                        // older
        R"(["1.1.0"])",                                                 // not an object
        "<html>maintenance</html>",
    };

    for (const char* body : replies)
    {
        SCOPED_TRACE (body);
        forgetCachedAnswer();
        setReply (body);
        const int before = server.requestCount();
        auto editor = openEditor();
        ASSERT_TRUE (runUntil ([&] { return server.requestCount() > before; }, 8000));
        runFor (500); // a change message would have arrived by now
        EXPECT_EQ (editor->getUpdateWatch().getNotice(), nullptr);
    }
}

TEST_F (UpdateNoticeTest, ANewerVersionAlreadyCachedShowsAsTheEditorOpens)
{
    cache ("1.2.0", "https://example.com/release/1.2.0");
    auto editor = openEditor();
    auto* notice = editor->getUpdateWatch().getNotice();
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (notice->getMessage(), "Brimvault Limiter 1.2.0 is available.");
    EXPECT_TRUE (notice->getPageButton().isVisible());
    EXPECT_FALSE (notice->getDownloadButton().isVisible());

    // For a person to look at: the editor with its notice.
    const auto shot = editor->createComponentSnapshot (editor->getLocalBounds());
    juce::FileOutputStream out (juce::File (BRIMVAULT_NOTICE_SHOT));
    if (out.openedOk())
    {
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (shot, out);
    }
    editor.reset();

    cache ("1.0.9", "https://example.com/release/1.0.9");
    EXPECT_EQ (openEditor()->getUpdateWatch().getNotice(), nullptr);

    // Checks switched off: an old answer is not shown either.
    cache ("1.2.0", "https://example.com/release/1.2.0");
    ASSERT_TRUE (tolvek5::settings::SharedSettings::open().setValue ("checkForUpdates", "0"));
    EXPECT_EQ (openEditor()->getUpdateWatch().getNotice(), nullptr);
    ASSERT_TRUE (tolvek5::settings::SharedSettings::open().setValue ("checkForUpdates", "1"));
    ::setenv ("ORVANE_NO_UPDATE_CHECK", "", 1);
    EXPECT_EQ (openEditor()->getUpdateWatch().getNotice(), nullptr);
    ::unsetenv ("ORVANE_NO_UPDATE_CHECK");
}

TEST_F (UpdateNoticeTest, TheNoticeSaysSoWhenTheBrowserCouldNotBeOpened)
{
    cache ("1.2.0", "https://example.com/release/1.2.0");
    auto editor = openEditor();
    auto& watch = editor->getUpdateWatch();
    ASSERT_NE (watch.getNotice(), nullptr);

    // The opener runs but fails (xdg-open's "no tool found").
    ::setenv ("BRIMVAULT_TEST_OPENER_EXIT", "3", 1);
    watch.getNotice()->getPageButton().triggerClick();
    ASSERT_TRUE (runUntil ([&] { return watch.getNotice()->getMessage() != "Brimvault Limiter 1.2.0 is available."; }, 5000));
    EXPECT_EQ (watch.getNotice()->getMessage(), "Could not open a web browser (xdg-open).");
    ::unsetenv ("BRIMVAULT_TEST_OPENER_EXIT");

    // No xdg-open anywhere on PATH.
    const juce::String path = std::getenv ("PATH");
    ::setenv ("PATH", "/nonexistent", 1);
    watch.getNotice()->setMessage ("waiting");
    watch.getNotice()->getPageButton().triggerClick();
    const bool reported = runUntil ([&] { return watch.getNotice()->getMessage() != "waiting"; }, 5000);
    ::setenv ("PATH", path.toRawUTF8(), 1);
    ASSERT_TRUE (reported);
    EXPECT_EQ (watch.getNotice()->getMessage(), "Could not open a web browser (xdg-open).");
}

TEST_F (UpdateNoticeTest, TheCloseButtonHidesTheNoticeForThatVersion)
{
    cache ("1.2.0", "https://example.com/release/1.2.0");
    auto editor = openEditor();
    auto& watch = editor->getUpdateWatch();
    ASSERT_NE (watch.getNotice(), nullptr);

    watch.getNotice()->getCloseButton().triggerClick();
    ASSERT_TRUE (runUntil ([&] { return watch.getNotice() == nullptr; }, 2000));

    orvane::updates::Checker::State state;
    state.latest = "1.2.0";
    watch.showIfNewer (state);
    EXPECT_EQ (watch.getNotice(), nullptr);
    state.latest = "1.2.1";
    watch.showIfNewer (state);
    EXPECT_NE (watch.getNotice(), nullptr);
}

TEST_F (UpdateNoticeTest, ClosingTheEditorDuringACheckReturnsPromptly)
{
    {
        const std::lock_guard<std::mutex> lock (replyMutex);
        reply.neverAnswer = true;
    }

    auto editor = openEditor();
    ASSERT_TRUE (runUntil ([&] { return server.requestCount() > 0; }, 8000));

    // The editor is the checker's last holder: closing it cancels the
    // request and joins the worker.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    editor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
}
