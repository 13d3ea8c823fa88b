// The soft clipper's fast paths against its plain form: the clip arithmetic on
// both channels at once, each lane taking its own case, and the filters on four-
// and eight-double vectors, must give exactly the bits of the one-channel,
// one-case clip on the baseline filters, sample for sample, whatever the signal
// and the controls.

#include <brimvault/engine/ClipStage.h>
#include <brimvault/engine/SoftClipper.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace brimvault::engine;

namespace
{
    bool sameBits (double a, double b)
    {
        return std::memcmp (&a, &b, sizeof a) == 0;
    }

    struct Signal
    {
        const char* name;
        double (*left) (int n, std::mt19937& rng);
        double (*right) (int n, std::mt19937& rng);
    };

    double noise (std::mt19937& rng, double amp)
    {
        return std::uniform_real_distribution<double> (-amp, amp) (rng);
    }
}

TEST (SoftClipperPathsTest, FastPathsGiveThePlainPathsBits)
{
    const Signal signals[] = {
        // Loud broadband noise with stretches of silence: every case of the
        // knee, link shares of every size, histories running empty.
        { "noise bursts",
          [] (int n, std::mt19937& r) { return (n / 700) % 4 == 3 ? 0.0 : noise (r, 3.0); },
          [] (int n, std::mt19937& r) { return (n / 500) % 3 == 2 ? 0.0 : noise (r, 1.5); } },
        // Slow ramps and plateaus through the knee: sub-samples that (nearly)
        // coincide, and runs above and below the threshold on both sides.
        { "ramps and plateaus",
          [] (int n, std::mt19937&) { return (n / 900) % 2 ? 1.0 : 1.0 + 0.4 * std::sin (n * 1e-3); },
          [] (int n, std::mt19937&) { return -1.2 + 1e-9 * n; } },
        // One channel silent while the other is clipped, and huge values.
        { "one channel and huge values",
          [] (int n, std::mt19937& r) { return n % 1000 < 20 ? 3.0e30 * noise (r, 1.0) : 2.0 * std::sin (n * 0.05); },
          [] (int, std::mt19937&) { return 0.0; } },
    };

    struct Controls { double t, c, b; };
    const Controls controls[] = { { 1.0, 0.35, 0.0 }, { 0.5, 0.005, 1.0 }, { 1.3, 0.5, 0.4 }, { 1e-9, 0.1, 1.0 } };

    for (const auto& signal : signals)
        for (const auto& k : controls)
        {
            SoftClipper plain (SoftClipper::Instructions::baseline);
            SoftClipper fast (SoftClipper::Instructions::baseline);
            SoftClipper quad (SoftClipper::Instructions::avx2);
            SoftClipper wide (SoftClipper::Instructions::widest);
            ASSERT_FALSE (plain.usesWideVectors());
            ASSERT_FALSE (quad.usesOctets());
            std::mt19937 rngL (11), rngR (12);

            for (int n = 0; n < 6000; ++n)
            {
                const double l = signal.left (n, rngL);
                const double r = signal.right (n, rngR);

                // Threshold and knee move now and then, as the stage moves them.
                const double t = n % 1500 < 750 ? k.t : k.t * 1.25;
                SoftClipper::SubSamples sub;
                double ref[2], got[2], quadGot[2], wideGot[2];

                plain.upsample (l, r, sub);
                plain.clipPlain (sub, t, k.c, k.b, ref[0], ref[1]);
                fast.upsample (l, r, sub);
                fast.clip (sub, t, k.c, k.b, got[0], got[1]);
                quad.process (l, r, t, k.c, k.b, quadGot[0], quadGot[1]);
                wide.process (l, r, t, k.c, k.b, wideGot[0], wideGot[1]);

                for (int j = 0; j < 2; ++j)
                {
                    ASSERT_TRUE (sameBits (got[j], ref[j])) << signal.name << ", t " << k.t << ", c " << k.c << ", b " << k.b
                                                            << ", sample " << n << ": " << got[j] << " against " << ref[j];
                    ASSERT_TRUE (sameBits (quadGot[j], ref[j])) << signal.name << " (four-double vectors), sample " << n;
                    ASSERT_TRUE (sameBits (wideGot[j], ref[j])) << signal.name << " (widest vectors), sample " << n;
                }
            }
        }
}

