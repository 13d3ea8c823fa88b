/*
 * Checks a quantiser that turns float audio into 16-bit codes (mode 2) or 24-bit codes (mode 1),
 * or passes it through (mode 0). Integer codes travel in the bits of float buffers, so the helpers
 * run a block and read the result back as integers. A quantiser has to be configured before it
 * makes codes, and it carries error-feedback history from one call to the next, while its noise
 * follows from seed, channel and sample position. Many tests rely on this: they run two quantisers
 * with equal settings and compare the codes exactly.
 */
#include <brimvault/engine/OutputQuantiser.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace brimvault::engine
{
namespace
{
// Shared by the tests so that two quantisers given the same settings draw the same noise and can
// be compared code by code.
constexpr std::uint64_t seed = 4354678;

// One block's input, output and stats kept together. In modes 1 and 2 the floats in out are
// containers for integer bits, not sample values.
struct Quantised
{
    std::vector<std::vector<float>> in, out;
    QuantiserStats stats;

    // Copies the bits instead of casting the value: code 1 sits in the slot as a float of about
    // 1.4e-45, which a cast would turn into 0. Meaningful in modes 1 and 2; in mode 0 the slot
    // holds an ordinary float.
    std::int32_t code (int channel, std::size_t i) const
    {
        std::int32_t c;
        std::memcpy (&c, &out[(size_t) channel][i], sizeof c);
        return c;
    }
};

// Runs one process call over all channels. There must be at least one channel and all must have
// the length of the first, since that length sizes every output and is the sample count passed on.
// The quantiser keeps its shaping history afterwards, so a second call on the same object
// continues from the first.
Quantised quantise (OutputQuantiser& q, std::vector<std::vector<float>> in, std::int64_t position = 0)
{
    Quantised r;
    r.in = std::move (in);
    // Outputs start at zero, so a channel that process leaves alone reads back as 0. The
    // nine-channel test depends on this.
    r.out.assign (r.in.size(), std::vector<float> (r.in[0].size()));
    std::vector<const float*> ip;
    std::vector<float*> op;

    // The pointers are taken after the input has moved into r; neither vector is resized later, so
    // they stay valid for the call.
    for (std::size_t c = 0; c < r.in.size(); ++c)
    {
        ip.push_back (r.in[c].data());
        op.push_back (r.out[c].data());
    }

    r.stats = q.process (ip.data(), op.data(), (int) ip.size(), (int) r.in[0].size(), position);
    return r;
}

std::vector<float> constant (std::size_t n, float v) { return std::vector<float> (n, v); }

// Phase is in radians and the frequency is a fraction of the sample rate: 440.0 / rate gives 440
// Hz.
std::vector<float> sine (std::size_t n, double amplitude, double cyclesPerSample, double phase = 0.0)
{
    std::vector<float> x (n);

    for (std::size_t i = 0; i < n; ++i)
        x[i] = (float) (amplitude * std::sin (2.0 * M_PI * cyclesPerSample * (double) i + phase));

    return x;
}

//==============================================================================
TEST (OutputQuantiserDither, HalfScaleSpreadsTriangularlyOverThreeCodes)
{
    // Half scale falls exactly on a code in both modes: 0.5 x 2^15 = 16384 and 0.5 x 2^23 =
    // 4194304. With no fraction left over, the spread of the codes comes from the dither alone.
    struct Case { int mode; std::int32_t centre; double step; };
    const Case cases[] = { { 2, 16384, 0x1p-15 }, { 1, 4194304, 0x1p-23 } };

    for (const auto& c : cases)
    {
        OutputQuantiser q;
        q.configure (48000.0, c.mode, true, false, seed);
        // Two channels give 400000 codes. The standard error of a 1/8 share is then about 0.0005,
        // so the tolerance of 0.005 is wide for chance but still narrow enough to tell other noise
        // shapes apart.
        constexpr std::size_t n = 200000;
        const auto r = quantise (q, { constant (n, 0.5f), constant (n, 0.5f) });

        std::map<std::int32_t, int> histogram;
        double sum = 0.0;

        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < n; ++i)
            {
                ++histogram[r.code (ch, i)];
                sum += r.code (ch, i);
            }

        // Triangular noise in (-1, 1) rounded: 1/8 of the codes fall one step
        // below, 1/8 one step above, none further.
        ASSERT_EQ (histogram.size(), 3u) << c.mode;
        // The map is ordered by code, so its first and last keys are the lowest and highest codes
        // seen.
        EXPECT_EQ (histogram.begin()->first, c.centre - 1);
        EXPECT_EQ (histogram.rbegin()->first, c.centre + 1);
        EXPECT_NEAR (histogram[c.centre - 1] / (2.0 * n), 0.125, 0.005) << c.mode;
        EXPECT_NEAR (histogram[c.centre] / (2.0 * n), 0.75, 0.005) << c.mode;
        EXPECT_NEAR (histogram[c.centre + 1] / (2.0 * n), 0.125, 0.005) << c.mode;
        EXPECT_NEAR (sum / (2.0 * n), c.centre, 0.005) << c.mode;

        EXPECT_EQ (r.stats.maxCode, c.centre + 1);
        // Exact comparison is possible because the level is a small integer times a power of two:
        // 16385 x 2^-15 has an exact double.
        EXPECT_EQ (r.stats.peakLevel, (c.centre + 1) * c.step);
        EXPECT_EQ (r.stats.clippedCodes, 0);
        EXPECT_EQ (r.stats.maxFeedback, 0.0);
    }
}

// The expected codes follow floor (x + 0.5): 0.5 gives 1, -0.5 gives 0 and 1.5 gives 2. Rounding
// halves to even would give 0 for the first, and rounding them away from zero would give -1 for
// -0.5.
TEST (OutputQuantiserDither, WithoutDitherRoundsHalvesUp)
{
    OutputQuantiser q;
    q.configure (48000.0, 2, false, false, seed);
    // Dividing by 32768 only changes the exponent, so the halves are exact in float and really
    // land on the rounding boundary.
    const float in[] = { 0.5f / 32768, 0.49f / 32768, -0.5f / 32768, -0.51f / 32768, 1.5f / 32768, 0.0f,
                         std::numeric_limits<float>::quiet_NaN() };
    const std::int32_t expected[] = { 1, 0, 0, -1, 2, 0, 0 };
    const auto r = quantise (q, { std::vector<float> (std::begin (in), std::end (in)) });

    for (std::size_t i = 0; i < std::size (expected); ++i)
        EXPECT_EQ (r.code (0, i), expected[i]) << i;

    // With no dither the largest error is the rounding alone, half a 16-bit step.
    EXPECT_DOUBLE_EQ (q.ditherPeakAmplitude(), 0.5 * 0x1p-15);
}

//==============================================================================
TEST (OutputQuantiserCeiling, CodesStayWithinTheCeilingAndAreCounted)
{
    // hi and lo are the outermost codes allowed. The ceiling is cut towards zero so that no code
    // exceeds it: 0.89125 x 32768 = 29204.5 gives 29204. At a gain of 1 the positive side ends at
    // 32767, because 32768 does not fit in 16 bits.
    struct Case { int mode; bool shaping; double gain; std::int32_t hi, lo; };
    const double minus1dB = std::pow (10.0, -1.0 / 20.0);
    const Case cases[] = {
        { 2, false, minus1dB, 29204, -29204 },
        { 2, true, minus1dB, 29204, -29204 },
        { 1, false, minus1dB, 7476354, -7476354 },
        { 2, false, 1.0, 32767, -32768 },   // the full 16-bit range
        { 2, false, 2.0, 32767, -32768 },
    };

    for (const auto& c : cases)
    {
        // Both get the same seed and settings, so they share their noise; only limited has its
        // ceiling set, and free shows what the codes would have been.
        OutputQuantiser limited, free;
        limited.configure (44100.0, c.mode, true, c.shaping, seed);
        free.configure (44100.0, c.mode, true, c.shaping, seed);
        limited.setCeilingGain (c.gain);

        // A full-scale sine over 246 cycles reaches both ends many times, so the top and bottom
        // codes must equal the limits, not just stay within them.
        const auto x = sine (20000, 1.0, 0.0123);
        const auto r = quantise (limited, { x, x });
        const auto f = quantise (free, { x, x });

        std::int32_t top = 0, bottom = 0;
        int over = 0;

        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < x.size(); ++i)
            {
                top = std::max (top, r.code (ch, i));
                bottom = std::min (bottom, r.code (ch, i));
                over += (f.code (ch, i) > c.hi || f.code (ch, i) < c.lo) ? 1 : 0;
            }

        EXPECT_EQ (top, c.hi) << c.mode << " " << c.gain;
        EXPECT_EQ (bottom, c.lo) << c.mode << " " << c.gain;
        // maxCode is a magnitude: over the full 16-bit range the negative end decides it, 32768
        // against 32767.
        EXPECT_EQ (r.stats.maxCode, std::max (c.hi, -c.lo));
        EXPECT_GT (r.stats.clippedCodes, 0);

        // Without shaping no error feeds back, so the limited codes are the
        // free ones clamped, and every clamped code is counted.
        if (! c.shaping && over > 0)
        {
            // Reached when free left the limits at least once; otherwise there is nothing to
            // compare the count with. With shaping on, a clamped code would change the following
            // errors, and the two runs would no longer match sample for sample.
            EXPECT_EQ (r.stats.clippedCodes, over) << c.mode;

            for (int ch = 0; ch < 2; ++ch)
                for (std::size_t i = 0; i < x.size(); ++i)
                    ASSERT_EQ (r.code (ch, i), std::clamp (f.code (ch, i), c.lo, c.hi)) << i;
        }
    }
}

