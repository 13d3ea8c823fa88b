#include <brimvault/engine/BoxcarCascade.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <iterator>
#include <numeric>
#include <random>
#include <vector>

using brimvault::engine::BoxcarCascade;
using brimvault::engine::StereoBoxcarBank;
using brimvault::engine::StereoBoxcarCascade;
using brimvault::engine::StereoPair;
using brimvault::engine::makePair;
using brimvault::engine::leftOf;
using brimvault::engine::rightOf;

namespace
{
    struct LengthCase
    {
        int allocated;          // the largest total length allocate() was given
        int stages;
        int total;
        std::vector<int> lengths;
    };

    class BoxcarCascadeLengths : public ::testing::TestWithParam<LengthCase> {};

    // A plain cascade of moving averages that sums every window from scratch.
    struct ReferenceCascade
    {
        std::vector<std::deque<double>> windows;

        explicit ReferenceCascade (const BoxcarCascade& c)
        {
            for (int k = 0; k < c.stageCount(); ++k)
                windows.emplace_back (static_cast<size_t> (c.stageLength (k)), 0.0);
        }

        double process (double x)
        {
            for (auto& w : windows)
            {
                w.pop_front();
                w.push_back (x);
                x = std::accumulate (w.begin(), w.end(), 0.0) / static_cast<double> (w.size());
            }
            return x;
        }
    };

    // The cascade's arithmetic in its plainest form: a running sum per stage,
    // replaced once per lap by the ring's contents added up from the first
    // slot. The cascades keep a second sum through the lap in place of that
    // pass and must give exactly these bits.
    struct RebuildingCascade
    {
        struct Stage
        {
            std::vector<double> ring;
            size_t pos = 0;
            double sum = 0.0;
        };

        std::vector<Stage> stages;
        bool reciprocal;

        RebuildingCascade (const BoxcarCascade& c, bool reciprocalScaling) : reciprocal (reciprocalScaling)
        {
            for (int k = 0; k < c.stageCount(); ++k)
                stages.push_back ({ std::vector<double> (static_cast<size_t> (c.stageLength (k)), 0.0) });
        }

        void fill (double v)
        {
            for (auto& s : stages)
            {
                std::fill (s.ring.begin(), s.ring.end(), v);
                s.sum = static_cast<int> (s.ring.size()) * v;
                s.pos = 0;
            }
        }

        double process (double x)
        {
            for (auto& s : stages)
            {
                s.sum += x - s.ring[s.pos];
                s.ring[s.pos] = x;
                if (++s.pos == s.ring.size())
                {
                    s.pos = 0;
                    double exact = 0.0;
                    for (double v : s.ring)
                        exact += v;
                    s.sum = exact;
                }

                const double length = static_cast<double> (s.ring.size());
                x = ! reciprocal ? s.sum / length : (s.sum == length ? 1.0 : s.sum * (1.0 / length));
            }
            return x;
        }
    };

    bool sameBits (double a, double b)
    {
        return std::memcmp (&a, &b, sizeof a) == 0;
    }
}

TEST_P (BoxcarCascadeLengths, StageLengthsFollowTheProportions)
{
    const auto& c = GetParam();
    BoxcarCascade cascade (c.allocated);
    cascade.configure (c.stages, c.total);

    std::vector<int> got;
    for (int k = 0; k < cascade.stageCount(); ++k)
        got.push_back (cascade.stageLength (k));
    EXPECT_EQ (got, c.lengths);

    // The lengths add up so that the impulse response spans the (capped) total.
    const int expectedSpan = std::max (1, std::min (c.total, cascade.stageCapacity()));
    EXPECT_EQ (cascade.impulseLength(), expectedSpan);
    EXPECT_EQ (cascade.groupDelay(), (expectedSpan - 1) / 2);
}

INSTANTIATE_TEST_SUITE_P (Table, BoxcarCascadeLengths, ::testing::Values (
    LengthCase { 22, 3, 22, { 10, 8, 6 } },
    LengthCase { 22, 2, 22, { 13, 10 } },
    LengthCase { 22, 4, 22, { 8, 7, 6, 4 } },
    LengthCase { 22, 1, 22, { 22 } },
    LengthCase { 480, 4, 480, { 149, 132, 110, 92 } },
    LengthCase { 22, 3, 4, { 2, 2, 2 } },
    LengthCase { 22, 3, 3, { 3 } },          // no more samples than stages: one average
    LengthCase { 22, 3, 2, { 2 } },
    LengthCase { 22, 2, 0, { 1 } },
    LengthCase { 22, 2, -7, { 1 } },
    LengthCase { 22, 9, 22, { 8, 7, 6, 4 } }, // stage count held at four
    LengthCase { 10, 3, 100, { 6, 5, 5 } },  // capped at the 14 slots of allocate (10)
    LengthCase { 1, 4, 5, { 2, 2, 2, 2 } }));