// Up-sampling a run at once must give each sample's sub-samples as up-sampling
// it alone does and leave the same state, whatever the run's length against
// the filters' histories (shorter than either, between, longer than the
// widest pass, longer than one pass of the wide path) and across silence.
TEST (SoftClipperPathsTest, RunsUpsampleAsSingleSamplesDo)
{
    const int runs[] = { 1, 3, 4, 9, 17, 18, 40, 87, 88, 89, 128, 131, 300, 2, 5 };

    for (const auto instructions : { SoftClipper::Instructions::baseline, SoftClipper::Instructions::avx2, SoftClipper::Instructions::widest })
    {
        SoftClipper single (SoftClipper::Instructions::baseline), batched (instructions);
        std::mt19937 rng (3);
        std::vector<double> l, r;
        std::vector<SoftClipper::SubSamples> got;
        int n = 0;

        for (int pass = 0; pass < 6; ++pass)
            for (const int run : runs)
            {
                l.resize (static_cast<size_t> (run));
                r.resize (static_cast<size_t> (run));
                got.resize (static_cast<size_t> (run));
                for (int i = 0; i < run; ++i, ++n)
                {
                    // Noise with stretches of silence (and of -0) long enough to
                    // empty every history, one channel at a time too.
                    const bool quiet = (n / 250) % 3 == 2;
                    l[static_cast<size_t> (i)] = quiet ? 0.0 : noise (rng, 2.0);
                    r[static_cast<size_t> (i)] = quiet || (n / 400) % 4 == 1 ? -0.0 : noise (rng, 1e-3);
                }

                batched.upsampleRun (l.data(), r.data(), run, got.data());
                for (int i = 0; i < run; ++i)
                {
                    SoftClipper::SubSamples ref;
                    single.upsample (l[static_cast<size_t> (i)], r[static_cast<size_t> (i)], ref);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int k = 0; k < SoftClipper::factor; ++k)
                            ASSERT_TRUE (sameBits (got[static_cast<size_t> (i)].s[ch][k], ref.s[ch][k]))
                                << "wide " << batched.usesWideVectors() << ", octets " << batched.usesOctets() << ", run of " << run << ", sample " << n - run + i << ", channel " << ch
                                << ", sub-sample " << k;
                }

                // Single samples between runs continue from the state a run left.
                SoftClipper::SubSamples a, b;
                const double x = noise (rng, 1.0);
                batched.upsample (x, -x, a);
                single.upsample (x, -x, b);
                ASSERT_EQ (std::memcmp (&a, &b, sizeof a), 0) << "after a run of " << run;
                ++n;
            }
    }
}