TEST (OutputQuantiserCeiling, NoGainLeavesOnlyTheZeroCode)
{
    // Zero, negative and not-a-number gains must all close the output completely.
    for (double g : { 0.0, -0.5, std::numeric_limits<double>::quiet_NaN() })
        for (bool shaping : { false, true })
        {
            OutputQuantiser q;
            q.configure (48000.0, 2, true, shaping, seed);
            q.setCeilingGain (g);
            // One loud channel and one at about 0.03 of a code. In the quiet one the codes would
            // come mostly from dither, so this shows that noise is held back as well as signal.
            const auto r = quantise (q, { sine (5000, 0.9, 0.01), constant (5000, 1e-6f) });

            for (int ch = 0; ch < 2; ++ch)
                for (std::size_t i = 0; i < 5000; ++i)
                    ASSERT_EQ (r.code (ch, i), 0) << g << " " << ch << " " << i;

            EXPECT_EQ (r.stats.maxCode, 0);
            EXPECT_EQ (r.stats.peakLevel, 0.0);
            EXPECT_GT (r.stats.clippedCodes, 0);
        }
}

//==============================================================================
struct ShapingCase
{
    double rate;
    int mode;
    bool requested;
    // Expected shapingTaps(); 0 means that shaping is not active, even if it was requested.
    int taps;
    double peakCodes;   // ditherPeakAmplitude in codes
};

