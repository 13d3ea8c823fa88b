#include "LimiterTestSignals.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace limitertest;

namespace
{
// Quiet DC, then from `burstAt` a loud burst that the limiter must reduce.
Stereo dcThenBurst (int samples, int burstAt)
{
    Stereo x;
    Noise noise (11);
    for (int i = 0; i < samples; ++i)
    {
        if (i < burstAt)
            x.append (0.1f, -0.1f);
        else
            x.append (static_cast<float> (noise.next()), static_cast<float> (noise.next()));
    }
    return x;
}

bool identical (const Stereo& a, const Stereo& b)
{
    return a.size() == b.size() && std::memcmp (a.left.data(), b.left.data(), a.size() * sizeof (float)) == 0
        && std::memcmp (a.right.data(), b.right.data(), a.size() * sizeof (float)) == 0;
}

// Runs x with the attack set to attacks[k] at sample times[k] (k > 0 through
// setSettings; k = 0 at prepare).
Stereo runWithAttackChanges (const Stereo& input, const std::vector<double>& attacks, const std::vector<int>& times)
{
    Controls c;
    c.driveDb = 12.0;
    c.attackMs = attacks[0];
    auto e = makeEngine (48000.0, settingsFor (c));

    Stereo x = input;
    size_t next = 1;
    const int block = 48;
    for (size_t i = 0; i < x.size(); i += block)
    {
        while (next < attacks.size() && static_cast<size_t> (times[next]) <= i)
        {
            c.attackMs = attacks[next++];
            e->setSettings (settingsFor (c));
        }
        e->process (x.left.data() + i, x.right.data() + i, static_cast<int> (std::min<size_t> (block, x.size() - i)),
                    nullptr);
    }
    return x;
}
}

// Three attack changes within 20 ms: the second and third arrive during the
// first crossfade, and the engine ends on the last one. While the signal needs
// no reduction both stage sets agree, so once the crossfades are over the
// output is bit-identical to an engine that had the last attack all along.
TEST (LimiterBehaviourTest, AttackChangesDuringACrossfadeEndOnTheLastValue)
{
    const Stereo x = dcThenBurst (48000, 24000);

    const auto changed = runWithAttackChanges (x, { 1.0, 4.0, 7.0, 2.5 }, { 0, 480, 720, 960 });
    const auto last = runWithAttackChanges (x, { 2.5 }, { 0 });
    const auto lost = runWithAttackChanges (x, { 7.0 }, { 0 });
    const auto first = runWithAttackChanges (x, { 4.0 }, { 0 });

    EXPECT_TRUE (identical (changed, last));
    EXPECT_FALSE (identical (changed, lost));
    EXPECT_FALSE (identical (changed, first));
}

// With the required gains unlinked, a spike on the left alone still lowers the
// right at the same instant: the stage sets take the deeper level for both.
TEST (LimiterBehaviourTest, LeftOnlySpikeReducesTheRightAtTheSameInstant)
{
    for (bool live : { false, true })
    {
        Controls c;
        c.live = live;
        c.linkPercent = 0.0;
        c.driveDb = 12.0;
        EngineSettings s = settingsFor (c);
        ASSERT_EQ (s.stereoLink, 0.0);

        const int spikeAt = 20000;
        Stereo quiet, spiked;
        for (int i = 0; i < 30000; ++i)
        {
            quiet.append (0.05f, 0.05f);
            spiked.append (i == spikeAt ? 1.0f : 0.05f, 0.05f);
        }

        auto a = makeEngine (48000.0, s);
        auto b = makeEngine (48000.0, s);
        const int latency = a->getLatencySamples();
        const auto ref = run (*a, quiet);
        const auto out = run (*b, spiked);

        const size_t k = static_cast<size_t> (spikeAt + latency);
        // The spike comes out at k, limited.
        ASSERT_GT (out.left[k], 0.5f);

        // The right channel's gain is lowest exactly there.
        double lowest = 2.0;
        size_t at = 0;
        for (size_t i = k - 2000; i < k + 2000; ++i)
        {
            const double g = out.right[i] / ref.right[i];
            if (g < lowest)
            {
                lowest = g;
                at = i;
            }
        }
        EXPECT_EQ (at, k) << "live " << live;
        EXPECT_LT (lowest, 0.5) << "live " << live;
    }
}

