#include <brimvault/engine/GainStageSet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using brimvault::engine::GainStageSet;

namespace
{
GainStageSet::Params params()
{
    GainStageSet::Params p;
    p.fastRelease = 1.0 - std::exp (-1.0 / 48.0);
    p.slowAttack = 1.0 - std::exp (-1.0 / 960.0);
    p.slowRelease = 1.0 - std::exp (-1.0 / 48000.0);
    p.foldStartDb = 5.0;
    p.foldSlope = -1.0;
    p.slowPathScale = 1.0;
    p.stageLink = 1.0;
    return p;
}

struct Run
{
    std::vector<double> left, right, reduction;
};

// A constant signal of 0.5 on both channels; the required gain of the left
// channel dips to `dip` at sample `at`.
Run runDip (int window, int attack, int stages, int hold, double dip, int at, int samples,
            const GainStageSet::Params& p, bool dipRightToo = false)
{
    GainStageSet set;
    set.prepare (window, 4800);
    set.reset (attack, stages);

    Run r;
    for (int i = 0; i < samples; ++i)
    {
        const double gL = i == at ? dip : 1.0;
        const double gR = (dipRightToo && i == at) ? dip : 1.0;
        const auto o = set.process (gL, gR, 0.5, 0.5, hold, p);
        r.left.push_back (o.left);
        r.right.push_back (o.right);
        r.reduction.push_back (GainStageSet::reductionDb (o.minGain));
    }
    return r;
}
}

TEST (GainStageSetTest, UnityGainsDelayTheSignalByTheWindow)
{
    GainStageSet set;
    set.prepare (480, 4800);
    set.reset (96, 3);

    for (int i = 0; i < 2000; ++i)
    {
        const double x = std::sin (0.01 * i);
        const auto o = set.process (1.0, 1.0, x, -x, 0, params());
        const double expected = i >= 479 ? std::sin (0.01 * (i - 479)) : 0.0;
        ASSERT_EQ (o.left, expected) << i;
        ASSERT_EQ (o.right, -expected) << i;
        ASSERT_EQ (o.minGain, 1.0);
        ASSERT_EQ (o.releaseDepthDb, 0.0);
    }
}

// The gain falls over the attack length before the dip's aligned sample, sits
// exactly at the dip for the hold, and never exceeds the required gain.
TEST (GainStageSetTest, DipIsReachedInTimeAndHeld)
{
    struct Case
    {
        int window, attack, stages, hold;
    };

    const Case cases[] = {
        { 480, 1, 3, 0 },  { 480, 13, 3, 0 }, { 480, 96, 4, 0 }, { 480, 96, 2, 552 },
        { 480, 480, 3, 30 }, { 1, 1, 3, 0 },
    };

    const double dip = 0.25;
    const int at = 2000;

    for (const auto& c : cases)
    {
        const auto r = runDip (c.window, c.attack, c.stages, c.hold, dip, at, 6000, params());
        const int aligned = at + c.window - 1;
        const double x = 0.5;

        // Never above the required gain at the aligned instant.
        EXPECT_LE (r.left[static_cast<size_t> (aligned)], x * dip + 1e-15);

        // Untouched before the attack begins.
        for (int i = 0; i <= aligned - c.attack; ++i)
            ASSERT_EQ (r.left[static_cast<size_t> (i)], i >= c.window - 1 ? x : 0.0)
                << "window " << c.window << " attack " << c.attack << " at " << i;

        // Falling within the attack.
        if (c.attack > 1)
        {
            EXPECT_LT (r.left[static_cast<size_t> (aligned - c.attack + 1)], x);
        }

        // Held at the dip for hold + 1 samples from the aligned instant.
        for (int i = aligned; i <= aligned + c.hold; ++i)
            ASSERT_NEAR (r.left[static_cast<size_t> (i)], x * dip, 1e-12)
                << "window " << c.window << " attack " << c.attack << " at " << i;
        EXPECT_GT (r.left[static_cast<size_t> (aligned + c.hold + c.attack + 1)], x * dip + 1e-6);

        // Full link: the right channel, whose own gain never dipped, follows
        // (only the left takes the exact minimum with its own required gain).
        for (int i = 0; i < 6000; ++i)
            ASSERT_NEAR (r.right[static_cast<size_t> (i)], r.left[static_cast<size_t> (i)], 1e-12) << i;

        EXPECT_NEAR (r.reduction[static_cast<size_t> (aligned)], -20.0 * std::log10 (dip), 1e-9);
    }
}