class OutputQuantiserShaping : public ::testing::TestWithParam<ShapingCase> {};

TEST_P (OutputQuantiserShaping, OnlyAt16BitsAnd44Or48k)
{
    const auto& c = GetParam();
    OutputQuantiser q;
    q.configure (c.rate, c.mode, true, c.requested, seed);
    EXPECT_EQ (q.shapingTaps(), c.taps);

    const double step = c.mode == 1 ? 0x1p-23 : 0x1p-15;
    // The peak is reported relative to full scale, so dividing by the step of the mode gives
    // codes.
    EXPECT_NEAR (q.ditherPeakAmplitude() / step, c.peakCodes, 1e-12);

    // Whatever was requested, where shaping is not active the codes are
    // those of plain dither.
    OutputQuantiser plain;
    plain.configure (c.rate, c.mode, true, false, seed);
    // The amplitude is about 328 codes, far from the range limits, so clamping cannot cause or
    // hide a difference between the two runs.
    const auto x = sine (8192, 0.01, 0.003);
    const auto shaped = quantise (q, { x });
    const auto flat = quantise (plain, { x });
    int differ = 0;

    for (std::size_t i = 0; i < x.size(); ++i)
        differ += shaped.code (0, i) != flat.code (0, i) ? 1 : 0;

    if (c.taps == 0)
    {
        EXPECT_EQ (differ, 0);
        EXPECT_EQ (shaped.stats.maxFeedback, 0.0);
    }
    else
    {
        EXPECT_GT (differ, 1000);
        // The upper bound below takes the 1.5 codes of dither and rounding off the peak, which
        // leaves the feedback's share: 5.677 - 1.5 = 4.177 codes at 44.1 kHz.
        EXPECT_GT (shaped.stats.maxFeedback, 0.5);
        // Within the peak: the feedback is at most sum|c| x 1.5.
        EXPECT_LE (shaped.stats.maxFeedback, c.peakCodes - 1.5);
    }
}