// The same input and settings give bit-identical output: in fresh engines, in
// other block sizes, and after reset.
TEST (LimiterBehaviourTest, OutputIsDeterministic)
{
    for (bool live : { false, true })
        for (int style : { 0, 2 })
        {
            Controls c;
            c.live = live;
            c.style = style;
            c.driveDb = 15.0;
            c.contain = true;
            c.codecMargin = true;
            const Stereo x = hostileProgramme (48000.0, 0.1, 42);

            auto e1 = makeEngine (48000.0, settingsFor (c));
            auto e2 = makeEngine (48000.0, settingsFor (c));
            const auto y1 = run (*e1, x, 512);
            const auto y2 = run (*e2, x, 37);
            e1->reset();
            const auto y3 = run (*e1, x, 4096);

            EXPECT_TRUE (identical (y1, y2)) << "live " << live << " style " << style;
            EXPECT_TRUE (identical (y1, y3)) << "live " << live << " style " << style;
        }
}

// At 96 kHz Contain does nothing at all; at 44.1 kHz it filters, at the same
// latency.
TEST (LimiterBehaviourTest, ContainActsOnlyWhereItExists)
{
    struct Case
    {
        double rate;
        bool live;
        bool filters;
    };
    const Case cases[] = { { 96000.0, false, false }, { 96000.0, true, false }, { 44100.0, true, false },
                           { 44100.0, false, true },  { 48000.0, false, true },  { 22050.0, false, false },
                           { 32000.0, false, false }, { 384000.0, false, false } };

    for (const auto& k : cases)
    {
        const Stereo x = hostileProgramme (k.rate, 0.05, 5);
        Controls c;
        c.live = k.live;
        c.driveDb = 6.0;
        c.contain = false;
        auto off = makeEngine (k.rate, settingsFor (c));
        c.contain = true;
        auto on = makeEngine (k.rate, settingsFor (c));
        EXPECT_EQ (on->getLatencySamples(), off->getLatencySamples());
        EXPECT_EQ (identical (run (*on, x), run (*off, x)), ! k.filters) << k.rate << " live " << k.live;
    }
}

// A steady level 2.6 dB over the ceiling, below every clip threshold: the gain
// stages take all of it, and both reported maxima read that depth (the slow
// path is still short of its fold-back).
TEST (LimiterBehaviourTest, StatsReportTheReductionOfASteadyOverload)
{
    for (bool live : { false, true })
        for (int style : { 0, 1, 2 })
        {
            Controls c;
            c.live = live;
            c.style = style;
            c.punchPercent = 0.0;
            c.driveDb = 7.6;
            c.ceilingDb = -1.0;
            auto e = makeEngine (48000.0, settingsFor (c));

            std::vector<float> l (48000, 0.5f), r (48000, 0.5f);
            e->process (l.data(), r.data(), 48000, nullptr);

            std::fill (l.begin(), l.end(), 0.5f);
            std::fill (r.begin(), r.end(), 0.5f);
            EngineBlockStats s;
            e->process (l.data(), r.data(), 4800, &s);

            const double expected = 20.0 * std::log10 (0.5) + 7.6 - e->getEffectiveCeilingDb();
            EXPECT_NEAR (s.peakReductionDb, expected, 0.01) << "live " << live << " style " << style;
            EXPECT_NEAR (s.peakReleaseReductionDb, expected, 0.01) << "live " << live << " style " << style;
            EXPECT_EQ (s.clampedSamples, 0);
            // At the ceiling, less the final stage's small margin for DC (its
            // interpolator phases do not sum exactly to 1).
            EXPECT_NEAR (l[4000], floatLimit (e->getEffectiveCeilingDb()), 0.003);
        }
}

// A steady low note 3 dB over the ceiling: with the bass-period hold the gain
// window spans more than half a period, so the gain stays flat instead of
// recovering between the peaks.
TEST (LimiterBehaviourTest, BassHoldFlattensTheGainOfALowNote)
{
    for (double hz : { 30.0, 40.0 })
    {
        double ripple[2] = {};
        for (bool hold : { false, true })
        {
            Controls c;
            c.style = 0;
            EngineSettings s = settingsFor (c);
            s.bassHoldEnabled = hold;
            auto e = makeEngine (48000.0, s);
            const size_t latency = static_cast<size_t> (e->getLatencySamples());

            Stereo x;
            for (int i = 0; i < 96000; ++i)
            {
                const float v = static_cast<float> (1.2589 * std::sin (2.0 * pi * hz * i / 48000.0));
                x.append (v, v);
            }
            const auto y = run (*e, x);

            double lo = 1e9, hi = 0.0;
            for (size_t i = 48000; i < y.size(); ++i)
            {
                const double in = x.left[i - latency];
                if (std::abs (in) > 0.3)
                {
                    lo = std::min (lo, y.left[i] / in);
                    hi = std::max (hi, y.left[i] / in);
                }
            }
            ripple[hold ? 1 : 0] = 20.0 * std::log10 (hi / lo);
        }

        EXPECT_GT (ripple[0], 0.08) << hz << " Hz without hold";
        EXPECT_LT (ripple[1], 0.03) << hz << " Hz with hold";
    }
}
