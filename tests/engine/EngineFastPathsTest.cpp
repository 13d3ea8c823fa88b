// The engine's batched and stereo paths against their plain forms: the final
// true-peak stage on runs of samples, on either vector path, against one
// sample at a time on the baseline, the clip stage's up-sampling in batches
// against up-sampling in each call, and the
// band limit's blocks of both channels against its one-channel filter, on
// both vector paths. Each must give exactly the same bits and leave the same state.

#include <brimvault/engine/BandLimit.h>
#include <brimvault/engine/ClipStage.h>
#include <brimvault/engine/EngineSettings.h>
#include <brimvault/engine/FinalTruePeakStage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace brimvault::engine;

namespace
{
    bool sameBits (double a, double b)
    {
        return std::memcmp (&a, &b, sizeof a) == 0;
    }

    // Loud noise with silent stretches, a lone huge value, non-finite and
    // subnormal samples: every branch the stages take on outside input.
    double hostile (int i, std::mt19937& rng)
    {
        if ((i / 900) % 5 == 3)
            return 0.0;
        if (i % 1777 == 5)
            return std::numeric_limits<double>::quiet_NaN();
        if (i % 2311 == 7)
            return 1.0e-310;
        if (i % 3001 == 11)
            return 1.0e30;
        return std::uniform_real_distribution<double> (-2.5, 2.5) (rng);
    }
}

TEST (EngineFastPathsTest, FinalStageRunsGiveTheSingleSampleBits)
{
    // Run lengths that cross every boundary of the block detectors and the
    // interpolator's history, 1 and the largest run included; a negative
    // length is that many single calls on the batched stage, which must take
    // up the state a run leaves and leave one a run can continue from.
    const int runs[] = { 1, 128, 3, 127, 64, 5, 100, -7, 4, 2, 128, -1, 77, -13, 11, 12, 13 };

    for (const auto instructions : { TruePeakOversampler::Instructions::baseline, TruePeakOversampler::Instructions::avx2,
                                     TruePeakOversampler::Instructions::widest })
        for (const double rate : { 44100.0, 96000.0, 192000.0 })
        {
            // The plain form: one sample at a time on the baseline.
            FinalTruePeakStage single (TruePeakOversampler::Instructions::baseline), batched (instructions);
            single.prepare (rate, 300);
            batched.prepare (rate, 300);

            // A ceiling that moves sample by sample.
            std::vector<double> ring (FinalTruePeakStage::ceilingRingSize);
            for (size_t k = 0; k < ring.size(); ++k)
                ring[k] = 0.5 + 0.4 * std::sin (0.003 * static_cast<double> (k));

            std::mt19937 rng (17);
            std::vector<double> l (128), r (128);
            int at = 0;
            for (int pass = 0; pass < 60; ++pass)
            {
                const int length = runs[pass % std::size (runs)];
                const int n = std::abs (length);
                for (int k = 0; k < n; ++k, ++at)
                {
                    l[static_cast<size_t> (k)] = hostile (at, rng);
                    r[static_cast<size_t> (k)] = at % 7 == 0 ? 0.0 : 0.3 * hostile (at, rng);
                }

                std::vector<double> sl = l, sr = r;
                for (int k = 0; k < n; ++k)
                    single.process (sl[static_cast<size_t> (k)], sr[static_cast<size_t> (k)], ring.data());
                if (length > 0)
                    batched.process (l.data(), r.data(), n, ring.data());
                else
                    for (int k = 0; k < n; ++k)
                        batched.process (l[static_cast<size_t> (k)], r[static_cast<size_t> (k)], ring.data());

                for (int k = 0; k < n; ++k)
                {
                    ASSERT_TRUE (sameBits (l[static_cast<size_t> (k)], sl[static_cast<size_t> (k)])) << rate << " Hz, sample " << at - n + k;
                    ASSERT_TRUE (sameBits (r[static_cast<size_t> (k)], sr[static_cast<size_t> (k)])) << rate << " Hz, sample " << at - n + k;
                }
                ASSERT_TRUE (sameBits (batched.lastGain(), single.lastGain()));
            }
        }
}

