/*
 * Runs whole checks against loopback servers that stay silent, fail or redirect, and tests how a
 * request ends and where it may go. Silent servers leave the deadline, cancel or the destructor as
 * the way out; the retry test moves the fake steady clock to the edge of the back-off; the last
 * two tests count requests on a second address that must see none. The fake clocks drive the
 * schedule, while the deadline runs in real time.
 */
#include "CheckerHarness.h"

using namespace orvane::updates;
using namespace orvane::updates::test;

namespace
{
    using CheckerRequestTest = CheckerFixture;

    // The request still arrives and is counted, so a test can wait for it and then act while the
    // checker is waiting for the reply.
    LoopbackServer::Reply silence()
    {
        LoopbackServer::Reply r;
        r.neverAnswer = true;
        return r;
    }

    LoopbackServer::Reply redirectTo (const std::string& location)
    {
        return LoopbackServer::Reply { 302, "", { { "Location", location } }, false };
    }

    const std::string goodReply = R"({"latest":"1.1.0"})";

    // Meant for a checker that has run one check: it expects a failure count of exactly 1, and the
    // change counter must have been at zero before.
    void expectFailedWithoutTrace (Checker& c, const ChangeCounter& changes)
    {
        EXPECT_EQ (c.getState().latest, "");
        EXPECT_EQ (c.getState().checkedAt, 0);
        EXPECT_EQ (CheckerFixture::stored ("latest"), "");
        EXPECT_EQ (CheckerFixture::stored ("checkedAt"), "");
        EXPECT_EQ (changes.count.load(), 0);
        EXPECT_EQ (CheckerProbe::failures (c), 1);
    }
}

TEST_F (CheckerRequestTest, AServerThatNeverAnswersIsCutOffByTheDeadline)
{
    LoopbackServer server ([] (const LoopbackServer::Request&) { return silence(); });

    // No connection or stall limit: only the deadline can end this request.
    // It leaves the request time to reach the server on a loaded machine.
    auto& c = makeChecker (server.url ("/api/updates"), clocks.environment (1000, 0));
    // Measured with the real clock because the fake steady clock does not move during the request.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE (c.checkIfDue());
    ASSERT_TRUE (waitFor ([&] { return ! CheckerProbe::isBusy (c); }, 20000));
    MessageThread::get().sync ([] {});

    EXPECT_GE (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (1000));
    EXPECT_EQ (server.requestCount(), 1);
    expectFailedWithoutTrace (c, changes);
}

TEST_F (CheckerRequestTest, DestroyingTheCheckerDuringARequestReturnsPromptlyAndSendsNothing)
{
    LoopbackServer server ([] (const LoopbackServer::Request&) { return silence(); });

    // Limits far longer than the test may take: only the cancel can end it.
    makeChecker (server.url ("/api/updates"), clocks.environment (600000, 0));
    ASSERT_TRUE (checker->checkIfDue());
    // Without this wait the checker could be destroyed before the request went out, and the test
    // would not cover a request in flight.
    ASSERT_TRUE (waitFor ([&] { return server.requestCount() == 1; }));

    const auto started = std::chrono::steady_clock::now();
    destroyChecker();
    const auto took = std::chrono::steady_clock::now() - started;
    MessageThread::get().sync ([] {});

    EXPECT_LT (took, std::chrono::seconds (5));
    EXPECT_EQ (changes.count.load(), 0);
    EXPECT_EQ (stored ("latest"), "");
    EXPECT_EQ (stored ("checkedAt"), "");
}

TEST_F (CheckerRequestTest, CancelEndsARunningCheckAsAFailure)
{
    LoopbackServer server ([] (const LoopbackServer::Request&) { return silence(); });

    auto& c = makeChecker (server.url ("/api/updates"), clocks.environment (600000, 0));
    ASSERT_TRUE (c.checkIfDue());
    ASSERT_TRUE (waitFor ([&] { return server.requestCount() == 1; }));

    // The wait inside finishCheck gives up after 10 seconds, far below the 600 second deadline, so
    // passing it shows that cancel ended the request.
    c.cancel();
    finishCheck();
    expectFailedWithoutTrace (c, changes);
}

