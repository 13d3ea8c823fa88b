// The meter against the EBU loudness test cases (Tech 3341 and 3342), with
// the test signals generated here: stereo, in-phase 1 kHz sines.

#include <brimvault/engine/EngineMath.h>
#include <brimvault/engine/LoudnessMeter.h>

#include "LoudnessSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace brimvault::engine
{
namespace
{
using namespace testsignals;

/** Pushes a signal in 10 ms pieces, calling `afterUpdate` with the time in
    seconds after each piece (every meter update). */
void measure (LoudnessMeter& meter, const Stereo& s, double rate,
              const std::function<void (double)>& afterUpdate = {})
{
    // Rounding to the nearest whole sample gives 480 at 48 kHz, 441 at 44.1 kHz and 960 at 96 kHz.
    // The rate must be at least 50, since a step of zero would keep the loop from advancing.
    const auto step = (std::size_t) std::floor (rate / 100.0 + 0.5);

    for (std::size_t i = 0; i < s.size(); i += step)
    {
        // The last piece is shorter when the signal is not a multiple of the step, so no read goes
        // past the end.
        const auto n = std::min (step, s.size() - i);
        meter.push (s.left.data() + i, s.right.data() + i, (int) n);

        // The callback may be empty, and calling an empty std::function throws. The time it gets
        // is the end of the piece just pushed, so readings taken inside it include that piece.
        if (afterUpdate)
            afterUpdate ((double) (i + n) / rate);
    }
}

std::unique_ptr<LoudnessMeter> preparedMeter (double rate)
{
    auto meter = std::make_unique<LoudnessMeter>();
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. A
    // refused rate is reported but the meter is still returned.
    EXPECT_TRUE (meter->prepare (rate));
    return meter;
}

// Joins whole copies of the pattern end to end. The phase stays continuous across the joins
// because toneSequence counts samples over the full list.
std::vector<Segment> repeat (const std::vector<Segment>& pattern, int times)
{
    std::vector<Segment> out;

    for (int i = 0; i < times; ++i)
        out.insert (out.end(), pattern.begin(), pattern.end());

    return out;
}

//==============================================================================
// Tech 3341 cases 1 to 5: the readings at the end of the signal.
struct EndReadingCase
{
    // Becomes part of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    std::string name;
    std::vector<Segment> segments;
    double rate;
    double expected;
    bool momentaryAndShortTerm;   // M and S read the same as I at the end
};

class LoudnessMeterEndReading : public ::testing::TestWithParam<EndReadingCase> {};

TEST_P (LoudnessMeterEndReading, ReadsWithinATenthOfAnLu)
{
    const auto& c = GetParam();
    auto meter = preparedMeter (c.rate);
    measure (*meter, toneSequence (c.segments, c.rate), c.rate);

    // The expected loudness equals the tone's dBFS level: a sine's mean square lies 3.01 dB below
    // its peak level, and summing two equal channels adds 3.01 dB back.
    EXPECT_NEAR (meter->getIntegrated(), c.expected, 0.1);

    // Cases 3 to 5 end on a quieter segment longer than both windows, so momentary and short-term
    // would read that last level, such as -26 in case 5, while the integrated value is -23.
    if (c.momentaryAndShortTerm)
    {
        EXPECT_NEAR (meter->getMomentary(), c.expected, 0.1);
        EXPECT_NEAR (meter->getShortTerm(), c.expected, 0.1);
    }
}

// Case 3 depends on the relative gate: averaging all 80 s gives about -24.2, the gate lies 10 LU
// lower at -34.2, and dropping the -36 parts leaves -23. Case 4 adds -72 segments, which lie under
// the absolute gate of -70. In case 5 nothing is gated out: 40 s at -26 and 20.1 s at -20 average
// in energy to -23.0.
INSTANTIATE_TEST_SUITE_P (
    EbuTech3341, LoudnessMeterEndReading,
    ::testing::Values (
        EndReadingCase { "Case1", { { 20.0, -23.0 } }, 48000.0, -23.0, true },
        EndReadingCase { "Case1At44k", { { 20.0, -23.0 } }, 44100.0, -23.0, true },
        EndReadingCase { "Case1At96k", { { 20.0, -23.0 } }, 96000.0, -23.0, true },
        EndReadingCase { "Case2", { { 20.0, -33.0 } }, 48000.0, -33.0, true },
        EndReadingCase { "Case3", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, 48000.0, -23.0, false },
        EndReadingCase { "Case4", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } },
                         48000.0, -23.0, false },
        EndReadingCase { "Case5", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, 48000.0, -23.0, false }),
    [] (const auto& info) { return info.param.name; });