// Two clippers on the same sub-samples, their filters run side by side, must
// each give exactly what it gives on its own in the plain form: on every
// instruction set, with either clipper's histories running empty (and its
// down-sampling left out) while the other's do not, and through stretches
// where neither clips.
TEST (SoftClipperPathsTest, ClippersSideBySideGiveTheirOwnBits)
{
    for (const auto instructions : { SoftClipper::Instructions::baseline, SoftClipper::Instructions::avx2, SoftClipper::Instructions::widest })
    {
        SoftClipper alone[2] = { SoftClipper (SoftClipper::Instructions::baseline), SoftClipper (SoftClipper::Instructions::baseline) };
        SoftClipper paired[2] = { SoftClipper (instructions), SoftClipper (instructions) };
        std::mt19937 rng (5);

        for (int n = 0; n < 8000; ++n)
        {
            // Loud stretches clip both, middling ones only the first (its
            // threshold is lower), quiet ones neither.
            const int part = (n / 900) % 4;
            const double amp = part == 0 ? 3.0 : (part == 1 ? 1.2 : (part == 2 ? 0.3 : 0.0));
            const double l = noise (rng, amp), r = noise (rng, 0.5 * amp);
            const double t1 = 0.8, t2 = 2.0, c = 0.2, b = n % 3000 < 1500 ? 1.0 : 0.0;

            SoftClipper::SubSamples sub;
            alone[0].upsample (l, r, sub);
            double ref1[2], ref2[2], got1[2], got2[2];
            alone[0].clipPlain (sub, t1, c, b, ref1[0], ref1[1]);
            alone[1].clipPlain (sub, t2, c, b, ref2[0], ref2[1]);

            paired[0].upsample (l, r, sub);
            SoftClipper::clipBoth (paired[0], paired[1], sub, t1, t2, c, b, got1, got2);

            for (int j = 0; j < 2; ++j)
            {
                ASSERT_TRUE (sameBits (got1[j], ref1[j])) << "first clipper, sample " << n << ", wide " << paired[0].usesWideVectors() << ", octets "
                                                          << paired[0].usesOctets();
                ASSERT_TRUE (sameBits (got2[j], ref2[j])) << "second clipper, sample " << n << ", wide " << paired[0].usesWideVectors() << ", octets "
                                                          << paired[0].usesOctets();
            }
        }
    }
}

// The whole clip stage on either instruction set, with every part that runs
// the clippers in use (both splits, the bass clipper, the follower, the gate,
// the link): the same bits, sample for sample, including the low band.
TEST (SoftClipperPathsTest, ClipStageGivesTheSameBitsOnEitherInstructionSet)
{
    ClipStage baseline (SoftClipper::Instructions::baseline);
    ClipStage quad (SoftClipper::Instructions::avx2);
    ClipStage wide (SoftClipper::Instructions::widest);

    EngineSettings s;
    s.followTransients = true;
    s.transientWindowMs = 25.0;
    s.transientDelayMs = 5.0;
    s.highBandGate = 0.3;
    s.bassClipEnabled = true;

    for (ClipStage* stage : { &baseline, &quad, &wide })
    {
        stage->setSettings (s);
        stage->prepare (48000.0, 120.0, 300.0);
    }

    std::mt19937 rngL (21), rngR (22);
    for (int n = 0; n < 20000; ++n)
    {
        ClipStage::Controls k;
        k.threshold = 0.7 + 0.3 * std::sin (n * 1e-3);
        k.bassFactor = 1.3;
        k.knee = 0.05 + 0.2 * (n % 5000) / 5000.0;
        k.link = n % 8000 < 4000 ? 1.0 : 0.3;
        k.depthPull = n % 6000 < 3000 ? 0.0 : 0.5;

        const double kick = 2.5 * std::sin (2 * 3.14159265358979 * 50.0 * n / 48000.0) * ((n / 2400) % 2);
        double l[3], r[3];
        l[0] = l[1] = l[2] = kick + noise (rngL, 1.2);
        r[0] = r[1] = r[2] = 0.8 * kick + noise (rngR, 0.6);

        baseline.process (l[0], r[0], k);
        quad.process (l[1], r[1], k);
        wide.process (l[2], r[2], k);

        for (int i = 1; i < 3; ++i)
        {
            const ClipStage& fast = i == 1 ? quad : wide;
            ASSERT_TRUE (sameBits (l[0], l[i]) && sameBits (r[0], r[i])) << (i == 1 ? "avx2" : "widest") << ", sample " << n;
            ASSERT_TRUE (sameBits (baseline.lowBand (0), fast.lowBand (0)) && sameBits (baseline.lowBand (1), fast.lowBand (1))) << "sample " << n;
        }
    }
}
