/*
 * Tests a check from end to end: what is sent, what a success leaves in the state and the
 * settings, when the next check is due, and what keeps a check from starting. Cached answers are
 * written before makeChecker because configure reads them, and the tests then compare getState,
 * the stored text and the server's request count. Clock time moves by hand, so limits are tested
 * to the millisecond.
 */
#include "../support/TemporarySettingsFolder.h"
#include "CheckerHarness.h"

#include <orvane/updates/Versions.h>

#include <dirent.h>
#include <sched.h>

#include <cstdlib>

using namespace orvane::updates;
using namespace orvane::updates::test;

namespace
{
    // Carries two platforms so that the tests can show that the linux address is the one picked.
    const std::string goodReply = R"({"latest":"1.1.0",)"
                                  R"("page":"https://brimvault.example/releases/1.1.0",)"
                                  R"("download":{"win":"https://brimvault.example/d/1.1.0.exe",)"
                                  R"("linux":"https://brimvault.example/d/1.1.0.tar.gz"}})";

    // True when some thread of this process runs under the idle scheduler.
    bool anyThreadIsIdlePriority()
    {
        bool found = false;
        if (auto* dir = ::opendir ("/proc/self/task"))
        {
            // The folder has one entry per thread, named by its id. The entries for the folder
            // itself and its parent convert to 0 and are skipped.
            while (auto* entry = ::readdir (dir))
            {
                const int tid = std::atoi (entry->d_name);
                if (tid > 0 && ::sched_getscheduler (tid) == SCHED_IDLE)
                    found = true;
            }
            ::closedir (dir);
        }
        return found;
    }

    using CheckerTest = CheckerFixture;
}

TEST_F (CheckerTest, SuccessStoresTheAnswerAndSendsOneChange)
{
    std::atomic<bool> idleWorker { false };
    LoopbackServer server ([&] (const LoopbackServer::Request&)
    {
        // Sampled while the request is open, so the worker that sent it is still alive to be seen.
        idleWorker = anyThreadIsIdlePriority();
        return LoopbackServer::json (goodReply);
    });

    auto& c = makeChecker (server.url ("/api/updates"));
    // No idle thread exists before the check, so one seen by the handler must come from it.
    EXPECT_FALSE (anyThreadIsIdlePriority());
    ASSERT_TRUE (runCheck());

    ASSERT_EQ (server.requestCount(), 1);
    auto request = server.requests()[0];
    EXPECT_EQ (request.method, "GET");
    EXPECT_EQ (request.target, "/api/updates?product=Brimvault&platform=linux&version=1.0.9");
    EXPECT_EQ (request.headers["accept"], "application/json");
    EXPECT_TRUE (idleWorker) << "the request must run on a thread of the lowest priority";

    const auto state = c.getState();
    EXPECT_EQ (state.product, "Brimvault");
    EXPECT_EQ (state.currentVersion, "1.0.9");
    EXPECT_EQ (state.latest, "1.1.0");
    EXPECT_EQ (state.page, "https://brimvault.example/releases/1.1.0");
    EXPECT_EQ (state.download, "https://brimvault.example/d/1.1.0.tar.gz");
    EXPECT_EQ (state.checkedAt, clocks.wallMs.load());

    EXPECT_EQ (stored ("latest"), "1.1.0");
    EXPECT_EQ (stored ("page"), "https://brimvault.example/releases/1.1.0");
    EXPECT_EQ (stored ("download"), "https://brimvault.example/d/1.1.0.tar.gz");
    EXPECT_EQ (stored ("checkedAt"), juce::String (clocks.wallMs.load()));

    EXPECT_EQ (changes.count.load(), 1);
    EXPECT_EQ (CheckerProbe::failures (c), 0);
    EXPECT_EQ (CheckerProbe::nextAttempt (c), 0);
}

TEST_F (CheckerTest, ChecksAgainExactlyOneDayAfterASuccess)
{
    LoopbackServer server ([] (const LoopbackServer::Request&) { return LoopbackServer::json (goodReply); });
    auto& c = makeChecker (server.url ("/api/updates"));

    const auto t = clocks.wallMs.load();
    ASSERT_TRUE (runCheck());
    ASSERT_EQ (c.getState().checkedAt, t);

    // 86399999 is one millisecond short of a day. The wall clock alone moves here; after a success
    // no retry time stands in the way.
    for (const juce::int64 later : { juce::int64 (0), juce::int64 (1), juce::int64 (3600000), juce::int64 (86399999) })
    {
        clocks.wallMs = t + later;
        EXPECT_FALSE (c.checkIfDue()) << later;
    }

    clocks.wallMs = t + 86400000;
    EXPECT_TRUE (runCheck());
    EXPECT_EQ (server.requestCount(), 2);
    EXPECT_EQ (c.getState().checkedAt, t + 86400000);
    // The second answer is the same as the first, yet it sends a change too: the count is 2
    // because it is not reset between the checks.
    EXPECT_EQ (changes.count.load(), 2);
}

