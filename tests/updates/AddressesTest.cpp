/*
 * Checks which addresses the update code accepts, with tables of addresses and expected answers.
 * There are three separate rules: one for web addresses the service supplies, which is strict
 * about characters as well as scheme and host; one for addresses that requests go to, which also
 * allows plain http on the loopback; and one for redirects, which looks at both ends. An entry
 * added to a table must state its answer for that rule alone, as the same address can get
 * different answers from different rules.
 */
#include <orvane/updates/Addresses.h>
#include <gtest/gtest.h>

using namespace orvane::updates;

TEST (AddressesTest, WebAddressesFromTheServiceMustBePlainHttps)
{
    struct Case { juce::String address; bool safe; };
    const Case cases[] = {
        { "https://brimvault.example/releases/1.1.0", true },
        { "https://brimvault.example", true },
        { "HTTPS://Brimvault.Example:8443/a?b=c#f", true },
        { "https://brimvault.example/a-b_c.d%20e+f,g=h*i!j@k:l/m", true },
        { "https://[2001:db8::1]/x", true },
        { "https://192.0.2.7/x", true },
        { "http://brimvault.example/", false },
        { "ftp://brimvault.example/", false },
        { "javascript:alert(1)", false },
        { "file:///etc/passwd", false },
        { "brimvault.example/releases", false },
        { "https://", false },
        { "https:///path", false },
        { "https://user@evil.example/", false },
        { "https://brimvault.example@evil.example/", false },
        { "https://brimvault.example/a b", false },
        { "https://brimvault.example/a\tb", false },
        { "https://brimvault.example/\"; xdg-open /", false },
        { "https://brimvault.example/'x'", false },
        { "https://brimvault.example/`id`", false },
        // What a shell acts on, even inside the double quotes the framework
        // puts around an address it opens.
        { "https://brimvault.example/$(id)", false },
        { "https://x/$(touch${IFS}pwned)", false },
        { "https://brimvault.example/${HOME}", false },
        { "https://brimvault.example/a;id", false },
        { "https://brimvault.example/a|id", false },
        { "https://brimvault.example/a?b=c&d=e", false },
        { "https://brimvault.example/~user/", false },
        { "https://brimvault.example/(x)", false },
        { "https://brimvault.example/a\\b", false },
        { "https://brimvault.example/<b>", false },
        { "https://brimvault.example/\x07", false },
        { "https://brimvault.example/\x7f", false },
        { juce::String::fromUTF8 ("https://brimvault.example/\xc2\xa0"), false },   // no-break space
        { juce::String::fromUTF8 ("https://br\xc3\xafmvault.example/"), false },    // not ASCII
        { "https://$(reboot)/", false },
        { "https://brimvault.example:99999/", false },
        { "https://brimvault.example:/", false },
        { "https://-x.example/", false },
        { "https://brimvault.example/" + juce::String::repeatedString ("a", maxWebAddressLength - 26), true },
        { "https://brimvault.example/" + juce::String::repeatedString ("a", maxWebAddressLength - 25), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isSafeWebAddress (c.address), c.safe) << c.address;
}

TEST (AddressesTest, PlainHttpOnlyOnTheLoopbackAddress)
{
    struct Case { const char* address; bool permitted; };
    const Case cases[] = {
        { "https://updates.brimvault.example/api/updates", true },
        { "http://127.0.0.1:8080/api/updates", true },
        { "http://localhost:8080/api/updates", true },
        { "http://LOCALHOST/api/updates", true },
        { "http://[::1]:8080/api/updates", true },
        { "http://updates.brimvault.example/api/updates", false },
        { "http://127.0.0.2/api/updates", false },
        { "http://127.0.0.1.evil.example/", false },
        { "http://localhost.evil.example/", false },
        { "http://evil.example/?127.0.0.1", false },
        { "http://127.0.0.1@evil.example/", false },
        { "ftp://127.0.0.1/", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isPermittedRequestAddress (c.address), c.permitted) << c.address;
}

TEST (AddressesTest, RedirectsNeverLeaveHttps)
{
    struct Case { const char* from; const char* to; bool followed; };
    // The starting scheme decides: from https just https may follow, while a loopback http address
    // may lead to another loopback port or up to https on any host, but not to plain http
    // elsewhere.
    const Case cases[] = {
        { "https://a.example/x", "https://b.example/y", true },
        { "https://a.example/x", "http://a.example/x", false },
        { "https://a.example/x", "http://127.0.0.1/x", false },   // not even to the loopback
        { "https://a.example/x", "ftp://a.example/x", false },
        { "http://127.0.0.1:1/x", "http://127.0.0.1:2/y", true },
        { "http://127.0.0.1:1/x", "https://a.example/y", true },
        { "http://127.0.0.1:1/x", "http://a.example/y", false },
        { "http://127.0.0.1:1/x", "http://127.0.0.2/y", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isPermittedRedirect (c.from, c.to), c.followed) << c.from << " -> " << c.to;
}