// A peak is (1 + sum|c|) x 1.5, where 1.5 is a dither of up to 1 plus a rounding of up to 0.5:
// 3.7846 x 1.5 = 5.677 codes at 44.1 kHz. The zero-tap cases cover shaping not requested, doubled
// rates, a rate just off 48000 and mode 1. Tests are named by index since test names must be
// unique and cannot hold a decimal point.
INSTANTIATE_TEST_SUITE_P (
    Rates, OutputQuantiserShaping,
    ::testing::Values (ShapingCase { 44100.0, 2, true, 9, (1.0 + 2.7846282886983857) * 1.5 },
                       ShapingCase { 48000.0, 2, true, 9, (1.0 + 2.69605181512382) * 1.5 },
                       ShapingCase { 44100.0, 2, false, 0, 1.5 },
                       ShapingCase { 96000.0, 2, true, 0, 1.5 },
                       ShapingCase { 88200.0, 2, true, 0, 1.5 },
                       ShapingCase { 48000.001, 2, true, 0, 1.5 },
                       ShapingCase { 48000.0, 1, true, 0, 1.5 },
                       ShapingCase { 44100.0, 1, true, 0, 1.5 }),
    [] (const auto& info) { return "Case" + std::to_string (info.index); });

// The shaped error spends its power high up: below about 2 kHz it is far
// quieter than plain dither's, and the total error never leaves the peak
// noise amplitude that the ceiling margin is made from.
TEST (OutputQuantiserShapingSpectrum, MovesTheNoiseOutOfTheLowBand)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        OutputQuantiser shapedQ, plainQ;
        shapedQ.configure (rate, 2, true, true, seed);
        plainQ.configure (rate, 2, true, false, seed);
        const auto x = sine (1 << 16, 0.003, 440.0 / rate);
        const auto shaped = quantise (shapedQ, { x });
        const auto plain = quantise (plainQ, { x });

        // Error in codes, then three 24-sample moving averages in series as a
        // low-pass (first null near 1.9 kHz, side lobes below -39 dB).
        auto lowBandPower = [&] (const Quantised& r, double& worst)
        {
            std::vector<double> e (x.size());
            worst = 0.0;

            for (std::size_t i = 0; i < x.size(); ++i)
            {
                e[i] = r.code (0, i) - (double) x[i] * 32768.0;
                // Taken before the filtering below, so it is the peak error over the whole band.
                worst = std::max (worst, std::abs (e[i]));
            }

            for (int pass = 0; pass < 3; ++pass)
            {
                std::vector<double> a (e.size(), 0.0);

                // Starts at 24 so that i - k cannot go below zero, which would wrap in an unsigned
                // index. Earlier outputs stay 0.
                for (std::size_t i = 24; i < e.size(); ++i)
                {
                    double s = 0.0;

                    for (std::size_t k = 0; k < 24; ++k)
                        s += e[i - k];

                    a[i] = s / 24.0;
                }

                e.swap (a);
            }

            double power = 0.0;

            // The start-up zeros reach through all three passes: full averages begin at sample 24,
            // then 47, then 70. Starting at 100 leaves them out. The sum is not divided by the
            // length, which is fine for comparing two runs of equal size.
            for (std::size_t i = 100; i < e.size(); ++i)
                power += e[i] * e[i];

            return power;
        };

        double worstShaped = 0.0, worstPlain = 0.0;
        const double shapedLow = lowBandPower (shaped, worstShaped);
        const double plainLow = lowBandPower (plain, worstPlain);

        // A quarter of the power means at least 6 dB less noise in the low band.
        EXPECT_LT (shapedLow, plainLow * 0.25) << rate;
        EXPECT_LE (worstShaped, shapedQ.ditherPeakAmplitude() * 32768.0) << rate;
        EXPECT_LE (worstPlain, 1.5) << rate;
        // Plain dither stays within 1.5 codes, so an error above 2 must come from the feedback.
        EXPECT_GT (worstShaped, 2.0) << rate;   // shaping does add high-band error
    }
}