//==============================================================================
// Tech 3341 cases 9 and 12: a pattern whose period is the window reads steady.
TEST (LoudnessMeterEbuTech3341, Case9ShortTermStaysAtMinus23)
{
    auto meter = preparedMeter (48000.0);
    // The start values lie far outside any expected reading, so if the callback never recorded
    // one, both checks at the end would fail.
    double lowest = 1e9, highest = -1e9;

    // One period is 3 s, and its mean energy is (1.34 * 0.01 + 1.66 * 0.001) / 3 = 0.00502, or
    // -23.0 dB. A 3 s window holds exactly one period's worth wherever it starts.
    measure (*meter, toneSequence (repeat ({ { 1.34, -20.0 }, { 1.66, -30.0 } }, 5), 48000.0), 48000.0,
             [&] (double t)
             {
                 // Before 3 s the window is not yet full of signal. The small margin keeps the
                 // update at 3 s itself included should the division round down.
                 if (t >= 3.0 - 1e-9)
                 {
                     lowest = std::min (lowest, meter->getShortTerm());
                     highest = std::max (highest, meter->getShortTerm());
                 }
             });

    EXPECT_NEAR (lowest, -23.0, 0.1);
    EXPECT_NEAR (highest, -23.0, 0.1);
}

TEST (LoudnessMeterEbuTech3341, Case12MomentaryStaysAtMinus23)
{
    auto meter = preparedMeter (48000.0);
    double lowest = 1e9, highest = -1e9;

    // The same idea for the 0.4 s window: (0.18 * 0.01 + 0.22 * 0.001) / 0.4 = 0.00505, or -22.97
    // dB, within the tolerance. The 25 periods last 10 s.
    measure (*meter, toneSequence (repeat ({ { 0.18, -20.0 }, { 0.22, -30.0 } }, 25), 48000.0), 48000.0,
             [&] (double t)
             {
                 if (t >= 1.0 - 1e-9)
                 {
                     lowest = std::min (lowest, meter->getMomentary());
                     highest = std::max (highest, meter->getMomentary());
                 }
             });

    EXPECT_NEAR (lowest, -23.0, 0.1);
    EXPECT_NEAR (highest, -23.0, 0.1);
}

//==============================================================================
// Tech 3341 cases 10 and 13: a burst as long as the window, at 20 offsets
// against the 10 ms update grid; the largest reading over all updates.
struct BurstCase
{
    const char* name;
    // Multiplied by an index from 1 to 20, so 0.15 puts the burst at 0.15 to 3 s and 0.02 at 0.02
    // to 0.4 s. These are whole numbers of 10 ms pieces, so one update ends exactly where the
    // burst ends.
    double offsetStep;   // seconds of silence per offset index
    double burst;        // seconds at -23 dBFS
    bool shortTerm;
};

class LoudnessMeterBurst : public ::testing::TestWithParam<BurstCase> {};