TEST (BoxcarCascadeTest, WithoutTableIsOneMovingAverage)
{
    BoxcarCascade cascade (40);
    cascade.configure (3, 22, nullptr);
    ASSERT_EQ (cascade.stageCount(), 1);
    EXPECT_EQ (cascade.stageLength (0), 22);

    // Caller's own two-stage proportions.
    const double half[] = { 0.5, 0.5 };
    cascade.configure (2, 21, half);
    ASSERT_EQ (cascade.stageCount(), 2);
    EXPECT_EQ (cascade.stageLength (0), 11);
    EXPECT_EQ (cascade.stageLength (1), 11);
}

// Against moving averages summed from scratch, over a signal with a large offset
// and tiny detail for hundreds of laps: the running sums must not drift.
TEST (BoxcarCascadeTest, MatchesBruteForceWithoutDrift)
{
    struct Case { int stages; int total; };
    const Case cases[] = { { 1, 1 }, { 1, 7 }, { 2, 22 }, { 3, 22 }, { 4, 97 }, { 3, 480 } };

    std::mt19937 rng (7);
    std::uniform_real_distribution<double> detail (-1e-3, 1e-3);

    for (const auto& c : cases)
    {
        BoxcarCascade cascade (c.total);
        cascade.configure (c.stages, c.total);
        ReferenceCascade reference (cascade);

        double worst = 0.0;
        for (int i = 0; i < 60000; ++i)
        {
            const double x = (i % 5000 < 2500 ? 1e4 : -3.0) + detail (rng);
            worst = std::max (worst, std::fabs (cascade.process (x) - reference.process (x)));
        }
        EXPECT_LT (worst, 1e-9) << c.stages << " stages, total " << c.total;
    }
}

TEST (BoxcarCascadeTest, ImpulseResponseSpansTotalAndHasUnityGain)
{
    for (int stages = 1; stages <= 4; ++stages)
    {
        BoxcarCascade cascade (64);
        cascade.configure (stages, 37);

        std::vector<double> h;
        for (int i = 0; i < 80; ++i)
            h.push_back (cascade.process (i == 0 ? 1.0 : 0.0));

        int last = 0;
        double sum = 0.0, moment = 0.0;
        for (int i = 0; i < 80; ++i)
        {
            if (std::fabs (h[i]) > 1e-15)
                last = i;
            sum += h[i];
            moment += i * h[i];
        }
        EXPECT_EQ (last + 1, 37) << stages;
        EXPECT_NEAR (sum, 1.0, 1e-12) << stages;
        EXPECT_NEAR (moment / sum, 18.0, 1e-9) << stages;   // centre of a 37-sample response
        EXPECT_EQ (cascade.groupDelay(), 18);
    }
}