//==============================================================================
TEST (OutputQuantiserNoise, DependsOnlyOnSeedChannelAndPosition)
{
    constexpr std::size_t n = 4096;
    // The constant input makes every difference between codes a difference in noise, and lets runs
    // be compared at shifted indices.
    const auto x = constant (n, 0.25f);

    auto codes = [&] (std::uint64_t s, std::int64_t position, int channels, bool shaping)
    {
        // A new quantiser for each run, so no history links the results.
        OutputQuantiser q;
        q.configure (48000.0, 2, true, shaping, s);
        std::vector<std::vector<float>> in ((size_t) channels, x);
        return quantise (q, in, position);
    };

    const auto a = codes (seed, 1000, 8, false);
    const auto b = codes (seed, 1000, 8, false);
    const auto other = codes (seed + 1, 1000, 8, false);

    // Compares p at i with q at i - offset. from must be at least offset, or the unsigned index
    // wraps.
    auto sameChannel = [&] (const Quantised& p, int cp, const Quantised& q, int cq, std::size_t from = 0, std::size_t offset = 0)
    {
        for (std::size_t i = from; i < n; ++i)
            if (p.code (cp, i) != q.code (cq, i - offset))
                return false;
        return true;
    };

    for (int ch = 0; ch < 8; ++ch)
    {
        EXPECT_TRUE (sameChannel (a, ch, b, ch)) << ch;
        EXPECT_FALSE (sameChannel (a, ch, other, ch)) << ch;

        for (int o = 0; o < ch; ++o)
            EXPECT_FALSE (sameChannel (a, ch, a, o)) << ch << " vs " << o;
    }

    // The noise follows the position, not the call: a run that starts 1000
    // samples later lines up with the first one shifted by 1000.
    const auto later = codes (seed, 2000, 2, false);
    // Index 1000 of a and index 0 of later are both position 2000. The unshifted comparison
    // further down must fail, which shows that the position really moves the noise.
    EXPECT_TRUE (sameChannel (a, 0, later, 0, 1000, 1000));
    EXPECT_TRUE (sameChannel (a, 1, later, 1, 1000, 1000));
    EXPECT_FALSE (sameChannel (a, 0, later, 0));

    // Cut into calls at the running position, shaped or not, a render equals
    // one call over the whole.
    for (bool shaping : { false, true })
    {
        const auto whole = codes (seed, 0, 2, shaping);
        OutputQuantiser q;
        q.configure (48000.0, 2, true, shaping, seed);
        std::vector<float> out0 (n), out1 (n);
        // Block lengths run 3, 16, 81, 75, 45 and so on, between 1 and 331, so the cuts fall at
        // irregular places.
        std::size_t i = 0, step = 3;

        while (i < n)
        {
            const std::size_t len = std::min (step, n - i);
            const float* ip[2] = { x.data() + i, x.data() + i };
            float* op[2] = { out0.data() + i, out1.data() + i };
            // The same quantiser serves all blocks and the position advances by the samples done.
            // A wrong position would shift the noise, and lost history would break the shaped run
            // at the first cut.
            q.process (ip, op, 2, (int) len, (std::int64_t) i);
            i += len;
            step = step * 5 % 331 + 1;
        }

        // Bytes are compared because codes are not usable as floats: -1 has the bits of a
        // not-a-number, which is unequal even to itself.
        EXPECT_EQ (std::memcmp (out0.data(), whole.out[0].data(), n * sizeof (float)), 0) << shaping;
        EXPECT_EQ (std::memcmp (out1.data(), whole.out[1].data(), n * sizeof (float)), 0) << shaping;
    }
}

