// LoudnessMeter::push on 10 s of stereo 48 kHz programme-like noise, beside
// libebur128 measuring the same buffer with integrated loudness, loudness
// range and true peak. x_realtime: how many times faster than real time.

#include <brimvault/engine/LoudnessCore.h>
#include <brimvault/engine/LoudnessMeter.h>

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr std::size_t frames = 480000;   // 10 s
// 480000 is not a multiple of 512: 937 full blocks cover 479744 frames, so the last push of each
// pass carries the remaining 256.
constexpr int block = 512;               // host-sized pushes

// Holds the same samples twice, planar for the meter and the core and interleaved for libebur128,
// so both sides measure identical values and no conversion falls inside a timed loop.
struct Programme
{
    std::vector<float> left, right, interleaved;

    Programme()
    {
        left.resize (frames);
        right.resize (frames);
        interleaved.resize (2 * frames);
        // The fixed seed gives the same buffer on every run. It must not be zero, since the
        // xorshift below would then return zero forever.
        std::uint64_t s = 0x243f6a8885a308d3ull;
        double lowL = 0.0, lowR = 0.0;

        for (std::size_t i = 0; i < frames; ++i)
        {
            // One xorshift step; the state is captured by reference, so each call continues the
            // sequence. The top 53 bits times 2^-52 lie in [0, 2), and subtracting 1 gives [-1,
            // 1).
            auto uniform = [&]
            {
                s ^= s << 13;
                s ^= s >> 7;
                s ^= s << 17;
                return (double) (s >> 11) * 0x1p-52 - 1.0;
            };

            // The level swings between -26 and -10 dB (gains of about 0.05 and 0.32) every 3.1 s,
            // so the ten seconds hold about three swings and the loudness range has something to
            // measure.
            const double level = std::pow (10.0, (-18.0 + 8.0 * std::sin (2.0 * M_PI * (double) i / (3.1 * rate))) / 20.0);
            // One-pole low-passes with different coefficients give the channels different spectra.
            // The slower one keeps less of the noise's power (0.1/1.9 against 0.3/1.7), which the
            // gains 3.0 and 1.5 make up for: the results are about 0.69 and 0.63 times the noise's
            // RMS, before the level.
            lowL += (uniform() - lowL) * 0.1;
            lowR += (uniform() - lowR) * 0.3;
            left[i] = (float) (level * 3.0 * lowL);
            right[i] = (float) (level * 1.5 * lowR);
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
    }
};

const Programme& programme()
{
    // Built on the first call and shared from then on. The benchmarks call this before their
    // loops, so generating the noise is not timed.
    static const Programme p;
    return p;
}

void setCounters (benchmark::State& state)
{
    // Seconds of audio, not of run time; kIsRate divides by the measured time. 100 iterations are
    // 1000 s of audio, so a run of 2 s shows 500.
    const double seconds = (double) state.iterations() * (double) frames / rate;
    state.counters["x_realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
    // kInvert turns frames per second into time per frame, and the factor 1e-9 scales it to
    // nanoseconds: 48 million frames in 2 s give about 41.7.
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * (double) frames * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void LoudnessMeterPush (benchmark::State& state)
{
    const auto& p = programme();
    auto meter = std::make_unique<brimvault::engine::LoudnessMeter>();
    meter->prepare (rate);

    for (auto _ : state)
    {
        // Without the reset, the integrated loudness and range would go on gathering earlier
        // passes, and iterations would no longer measure the same ten seconds.
        meter->reset();

        for (std::size_t i = 0; i < frames; i += block)
            meter->push (p.left.data() + i, p.right.data() + i, (int) std::min<std::size_t> (block, frames - i));

        // The results are read inside the timed loop, so whatever the getters compute counts
        // towards the measurement.
        benchmark::DoNotOptimize (meter->getIntegrated());
        benchmark::DoNotOptimize (meter->getLoudnessRange());
        benchmark::DoNotOptimize (meter->getMaxTruePeakDb());
    }

    setCounters (state);
}

// The loudness core alone: everything but the true peak.
void LoudnessCorePush (benchmark::State& state)
{
    const auto& p = programme();
    auto core = std::make_unique<brimvault::engine::LoudnessCore>();
    // The last argument is 131072 here and 0 in LoudnessCorePushOneSample, so the two benchmarks
    // differ in more than the push size.
    core->configure (rate, 2, nullptr, 131072);

    for (auto _ : state)
    {
        core->reset();

        for (std::size_t i = 0; i < frames; i += block)
        {
            const float* ch[2] = { p.left.data() + i, p.right.data() + i };
            core->push (ch, (int) std::min<std::size_t> (block, frames - i));
        }

        benchmark::DoNotOptimize (core->integrated());
        benchmark::DoNotOptimize (core->range());
    }

    setCounters (state);
}

// One sample per call, as the limiter's codec margin feeds its own core
// (no exact lists).
void LoudnessCorePushOneSample (benchmark::State& state)
{
    const auto& p = programme();
    auto core = std::make_unique<brimvault::engine::LoudnessCore>();
    core->configure (rate, 2, nullptr, 0);

    for (auto _ : state)
    {
        core->reset();

        for (std::size_t i = 0; i < frames; ++i)
        {
            // Rebuilt for every frame, as a caller with single samples would: 480000 pushes per
            // pass instead of 938, so the overhead of a call weighs fully.
            const float* ch[2] = { p.left.data() + i, p.right.data() + i };
            core->push (ch, 1);
        }

        benchmark::DoNotOptimize (core->shortTermMeanSquare());
    }

    setCounters (state);
}

void Ebur128AddFrames (benchmark::State& state)
{
    const auto& p = programme();
    // The benchmark argument is the libebur128 mode mask itself, so one function serves both
    // registrations.
    const int mode = (int) state.range (0);

    for (auto _ : state)
    {
        // The state lives for one iteration only, so its setup and release are part of the
        // measured time.
        ebur128_state* st = ebur128_init (2, (unsigned long) rate, mode);

        // The offset is doubled because a frame is two interleaved samples, while the count passed
        // is in frames.
        for (std::size_t i = 0; i < frames; i += block)
            ebur128_add_frames_float (st, p.interleaved.data() + 2 * i, std::min<std::size_t> (block, frames - i));

        double v = 0.0;
        ebur128_loudness_global (st, &v);
        benchmark::DoNotOptimize (v);

        // Compares with the whole mask because the mode constants share bits: EBUR128_MODE_I and
        // EBUR128_MODE_LRA both include the momentary bit, so a plain non-zero test would pass for
        // integrated loudness alone.
        if ((mode & EBUR128_MODE_LRA) == EBUR128_MODE_LRA)
            ebur128_loudness_range (st, &v);

        if ((mode & EBUR128_MODE_TRUE_PEAK) == EBUR128_MODE_TRUE_PEAK)
            ebur128_true_peak (st, 0, &v);

        benchmark::DoNotOptimize (v);
        ebur128_destroy (&st);
    }

    setCounters (state);
}
// Both on the same buffer in every iteration, timed apart: speedup is how
// many times faster our meter (with true peak) measures than libebur128 in
// EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK.
void LoudnessMeterVersusEbur128 (benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    const auto& p = programme();
    auto meter = std::make_unique<brimvault::engine::LoudnessMeter>();
    meter->prepare (rate);
    double oursSeconds = 0.0, theirsSeconds = 0.0;

    for (auto _ : state)
    {
        // t1 both ends our share and starts theirs, so nothing between the two is left out. The
        // benchmark's own time column covers the sum.
        const auto t0 = clock::now();
        meter->reset();

        for (std::size_t i = 0; i < frames; i += block)
            meter->push (p.left.data() + i, p.right.data() + i, (int) std::min<std::size_t> (block, frames - i));

        benchmark::DoNotOptimize (meter->getIntegrated());
        benchmark::DoNotOptimize (meter->getLoudnessRange());
        benchmark::DoNotOptimize (meter->getMaxTruePeakDb());
        const auto t1 = clock::now();

        ebur128_state* st = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);

        for (std::size_t i = 0; i < frames; i += block)
            ebur128_add_frames_float (st, p.interleaved.data() + 2 * i, std::min<std::size_t> (block, frames - i));

        double v = 0.0;
        ebur128_loudness_global (st, &v);
        ebur128_loudness_range (st, &v);
        ebur128_true_peak (st, 0, &v);
        benchmark::DoNotOptimize (v);
        ebur128_destroy (&st);
        const auto t2 = clock::now();

        oursSeconds += std::chrono::duration<double> (t1 - t0).count();
        theirsSeconds += std::chrono::duration<double> (t2 - t1).count();
    }

    // The sums run over all iterations, so these are means per pass. The speedup needs no such
    // division: 40 ms against 10 ms gives 4.
    state.counters["ours_ms"] = 1e3 * oursSeconds / (double) state.iterations();
    state.counters["ebur128_ms"] = 1e3 * theirsSeconds / (double) state.iterations();
    state.counters["speedup"] = theirsSeconds / oursSeconds;
}
} // namespace

BENCHMARK (LoudnessMeterVersusEbur128)->Unit (benchmark::kMillisecond);
BENCHMARK (LoudnessMeterPush)->Unit (benchmark::kMillisecond);
BENCHMARK (Ebur128AddFrames)
    ->Arg (EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK)
    ->ArgName ("i_lra_truepeak")
    ->Unit (benchmark::kMillisecond);
BENCHMARK (LoudnessCorePush)->Unit (benchmark::kMillisecond);
BENCHMARK (LoudnessCorePushOneSample)->Unit (benchmark::kMillisecond);
BENCHMARK (Ebur128AddFrames)->Arg (EBUR128_MODE_I | EBUR128_MODE_LRA)->ArgName ("i_lra")->Unit (benchmark::kMillisecond);