TEST_P (LoudnessMeterBurst, MaximumReadsMinus23AtEveryOffset)
{
    const auto& c = GetParam();

    for (int i = 1; i <= 20; ++i)
    {
        // A fresh meter for each offset keeps the previous burst out of the windows.
        auto meter = preparedMeter (48000.0);
        double highest = -1e9;
        // The burst fills the window at just one position; at others the window also takes in
        // silence and reads lower. The trailing second lets the window slide past the burst, so a
        // reading that rose too high afterwards would be caught as well.
        const auto s = toneSequence ({ { i * c.offsetStep, silence }, { c.burst, -23.0 }, { 1.0, silence } }, 48000.0);

        measure (*meter, s, 48000.0, [&] (double)
        {
            highest = std::max (highest, c.shortTerm ? meter->getShortTerm() : meter->getMomentary());
        });

        EXPECT_NEAR (highest, -23.0, 0.1) << "offset " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (EbuTech3341, LoudnessMeterBurst,
                          ::testing::Values (BurstCase { "Case10ShortTerm", 0.15, 3.0, true },
                                             BurstCase { "Case13Momentary", 0.02, 0.4, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Tech 3341 cases 15 to 19: true peak of sines whose peaks fall between samples.
struct TruePeakCase
{
    const char* name;
    // Frequency as a fraction of the sample rate: 0.25 means four samples per cycle, which with
    // the phase fixes where the samples fall on the wave.
    double cyclesPerSample;
    double amplitude;
    double phaseDegrees;
    double expectedDb;
};

class LoudnessMeterTruePeak : public ::testing::TestWithParam<TruePeakCase> {};

TEST_P (LoudnessMeterTruePeak, ReadsWithinTheTolerance)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    const auto total = samplesFor (1.0, rate);
    const auto fade = samplesFor (0.01, rate);
    Stereo s;
    s.left.resize (total);

    for (std::size_t i = 0; i < total; ++i)
    {
        // Fades in and out over 10 ms, reaching zero at the first and last sample. An abrupt edge
        // would spread the spectrum, and the interpolated signal could then peak above the sine
        // itself.
        const double ramp = std::min ({ 1.0, (double) i / (double) fade, (double) (total - 1 - i) / (double) fade });
        s.left[i] = (float) (ramp * c.amplitude
                             * std::sin (2.0 * M_PI * c.cyclesPerSample * (double) i + c.phaseDegrees * M_PI / 180.0));
    }

    s.right = s.left;
    auto meter = preparedMeter (rate);
    measure (*meter, s, rate);

    const double db = meter->getMaxTruePeakDb();
    // The tolerance is lopsided: the reading may be 0.2 dB over but 0.4 dB under.
    EXPECT_LE (db, c.expectedDb + 0.2);
    EXPECT_GE (db, c.expectedDb - 0.4);
}

// In case 16 the samples reach only 0.5 * sin 45° = 0.354, or -9 dB, while the wave peaks at -6
// dB, so a plain sample peak would fail. In case 19 the samples stay just below full scale at
// 0.997 although the wave peaks at 1.41, or +3 dB.
INSTANTIATE_TEST_SUITE_P (
    EbuTech3341, LoudnessMeterTruePeak,
    ::testing::Values (TruePeakCase { "Case15QuarterRatePhase0", 0.25, 0.5, 0.0, -6.0 },
                       TruePeakCase { "Case16QuarterRatePhase45", 0.25, 0.5, 45.0, -6.0 },
                       TruePeakCase { "Case17SixthRatePhase60", 1.0 / 6.0, 0.5, 60.0, -6.0 },
                       TruePeakCase { "Case18EighthRatePhase67", 0.125, 0.5, 67.5, -6.0 },
                       TruePeakCase { "Case19QuarterRateOverFullScale", 0.25, 1.41, 45.0, 3.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Tech 3342 cases 1 to 4: loudness range of level steps, 20 s each.
struct RangeCase
{
    std::string name;
    std::vector<double> levels;
    double rate;
    double expected;
};

class LoudnessMeterRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P (LoudnessMeterRange, ReadsWithinOneLu)
{
    const auto& c = GetParam();
    std::vector<Segment> segments;

    for (double level : c.levels)
        segments.push_back ({ 20.0, level });

    auto meter = preparedMeter (c.rate);
    measure (*meter, toneSequence (segments, c.rate), c.rate);
    // Range is the spread between the 10th and 95th percentiles of the gated short-term values. In
    // case 4 the mean is about -26.7, which puts the gate 20 LU lower at -46.7. The -50 parts drop
    // out, leaving -35 to -20, or 15 LU. In case 3 the gate is near -43, so -40 still counts.
    EXPECT_NEAR (meter->getLoudnessRange(), c.expected, 1.0);
}

INSTANTIATE_TEST_SUITE_P (
    EbuTech3342, LoudnessMeterRange,
    ::testing::Values (RangeCase { "Case1", { -20.0, -30.0 }, 48000.0, 10.0 },
                       RangeCase { "Case1At44k", { -20.0, -30.0 }, 44100.0, 10.0 },
                       RangeCase { "Case1At96k", { -20.0, -30.0 }, 96000.0, 10.0 },
                       RangeCase { "Case2", { -20.0, -15.0 }, 48000.0, 5.0 },
                       RangeCase { "Case3", { -40.0, -20.0 }, 48000.0, 20.0 },
                       RangeCase { "Case4", { -50.0, -35.0, -20.0, -35.0, -50.0 }, 48000.0, 15.0 }),
    [] (const auto& info) { return info.param.name; });

//==============================================================================
TEST (LoudnessMeterReadings, SilenceLeavesEveryReadingUndefined)
{
    auto meter = preparedMeter (48000.0);
    const double undefined = LoudnessMeter::undefined;

    auto expectUndefined = [&] (const char* when)
    {
        EXPECT_EQ (meter->getMomentary(), undefined) << when;
        EXPECT_EQ (meter->getShortTerm(), undefined) << when;
        EXPECT_EQ (meter->getIntegrated(), undefined) << when;
        // The range has no undefined value here: with nothing to measure it reads 0 LU.
        EXPECT_EQ (meter->getLoudnessRange(), 0.0) << when;
        EXPECT_EQ (meter->getMaxTruePeakDb(), undefined) << when;
    };

    expectUndefined ("before any input");
    // Five seconds outlast the 3 s window, so short-term is checked on a window full of zeros and
    // not just on a partly filled one.
    measure (*meter, toneSequence ({ { 5.0, silence } }, 48000.0), 48000.0);
    expectUndefined ("after silence");
    EXPECT_EQ (meter->takeTruePeak(), 0.0);

    // After a tone, reset returns to the same state.
    measure (*meter, toneSequence ({ { 4.0, -20.0 } }, 48000.0), 48000.0);
    // Shows that the tone was measured, so the reset has something to clear.
    EXPECT_GT (meter->getIntegrated(), -21.0);
    meter->reset();
    expectUndefined ("after reset");
}

TEST (LoudnessMeterReadings, TakeTruePeakReturnsThePeakThenZero)
{
    auto meter = preparedMeter (48000.0);
    measure (*meter, toneSequence ({ { 0.2, -6.0 } }, 48000.0), 48000.0);

    const double first = meter->takeTruePeak();
    // takeTruePeak returns a linear gain, not decibels: 10^(-6/20) = 0.5012.
    EXPECT_NEAR (first, 0.5012, 0.01);
    EXPECT_EQ (meter->takeTruePeak(), 0.0);

    // The detector runs 50 samples behind, so the next take still holds the
    // loud tone's tail; the one after reads the quiet tone alone.
    const auto quiet = toneSequence ({ { 0.2, -20.0 } }, 48000.0);
    measure (*meter, quiet, 48000.0);
    EXPECT_NEAR (meter->takeTruePeak(), 0.5012, 0.01);
    measure (*meter, quiet, 48000.0);
    EXPECT_NEAR (meter->takeTruePeak(), 0.1, 0.003);

    // Taking does not clear the maximum since reset.
    EXPECT_NEAR (meter->getMaxTruePeakDb(), -6.0, 0.05);
}

TEST (LoudnessMeterReadings, NonFiniteSamplesLeaveThePeakAndLoudnessAlone)
{
    auto clean = toneSequence ({ { 3.0, -12.0 } }, 48000.0);
    auto dirty = clean;

    // The stride of 4999 is no multiple of the 480-sample piece, so the bad samples land at
    // varying places within a push. The last index is 140472 of 144000, so i + 1 stays in range.
    for (std::size_t i = 500; i < dirty.size(); i += 4999)
    {
        dirty.left[i] = std::numeric_limits<float>::infinity();
        dirty.right[i + 1] = std::numeric_limits<float>::quiet_NaN();
        clean.left[i] = 0.0f;
        clean.right[i + 1] = 0.0f;
    }

    auto a = preparedMeter (48000.0), b = preparedMeter (48000.0);
    measure (*a, dirty, 48000.0);
    measure (*b, clean, 48000.0);

    // Exact equality is intended: a non-finite sample must act just as a zero in its place,
    // through the filters and the peak detector alike.
    EXPECT_EQ (a->getMaxTruePeakDb(), b->getMaxTruePeakDb());
    EXPECT_EQ (a->getIntegrated(), b->getIntegrated());
    EXPECT_GT (a->core().nonFiniteSamples(), 0);
    EXPECT_LT (a->getMaxTruePeakDb(), -6.0);   // the infinities left no trace
}

// However the host slices its buffers, the meter's true peak is that of two
// detectors fed one sample at a time: every take, bit for bit.
TEST (LoudnessMeterReadings, TruePeakMatchesSampleBySampleDetectors)
{
    constexpr std::size_t total = 24000;
    Stereo s;
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < total; ++i)
    {
        // A linear congruential step that relies on unsigned wrap-around, so each run gets the
        // same signal. The top 24 bits, scaled by 2^-24 and shifted, give a value in [-0.5, 0.5).
        seed = seed * 1664525u + 1013904223u;
        const double wobble = (double) (seed >> 8) * 0x1p-24 - 0.5;
        s.left.push_back ((float) (0.6 * std::sin (0.37 * (double) i) + 0.3 * wobble));
        // Bursts of 40 noise samples up to 0.6 stand out from a 0.2 sine, so the peak differs from
        // slice to slice and can come from either channel.
        s.right.push_back ((float) (i % 1000 < 40 ? 1.2 * wobble : 0.2 * std::sin (2.9 * (double) i)));
    }
    s.left[5000] = std::numeric_limits<float>::infinity();   // read as 0 by both
    s.right[7001] = std::numeric_limits<float>::quiet_NaN();

    // Each row is a cycle of four push sizes, from single samples to uneven mixes such as 4096,
    // 255, 257, 2.
    const std::size_t slices[][4] = { { 1, 1, 1, 1 }, { 256, 256, 256, 256 }, { 17, 300, 1000, 3 }, { 4096, 255, 257, 2 } };

    for (const auto& sizes : slices)
    {
        auto meter = preparedMeter (48000.0);
        // The detectors keep state between samples, so each row needs new ones alongside its new
        // meter.
        TruePeakOversampler left, right;
        double expectedMax = 0.0;

        for (std::size_t i = 0, slice = 0; i < total; ++slice)
        {
            const std::size_t n = std::min (sizes[slice % 4], total - i);
            meter->push (s.left.data() + i, s.right.data() + i, (int) n);

            // Starts from zero for each slice, because takeTruePeak clears the meter's running
            // peak in the same way.
            double expected = 0.0;
            for (std::size_t k = i; k < i + n; ++k)
            {
                const auto l = left.process (std::isfinite (s.left[k]) ? (double) s.left[k] : 0.0);
                const auto r = right.process (std::isfinite (s.right[k]) ? (double) s.right[k] : 0.0);
                // A result that is not ready counts as 0, as does a slice without any ready
                // result.
                expected = std::max (expected, std::max (l.ready ? l.peak : 0.0, r.ready ? r.peak : 0.0));
            }
            expectedMax = std::max (expectedMax, expected);

            // ASSERT stops at the first mismatch, where the first row alone could report 24000.
            // The third size differs in every row, so it identifies the row.
            ASSERT_EQ (meter->takeTruePeak(), expected) << "slice " << slice << " of " << sizes[2];
            i += n;
        }

        // The meter's maximum must survive all the takes and equal the largest of them, converted
        // by the same function.
        EXPECT_EQ (meter->getMaxTruePeakDb(), gainToDb (expectedMax));
    }
}

TEST (LoudnessMeterReadings, RefusedRateMeasuresNothing)
{
    LoudnessMeter meter;
    // Begins with a valid rate and a tone, so a refusal that left old readings standing would be
    // noticed.
    ASSERT_TRUE (meter.prepare (48000.0));
    measure (meter, toneSequence ({ { 1.0, -20.0 } }, 48000.0), 48000.0);

    for (double rate : { 0.0, 7000.0, 1e6, std::numeric_limits<double>::quiet_NaN() })
    {
        EXPECT_FALSE (meter.prepare (rate)) << rate;
        // The 48 kHz here only sets the piece size. Passing the refused rate on would make the
        // step zero for 0.0, and the loop would never end.
        measure (meter, toneSequence ({ { 1.0, -20.0 } }, 48000.0), 48000.0);
        EXPECT_EQ (meter.getMomentary(), LoudnessMeter::undefined) << rate;
        EXPECT_EQ (meter.getMaxTruePeakDb(), LoudnessMeter::undefined) << rate;
        EXPECT_EQ (meter.takeTruePeak(), 0.0) << rate;
    }

    // A refusal is not final: a valid rate makes the same object measure again, and one second is
    // enough to fill the momentary window.
    EXPECT_TRUE (meter.prepare (44100.0));
    measure (meter, toneSequence ({ { 1.0, -20.0 } }, 44100.0), 44100.0);
    EXPECT_NEAR (meter.getMomentary(), -20.0, 0.1);
}

TEST (LoudnessMeterReadings, WithoutTruePeakTheLoudnessReadsTheSame)
{
    // Loud enough to gate in, with level steps for the range.
    const Stereo s = toneSequence ({ { 4.0, -18.0 }, { 6.0, -30.0 }, { 5.0, -9.0 } }, 48000.0);
    auto full = std::make_unique<LoudnessMeter>();
    auto loudnessOnly = std::make_unique<LoudnessMeter> (LoudnessMeter::TruePeak::skip);
    ASSERT_TRUE (full->prepare (48000.0));
    ASSERT_TRUE (loudnessOnly->prepare (48000.0));

    measure (*full, s, 48000.0);
    measure (*loudnessOnly, s, 48000.0);

    // Compared bit for bit, since leaving out the peak detector must not change the loudness path
    // at all.
    EXPECT_EQ (loudnessOnly->getMomentary(), full->getMomentary());
    EXPECT_EQ (loudnessOnly->getShortTerm(), full->getShortTerm());
    EXPECT_EQ (loudnessOnly->getIntegrated(), full->getIntegrated());
    EXPECT_EQ (loudnessOnly->getLoudnessRange(), full->getLoudnessRange());
    // Shows that the signal does have a peak, so the zero from the other meter comes from skipping
    // the detector.
    EXPECT_GT (full->takeTruePeak(), 0.0);
    EXPECT_EQ (loudnessOnly->takeTruePeak(), 0.0);
    EXPECT_EQ (loudnessOnly->getMaxTruePeakDb(), LoudnessMeter::undefined);
}

} // namespace
} // namespace brimvault::engine
