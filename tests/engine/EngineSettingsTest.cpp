/*
 * Checks the conversion from a ControlSnapshot to EngineSettings by calling makeEngineSettings and
 * comparing single fields of the result with written-out numbers. A table of named cases covers
 * the values that follow the controls, and each case changes a default snapshot, converts it and
 * reads one field. Two further tests loop over the three styles: one pins the tuning that depends
 * on the style, the other pins the values that must stay put whatever the style or quality. No
 * state is carried from one conversion to the next, so the order of cases and tests is free.
 */
#include <brimvault/engine/EngineSettings.h>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

using namespace brimvault::engine;

namespace
{
    // Starts from a default ControlSnapshot, so each control that the callback leaves alone keeps
    // its default. Some cases rest on that: "punch 50 % Clear" sets only the style, so its
    // expected 3.0 holds only while the default punch is 50.
    ControlSnapshot controls (std::function<void (ControlSnapshot&)> change)
    {
        ControlSnapshot c;
        change (c);
        return c;
    }

    // An aggregate filled by position in the table below, so reordering these members would break
    // or silently change the cases.
    struct Case
    {
        std::string what;
        ControlSnapshot in;
        // The return type is double for every field, so one table can hold switches and counts
        // too: a true flag arrives as 1.0 and four stages as 4.0.
        std::function<double (const EngineSettings&)> field;
        double expected;
        // A nonzero tolerance is for results where the arithmetic may miss the decimal literal in
        // its last bits, such as 12.3 % becoming 0.123.
        double tolerance;   // 0: exact
    };

    // GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
    // Case. Without it a failing parameter would be printed as raw bytes.
    void PrintTo (const Case& c, std::ostream* os) { *os << c.what; }

    class MakeEngineSettings : public ::testing::TestWithParam<Case> {};

    // Written as literals, so the expected values do not depend on the precision of a pow call in
    // the test.
    const double releaseAt0 = 316.22776601683796;   // 1000 * 10^-0.5
    const double releaseAt100 = 3162.2776601683795; // 1000 * 10^0.5
}

TEST_P (MakeEngineSettings, ConvertsControls)
{
    const auto& c = GetParam();
    const double got = c.field (makeEngineSettings (c.in));
    // Zero selects exact equality, so a value that should land on a rounded step, such as 49.96 %
    // giving 1000 ms and not about 999.08, cannot pass by being close.
    if (c.tolerance == 0.0)
        EXPECT_EQ (got, c.expected) << c.what;
    else
        EXPECT_NEAR (got, c.expected, c.tolerance) << c.what;
}

