/*
 * Checks the loudness core and its K-weighting filters against known levels, printed coefficients
 * and second cores that should reach the same result by another route. The core tests configure a
 * core, push generated float signals through it, then read momentary and short-term mean squares,
 * integrated loudness, range and value counts; push measures nothing until configure has
 * succeeded. Cores are compared for equality where their arithmetic should be identical, and
 * within small tolerances where the input is cut differently or the values pass through the
 * histogram. No core outlives its test, so the tests share no state.
 */
#include <brimvault/engine/EngineMath.h>
#include <brimvault/engine/LoudnessCore.h>

#include "LoudnessSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace brimvault::engine
{
namespace
{
using namespace testsignals;

// The infinity serves twice: as a bad rate or weight, and, negated, as the reading that
// integrated() and range() give while they hold no values. NaN is only ever an input here, since
// it would fail an equality check even against itself.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Feeds both channels in step, `chunk` samples at a time. The last push is shortened to what is
// left, so the pointers never run past the vectors. A chunk of 0 would loop for ever.
void pushStereo (LoudnessCore& core, const Stereo& s, std::size_t chunk = 4096)
{
    for (std::size_t i = 0; i < s.size(); i += chunk)
    {
        const float* ch[2] = { s.left.data() + i, s.right.data() + i };
        core.push (ch, (int) std::min (chunk, s.size() - i));
    }
}

// Hands over the whole vector in one push, so its length has to fit an int. The core must be
// configured for one channel, as the pointer array has a single entry.
void pushMono (LoudnessCore& core, const std::vector<float>& x)
{
    const float* ch[1] = { x.data() };
    core.push (ch, (int) x.size());
}

//==============================================================================
struct RefusedConfiguration
{
    const char* what;
    double rate;
    int channels;
    // Only as many weights as the case needs; the test pads a copy to eight before it passes a
    // pointer on.
    std::vector<double> weights;   // empty: null weights
    int capacity;
};

class LoudnessCoreRefusal : public ::testing::TestWithParam<RefusedConfiguration> {};

// Looks for three things: configure returns false, the measurement that was running is gone, and
// sound pushed afterwards leaves no trace. The core must then still accept a valid configuration.
TEST_P (LoudnessCoreRefusal, RefusesAndThenMeasuresNothing)
{
    const auto& c = GetParam();
    LoudnessCore core;

    // A working configuration first, with something measured, so that the
    // refusal has to drop a live measurement.
    ASSERT_TRUE (core.configure (48000.0, 2, nullptr, 1000));
    const auto tone = toneSequence ({ { 4.0, -20.0 } }, 48000.0);
    pushStereo (core, tone);
    // Without this check the zeros expected after the refusal would prove nothing, since the core
    // might never have measured at all.
    ASSERT_GT (core.momentaryMeanSquare(), 0.0);

    std::vector<double> weights = c.weights;
    weights.resize (8, 1.0);   // configure reads `channels` of them
    // Whether to pass null is decided from the unpadded list. The padded copy is never empty, so
    // testing that one would send weights in every case.
    EXPECT_FALSE (core.configure (c.rate, c.channels, c.weights.empty() ? nullptr : weights.data(), c.capacity)) << c.what;
    EXPECT_FALSE (core.isConfigured());

    const auto more = toneSequence ({ { 4.0, -20.0 } }, 48000.0);
    // Eight pointers to real sound, so that a core still running with up to eight channels would
    // read valid memory and show a reading above zero. For the nine-channel case the refused core
    // must not touch the array at all.
    const float* ch[8] = { more.left.data(), more.right.data(), more.left.data(), more.left.data(),
                           more.left.data(), more.left.data(), more.left.data(), more.left.data() };
    core.push (ch, (int) more.size());

    EXPECT_EQ (core.momentaryMeanSquare(), 0.0) << c.what;
    EXPECT_EQ (core.shortTermMeanSquare(), 0.0) << c.what;
    // Silence and "nothing measured" read as minus infinity here, because integrated() is already
    // in LUFS, while the two mean squares above are plain power and read 0.
    EXPECT_EQ (core.integrated(), -inf) << c.what;
    EXPECT_EQ (core.range(), -inf) << c.what;
    EXPECT_EQ (core.integratedValueCount(), 0) << c.what;

    // A valid configuration brings it back.
    ASSERT_TRUE (core.configure (48000.0, 2, nullptr, 1000));
    pushStereo (core, tone);
    EXPECT_NEAR (powerToLufs (core.momentaryMeanSquare()), -20.0, 0.05);
}

// The near misses sit just outside the accepted limits: 7999.999 and 768000.5 Hz, -1 for the
// capacity, -0.001 and 16.001 for a weight. The last case has seven good weights before the bad
// one, so a check that stops early lets it through. Cases are named by index because the
// descriptions contain spaces, which test names may not.
INSTANTIATE_TEST_SUITE_P (
    Configure, LoudnessCoreRefusal,
    ::testing::Values (
        RefusedConfiguration { "rate below 8000", 7999.999, 2, {}, 16 },
        RefusedConfiguration { "rate above 768000", 768000.5, 2, {}, 16 },
        RefusedConfiguration { "rate 0", 0.0, 2, {}, 16 },
        RefusedConfiguration { "negative rate", -48000.0, 2, {}, 16 },
        RefusedConfiguration { "rate not a number", nan, 2, {}, 16 },
        RefusedConfiguration { "infinite rate", inf, 2, {}, 16 },
        RefusedConfiguration { "no channels", 48000.0, 0, {}, 16 },
        RefusedConfiguration { "negative channel count", 48000.0, -2, {}, 16 },
        RefusedConfiguration { "nine channels", 48000.0, 9, {}, 16 },
        RefusedConfiguration { "negative capacity", 48000.0, 2, {}, -1 },
        RefusedConfiguration { "negative weight", 48000.0, 2, { 1.0, -0.001 }, 16 },
        RefusedConfiguration { "weight above 16", 48000.0, 2, { 16.001, 1.0 }, 16 },
        RefusedConfiguration { "weight not a number", 48000.0, 2, { 1.0, nan }, 16 },
        RefusedConfiguration { "infinite weight", 48000.0, 2, { inf, 1.0 }, 16 },
        RefusedConfiguration { "bad weight in the last channel", 48000.0, 8, { 1, 1, 1, 1, 1, 1, 1, -1 }, 16 }),
    [] (const auto& info) { return "Case" + std::to_string (info.index); });

// The counterpart of the refusals: the end values themselves are valid, including a capacity of 0
// and weights of exactly 0 and 16. One core is reconfigured throughout, so blockLength() must
// follow the newest rate. A block is a hundredth of a second, 8000 / 100 = 80 samples at the
// lowest rate.
TEST (LoudnessCoreConfigure, AcceptsTheLimitsOfEveryRange)
{
    LoudnessCore core;
    const double edgeWeights[8] = { 0.0, 16.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };

    EXPECT_TRUE (core.configure (8000.0, 1, nullptr, 0));
    EXPECT_EQ (core.blockLength(), 80);
    EXPECT_TRUE (core.configure (768000.0, 8, edgeWeights, 0));
    EXPECT_EQ (core.blockLength(), 7680);
    EXPECT_TRUE (core.configure (44100.0, 2, nullptr, 5));
    EXPECT_EQ (core.blockLength(), 441);
    EXPECT_TRUE (core.configure (22050.0, 2, nullptr, 5));
    EXPECT_EQ (core.blockLength(), 221);   // 220.5 rounds up
}

//==============================================================================
// The coefficients printed in BS.1770 for 48 kHz.
constexpr double bs1770Shelf[5] = { 1.53512485958697, -2.69169618940638, 1.19839281085285,
                                    -1.69065929318241, 0.73248077421585 };
// Just the two feedback terms. The shelf above lists three feed-forward terms and then its two
// feedback terms, so shelf[3] is the first feedback term there.
constexpr double bs1770HighPass[2] = { -1.99004745483398, 0.99007225036621 };

// At 48 kHz kWeightingFor must return the printed digits exactly, hence the equality.
// computeKWeighting derives them with rounding, so it is held to 1e-13 instead.
TEST (KWeighting, UsesThePrintedCoefficientsAt48k)
{
    const auto w = kWeightingFor (48000.0);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (w.shelf[i], bs1770Shelf[i]) << i;

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (w.highPass[i], bs1770HighPass[i]) << i;

    // The formula reproduces them.
    const auto f = computeKWeighting (48000.0);

    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (f.shelf[i], bs1770Shelf[i], 1e-13) << i;

    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR (f.highPass[i], bs1770HighPass[i], 1e-13) << i;
}

TEST (KWeighting, TableAgreesWithTheFormulaAtEveryTabledRate)
{
    // 48 kHz is left out because the test above covers it against the printed values.
    for (double rate : { 44100.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        const auto t = kWeightingFor (rate);
        const auto f = computeKWeighting (rate);

        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR (t.shelf[i], f.shelf[i], 1e-12) << rate << " shelf " << i;

        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR (t.highPass[i], f.highPass[i], 1e-12) << rate << " high-pass " << i;

        // And is the table's, not a copy of another rate's.
        const auto near = computeKWeighting (rate * 1.01);
        // Shows that the 1e-12 agreement means something: moving the rate by one per cent already
        // shifts this coefficient by more than 1e-6, so an entry belonging to another rate could
        // not pass.
        EXPECT_GT (std::abs (t.shelf[3] - near.shelf[3]), 1e-6) << rate;
    }
}

//==============================================================================
// A 997 Hz sine at -20 dBFS in two channels reads -20 LUFS at any rate: the
// K-weighting's gain there is what the -0.691 offset cancels.
class LoudnessCoreRate : public ::testing::TestWithParam<double> {};

// The level follows from the sum over channels: a sine with a peak of 0.1 has a mean square of
// 0.005, and two channels at weight 1 add up to 0.01, which is -20 dB. Five seconds are enough to
// fill the 3 s short-term window, and a steady tone gives a range of about 0.
TEST_P (LoudnessCoreRate, SineAtMinus20ReadsMinus20)
{
    const double rate = GetParam();
    LoudnessCore core;
    ASSERT_TRUE (core.configure (rate, 2, nullptr, 1000));
    pushStereo (core, toneSequence ({ { 5.0, -20.0 } }, rate, 997.0));

    EXPECT_NEAR (powerToLufs (core.momentaryMeanSquare()), -20.0, 0.05) << rate;
    EXPECT_NEAR (powerToLufs (core.shortTermMeanSquare()), -20.0, 0.05) << rate;
    EXPECT_NEAR (core.integrated(), -20.0, 0.05) << rate;
    EXPECT_NEAR (core.range(), 0.0, 0.01) << rate;
}

// Runs from the lowest accepted rate to the highest, with 22050 Hz among them, where a block is
// rounded to whole samples. The rates are whole and distinct, so the cast to int gives each test
// its own name.
INSTANTIATE_TEST_SUITE_P (Rates, LoudnessCoreRate,
                          ::testing::Values (8000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0,
                                             176400.0, 192000.0, 384000.0, 768000.0),
                          [] (const auto& info) { return std::to_string ((int) info.param); });

//==============================================================================
TEST (LoudnessCoreWeights, DefaultLayoutsWeighTheSurroundsAndMuteTheLfe)
{
    struct Case { int channels; std::vector<double> expected; };
    // Expected weight of each channel by position. Six channels have the muted one at index 3,
    // which moves the surrounds to 4 and 5; with eight channels no position is treated specially.
    const Case cases[] = {
        { 1, { 1.0 } },
        { 2, { 1.0, 1.0 } },
        { 5, { 1.0, 1.0, 1.0, 1.41, 1.41 } },
        { 6, { 1.0, 1.0, 1.0, 0.0, 1.41, 1.41 } },
        { 8, { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 } },
    };

    const auto tone = toneSequence ({ { 1.0, -20.0 } }, 48000.0);
    const std::vector<float> quiet (tone.size(), 0.0f);
    double reference = 0.0;

    {
        // One channel at weight 1 gives the power that the other readings are scaled from, so the
        // test needs no absolute level.
        LoudnessCore core;
        ASSERT_TRUE (core.configure (48000.0, 1, nullptr, 0));
        pushMono (core, tone.left);
        reference = core.momentaryMeanSquare();
    }

    for (const auto& c : cases)
    {
        // Sounds one channel at a time with the rest silent, so the reading is that channel's
        // weight times the reference and a swapped pair of weights cannot cancel out. For the
        // muted channel the expected value is 0, with the tolerance still taken from the
        // reference.
        for (int lit = 0; lit < c.channels; ++lit)
        {
            LoudnessCore core;
            ASSERT_TRUE (core.configure (48000.0, c.channels, nullptr, 0));
            // Entries from c.channels upward stay uninitialised, so push may read only as many
            // pointers as were configured.
            const float* ch[8];

            for (int k = 0; k < c.channels; ++k)
                ch[k] = k == lit ? tone.left.data() : quiet.data();

            core.push (ch, (int) tone.size());
            EXPECT_NEAR (core.momentaryMeanSquare(), reference * c.expected[(size_t) lit], reference * 1e-12)
                << c.channels << " channels, channel " << lit;
        }
    }

    // Given weights replace the defaults.
    LoudnessCore core;
    const double weights[2] = { 0.5, 3.0 };
    ASSERT_TRUE (core.configure (48000.0, 2, weights, 0));
    const float* ch[2] = { tone.left.data(), tone.right.data() };
    core.push (ch, (int) tone.size());
    // 0.5 + 3.0 = 3.5 times the single-channel power, since the left and right tones are equally
    // strong.
    EXPECT_NEAR (core.momentaryMeanSquare(), reference * 3.5, reference * 1e-12);
}

//==============================================================================
TEST (LoudnessCoreInput, NonFiniteAndDenormalSamplesReadAsZero)
{
    auto tone = toneSequence ({ { 2.0, -20.0 } }, 48000.0);
    auto cleaned = tone;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::signaling_NaN() };
    // Magnitudes below the smallest normal float, the last one only just. They are finite, so they
    // must read as zero without raising the non-finite count.
    const float tiny[] = { 1e-39f, -1e-40f, std::numeric_limits<float>::denorm_min(), 1.1754942e-38f };

    int planted = 0;

    // Channels alternate with k, and every third planting is a tiny value. In 96000 samples k runs
    // from 0 to 11: four plantings are tiny, using each entry of `tiny` once, and eight are
    // non-finite, using each entry of `bad` twice.
    for (std::size_t i = 1000, k = 0; i < tone.size(); i += 7919, ++k)
    {
        auto& channel = (k % 2 == 0) ? tone.left : tone.right;
        auto& clean = (k % 2 == 0) ? cleaned.left : cleaned.right;

        if (k % 3 == 0)
        {
            channel[i] = tiny[k % 4];   // not counted
        }
        else
        {
            channel[i] = bad[k % 4];
            ++planted;
        }

        clean[i] = 0.0f;
    }

    LoudnessCore dirty, clean;
    ASSERT_TRUE (dirty.configure (48000.0, 2, nullptr, 100));
    ASSERT_TRUE (clean.configure (48000.0, 2, nullptr, 100));
    pushStereo (dirty, tone, 1000);
    pushStereo (clean, cleaned, 1000);

    EXPECT_EQ (dirty.nonFiniteSamples(), planted);
    EXPECT_EQ (clean.nonFiniteSamples(), 0);
    EXPECT_EQ (dirty.momentaryMeanSquare(), clean.momentaryMeanSquare());
    EXPECT_EQ (dirty.shortTermMeanSquare(), clean.shortTermMeanSquare());
    EXPECT_EQ (dirty.integrated(), clean.integrated());
    EXPECT_TRUE (std::isfinite (dirty.integrated()));
}

// One core gets 12 s in a single push, the other the same samples in pieces of 1 to 1013. A block
// is 441 samples at this rate, so some pieces end inside a block and others cross one or more
// boundaries.
TEST (LoudnessCoreInput, BlockBoundariesDoNotDependOnHowTheInputIsCut)
{
    const auto s = programme (12.0, 44100.0, 5);
    LoudnessCore whole, pieces;
    ASSERT_TRUE (whole.configure (44100.0, 2, nullptr, 1000));
    ASSERT_TRUE (pieces.configure (44100.0, 2, nullptr, 1000));
    pushStereo (whole, s, s.size());

    std::size_t i = 0, step = 1;

    while (i < s.size())
    {
        const std::size_t n = std::min (step, s.size() - i);
        const float* ch[2] = { s.left.data() + i, s.right.data() + i };
        pieces.push (ch, (int) n);
        i += n;
        step = step * 7 % 1013 + 1;   // 1, 8, 57, 400, ... odd lengths across blocks
    }

    // The cut may change the last digits of a sum, so the levels have a tolerance. The number of
    // values may not change at all.
    EXPECT_NEAR (whole.momentaryMeanSquare(), pieces.momentaryMeanSquare(), whole.momentaryMeanSquare() * 1e-12);
    EXPECT_NEAR (whole.integrated(), pieces.integrated(), 1e-9);
    EXPECT_NEAR (whole.range(), pieces.range(), 1e-9);
    EXPECT_EQ (whole.integratedValueCount(), pieces.integratedValueCount());
}

//==============================================================================
// Channel pairs in vector lanes (AVX2 where the processor has it, and the
// x86-64 baseline) against the plain loop: the same mean
// squares, gated lists and counts to the bit, for odd channel counts (a
// single channel on the plain path beside pairs), missing channels, weights,
// input that takes the guards, silence that flushes the filter states, and
// pushes of every length.
TEST (LoudnessCorePaths, LanesMatchThePlainLoop)
{
    struct Case { double rate; int channels; int missing; bool weighted; };
    // `missing` is the channel passed as a null pointer, or -1 for none. Odd counts leave one
    // channel without a partner, and the missing channel is once the second of a pair and twice
    // the first.
    const Case cases[] = {
        { 48000.0, 2, -1, false }, { 44100.0, 2, 1, false }, { 96000.0, 3, -1, false },
        { 48000.0, 5, 0, true },   { 8000.0, 8, 6, true },   { 192000.0, 1, -1, false },
    };

    constexpr double seconds = 12.0;

    for (const auto& c : cases)
    {
        std::vector<std::vector<float>> in;

        for (int ch = 0; ch < c.channels; ++ch)
        {
            auto x = programme (seconds, c.rate, 17 + (std::uint64_t) ch).left;
            const float odd[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 1e-40f, -0.0f, 1.0f, -1.0f };

            // The offset by ch puts the odd values at different samples in the two channels of a
            // pair, so one lane meets a guard while its neighbour carries ordinary signal. The
            // last lands at 1000 + 313 * 6 + 7 = 2885, well before the silence starts.
            for (std::size_t k = 0; k < std::size (odd); ++k)
                x[1000 + 313 * k + (size_t) ch] = odd[k];

            // Five seconds of silence, long enough for every state to flush,
            // a different stretch in each channel.
            const auto from = samplesFor (4.0 + 0.25 * ch, c.rate);
            // Channel 7 is silent from 5.75 s to 10.75 s, so even the latest stretch ends inside
            // the 12 s and signal returns after the flush.
            std::fill (x.begin() + (std::ptrdiff_t) from, x.begin() + (std::ptrdiff_t) (from + samplesFor (5.0, c.rate)), 0.0f);
            in.push_back (std::move (x));
        }

        const std::size_t n = in[0].size();
        const std::vector<double> weights = { 1.0, 0.5, 2.0, 1.41, 16.0, 0.0, 3.0, 1.0 };
        LoudnessCore fast (LoudnessCore::Path::lanes), base (LoudnessCore::Path::baselineLanes), plain (LoudnessCore::Path::plain);

        // Twelve seconds give at most 120 - 3 = 117 momentary values, so a capacity of 4096 keeps
        // the three cores on their exact lists.
        for (auto* core : { &fast, &base, &plain })
            ASSERT_TRUE (core->configure (c.rate, c.channels, c.weighted ? weights.data() : nullptr, 4096));

        std::size_t i = 0, step = 1;
        int checked = 0;

        while (i < n)
        {
            const std::size_t len = std::min (step, n - i);
            const float* ch[8] {};

            // Channels beyond the configured count stay null from the initialiser; the missing one
            // is null on purpose and must act the same on all three paths.
            for (int k = 0; k < c.channels; ++k)
                ch[k] = k == c.missing ? nullptr : in[(size_t) k].data() + i;

            fast.push (ch, (int) len);
            base.push (ch, (int) len);
            plain.push (ch, (int) len);
            // Compared after every push and stopped at the first difference, so the message gives
            // the position where the paths part. Later pushes would only repeat the failure.
            ASSERT_EQ (fast.momentaryMeanSquare(), plain.momentaryMeanSquare()) << c.rate << " at " << i;
            ASSERT_EQ (fast.shortTermMeanSquare(), plain.shortTermMeanSquare()) << c.rate << " at " << i;
            ASSERT_EQ (base.momentaryMeanSquare(), plain.momentaryMeanSquare()) << c.rate << " at " << i << " (baseline)";
            ASSERT_EQ (base.shortTermMeanSquare(), plain.shortTermMeanSquare()) << c.rate << " at " << i << " (baseline)";
            // Counts the pushes with a reading above zero, so that three cores agreeing on nothing
            // but zeros cannot pass.
            checked += fast.momentaryMeanSquare() > 0.0 ? 1 : 0;
            i += len;
            step = step * 5 % 1499 + 1;
        }

        EXPECT_GT (checked, 10);
        EXPECT_EQ (base.integrated(), plain.integrated()) << c.rate << " (baseline)";
        EXPECT_EQ (base.nonFiniteSamples(), plain.nonFiniteSamples()) << c.rate << " (baseline)";
        EXPECT_EQ (fast.integrated(), plain.integrated()) << c.rate;
        EXPECT_EQ (fast.range(), plain.range()) << c.rate;
        EXPECT_EQ (fast.nonFiniteSamples(), plain.nonFiniteSamples()) << c.rate;
        EXPECT_EQ (fast.integratedValueCount(), plain.integratedValueCount()) << c.rate;
        EXPECT_EQ (fast.rangeValueCount(), plain.rangeValueCount()) << c.rate;
        EXPECT_TRUE (std::isfinite (fast.integrated())) << c.rate;
    }
}

TEST (LoudnessCoreGating, FirstValuesArriveAtTheFourthAndThirtiethStep)
{
    LoudnessCore core;
    ASSERT_TRUE (core.configure (48000.0, 2, nullptr, 1000));
    const auto tone = toneSequence ({ { 3.0, -20.0 } }, 48000.0);

    // Sample counts at 48 kHz: a 100 ms step is 4800 samples.
    struct Mark { int end; std::int64_t integratedValues, rangeValues; };
    // A window of n steps gives its first value at step n and one more at each step after: step 30
    // has 30 - 3 = 27 momentary values and 30 - 29 = 1 short-term value. The marks one sample
    // short show that a value waits for its step to be complete.
    const Mark marks[] = {
        { 19199, 0, 0 },    // just short of 400 ms
        { 19200, 1, 0 },    // the first momentary value
        { 24000, 2, 0 },
        { 143999, 26, 0 },  // just short of 3 s
        { 144000, 27, 1 },  // the first short-term value
    };

    int pos = 0;

    for (const auto& m : marks)
    {
        const float* ch[2] = { tone.left.data() + pos, tone.right.data() + pos };
        // Pushes only the samples between the previous mark and this one, so the core's running
        // total equals m.end.
        core.push (ch, m.end - pos);
        pos = m.end;
        EXPECT_EQ (core.integratedValueCount(), m.integratedValues) << m.end;
        EXPECT_EQ (core.rangeValueCount(), m.rangeValues) << m.end;
        EXPECT_EQ (core.range() == -inf, m.rangeValues == 0) << m.end;
    }

    EXPECT_EQ (core.range(), 0.0);   // a steady tone has no range
}

TEST (LoudnessCoreGating, SilenceAfterATonePassesTheGateUnchanged)
{
    LoudnessCore core;
    ASSERT_TRUE (core.configure (48000.0, 2, nullptr, 1000));
    // The 0.4 s of silence lets the windows that still hold part of the tone pass before the
    // reading is taken. From then on a momentary window contains silence alone and must add
    // nothing to the list or the count.
    pushStereo (core, toneSequence ({ { 5.0, -23.0 }, { 0.4, silence } }, 48000.0));
    const double settled = core.integrated();
    const auto count = core.integratedValueCount();

    pushStereo (core, toneSequence ({ { 30.0, silence } }, 48000.0));
    EXPECT_EQ (core.integrated(), settled);
    EXPECT_EQ (core.integratedValueCount(), count);
    EXPECT_TRUE (std::isfinite (settled));
}

TEST (LoudnessCoreGating, ResetForgetsEverything)
{
    const auto first = programme (20.0, 48000.0, 1);
    const auto second = toneSequence ({ { 6.0, -30.0 }, { 6.0, -18.0 } }, 48000.0);

    LoudnessCore reused, fresh;
    // 20 s give up to 197 values for a list of 50, so reset has to clear the histogram as well as
    // the list.
    ASSERT_TRUE (reused.configure (48000.0, 2, nullptr, 50));   // overflows into the histogram
    ASSERT_TRUE (fresh.configure (48000.0, 2, nullptr, 50));
    pushStereo (reused, first);
    reused.reset();
    EXPECT_EQ (reused.integrated(), -inf);
    EXPECT_EQ (reused.momentaryMeanSquare(), 0.0);

    // No configure after the reset: the settings must survive it. The second signal also overruns
    // the list, with 117 values, so leftovers in the histogram would show against the fresh core.
    pushStereo (reused, second);
    pushStereo (fresh, second);
    EXPECT_EQ (reused.integrated(), fresh.integrated());
    EXPECT_EQ (reused.range(), fresh.range());
    EXPECT_EQ (reused.shortTermMeanSquare(), fresh.shortTermMeanSquare());
}

//==============================================================================
// The histogram path against the exact list on the same signal.
TEST (LoudnessCoreHistogram, SmallListCapacityAgreesWithTheExactPath)
{
    struct Case { double rate, seconds; std::uint64_t seed; };
    const Case cases[] = { { 48000.0, 240.0, 11 }, { 44100.0, 180.0, 12 }, { 96000.0, 90.0, 13 } };

    for (const auto& c : cases)
    {
        const auto s = programme (c.seconds, c.rate, c.seed);
        LoudnessCore exact, histogram;
        ASSERT_TRUE (exact.configure (c.rate, 2, nullptr, 131072));
        ASSERT_TRUE (histogram.configure (c.rate, 2, nullptr, 64));
        pushStereo (exact, s);
        pushStereo (histogram, s);

        // Confirms that more values arrived than the list of 64 can hold; otherwise both cores
        // would be using exact lists and the comparison would be empty.
        ASSERT_GT (histogram.integratedValueCount(), 64);
        ASSERT_GT (histogram.rangeValueCount(), 64);
        EXPECT_NEAR (histogram.integrated(), exact.integrated(), 0.05) << c.rate;
        EXPECT_NEAR (histogram.range(), exact.range(), 0.05) << c.rate;
        EXPECT_GT (exact.range(), 3.0) << "the signal should have some loudness range";
    }

    // No exact list at all (the limiter's own core).
    const auto s = programme (60.0, 48000.0, 14);
    LoudnessCore exact, none;
    ASSERT_TRUE (exact.configure (48000.0, 2, nullptr, 131072));
    // With a capacity of 0 the histogram has to work from the first value on, with no list to take
    // over from.
    ASSERT_TRUE (none.configure (48000.0, 2, nullptr, 0));
    pushStereo (exact, s);
    pushStereo (none, s);
    EXPECT_NEAR (none.integrated(), exact.integrated(), 0.05);
    EXPECT_NEAR (none.range(), exact.range(), 0.05);
}

// Past 131072 gated values (3.6 hours of 100 ms steps) a list of that capacity
// carries on in its histogram. Run at 8 kHz in one channel to keep it quick.
TEST (LoudnessCoreHistogram, OverflowingAFullListSwitchesToTheHistogram)
{
    constexpr double rate = 8000.0;
    constexpr int capacity = 131072;
    auto full = std::make_unique<LoudnessCore>();
    auto larger = std::make_unique<LoudnessCore>();
    ASSERT_TRUE (full->configure (rate, 1, nullptr, capacity));
    // The reference core's extra 2000 places keep it on the exact list for the whole run, while
    // the other overflows.
    ASSERT_TRUE (larger->configure (rate, 1, nullptr, capacity + 2000));

    // Noise whose level walks over 30 dB, a step every 1.3 s.
    Noise noise (99), walk (100);
    std::vector<float> chunk (10400);
    double level = 0.05;

    // A chunk is 1.3 s, or 13 steps, so the count ends at most 1013 past the capacity, inside the
    // larger list. Going 1000 past the limit also lets the short-term values, which start 26 steps
    // later, overflow.
    while (full->integratedValueCount() <= capacity + 1000)
    {
        // Each chunk draws a fresh level, independent of the last. With uniform() between -1 and 1
        // it lies between 0.01 and 0.31, a ratio of 31 or about 29.8 dB.
        level = 0.01 + 0.3 * (walk.uniform() + 1.0) * 0.5;

        for (auto& x : chunk)
            x = (float) (level * noise.uniform());

        pushMono (*full, chunk);
        pushMono (*larger, chunk);
    }

    // Short-term values have a list of their own, so its overflow is checked apart from the
    // momentary count that ended the loop.
    ASSERT_GT (full->rangeValueCount(), capacity);
    ASSERT_LE (larger->rangeValueCount(), capacity + 2000);
    std::printf ("histogram against exact list: integrated %+.5f LU, range %+.5f LU\n",
                 full->integrated() - larger->integrated(), full->range() - larger->range());
    EXPECT_NEAR (full->integrated(), larger->integrated(), 0.05);
    EXPECT_NEAR (full->range(), larger->range(), 0.05);
    // A range near 0 would agree on both paths whatever the histogram did, so the signal has to
    // spread over several LU.
    EXPECT_GT (larger->range(), 5.0);
}

} // namespace
} // namespace brimvault::engine