TEST_F (CheckerRequestTest, FirstFailureBacksOffOneMinuteWithUpToAQuarterMore)
{
    // Atomic because the handler reads it while the test thread is waiting in runCheck.
    std::atomic<bool> fail { true };
    LoopbackServer server ([&] (const LoopbackServer::Request&)
    {
        return fail ? LoopbackServer::Reply { 500, "", {}, false } : LoopbackServer::json (goodReply);
    });

    auto& c = makeChecker (server.url ("/api/updates"));
    clocks.highestJitter = true;

    const auto failedAt = clocks.steadyMs.load();
    ASSERT_TRUE (runCheck());
    EXPECT_EQ (CheckerProbe::failures (c), 1);
    EXPECT_EQ (clocks.lastRandomBound.load(), 15001) << "jitter from 0 to a quarter of a minute inclusive";
    EXPECT_EQ (CheckerProbe::nextAttempt (c), failedAt + 75000);

    // One millisecond early is refused without a request; at exactly 75000, which is 60000 plus
    // the highest draw of 15000, the retry starts.
    clocks.steadyMs = failedAt + 74999;
    EXPECT_FALSE (c.checkIfDue());
    EXPECT_EQ (server.requestCount(), 1);

    // The retry is due even though the wall clock has not moved.
    fail = false;
    clocks.steadyMs = failedAt + 75000;
    ASSERT_TRUE (runCheck());
    EXPECT_EQ (c.getState().latest, "1.1.0");
    EXPECT_EQ (CheckerProbe::failures (c), 0);
    EXPECT_EQ (CheckerProbe::nextAttempt (c), 0);
    EXPECT_EQ (changes.count.load(), 1);
}

TEST_F (CheckerRequestTest, FollowsAtMostTwoRedirectsAndOnlyToPermittedAddresses)
{
    // A second server on another loopback address: plain http there is not
    // permitted, so nothing may ever reach it.
    LoopbackServer elsewhere ([] (const LoopbackServer::Request&) { return LoopbackServer::json (goodReply); }, "127.0.0.2");

    struct Case
    {
        const char* name;
        std::function<LoopbackServer::Reply (const std::string& path, const LoopbackServer& self)> reply;
        bool ok;
        int requests;
    };

    // The first path is compared by prefix because the checker appends a query to the endpoint;
    // redirect targets arrive as given and are compared whole. With three redirects the server
    // sends the third, to /three, but the checker does not ask for it, so the count stays at 3.
    const Case cases[] = {
        { "relative path",
          [] (const std::string& path, const LoopbackServer&)
          { return path.rfind ("/api/updates", 0) == 0 ? redirectTo ("/moved") : LoopbackServer::json (goodReply); },
          true, 2 },
        { "absolute address, twice",
          [] (const std::string& path, const LoopbackServer& self)
          {
              if (path.rfind ("/api/updates", 0) == 0) return redirectTo (self.url ("/one"));
              if (path == "/one") return redirectTo (self.url ("/two"));
              return LoopbackServer::json (goodReply);
          },
          true, 3 },
        { "three redirects",
          [] (const std::string& path, const LoopbackServer& self)
          {
              if (path.rfind ("/api/updates", 0) == 0) return redirectTo (self.url ("/one"));
              if (path == "/one") return redirectTo (self.url ("/two"));
              if (path == "/two") return redirectTo (self.url ("/three"));
              return LoopbackServer::json (goodReply);
          },
          false, 3 },
        { "to plain http elsewhere",
          [&elsewhere] (const std::string&, const LoopbackServer&) { return redirectTo (elsewhere.url ("/api/updates")); },
          false, 1 },
        { "to another scheme",
          [] (const std::string&, const LoopbackServer&) { return redirectTo ("file:///etc/passwd"); },
          false, 1 },
        { "without a location",
          [] (const std::string&, const LoopbackServer&) { return LoopbackServer::Reply { 302, "", {}, false }; },
          false, 1 },
    };

    for (const auto& c : cases)
    {
        // A success in the round before stored its time, and the wall clock has not moved, so
        // without this the next check would not be due.
        clearStoredAnswer();
        // The handler needs the server's address, which exists once the server is constructed. The
        // pointer is set before makeChecker, so before a request can arrive.
        LoopbackServer* self = nullptr;
        LoopbackServer server ([&] (const LoopbackServer::Request& r) { return c.reply (r.target, *self); });
        self = &server;

        auto& checker = makeChecker (server.url ("/api/updates"));
        // The counter belongs to the fixture and keeps the last round's change, so it starts again
        // here.
        changes.count = 0;
        ASSERT_TRUE (runCheck()) << c.name;

        EXPECT_EQ (checker.getState().latest, c.ok ? "1.1.0" : "") << c.name;
        EXPECT_EQ (changes.count.load(), c.ok ? 1 : 0) << c.name;
        EXPECT_EQ (server.requestCount(), c.requests) << c.name;
    }

    EXPECT_EQ (elsewhere.requestCount(), 0);
}

TEST_F (CheckerRequestTest, SendsNothingToAnEndpointThatIsNotPermitted)
{
    LoopbackServer elsewhere ([] (const LoopbackServer::Request&) { return LoopbackServer::json (goodReply); }, "127.0.0.2");

    for (const auto& endpoint : { elsewhere.url ("/api/updates"), std::string ("ftp://127.0.0.1/api/updates"), std::string() })
    {
        clearStoredAnswer();
        auto& c = makeChecker (endpoint);
        changes.count = 0;
        // A refused endpoint still starts a check, which then fails and counts for the back-off.
        ASSERT_TRUE (runCheck()) << endpoint;
        expectFailedWithoutTrace (c, changes);
    }

    EXPECT_EQ (elsewhere.requestCount(), 0);
}