// The punch cases lie on straight lines: 5 - 4p for Clear and 2.75 - 4p for the other two, with p
// from 0 to 1, so 25 % gives 2.75 - 1 = 1.75. Halves use inputs that binary holds exactly, such as
// 1.125, which gives 1.13 where rounding to even would give 1.12; 0.005f widens to slightly less
// than 0.005 and so gives 0. Link moves on a 0.1 % step: 12.25 becomes 12.3, then 0.123. The style
// above the range is checked through highBandGate because Punch and Dense both have three stages.
INSTANTIATE_TEST_SUITE_P (Cases, MakeEngineSettings, ::testing::Values (
    // Release: a decade around 1000 ms, the percentage on a 0.1 step.
    Case { "release 50 %", controls ([] (auto& c) { c.release = 50.0f; }), [] (auto& s) { return s.releaseMs; }, 1000.0, 0.0 },
    Case { "release 0 %", controls ([] (auto& c) { c.release = 0.0f; }), [] (auto& s) { return s.releaseMs; }, releaseAt0, 1e-9 },
    Case { "release 100 %", controls ([] (auto& c) { c.release = 100.0f; }), [] (auto& s) { return s.releaseMs; }, releaseAt100, 1e-8 },
    Case { "release 49.96 % rounds to 50", controls ([] (auto& c) { c.release = 49.96f; }), [] (auto& s) { return s.releaseMs; }, 1000.0, 0.0 },

    // Punch: the clip threshold above the ceiling, by style.
    Case { "punch 50 % Clear", controls ([] (auto& c) { c.style = 0; }), [] (auto& s) { return s.punchDb; }, 3.0, 0.0 },
    Case { "punch 50 % Punch", controls ([] (auto& c) { c.style = 1; }), [] (auto& s) { return s.punchDb; }, 0.75, 0.0 },
    Case { "punch 50 % Dense", controls ([] (auto& c) { c.style = 2; }), [] (auto& s) { return s.punchDb; }, 0.75, 0.0 },
    Case { "punch 0 % Clear", controls ([] (auto& c) { c.style = 0; c.punch = 0.0f; }), [] (auto& s) { return s.punchDb; }, 5.0, 0.0 },
    Case { "punch 100 % Clear", controls ([] (auto& c) { c.style = 0; c.punch = 100.0f; }), [] (auto& s) { return s.punchDb; }, 1.0, 0.0 },
    Case { "punch 100 % Punch (below the ceiling)", controls ([] (auto& c) { c.style = 1; c.punch = 100.0f; }), [] (auto& s) { return s.punchDb; }, -1.25, 0.0 },
    Case { "punch 100 % Dense", controls ([] (auto& c) { c.style = 2; c.punch = 100.0f; }), [] (auto& s) { return s.punchDb; }, -1.25, 0.0 },
    Case { "punch 25.05 % is 25.0 once widened", controls ([] (auto& c) { c.style = 1; c.punch = 25.05f; }), [] (auto& s) { return s.punchDb; }, 1.75, 1e-15 },

    // Rounding to 0.01 with halves away from zero, after widening the float.
    Case { "drive 3.14159 dB", controls ([] (auto& c) { c.drive = 3.14159f; }), [] (auto& s) { return s.driveDb; }, 3.14, 0.0 },
    Case { "drive 1.125 dB", controls ([] (auto& c) { c.drive = 1.125f; }), [] (auto& s) { return s.driveDb; }, 1.13, 0.0 },
    Case { "drive 0.005f lies below the half", controls ([] (auto& c) { c.drive = 0.005f; }), [] (auto& s) { return s.driveDb; }, 0.0, 0.0 },
    Case { "ceiling -0.125 dB", controls ([] (auto& c) { c.ceiling = -0.125f; }), [] (auto& s) { return s.ceilingDb; }, -0.13, 0.0 },
    Case { "ceiling -1 dB", controls ([] (auto& c) { c.ceiling = -1.0f; }), [] (auto& s) { return s.ceilingDb; }, -1.0, 0.0 },
    Case { "attack 0.375 ms", controls ([] (auto& c) { c.attack = 0.375f; }), [] (auto& s) { return s.attackMs; }, 0.38, 0.0 },
    Case { "link 75 %", controls ([] (auto& c) { c.link = 75.0f; }), [] (auto& s) { return s.stereoLink; }, 0.75, 0.0 },
    Case { "link 12.25 %", controls ([] (auto& c) { c.link = 12.25f; }), [] (auto& s) { return s.stereoLink; }, 0.123, 1e-15 },
    Case { "link 0 %", controls ([] (auto& c) { c.link = 0.0f; }), [] (auto& s) { return s.stereoLink; }, 0.0, 0.0 },

    // Live quality: short lookahead, attack at most 1 ms, no low split.
    Case { "Live attack 2.5 ms", controls ([] (auto& c) { c.live = true; c.attack = 2.5f; }), [] (auto& s) { return s.attackMs; }, 1.0, 0.0 },
    Case { "Live attack 0.5 ms", controls ([] (auto& c) { c.live = true; c.attack = 0.5f; }), [] (auto& s) { return s.attackMs; }, 0.5, 0.0 },
    Case { "Live lookahead", controls ([] (auto& c) { c.live = true; }), [] (auto& s) { return s.minLookaheadMs; }, 1.0, 0.0 },
    Case { "Live low split", controls ([] (auto& c) { c.live = true; }), [] (auto& s) { return s.lowSplitHz; }, 0.0, 0.0 },
    Case { "Live flag", controls ([] (auto& c) { c.live = true; }), [] (auto& s) { return s.liveQuality; }, 1.0, 0.0 },
    Case { "Master attack 2.5 ms", controls ([] (auto& c) { c.attack = 2.5f; }), [] (auto& s) { return s.attackMs; }, 2.5, 0.0 },
    Case { "Master lookahead", controls ([] (auto&) {}), [] (auto& s) { return s.minLookaheadMs; }, 10.0, 0.0 },
    Case { "Master low split", controls ([] (auto&) {}), [] (auto& s) { return s.lowSplitHz; }, 120.0, 0.0 },
    Case { "Master flag", controls ([] (auto&) {}), [] (auto& s) { return s.liveQuality; }, 0.0, 0.0 },

    // Curve, switches and style tuning.
    Case { "Converter knee", controls ([] (auto& c) { c.curve = true; }), [] (auto& s) { return s.kneeWidth; }, 0.03, 0.0 },
    Case { "Smooth knee", controls ([] (auto& c) { c.curve = false; }), [] (auto& s) { return s.kneeWidth; }, 0.1, 0.0 },
    Case { "contain on", controls ([] (auto& c) { c.contain = true; }), [] (auto& s) { return s.containEnabled; }, 1.0, 0.0 },
    Case { "contain off", controls ([] (auto& c) { c.contain = false; }), [] (auto& s) { return s.containEnabled; }, 0.0, 0.0 },
    Case { "codec margin on", controls ([] (auto& c) { c.codecMargin = true; }), [] (auto& s) { return s.codecMargin; }, 1.0, 0.0 },
    Case { "Clear stages", controls ([] (auto& c) { c.style = 0; }), [] (auto& s) { return s.attackStages; }, 4.0, 0.0 },
    Case { "Punch stages", controls ([] (auto& c) { c.style = 1; }), [] (auto& s) { return s.attackStages; }, 3.0, 0.0 },
    Case { "Dense stages", controls ([] (auto& c) { c.style = 2; }), [] (auto& s) { return s.attackStages; }, 3.0, 0.0 },
    Case { "style below range is Clear", controls ([] (auto& c) { c.style = -4; }), [] (auto& s) { return s.attackStages; }, 4.0, 0.0 },
    Case { "style above range is Dense", controls ([] (auto& c) { c.style = 9; }), [] (auto& s) { return s.highBandGate; }, 0.5, 0.0 }),
    [] (const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
        // "release 50 %" becomes "release_50__". Two case texts that differ only in punctuation
        // would collide.
        std::string name;
        // The cast below matters because std::isalnum is undefined for a negative char other than
        // EOF.
        for (char ch : info.param.what)
            name += std::isalnum (static_cast<unsigned char> (ch)) ? ch : '_';
        return name;
    });