TEST (GainStageSetTest, UnlinkedChannelsStaySeparate)
{
    auto p = params();
    p.stageLink = 0.0;
    const auto r = runDip (480, 48, 3, 0, 0.25, 2000, 4000, p);
    for (double v : r.right)
        EXPECT_EQ (v == 0.0 || v == 0.5, true);
}

TEST (GainStageSetTest, SlowPathFoldsBackBeyondItsStart)
{
    // A long stretch of 8 dB reduction: the slow path settles near -8 dB, which
    // folds back to (-8 + 5) * -1 - 5 = -2 dB of depth.
    auto p = params();
    p.slowAttack = 0.01;
    GainStageSet set;
    set.prepare (48, 480);
    set.reset (48, 3);

    const double g = std::pow (10.0, -8.0 / 20.0);
    GainStageSet::Output o;
    for (int i = 0; i < 20000; ++i)
        o = set.process (g, g, 0.5, 0.5, 0, p);

    EXPECT_NEAR (set.slowStateMin(), -8.0, 1e-6);
    EXPECT_NEAR (o.releaseDepthDb, 2.0, 1e-6);
    EXPECT_NEAR (GainStageSet::reductionDb (o.minGain), 8.0, 1e-9);
}

TEST (GainStageSetTest, ReconfiguringMakesNoStep)
{
    GainStageSet set;
    set.prepare (480, 4800);
    set.reset (96, 3);

    const double g = 0.5;
    GainStageSet::Output o;
    for (int i = 0; i < 4000; ++i)
        o = set.process (g, g, 1.0, 1.0, 0, params());
    ASSERT_NEAR (o.left, g, 1e-12);

    set.configure (13, 4);
    EXPECT_EQ (set.attackLength(), 13);
    for (int i = 0; i < 1000; ++i)
    {
        o = set.process (g, g, 1.0, 1.0, 0, params());
        ASSERT_NEAR (o.left, g, 1e-12) << i;
    }
}

// Smoothing in batches against smoothing sample by sample: every output, the
// depth and the slow state must have the same bits, for delays between the
// cascade and its use of none, one, fewer and more than a batch, through
// reconfiguring, copying state mid-batch (in both directions) and reset.
TEST (GainStageSetTest, BatchedSmoothingGivesThePlainBits)
{
    struct Case { int window; int attack; };
    const Case cases[] = { { 48, 48 }, { 48, 47 }, { 100, 90 }, { 480, 96 }, { 480, 400 } };

    auto same = [] (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; };

    for (const auto& c : cases)
    {
        GainStageSet plain (1), batched, odd (5), other;
        for (GainStageSet* s : { &plain, &batched, &odd, &other })
        {
            s->prepare (c.window, 480);
            s->reset (c.attack, 3);
        }

        std::mt19937 rng (static_cast<unsigned> (c.window * 1000 + c.attack));
        std::uniform_real_distribution<double> u (0.0, 1.0);
        auto p = params();
        p.stageLink = 0.5;   // the channels' levels differ, so each converts its own

        for (int i = 0; i < 6000; ++i)
        {
            if (i == 1500)
            {
                plain.configure (c.attack / 2 + 1, 4);
                batched.configure (c.attack / 2 + 1, 4);
                odd.configure (c.attack / 2 + 1, 4);
            }
            if (i == 2503)
            {
                // Mid-batch copies: a batched set takes a plain one's state and back.
                other.copyStateFrom (plain);
                batched.copyStateFrom (other);
                other.copyStateFrom (odd);
                odd.copyStateFrom (other);
            }
            if (i == 4001)
            {
                plain.reset (c.attack, 2);
                batched.reset (c.attack, 2);
                odd.reset (c.attack, 2);
            }

            // Stretches at rest, deep dips and long recoveries; the hold moves.
            const bool quiet = (i / 700) % 3 == 0;
            const double gL = quiet ? 1.0 : (u (rng) < 0.05 ? 0.05 + u (rng) * 0.3 : 0.7 + u (rng) * 0.3);
            const double gR = quiet ? 1.0 : std::min (1.0, gL * (0.8 + 0.4 * u (rng)));
            const double xL = u (rng) - 0.5, xR = u (rng) - 0.5;
            const int hold = (i / 250) % 4 * 7;

            const auto a = plain.process (gL, gR, xL, xR, hold, p);
            for (GainStageSet* s : { &batched, &odd })
            {
                const auto b = s->process (gL, gR, xL, xR, hold, p);
                ASSERT_TRUE (same (a.left, b.left) && same (a.right, b.right) && same (a.minGain, b.minGain)
                             && same (a.releaseDepthDb, b.releaseDepthDb) && same (plain.slowStateMin(), s->slowStateMin()))
                    << "window " << c.window << ", attack " << c.attack << ", sample " << i;
            }
        }
    }
}
