/*
 * Checks version comparison and the filter for version texts with tables of cases. Each row of the
 * first table is also run with its sides swapped, so one entry covers both directions and the
 * newer-than test as well.
 */
#include <orvane/updates/Versions.h>
#include <gtest/gtest.h>

using namespace orvane::updates;

TEST (VersionsTest, ComparesPartByPartAsNumbers)
{
    struct Case { const char* a; const char* b; int expected; };
    const Case cases[] = {
        { "1.0.10", "1.0.9", 1 },   // not as text
        { "1.0.9", "1.0.10", -1 },
        { "1.10", "1.9.9", 1 },
        { "2.0", "1.99.99", 1 },
        { "1.0.9", "1.0.9", 0 },
        { "1.1", "1.1.0", 0 },      // a missing part counts as 0
        { "1.1.0.1", "1.1", 1 },
        { "01.002", "1.2", 0 },     // leading zeros carry no weight
        { "1.0.9", "1.0.09", 0 },
        { "2.0", "2.0b1", 1 },      // a release follows its pre-releases
        { "2.0b2", "2.0b1", 1 },
        { "2.0B2", "2.0b2", 0 },
        { "1.0.99999999999999999999999", "1.0.99999999999999999999998", 1 }, // beyond 64 bits
        { " 1.2 ", "1.2", 0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the sides must flip the sign; a 0 stays 0.
        EXPECT_EQ (compareVersions (c.b, c.a), -c.expected) << c.b << " vs " << c.a;
        // Equal versions are not newer: only an expected 1 makes this true.
        EXPECT_EQ (isNewerVersion (c.a, c.b), c.expected > 0) << c.a << " vs " << c.b;
    }
}

TEST (VersionsTest, TakesOnlyShortVersionTexts)
{
    struct Case { const char* text; bool plausible; };
    // Most rejected rows break a single rule. The one with nine letters has just 12 characters, so
    // its length cannot be the reason.
    const Case cases[] = {
        { "1.2.0", true },
        { "1", true },
        { "2.0b3", true },
        { "10.4.1rc", true },
        { "1.2.3.4.5.6.7.8.9.10.11", true },       // 23 characters
        { "1.2.3.4.5.6.7.8.9.10.11.1", false },    // 25
        { "", false },
        { "v1.2", false },                         // starts with a letter
        { ".1.2", false },
        { "1.2.", false },
        { "1..2", false },
        { "1.2 beta", false },
        { "1.2-beta", false },
        { "1.2;rm -rf ~", false },
        { "1.2\n", false },
        { "1.2abcdefghi", false },                 // nine letters
        { "1.2\"", false },
        { "1.\xc2\xb2", false },                   // a superscript two is no digit
    };

    // Decoding as UTF-8 turns the bytes c2 b2 into one character, so the filter meets a real
    // superscript two and not two stray bytes.
    for (const auto& c : cases)
        EXPECT_EQ (isPlausibleVersionText (juce::String::fromUTF8 (c.text)), c.plausible) << c.text;
}