// The fold-back and gate tuning that only Dense changes.
TEST (EngineSettingsTest, DenseTuningDiffersOnlyWhereItShould)
{
    struct Tuning { double foldSlope, boostRangeDb, highBandGate, foldStartDb, deepGateDb, deepThresholdPull; };
    // The row index is the style number, so the rows must keep this order and the loop below must
    // not run past them.
    const Tuning expected[] = {
        { -1.0, 3.0, 0.0, 5.0, 5.0, 0.0 },   // Clear
        { -1.0, 3.0, 0.0, 5.0, 5.0, 0.0 },   // Punch
        { -2.0, 2.0, 0.5, 3.0, 3.0, 1.0 },   // Dense
    };

    for (int style = 0; style < 3; ++style)
    {
        ControlSnapshot c;
        // Only the style changes, so a difference between rows can come from nothing else.
        c.style = style;
        const auto s = makeEngineSettings (c);
        const auto& e = expected[style];
        // EXPECT rather than ASSERT lets one run report every field that differs, with the style
        // number to tell the passes apart.
        EXPECT_EQ (s.foldSlope, e.foldSlope) << style;
        EXPECT_EQ (s.boostRangeDb, e.boostRangeDb) << style;
        EXPECT_EQ (s.highBandGate, e.highBandGate) << style;
        EXPECT_EQ (s.foldStartDb, e.foldStartDb) << style;
        EXPECT_EQ (s.deepGateDb, e.deepGateDb) << style;
        EXPECT_EQ (s.deepThresholdPull, e.deepThresholdPull) << style;
    }
}

// The fixed tuning replaces the defaults of a plain block in every style and
// quality: a value left at its default would change how the limiter holds and
// releases.
TEST (EngineSettingsTest, FixedTuningIsWrittenForEveryStyleAndQuality)
{
    for (int style = 0; style < 3; ++style)
    {
        // Quality does change other fields, such as the lookahead and the attack limit, so both
        // values are tried to show that it leaves these alone.
        for (bool live : { false, true })
        {
            ControlSnapshot c;
            c.style = style;
            c.live = live;
            const auto s = makeEngineSettings (c);
            // Names the combination in each failure message, for example "style 2 Live".
            const auto where = "style " + std::to_string (style) + (live ? " Live" : " Master");

            EXPECT_EQ (s.baseHoldMs, 0.0) << where;
            EXPECT_TRUE (s.bassHoldEnabled) << where;
            EXPECT_EQ (s.bassHoldMs, 30.0) << where;
            EXPECT_EQ (s.bassHoldPeriods, 2) << where;
            EXPECT_EQ (s.bassDetectorMs, 0.0) << where;
            EXPECT_EQ (s.fastReleaseMs, 1.0) << where;
            EXPECT_EQ (s.slowAttackMs, 20.0) << where;
            EXPECT_EQ (s.slowPathScale, 1.0) << where;
            EXPECT_TRUE (s.clipEnabled) << where;
            EXPECT_TRUE (s.followTransients) << where;
            EXPECT_EQ (s.clipLink, 1.0) << where;
            EXPECT_TRUE (s.bassClipEnabled) << where;
            EXPECT_EQ (s.bassClipOffsetDb, 1.0) << where;
            // Separate from lowSplitHz, which Live sets to 0: this split stays at 300 Hz in both
            // qualities.
            EXPECT_EQ (s.bassSplitHz, 300.0) << where;
            EXPECT_EQ (s.transientWindowMs, 25.0) << where;
            EXPECT_EQ (s.transientDelayMs, 25.0) << where;
            EXPECT_EQ (s.bassClipBoostDb, 12.0) << where;
            EXPECT_EQ (s.codecMarginDepthDb, 1.0) << where;
            EXPECT_EQ (s.bassDominance, 0.9) << where;
            EXPECT_EQ (s.holdCapMs, 30.0) << where;
            EXPECT_EQ (s.stageLink, 1.0) << where;
            EXPECT_TRUE (s.truePeakStage) << where;
        }
    }
}