TEST_F (CheckerTest, AnAnswerThatCannotBeSavedStillReachesTheOwner)
{
    // A folder where the settings file should be: every write fails.
    const auto file = brimvault::test::TemporarySettingsFolder::userFolder().getChildFile ("OrvaneUI.settings");
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory());
    // Proves that writes do fail here, as the rest of the test depends on it.
    ASSERT_FALSE (settings().setValue ("updates.Brimvault.latest", "0.1"));

    LoopbackServer server ([] (const LoopbackServer::Request&) { return LoopbackServer::json (goodReply); });
    auto& c = makeChecker (server.url ("/api/updates"));
    ASSERT_TRUE (runCheck());

    EXPECT_EQ (c.getState().latest, "1.1.0");
    EXPECT_EQ (c.getState().checkedAt, clocks.wallMs.load());
    EXPECT_EQ (changes.count.load(), 1);
    // An answer that reached the checker counts as a success even when saving it failed, so no
    // back-off follows.
    EXPECT_EQ (CheckerProbe::failures (c), 0);

    destroyChecker();
    // While the folder stands in the file's place, later tests could not write their settings in
    // SetUp.
    ASSERT_TRUE (file.deleteRecursively());
}

TEST_F (CheckerTest, ConfigureReadsTheCachedAnswerAndItsTime)
{
    const auto now = clocks.wallMs.load();

    struct Case { juce::String checkedAt; bool due; };
    // A cached time counts as recent if it is not ahead of the clock and is less than 86400000 ms
    // old: now - 86400000 + 1 is still recent, now - 86400000 is due. Texts that give no positive
    // time, such as "soon" or "-5", are due at once.
    const Case cases[] = {
        { juce::String (now - 1000), false },
        { juce::String (now - 86400000 + 1), false },
        { juce::String (now - 86400000), true },
        { juce::String (now + 1), true },             // ahead of the clock
        { juce::String (now + juce::int64 (86400000) * 300), true },
        { "", true },                                 // never checked
        { "0", true },
        { "-5", true },
        { "soon", true },
        { "99999999999999999999999999", true },       // saturates, so ahead of the clock
    };

    // The failing reply stores nothing, so a check that starts cannot replace the cached answer.
    LoopbackServer server ([] (const LoopbackServer::Request&) { return LoopbackServer::Reply { 500, "", {}, false }; });

    for (const auto& c : cases)
    {
        juce::NamedValueSet values;
        values.set ("updates.Brimvault.latest", "1.0.12");
        values.set ("updates.Brimvault.page", "https://brimvault.example/releases/1.0.12");
        values.set ("updates.Brimvault.download", "https://brimvault.example/d/1.0.12.tar.gz");
        values.set ("updates.Brimvault.checkedAt", c.checkedAt);
        ASSERT_TRUE (settings().writeValues (values));

        // A new checker for each case also drops the retry time of the last failure; the steady
        // clock stands still, so an old one would block the next check.
        auto& checker = makeChecker (server.url ("/api/updates"));
        const auto state = checker.getState();
        EXPECT_EQ (state.latest, "1.0.12");
        EXPECT_EQ (state.page, "https://brimvault.example/releases/1.0.12");
        EXPECT_EQ (state.download, "https://brimvault.example/d/1.0.12.tar.gz");
        // The parts compare as numbers: as text, 1.0.12 would sort before 1.0.9.
        EXPECT_TRUE (isNewerVersion (state.latest, state.currentVersion));

        const bool started = checker.checkIfDue();
        EXPECT_EQ (started, c.due) << c.checkedAt;
        if (started)
            finishCheck();
    }
}

