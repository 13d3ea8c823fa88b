// The meter against libebur128, an independent implementation of the same
// measurements, on programme-like noise.

#include <brimvault/engine/LoudnessMeter.h>

#include "LoudnessSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace brimvault::engine
{
namespace
{
using namespace testsignals;

struct Reading
{
    double integrated, range, truePeakDb;
};

Reading ours (const Stereo& s, double rate)
{
    auto meter = std::make_unique<LoudnessMeter>();
    EXPECT_TRUE (meter->prepare (rate));

    for (std::size_t i = 0; i < s.size(); i += 1024)
        meter->push (s.left.data() + i, s.right.data() + i, (int) std::min<std::size_t> (1024, s.size() - i));

    return { meter->getIntegrated(), meter->getLoudnessRange(), meter->getMaxTruePeakDb() };
}

// libebur128 takes a short-term value for the loudness range once a second,
// where this meter takes one every 100 ms (the 10 Hz rate of EBU Tech 3342).
// On a signal that moves, a tenth of the values can shift the percentiles by
// a whole LU, so the reference range comes from ten libebur128 states fed
// the signal from 0, 100, ..., 900 ms on and evaluated together: between them
// they take the short-term value at every 100 ms step.
Reading reference (const Stereo& s, double rate, double& singleStateRange)
{
    std::vector<float> interleaved (2 * s.size());

    for (std::size_t i = 0; i < s.size(); ++i)
    {
        interleaved[2 * i] = s.left[i];
        interleaved[2 * i + 1] = s.right[i];
    }

    constexpr int phases = 10;
    const auto hop = (std::size_t) (rate / 10.0);
    ebur128_state* states[phases] {};

    for (int k = 0; k < phases; ++k)
    {
        const int mode = k == 0 ? (EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK) : EBUR128_MODE_LRA;
        states[k] = ebur128_init (2, (unsigned long) rate, mode);
        EXPECT_NE (states[k], nullptr);
        const std::size_t skip = hop * (std::size_t) k;
        EXPECT_EQ (ebur128_add_frames_float (states[k], interleaved.data() + 2 * skip, s.size() - skip), EBUR128_SUCCESS);
    }

    Reading r {};
    double left = 0.0, right = 0.0;
    EXPECT_EQ (ebur128_loudness_global (states[0], &r.integrated), EBUR128_SUCCESS);
    EXPECT_EQ (ebur128_loudness_range_multiple (states, phases, &r.range), EBUR128_SUCCESS);
    EXPECT_EQ (ebur128_loudness_range (states[0], &singleStateRange), EBUR128_SUCCESS);
    EXPECT_EQ (ebur128_true_peak (states[0], 0, &left), EBUR128_SUCCESS);
    EXPECT_EQ (ebur128_true_peak (states[0], 1, &right), EBUR128_SUCCESS);
    r.truePeakDb = 20.0 * std::log10 (std::max (left, right));

    for (auto*& st : states)
        ebur128_destroy (&st);

    return r;
}

struct ReferenceCase
{
    const char* name;
    double rate;
    double seconds;
    std::uint64_t seed;
    double gainDb;   // applied on top of the programme's own levels
};

class LoudnessMeterAgainstReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P (LoudnessMeterAgainstReference, IntegratedRangeAndTruePeakAgree)
{
    const auto& c = GetParam();
    auto s = programme (c.seconds, c.rate, c.seed);
    const auto g = (float) std::pow (10.0, c.gainDb / 20.0);

    for (std::size_t i = 0; i < s.size(); ++i)
    {
        s.left[i] *= g;
        s.right[i] *= g;
    }

    const auto a = ours (s, c.rate);
    double onceASecond = 0.0;
    const auto b = reference (s, c.rate, onceASecond);
    std::printf ("%s: integrated %+.2e LU, range %+.2e LU (%+.4f against one state), true peak %+.4f dB"
                 " (ours %.3f LUFS, %.3f LU, %.3f dBTP)\n",
                 c.name, a.integrated - b.integrated, a.range - b.range, a.range - onceASecond,
                 a.truePeakDb - b.truePeakDb, a.integrated, a.range, a.truePeakDb);

    EXPECT_NEAR (a.integrated, b.integrated, 0.05);
    EXPECT_NEAR (a.range, b.range, 0.2);
    EXPECT_NEAR (a.truePeakDb, b.truePeakDb, 0.3);
    EXPECT_GT (b.range, 3.0) << "the programme should move";
}

INSTANTIATE_TEST_SUITE_P (
    Programmes, LoudnessMeterAgainstReference,
    ::testing::Values (ReferenceCase { "Programme48k", 48000.0, 90.0, 1, 0.0 },
                       ReferenceCase { "LoudProgramme48k", 48000.0, 60.0, 2, 9.0 },
                       ReferenceCase { "QuietProgramme48k", 48000.0, 60.0, 3, -25.0 },
                       ReferenceCase { "Programme44k", 44100.0, 60.0, 4, 0.0 },
                       ReferenceCase { "Programme96k", 96000.0, 40.0, 5, 3.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// Momentary and short-term loudness after every 10 ms update, on a programme
// with pauses and level steps.
TEST (LoudnessMeterAgainstReference, MomentaryAndShortTermFollowAtEveryUpdate)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        const auto s = programme (15.0, rate, 31);
        auto meter = std::make_unique<LoudnessMeter>();
        ASSERT_TRUE (meter->prepare (rate));
        ebur128_state* st = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_S);
        ASSERT_NE (st, nullptr);

        const auto step = (std::size_t) std::floor (rate / 100.0 + 0.5);
        std::vector<float> interleaved (2 * step);
        double worstMomentary = 0.0, worstShortTerm = 0.0;
        int compared = 0;

        for (std::size_t i = 0; i + step <= s.size(); i += step)
        {
            meter->push (s.left.data() + i, s.right.data() + i, (int) step);

            for (std::size_t k = 0; k < step; ++k)
            {
                interleaved[2 * k] = s.left[i + k];
                interleaved[2 * k + 1] = s.right[i + k];
            }

            ASSERT_EQ (ebur128_add_frames_float (st, interleaved.data(), step), EBUR128_SUCCESS);
            double m = 0.0, sh = 0.0;
            ebur128_loudness_momentary (st, &m);
            ebur128_loudness_shortterm (st, &sh);

            // Compare where both readings are defined and above the gate.
            if ((double) (i + step) / rate >= 3.0 && m > -70.0 && sh > -70.0)
            {
                worstMomentary = std::max (worstMomentary, std::abs (meter->getMomentary() - m));
                worstShortTerm = std::max (worstShortTerm, std::abs (meter->getShortTerm() - sh));
                ++compared;
            }
        }

        ebur128_destroy (&st);
        std::printf ("%.0f Hz: momentary within %.2e LU, short-term within %.2e LU over %d updates\n",
                     rate, worstMomentary, worstShortTerm, compared);
        EXPECT_GT (compared, 1000);
        EXPECT_LT (worstMomentary, 1e-6) << rate;   // the same filters and windows
        EXPECT_LT (worstShortTerm, 1e-6) << rate;
    }
}

} // namespace
} // namespace brimvault::engine