TEST (OutputQuantiserNoise, ReconfiguringRestartsTheSameStream)
{
    OutputQuantiser q;
    q.configure (48000.0, 2, true, true, seed);
    const auto x = sine (3000, 0.2, 0.01);
    const auto first = quantise (q, { x });
    quantise (q, { x }, 3000);   // leaves shaping history behind
    // Configuring again must clear the history; otherwise old errors would feed into the first
    // samples and the shaped codes would drift away from the first run.
    q.configure (48000.0, 2, true, true, seed);
    const auto again = quantise (q, { x });
    EXPECT_EQ (std::memcmp (first.out[0].data(), again.out[0].data(), x.size() * sizeof (float)), 0);
}

//==============================================================================
// The paired-channel path, with the widest instructions (AVX-512 where the
// processor has it), AVX2 and the baseline's, against the plain one: the same
// codes, stats and histories, over calls of uneven length, with odd channel
// counts, missing channels and the inputs that take the guards (not-a-number,
// infinities, overloads, negative zero, denormals, and halves of a code
// without dither).
TEST (OutputQuantiserPaths, PairedChannelsMatchThePlainLoop)
{
    // missing is the index of a channel passed as a null input, or -1 for none.
    struct Case { double rate; int mode; bool dither; bool shaping; int channels; int missing; double gain; };
    const Case cases[] = {
        { 48000.0, 2, true, true, 2, -1, 0.89 },
        { 44100.0, 2, true, true, 2, -1, 1.0 },
        { 48000.0, 2, false, true, 2, -1, 0.5 },
        { 48000.0, 2, true, false, 2, -1, 0.89 },
        { 96000.0, 2, true, true, 2, -1, 0.89 },   // shaping asked for, not used
        { 48000.0, 1, true, false, 2, -1, 0.89 },
        { 48000.0, 1, false, false, 3, -1, 2.0 },
        { 44100.0, 2, true, true, 1, -1, 0.89 },
        { 48000.0, 2, true, true, 5, 2, 0.7 },
        { 48000.0, 2, true, true, 8, 0, 0.89 },
        { 48000.0, 0, true, true, 2, -1, 0.89 },
    };

    constexpr int n = 3000;
    std::vector<std::vector<float>> in;

    for (int c = 0; c < 8; ++c)
    {
        // Amplitudes fall from 1.2 to 0.5 across the channels, so some overload while others do
        // not, and a pair holds two different signals.
        auto x = sine (n, 1.2 - 0.1 * c, 0.003 * (c + 1), c);
        const float odd[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 3.0f, -3.0f, -0.0f, 1e-40f, 0.5f / 32768 };

        for (std::size_t k = 0; k < std::size (odd); ++k)
            x[(size_t) (100 * c + 37 * k + 11)] = odd[k];

        std::fill (x.begin() + 2000, x.begin() + 2200, 0.0f);   // silence after a signal
        in.push_back (std::move (x));
    }

    for (const auto& c : cases)
    {
        // plain is run through processReference and is the yardstick; the other three go through
        // process.
        OutputQuantiser fast, wide (OutputQuantiser::Instructions::avx2), base (OutputQuantiser::Instructions::baseline), plain;

        for (auto* q : { &fast, &wide, &base, &plain })
        {
            q->configure (c.rate, c.mode, c.dither, c.shaping, seed);
            q->setCeilingGain (c.gain);
        }

        // Eight outputs whatever the channel count, so the final comparison also covers channels
        // that a case does not use.
        std::vector<std::vector<float>> outFast (8, std::vector<float> (n)), outWide (8, std::vector<float> (n)),
                                        outBase (8, std::vector<float> (n)), outPlain (8, std::vector<float> (n));
        std::size_t i = 0, step = 1;

        while (i < n)
        {
            const std::size_t len = std::min (step, n - i);
            const float* ip[8];
            float* fp[8];
            float* wp[8];
            float* bp[8];
            float* pp[8];

            for (int ch = 0; ch < 8; ++ch)
            {
                ip[ch] = ch == c.missing ? nullptr : in[(size_t) ch].data() + i;
                fp[ch] = outFast[(size_t) ch].data() + i;
                wp[ch] = outWide[(size_t) ch].data() + i;
                bp[ch] = outBase[(size_t) ch].data() + i;
                pp[ch] = outPlain[(size_t) ch].data() + i;
            }

            const auto b = plain.processReference (ip, pp, c.channels, (int) len, 5000 + (std::int64_t) i);

            for (auto [q, o] : { std::pair { &fast, fp }, std::pair { &wide, wp }, std::pair { &base, bp } })
            {
                // All four see the same block and position. The asserts stop at the first block
                // that differs, before the histories carry the difference onwards.
                const auto a = q->process (ip, o, c.channels, (int) len, 5000 + (std::int64_t) i);
                ASSERT_EQ (a.maxCode, b.maxCode) << c.rate << " mode " << c.mode << " at " << i;
                ASSERT_EQ (a.clippedCodes, b.clippedCodes) << c.rate << " mode " << c.mode << " at " << i;
                ASSERT_EQ (a.maxFeedback, b.maxFeedback) << c.rate << " mode " << c.mode << " at " << i;
                ASSERT_EQ (a.peakLevel, b.peakLevel) << c.rate << " mode " << c.mode << " at " << i;
            }
            i += len;
            // Lengths run 1, 8, 57, 400, 256 and so on, up to 509, mixing very short blocks with
            // ones that are no multiple of a vector width.
            step = step * 7 % 509 + 1;
        }

        for (int ch = 0; ch < 8; ++ch)
        {
            EXPECT_EQ (std::memcmp (outFast[(size_t) ch].data(), outPlain[(size_t) ch].data(), n * sizeof (float)), 0)
                << c.rate << " mode " << c.mode << " channels " << c.channels << " channel " << ch;
            EXPECT_EQ (std::memcmp (outWide[(size_t) ch].data(), outPlain[(size_t) ch].data(), n * sizeof (float)), 0)
                << c.rate << " mode " << c.mode << " channels " << c.channels << " channel " << ch << " (AVX2)";
            EXPECT_EQ (std::memcmp (outBase[(size_t) ch].data(), outPlain[(size_t) ch].data(), n * sizeof (float)), 0)
                << c.rate << " mode " << c.mode << " channels " << c.channels << " channel " << ch << " (baseline)";
        }
    }
}