// Filling with the held value makes reconfiguring step-free, and a cascade filled
// with 1.0 passes a steady 1.0 exactly (gains must not wander below unity).
TEST (BoxcarCascadeTest, FillHoldsValueExactlyAcrossReconfiguring)
{
    BoxcarCascade cascade (100);
    cascade.configure (4, 100);
    cascade.fill (1.0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (cascade.process (1.0), 1.0) << i;

    cascade.configure (3, 41);
    EXPECT_EQ (cascade.process (0.25), 0.25 / 17 / 14 / 12);   // stages 17, 14, 12, freshly holding 0

    cascade.configure (2, 60);
    cascade.fill (0.375);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (cascade.process (0.375), 0.375) << i;
}

// Both scalings against the rebuilding form, bit for bit, through fills,
// reconfigurations and many laps of every stage.
TEST (BoxcarCascadeTest, LapSumGivesTheRebuiltSumsBits)
{
    struct Case { int stages; int total; };
    const Case cases[] = { { 1, 1 }, { 1, 2 }, { 2, 3 }, { 3, 22 }, { 4, 97 }, { 3, 431 } };

    std::mt19937 rng (11);
    std::uniform_real_distribution<double> u (-1.0, 1.0);

    for (const auto scaling : { brimvault::engine::BoxcarScaling::divide, brimvault::engine::BoxcarScaling::reciprocal })
        for (const auto& c : cases)
        {
            const bool reciprocal = scaling == brimvault::engine::BoxcarScaling::reciprocal;
            BoxcarCascade cascade (c.total, scaling);
            cascade.configure (c.stages, c.total);
            RebuildingCascade reference (cascade, reciprocal);

            for (int i = 0; i < 5000; ++i)
            {
                if (i == 1000 || i == 3001)
                {
                    // Mid-lap: the lap starts over with the fill.
                    const int total = i == 1000 ? c.total / 2 + 1 : c.total;
                    cascade.configure (c.stages, total);
                    reference = RebuildingCascade (cascade, reciprocal);
                    cascade.fill (0.75);
                    reference.fill (0.75);
                }

                // Large offsets against small detail, exact ones and signed zeros.
                const double x = i % 900 < 400 ? 1e6 + u (rng) : (i % 7 == 0 ? -0.0 : (i % 5 == 0 ? 1.0 : u (rng)));
                ASSERT_TRUE (sameBits (cascade.process (x), reference.process (x)))
                    << c.stages << " stages, total " << c.total << ", sample " << i;
            }
        }
}

// The stereo cascade and the bank of two pairs against two plain cascades of
// the same configuration: each lane must give exactly the bits of its channel's plain cascade, through
// fills, laps of the exact recomputation and a reconfiguration, with either scaling.
TEST (BoxcarCascadeTest, StereoCascadeGivesEachChannelsBits)
{
    struct Case { int stages; int total; };
    const Case cases[] = { { 1, 1 }, { 2, 2 }, { 3, 5 }, { 3, 159 }, { 3, 431 }, { 4, 97 }, { 2, 24 } };

    std::mt19937 rng (3);
    std::uniform_real_distribution<double> u (-1.0, 1.0);

    for (const auto scaling : { brimvault::engine::BoxcarScaling::divide, brimvault::engine::BoxcarScaling::reciprocal })
    for (const auto& c : cases)
    {
        StereoBoxcarCascade stereo (c.total, scaling);
        StereoBoxcarBank<2> bank (c.total, scaling);
        BoxcarCascade left (c.total, scaling), right (c.total, scaling);
        stereo.configure (c.stages, c.total);
        bank.configure (c.stages, c.total);
        left.configure (c.stages, c.total);
        right.configure (c.stages, c.total);
        ASSERT_EQ (bank.stageCount(), left.stageCount());
        ASSERT_EQ (stereo.stageCount(), left.stageCount());
        for (int k = 0; k < left.stageCount(); ++k)
            ASSERT_EQ (stereo.stageLength (k), left.stageLength (k));

        stereo.fill (0.3);
        bank.fill (makePair (0.3, 0.3));
        left.fill (0.3);
        right.fill (0.3);

        for (int i = 0; i < 4000; ++i)
        {
            if (i == 2500)
            {
                // Shorter, as a reconfigured cascade would be, then filled.
                stereo.configure (c.stages, c.total / 2 + 1);
                bank.configure (c.stages, c.total / 2 + 1);
                left.configure (c.stages, c.total / 2 + 1);
                right.configure (c.stages, c.total / 2 + 1);
                stereo.fill (-2.0);
                bank.fill (makePair (-2.0, -2.0));
                left.fill (-2.0);
                right.fill (-2.0);
            }

            const double l = (i % 700 < 300 ? 1e4 : 0.0) + u (rng);
            const double r = i % 3 == 0 ? 0.0 : u (rng) * 1e-3;
            const StereoPair y = stereo.process (makePair (l, r));
            const double yl = left.process (l), yr = right.process (r);
            const double gotLeft = leftOf (y);
            ASSERT_EQ (std::memcmp (&yl, &gotLeft, sizeof yl), 0) << c.stages << " stages, total " << c.total << ", sample " << i;
            const double gotRight = rightOf (y);
            ASSERT_EQ (std::memcmp (&yr, &gotRight, sizeof yr), 0) << c.stages << " stages, total " << c.total << ", sample " << i;

            // The bank runs the same signal in its first pair and the channels
            // swapped in its second: each lane is still its own channel's cascade.
            StereoPair frame[2] = { makePair (l, r), makePair (r, l) };
            bank.process (frame);
            ASSERT_TRUE (sameBits (leftOf (frame[0]), yl) && sameBits (rightOf (frame[0]), yr)
                         && sameBits (leftOf (frame[1]), yr) && sameBits (rightOf (frame[1]), yl))
                << "bank, " << c.stages << " stages, total " << c.total << ", sample " << i;
        }
    }
}

// A cascade that scales by reciprocals stays exactly at unity while it holds
// ones, at every length (the gain paths at rest rely on it), and stays within
// a few roundings of the dividing cascade elsewhere.
TEST (BoxcarCascadeTest, ReciprocalScalingKeepsUnityExact)
{
    for (int total = 1; total <= 700; ++total)
        for (int stages : { 1, 2, 3, 4 })
        {
            BoxcarCascade exact (total), fast (total, brimvault::engine::BoxcarScaling::reciprocal);
            exact.configure (stages, total);
            fast.configure (stages, total);
            fast.fill (1.0);
            for (int i = 0; i < 2 * total + 3; ++i)
                ASSERT_EQ (fast.process (1.0), 1.0) << stages << " stages, total " << total;

            exact.fill (0.25);
            fast.fill (0.25);
            for (int i = 0; i < total + 40; ++i)
            {
                const double x = (i * 7919) % 13 * 0.1;
                ASSERT_NEAR (fast.process (x), exact.process (x), 1e-14) << stages << " stages, total " << total;
            }
        }
}

// A held input lets a cascade skip its arithmetic once it has settled. Runs
// of held values (exact ones, signed zeros, values whose lap sums round, one
// too large to settle) long enough to settle and too short to, broken off at
// every lap position, against the rebuilding form bit for bit; and the
// stereo forms lane by lane against plain cascades, with one pair held while
// the other moves.
TEST (BoxcarCascadeTest, HeldInputsGiveTheBitsOfTheFullArithmetic)
{
    struct Case { int stages; int total; };
    const Case cases[] = { { 1, 1 }, { 2, 3 }, { 2, 24 }, { 3, 49 }, { 3, 173 }, { 4, 97 } };
    const double held[] = { 1.0, 0.0, -0.0, 0.1, 1e6 + 0.3, -7.25e-3, 1e301 };

    for (const auto scaling : { brimvault::engine::BoxcarScaling::divide, brimvault::engine::BoxcarScaling::reciprocal })
        for (const auto& c : cases)
        {
            const bool reciprocal = scaling == brimvault::engine::BoxcarScaling::reciprocal;
            BoxcarCascade cascade (c.total, scaling), left (c.total, scaling), right (c.total, scaling);
            StereoBoxcarBank<2> bank (c.total, scaling);
            cascade.configure (c.stages, c.total);
            left.configure (c.stages, c.total);
            right.configure (c.stages, c.total);
            bank.configure (c.stages, c.total);
            RebuildingCascade reference (cascade, reciprocal);

            std::mt19937 rng (static_cast<unsigned> (c.total * 31 + c.stages));
            std::uniform_real_distribution<double> u (-1.0, 1.0);
            std::uniform_int_distribution<int> pick (0, static_cast<int> (std::size (held)) - 1);
            // Settling takes up to twice the sum of the lengths.
            const int settle = 2 * (c.total + c.stages);
            std::uniform_int_distribution<int> runLength (1, 3 * settle + 7);

            int sample = 0;
            for (int run = 0; run < 120; ++run)
            {
                const double v = held[pick (rng)];
                const int n = runLength (rng);
                const bool bothHeld = run % 3 != 0;
                for (int i = 0; i < n; ++i, ++sample)
                {
                    // Now and then a single moving sample inside a run.
                    const double x = (i > 0 && i % 211 == 0) ? u (rng) : v;
                    const double y = reference.process (x);
                    ASSERT_TRUE (sameBits (cascade.process (x), y))
                        << c.stages << " stages, total " << c.total << ", sample " << sample;

                    const double r = bothHeld ? -v : u (rng);
                    StereoPair frame[2] = { makePair (x, r), makePair (r, x) };
                    bank.process (frame);
                    const double yl = left.process (x), yr = right.process (r);
                    ASSERT_TRUE (sameBits (yl, y));
                    ASSERT_TRUE (sameBits (leftOf (frame[0]), yl) && sameBits (rightOf (frame[0]), yr)
                                 && sameBits (leftOf (frame[1]), yr) && sameBits (rightOf (frame[1]), yl))
                        << "bank, " << c.stages << " stages, total " << c.total << ", sample " << sample;
                }

                if (run == 60)
                {
                    // A fill in the middle of a held stretch starts the run over.
                    cascade.fill (0.5);
                    reference.fill (0.5);
                    left.fill (0.5);
                    right.fill (0.5);
                    bank.fill (makePair (0.5, 0.5));
                }
            }
        }
}
