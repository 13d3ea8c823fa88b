// The automatic codec margin: where it settles for steady programme at a given
// short-term loudness, the three seconds of full margin after it is switched
// on, and what switching it off and on does.

#include <brimvault/engine/CodecMargin.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using brimvault::engine::CodecMargin;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // A 997 Hz sine in both channels whose BS.1770 loudness is `lufs` (at this
    // frequency K-weighting adds back the 0.691 dB the formula subtracts, so an
    // amplitude of 10^(L / 20) reads L LUFS).
    struct Tone
    {
        double rate, amp;
        long n = 0;
        double next() { return amp * std::sin (2 * pi * 997.0 * static_cast<double> (n++) / rate); }
    };

    Tone toneAt (double lufs, double rate) { return Tone { rate, std::pow (10.0, lufs / 20.0) }; }

    void feed (CodecMargin& m, Tone& tone, double seconds)
    {
        const auto n = static_cast<long> (seconds * tone.rate);
        for (long i = 0; i < n; ++i)
        {
            const double x = tone.next();
            m.codecMarginStep (x, x);
        }
    }
}

TEST (CodecMarginTest, SettlesOnTheMarginOfTheShortTermLoudness)
{
    struct Case { double rate, lufs, marginDb, tol; };
    const Case cases[] = {
        { 48000, -15, 0.5, 0.01 },
        { 48000, -10, 1.0, 1e-6 },
        { 48000, -20, 0.0, 1e-4 },
        { 44100, -15, 0.5, 0.01 },
        { 44100, -14.5, 0.75, 0.01 },
        { 96000, -20, 0.0, 1e-4 },
        { 32000, -15.5, 0.25, 0.01 },   // a rate the filters compute for themselves
    };

    for (const auto& c : cases)
    {
        CodecMargin margin;
        margin.prepare (c.rate);
        margin.setEnabled (true);
        auto tone = toneAt (c.lufs, c.rate);

        // Full margin for the first three seconds, whatever the loudness.
        feed (margin, tone, 2.9);
        EXPECT_EQ (margin.marginDb (1.0), 1.0) << c.rate << " " << c.lufs;

        // Then the one-second glide to the loudness's margin.
        feed (margin, tone, 15.0);
        EXPECT_NEAR (margin.marginDb (1.0), c.marginDb, c.tol) << c.rate << " Hz, " << c.lufs << " LUFS";
        EXPECT_NEAR (margin.marginDb (2.0), 2 * c.marginDb, 2 * c.tol);
    }
}

TEST (CodecMarginTest, TargetRampsBetweenMinusSixteenAndMinusFourteen)
{
    struct Case { double lufs, target; };
    const Case cases[] = { { -30, 0 }, { -16, 0 }, { -15.5, 0.25 }, { -15, 0.5 }, { -14.2, 0.9 }, { -14, 1 }, { -3, 1 },
                           { -INFINITY, 0 }, { NAN, 0 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (CodecMargin::targetFor (c.lufs), c.target) << c.lufs;
}

// The amount follows a one-second time constant: after the warm-up, one second
// of silence takes it from 1 to e^-1 of the way.
TEST (CodecMarginTest, AmountMovesWithAOneSecondTimeConstant)
{
    CodecMargin margin;
    margin.prepare (48000);
    margin.setEnabled (true);
    auto silence = toneAt (-200, 48000);
    feed (margin, silence, 3.0);
    EXPECT_NEAR (margin.amount(), 1.0, 1e-4);
    feed (margin, silence, 1.0);
    EXPECT_NEAR (margin.amount(), std::exp (-1.0), 1e-3);
}

// Off reads 0 at once, whatever the amount holds; on again starts over at the
// full margin for three seconds; reset does the same.
TEST (CodecMarginTest, SwitchingOffAndOnStartsOver)
{
    CodecMargin margin;
    margin.prepare (48000);
    margin.setEnabled (true);
    auto quiet = toneAt (-20, 48000);
    feed (margin, quiet, 8.0);
    ASSERT_LT (margin.marginDb (1.0), 0.05);

    margin.setEnabled (false);
    EXPECT_EQ (margin.marginDb (1.0), 0.0);
    feed (margin, quiet, 0.5);
    EXPECT_EQ (margin.marginDb (1.0), 0.0);

    margin.setEnabled (true);
    feed (margin, quiet, 0.001);
    EXPECT_NEAR (margin.marginDb (1.0), 1.0, 1e-6);
    feed (margin, quiet, 2.8);
    EXPECT_NEAR (margin.marginDb (1.0), 1.0, 1e-6);

    feed (margin, quiet, 8.0);
    ASSERT_LT (margin.marginDb (1.0), 0.05);
    margin.reset();
    EXPECT_EQ (margin.amount(), 1.0);
    feed (margin, quiet, 2.8);
    EXPECT_NEAR (margin.marginDb (1.0), 1.0, 1e-6);
}

// Non-finite input reaches the loudness core as 0: the margin stays a number.
TEST (CodecMarginTest, NonFiniteInputKeepsTheMarginFinite)
{
    CodecMargin margin;
    margin.prepare (48000);
    margin.setEnabled (true);
    auto loud = toneAt (-10, 48000);
    for (int i = 0; i < 48000 * 5; ++i)
    {
        const double x = i % 101 == 0 ? NAN : (i % 103 == 0 ? INFINITY : loud.next());
        margin.codecMarginStep (x, -x);
    }
    EXPECT_TRUE (std::isfinite (margin.amount()));
    EXPECT_NEAR (margin.marginDb (1.0), 1.0, 0.01);
}