//==============================================================================
TEST (OutputQuantiserPassThrough, NewQuantiserCopiesAndRepairsNotANumber)
{
    OutputQuantiser q;   // a new quantiser passes through
    EXPECT_EQ (q.ditherPeakAmplitude(), 0.0);
    EXPECT_EQ (q.shapingTaps(), 0);
    q.setCeilingGain (0.0);   // no effect in mode 0

    std::vector<float> x = { 0.25f, -0.75f, std::numeric_limits<float>::quiet_NaN(), 1e-3f };
    const auto r = quantise (q, { x });
    const float expected[] = { 0.25f, -0.75f, 0.0f, 1e-3f };

    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ (r.out[0][i], expected[i]) << i;

    // The level is a magnitude, here from the sample -0.75. No codes are made in this mode, so
    // maxCode stays 0.
    EXPECT_EQ (r.stats.peakLevel, 0.75);
    EXPECT_EQ (r.stats.maxCode, 0);

    // Configuring mode 0 after a dithering mode returns to pass-through.
    q.configure (48000.0, 2, true, true, seed);
    q.configure (48000.0, 0, true, true, seed);
    const auto again = quantise (q, { x });
    // Had mode 2 remained active, the slot would hold the bits of a code near -24576, which read
    // as a float are not a number.
    EXPECT_EQ (again.out[0][1], -0.75f);
}

