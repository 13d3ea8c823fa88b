/*
 * Feeds one canned HTTP reply per case through a loopback server and a whole check, then compares
 * the state, the stored settings, the change count and the retry state. A case expects either
 * success, where fields the checker refused come out empty, or failure, where nothing is kept and
 * one retry is scheduled. The fixture clears the stored answer before each case, so an empty value
 * afterwards shows that this reply left none.
 */
#include "CheckerHarness.h"

using namespace orvane::updates;
using namespace orvane::updates::test;

namespace
{
    struct ReplyCase
    {
        const char* name;
        int status;
        std::string body;
        bool ok;                 // a successful check
        // Empty unless a case sets them, so a successful case that lists a version alone also
        // demands that its page and download were dropped or absent.
        const char* latest = "";
        const char* page = "";
        const char* download = "";
    };

    // GoogleTest finds this by argument lookup and prints the name in place of the struct's bytes.
    void PrintTo (const ReplyCase& c, std::ostream* os) { *os << c.name; }

    // A JSON object of exactly `size` bytes that holds a version.
    std::string objectOfSize (size_t size)
    {
        const std::string head = R"j({"latest":"1.4.0","pad":")j";
        const std::string tail = R"j("})j";
        // The size must be at least 27, the 25 bytes of head plus 2 of tail, because the
        // subtraction is unsigned and would wrap. For 16384 it inserts 16357 letters.
        return head + std::string (size - head.size() - tail.size(), 'x') + tail;
    }

    // JSON allows spaces after the value, so the whole reply can exceed the body bound while the
    // object ends within it. The body must not be longer than total, or the unsigned difference
    // wraps.
    std::string padded (std::string body, size_t total) { return body + std::string (total - body.size(), ' '); }

    std::vector<ReplyCase> replyCases()
    {
        // Deep enough to run a 1 MB thread stack out in the framework's
        // recursive parser, yet within the body bound.
        const std::string deep = std::string (8000, '[') + std::string (8000, ']');

        // The NUL case passes its length, 18, because the constructor without one would stop after
        // the 16 bytes of the object and the reply would be valid.
        return {
            { "plain answer", 200, R"j({"latest":"1.2.0","page":"https://brimvault.example/p","download":{"linux":"https://brimvault.example/d"}})j",
              true, "1.2.0", "https://brimvault.example/p", "https://brimvault.example/d" },
            { "status 500", 500, R"j({"latest":"1.2.0"})j", false },
            { "status 404", 404, R"j({"latest":"1.2.0"})j", false },
            { "empty body", 200, "", false },
            { "array", 200, R"j(["1.2.0"])j", false },
            { "text", 200, R"j("1.2.0")j", false },
            { "number", 200, "12", false },
            { "null", 200, "null", false },
            { "markup", 200, "<html><body>Gateway</body></html>", false },
            { "no version", 200, R"j({"page":"https://brimvault.example/p"})j", false },
            { "version between spaces", 200, R"j({"version":"  1.2.0  "})j", true, "1.2.0" },
            { "winVersion fallback", 200, R"j({"latest":"","winVersion":"1.3","version":"9.9"})j", true, "1.3" },
            { "latest before the others", 200, R"j({"latest":"1.5","winVersion":"1.3","version":"9.9"})j", true, "1.5" },
            { "latest as a number", 200, R"j({"latest":1.5})j", true, "1.5" },
            { "download not an object", 200, R"j({"latest":"1.2","download":"https://brimvault.example/d"})j", true, "1.2" },
            { "download for another platform", 200, R"j({"latest":"1.2","download":{"win":"https://brimvault.example/d.exe"}})j", true, "1.2" },

            // Hostile replies: a bad version fails the check, bad addresses are dropped.
            { "version with a command", 200, R"j({"latest":"1.2; rm -rf ~"})j", false },
            { "version with a space inside", 200, R"j({"latest":"1.2 beta"})j", false },
            { "version too long", 200, R"j({"latest":"1.2.3.4.5.6.7.8.9.10.11.12.13"})j", false },
            { "version of letters", 200, R"j({"latest":"latest"})j", false },
            { "version as an object", 200, R"j({"latest":{"v":"1.2"}})j", false },
            { "bad latest is not replaced by version", 200, R"j({"latest":"x","version":"1.2"})j", false },
            { "page not https", 200, R"j({"latest":"1.2","page":"http://brimvault.example/p"})j", true, "1.2" },
            { "page as script", 200, R"j({"latest":"1.2","page":"javascript:alert(1)"})j", true, "1.2" },
            { "page with a quote", 200, R"j({"latest":"1.2","page":"https://brimvault.example/\" && id"})j", true, "1.2" },
            { "page with a space", 200, R"j({"latest":"1.2","page":"https://brimvault.example/a b"})j", true, "1.2" },
            { "page with a control character", 200, R"j({"latest":"1.2","page":"https://brimvault.example/\u001b[2J"})j", true, "1.2" },
            { "page with a user part", 200, R"j({"latest":"1.2","page":"https://brimvault.example@evil.example/"})j", true, "1.2" },
            { "page too long", 200, R"j({"latest":"1.2","page":"https://brimvault.example/)j" + std::string (3000, 'a') + R"j("})j", true, "1.2" },
            { "download of a local file", 200, R"j({"latest":"1.2","download":{"linux":"file:///etc/passwd"}})j", true, "1.2" },
            { "download with a shell host", 200, R"j({"latest":"1.2","download":{"linux":"https://$(reboot)/"}})j", true, "1.2" },
            { "nested too deep", 200, deep, false },
            { "version beside deep nesting", 200, R"j({"a":)j" + deep + R"j(,"latest":"1.2"})j", false },
            { "not UTF-8", 200, "{\"latest\":\"1.2\",\"page\":\"\xff\xfe\"}", false },
            { "NUL byte", 200, std::string ("{\"latest\":\"1.2\"}\0x", 18), false },

            // The body is read up to 16384 bytes plus at most one read of 1024.
            { "object within the bound", 200, padded (objectOfSize (16384), 20000), true, "1.4.0" },
            { "object past the longest cut", 200, padded (objectOfSize (17408), 20000), false },
            { "object of 20000 bytes", 200, objectOfSize (20000), false },
        };
    }

    struct CheckerReplyTest : CheckerFixture, ::testing::WithParamInterface<ReplyCase> {};
}

TEST_P (CheckerReplyTest, KeepsOnlyWhatTheReplyMayCarry)
{
    const auto& c = GetParam();
    LoopbackServer server ([&] (const LoopbackServer::Request&)
    {
        return LoopbackServer::Reply { c.status, c.body, { { "Content-Type", "application/json" } }, false };
    });

    auto& checker = makeChecker (server.url ("/api/updates"));
    // True says that the check was started, so this holds for the failing replies too; by the time
    // it returns, the worker is idle and its messages are delivered.
    ASSERT_TRUE (runCheck());
    ASSERT_EQ (server.requestCount(), 1);

    const auto state = checker.getState();
    if (c.ok)
    {
        EXPECT_EQ (state.latest, c.latest);
        EXPECT_EQ (state.page, c.page);
        EXPECT_EQ (state.download, c.download);
        // The fake wall clock stands still, so the time can be compared exactly.
        EXPECT_EQ (state.checkedAt, clocks.wallMs.load());
        EXPECT_EQ (stored ("latest"), c.latest);
        EXPECT_EQ (stored ("page"), c.page);
        EXPECT_EQ (stored ("download"), c.download);
        EXPECT_EQ (changes.count.load(), 1);
        EXPECT_EQ (CheckerProbe::failures (checker), 0);
    }
    else
    {
        // A refused reply leaves the state as configure read it from the cleared settings, writes
        // nothing and sends no change.
        EXPECT_EQ (state.latest, "");
        EXPECT_EQ (state.checkedAt, 0);
        EXPECT_EQ (stored ("latest"), "");
        EXPECT_EQ (stored ("checkedAt"), "");
        EXPECT_EQ (changes.count.load(), 0);
        EXPECT_EQ (CheckerProbe::failures (checker), 1);
        // The retry time is measured on the steady clock, not on the wall clock that checkedAt
        // uses.
        EXPECT_GT (CheckerProbe::nextAttempt (checker), clocks.steadyMs.load());
    }
}

// GoogleTest accepts letters, digits and underscores in a test name, so "status 500" becomes
// status_500. Two names that differ in punctuation alone would collide, and duplicate names are
// rejected.
INSTANTIATE_TEST_SUITE_P (Replies, CheckerReplyTest, ::testing::ValuesIn (replyCases()),
                          [] (const ::testing::TestParamInfo<ReplyCase>& info)
                          {
                              std::string name;
                              // The cast matters because std::isalnum is undefined for negative
                              // char values.
                              for (const char* p = info.param.name; *p != 0; ++p)
                                  name += std::isalnum ((unsigned char) *p) ? *p : '_';
                              return name;
                          });