TEST (EngineFastPathsTest, BandLimitBlocksGiveTheOneChannelBits)
{
    // Block lengths on both sides of a pass of four or eight and of the
    // longest part, 0 and 1 included.
    const int blocks[] = { 1, 128, 3, 4, 0, 5, 127, 300, 64, 2, 129, 7, 8, 9, 15, 12 };

    // (Passes of eight on AVX-512 under widest, of four under avx2.)
    for (const auto instructions : { SoftClipper::Instructions::baseline, SoftClipper::Instructions::avx2, SoftClipper::Instructions::widest })
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            BandLimit blocked (instructions), plain (SoftClipper::Instructions::baseline);
            blocked.prepare (rate);
            plain.prepare (rate);

            std::mt19937 rng (5);
            std::vector<double> l (300), r (300);
            int at = 0;
            for (int pass = 0; pass < 150; ++pass)
            {
                // Contain switched off and on again: the ramp moves through
                // every value between the dry and the filtered signal.
                const bool on = (at / 3000) % 2 == 0;
                blocked.setContainEnabled (on);
                plain.setContainEnabled (on);

                const int n = blocks[pass % std::size (blocks)];
                std::vector<double> pl (static_cast<size_t> (n)), pr (static_cast<size_t> (n));
                for (int k = 0; k < n; ++k, ++at)
                {
                    double x = hostile (at, rng);
                    if (! std::isfinite (x))
                        x = 0.0;   // the engine hands the band limit finite samples only
                    const auto i = static_cast<size_t> (k);
                    l[i] = x;
                    r[i] = -0.5 * x;
                    plain.moveRamp();
                    pl[i] = plain.bandLimit (l[i], 0);
                    pr[i] = plain.bandLimit (r[i], 1);
                }
                blocked.processBlock (l.data(), r.data(), n);

                for (int k = 0; k < n; ++k)
                {
                    const auto i = static_cast<size_t> (k);
                    ASSERT_TRUE (sameBits (l[i], pl[i])) << rate << " Hz, sample " << at - n + k;
                    ASSERT_TRUE (sameBits (r[i], pr[i])) << rate << " Hz, sample " << at - n + k;
                }
                ASSERT_EQ (blocked.containRamp(), plain.containRamp());
            }
        }
}

TEST (EngineFastPathsTest, ClipStageUpsampledAheadGivesTheSameBits)
{
    ControlSnapshot snapshot;
    snapshot.style = 2;   // Dense: the gate, the depth pull and the bass clipper all act
    const EngineSettings settings = makeEngineSettings (snapshot);

    // With a low split the first sub-samples of a batch come from the split's
    // alignment, the rest from the inputs handed over; without one (Live) all
    // come from the inputs.
    const struct
    {
        double lowSplitHz, bassSplitHz;
    } splits[] = { { 120.0, 300.0 }, { 0.0, 300.0 }, { 0.0, 0.0 }, { 2000.0, 0.0 } };

    constexpr int length = 30000;
    std::mt19937 rng (9);
    std::vector<double> inL (length), inR (length);
    for (int i = 0; i < length; ++i)
    {
        inL[static_cast<size_t> (i)] = hostile (i, rng);
        inR[static_cast<size_t> (i)] = i % 4001 == 13 ? std::numeric_limits<double>::infinity() : 0.7 * inL[static_cast<size_t> (i)];
    }

    for (const auto& split : splits)
    {
        ClipStage plain, batched;
        for (ClipStage* c : { &plain, &batched })
        {
            c->prepare (48000.0, split.lowSplitHz, split.bassSplitHz);
            c->setSettings (settings);
        }

        // Batches longer than the alignment (about 9 samples at 2 kHz) and
        // than maxAhead (cut to it), empty ones, and batches taken before the
        // last one is used up.
        const int batches[] = { 1, 128, 7, 64, 0, 100, 3, 200, 9, 11 };
        int batch = 0;
        for (int i = 0; i < length; ++i)
        {
            if (batched.upsampledAhead() == 0 || i % 997 == 0)
            {
                const int n = std::min (batches[batch++ % std::size (batches)], length - i);
                batched.upsampleAhead (inL.data() + i, inR.data() + i, n);
            }

            ClipStage::Controls k;
            k.threshold = 0.5 + 0.3 * std::sin (i * 1e-3);
            k.bassFactor = 1.5;
            k.depthPull = (i / 5000) % 2 ? 0.5 : 0.0;
            k.link = 0.75;
            double l = inL[static_cast<size_t> (i)], r = inR[static_cast<size_t> (i)], pl = l, pr = r;
            batched.process (l, r, k);
            plain.process (pl, pr, k);
            ASSERT_TRUE (sameBits (l, pl)) << split.lowSplitHz << " Hz split, sample " << i;
            ASSERT_TRUE (sameBits (r, pr)) << split.lowSplitHz << " Hz split, sample " << i;
            ASSERT_TRUE (sameBits (batched.lowBand (0), plain.lowBand (0))) << split.lowSplitHz << " Hz split, sample " << i;

            if (i == 20000)
            {
                // A reset drops what was up-sampled ahead.
                batched.reset (0.5);
                plain.reset (0.5);
            }
        }
    }
}