TEST (OutputQuantiserRestore, CodesComeBackAsFloats)
{
    struct Case { int mode; std::int32_t code; float expected; };
    const Case cases[] = {
        { 2, 16384, 0.5f }, { 2, -32768, -1.0f }, { 2, 29204, 29204.0f / 32768.0f }, { 2, 0, 0.0f },
        { 1, 4194304, 0.5f }, { 1, -8388608, -1.0f }, { 1, 1, (float) 0x1p-23 },
    };

    for (const auto& c : cases)
    {
        float slot;
        // Puts the code's bits into a float slot, the form in which process delivers it.
        std::memcpy (&slot, &c.code, sizeof slot);
        float buffer[2] = { slot, slot };
        OutputQuantiser::restoreFloat (c.mode, buffer, buffer, 2);   // in place
        EXPECT_EQ (buffer[0], c.expected) << c.mode << " " << c.code;
        EXPECT_EQ (buffer[1], c.expected);
    }

    // Mode 0 copies, also between overlapping ranges.
    float data[6] = { 1, 2, 3, 4, 5, 6 };
    // The target begins one sample after the source, so a plain forward copy would spread the
    // first value and give all ones.
    OutputQuantiser::restoreFloat (0, data, data + 1, 5);
    const float shifted[6] = { 1, 1, 2, 3, 4, 5 };

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (data[i], shifted[i]) << i;

    // Round trip: quantised and restored samples stay within the peak noise.
    OutputQuantiser q;
    q.configure (44100.0, 2, true, true, seed);
    // Half scale keeps the signal off the range limits; clamping would add error beyond the noise
    // peak, here about 5.7 codes or 0.00017.
    const auto x = sine (10000, 0.5, 0.02);
    auto r = quantise (q, { x });
    OutputQuantiser::restoreFloat (2, r.out[0].data(), r.out[0].data(), (int) x.size());

    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_LE (std::abs (r.out[0][i] - x[i]), q.ditherPeakAmplitude() + 1e-9) << i;
}

TEST (OutputQuantiserInput, NotANumberQuantisesLikeSilenceAndChannelsStopAtEight)
{
    // Two quantisers with one seed, each starting at position 0, so equal codes mean that the
    // not-a-number input was treated as 0 and got the same dither.
    OutputQuantiser a, b;
    a.configure (48000.0, 2, true, false, seed);
    b.configure (48000.0, 2, true, false, seed);
    std::vector<float> x (100, 0.0f), nans (100, std::numeric_limits<float>::quiet_NaN());
    const auto r0 = quantise (a, { x });
    const auto r1 = quantise (b, { nans });
    EXPECT_EQ (std::memcmp (r0.out[0].data(), r1.out[0].data(), 100 * sizeof (float)), 0);

    // A ninth channel is left alone.
    OutputQuantiser q;
    q.configure (48000.0, 2, true, false, seed);
    std::vector<std::vector<float>> in (9, constant (16, 0.5f));
    auto r = quantise (q, in);
    const float untouched = 0.0f;

    for (std::size_t i = 0; i < 16; ++i)
    {
        // The eighth channel is still quantised: 16384 give or take one step of dither. The ninth
        // keeps the zeros that its buffer was created with.
        EXPECT_NEAR (r.code (7, i), 16384, 1) << i;
        EXPECT_EQ (r.out[8][i], untouched) << i;
    }
}

} // namespace
} // namespace brimvault::engine