TEST_F (CheckerTest, ACachedAnswerFromADamagedFilePassesTheSameChecks)
{
    struct Cached { const char* latest; const char* page; const char* download; };
    const Cached cases[] = {
        { "1.2 && reboot", "javascript:alert(1)", "https://brimvault.example/\"x\"" },
        // An address a browser opener would hand to the shell.
        { "1.2;id", "https://x/$(touch${IFS}pwned)", "https://brimvault.example/`id`" },
    };

    for (const auto& c : cases)
    {
        juce::NamedValueSet values;
        values.set ("updates.Brimvault.latest", c.latest);
        values.set ("updates.Brimvault.page", c.page);
        values.set ("updates.Brimvault.download", c.download);
        values.set ("updates.Brimvault.checkedAt", juce::String (clocks.wallMs.load()));
        ASSERT_TRUE (settings().writeValues (values));

        LoopbackServer server ([] (const LoopbackServer::Request&) { return LoopbackServer::json (goodReply); });
        const auto state = makeChecker (server.url ("/api/updates")).getState();
        EXPECT_EQ (state.latest, "") << c.page;
        EXPECT_EQ (state.page, "") << c.page;
        EXPECT_EQ (state.download, "") << c.page;
        // The time is kept although the three texts are dropped.
        EXPECT_EQ (state.checkedAt, clocks.wallMs.load());
    }
}

TEST_F (CheckerTest, TheSwitchAndTheEnvironmentVariableTurnChecksOff)
{
    struct Case
    {
        const char* name;
        const char* environment; // null: unset
        const char* setting;     // null: key missing
        bool checks;
    };
    // The variable turns checks off by being set, whatever its value: empty and 0 do so as well. A
    // missing setting counts as switched on.
    const Case cases[] = {
        { "defaults", nullptr, nullptr, true },
        { "switched on", nullptr, "1", true },
        { "switched off", nullptr, "0", false },
        { "variable empty", "", nullptr, false },
        { "variable 0", "0", "1", false },
        { "variable 1", "1", "1", false },
    };

    LoopbackServer server ([] (const LoopbackServer::Request&) { return LoopbackServer::json (goodReply); });

    for (const auto& c : cases)
    {
        // Empties checkedAt, since a check in the case before would make this one not due, and
        // puts the switch back to 1.
        clearStoredAnswer();
        // Null needs the key removed, because clearStoredAnswer has just written it.
        if (c.setting != nullptr)
            ASSERT_TRUE (settings().setValue ("checkForUpdates", c.setting));
        else
            settings().getUserSettings()->removeValue ("checkForUpdates");

        if (c.environment != nullptr)
            ::setenv ("ORVANE_NO_UPDATE_CHECK", c.environment, 1);
        else
            ::unsetenv ("ORVANE_NO_UPDATE_CHECK");

        // One server serves all cases, so its count keeps growing and the difference is what this
        // case sent.
        const int before = server.requestCount();
        makeChecker (server.url ("/api/updates"));
        const bool started = checker->checkIfDue();
        if (started)
            finishCheck();

        EXPECT_EQ (started, c.checks) << c.name;
        EXPECT_EQ (server.requestCount() - before, c.checks ? 1 : 0) << c.name;
    }
}

TEST_F (CheckerTest, NothingIsAskedBeforeConfigureOrWhileACheckRuns)
{
    LoopbackServer server ([] (const LoopbackServer::Request&)
    {
        LoopbackServer::Reply r;
        r.neverAnswer = true;
        return r;
    });

    Checker unconfigured (clocks.environment());
    EXPECT_FALSE (unconfigured.checkIfDue());

    auto& c = makeChecker (server.url ("/api/updates"), clocks.environment (600000, 0));
    // An empty product or an empty version stops checks, even though makeChecker had configured
    // this checker in full.
    c.configure ("", "1.0.9", server.url ("/api/updates"));
    EXPECT_FALSE (c.checkIfDue());
    c.configure ("Brimvault", "", server.url ("/api/updates"));
    EXPECT_FALSE (c.checkIfDue());

    c.configure ("Brimvault", "1.0.9", server.url ("/api/updates"));
    ASSERT_TRUE (c.checkIfDue());
    ASSERT_TRUE (waitFor ([&] { return server.requestCount() == 1; }));
    EXPECT_FALSE (c.checkIfDue()) << "one check at a time";
    // Needed because the deadline is 600 seconds and finishCheck waits at most 10.
    c.cancel();
    finishCheck();
    EXPECT_EQ (server.requestCount(), 1);
}

TEST_F (CheckerTest, SharedCheckerLivesWhileItHasHolders)
{
    std::weak_ptr<Checker> first;
    {
        auto a = Checker::shared();
        auto b = Checker::shared();
        EXPECT_EQ (a.get(), b.get());
        first = a;
    }
    EXPECT_TRUE (first.expired());

    auto again = Checker::shared();
    EXPECT_NE (again, nullptr);
    // Tests expiry and not the address, because a new checker may be placed where the old one was.
    EXPECT_TRUE (first.expired());
}
