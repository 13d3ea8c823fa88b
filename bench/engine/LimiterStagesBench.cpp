// The limiter's stages on their own, on two seconds of stereo programme-like
// noise driven well over the clip threshold: the clip stage (both clippers and
// the splits), the final true-peak stage and the band limit. x_realtime: how
// many times faster than real time one core runs the stage.

#include <brimvault/engine/BandLimit.h>
#include <brimvault/engine/ClipStage.h>
#include <brimvault/engine/FinalTruePeakStage.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace brimvault::engine;

namespace
{
struct Programme
{
    std::vector<double> left, right;

    Programme (double rate, double seconds)
    {
        const auto n = static_cast<std::size_t> (rate * seconds);
        left.resize (n);
        right.resize (n);
        std::uint64_t s = 0x9e3779b97f4a7c15ull;
        double lowL = 0.0, lowR = 0.0;

        for (std::size_t i = 0; i < n; ++i)
        {
            auto uniform = [&]
            {
                s ^= s << 13;
                s ^= s >> 7;
                s ^= s << 17;
                return static_cast<double> (s >> 11) * 0x1p-52 - 1.0;
            };

            // A kick every half second over filtered noise, about 8 dB over 1.0.
            const double t = static_cast<double> (i) / rate;
            const double kick = 2.0 * std::exp (-std::fmod (t, 0.5) * 30.0) * std::sin (2.0 * M_PI * 55.0 * t);
            lowL += (uniform() - lowL) * 0.2;
            lowR += (uniform() - lowR) * 0.4;
            left[i] = kick + 4.0 * lowL;
            right[i] = kick + 3.0 * lowR;
        }
    }
};

void report (benchmark::State& state, double rate, std::size_t frames)
{
    state.counters["x_realtime"] = benchmark::Counter (static_cast<double> (frames) / rate,
                                                       benchmark::Counter::kIsIterationInvariantRate);
}

void runClipStage (benchmark::State& state, SoftClipper::Instructions instructions)
{
    const double rate = static_cast<double> (state.range (0));
    const bool master = state.range (1) != 0;
    const Programme p (rate, 2.0);

    ClipStage stage (instructions);
    EngineSettings settings;
    settings.followTransients = true;
    settings.transientWindowMs = 25.0;
    settings.transientDelayMs = 25.0;
    settings.bassClipEnabled = true;
    stage.setSettings (settings);
    stage.prepare (rate, master ? 120.0 : 0.0, 300.0);

    ClipStage::Controls k;
    k.threshold = 1.0;
    k.bassFactor = 1.122;
    k.knee = 0.1;
    k.link = 1.0;

    for (auto _ : state)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < p.left.size(); ++i)
        {
            double l = p.left[i], r = p.right[i];
            stage.process (l, r, k);
            sum += l + r;
        }
        benchmark::DoNotOptimize (sum);
    }
    report (state, rate, p.left.size());
}

// As the engine builds it (the widest vectors the processor has), and on the
// x86-64 baseline for comparison.
void clipStage (benchmark::State& state)
{
    runClipStage (state, SoftClipper::Instructions::widest);
}

void clipStageBaseline (benchmark::State& state)
{
    runClipStage (state, SoftClipper::Instructions::baseline);
}

void clipStageAvx2 (benchmark::State& state)
{
    runClipStage (state, SoftClipper::Instructions::avx2);
}

// The clipper's up-sampler alone, one sample per call (run:0) or in runs of
// the longest the clip stage batches (run:1), as Live and Master use it; on
// the widest vectors (avx2:0) or on AVX2 (avx2:1).
void clipUpsampler (benchmark::State& state)
{
    const bool runs = state.range (0) != 0;
    const Programme p (48000.0, 2.0);
    SoftClipper clipper (state.range (1) != 0 ? SoftClipper::Instructions::avx2 : SoftClipper::Instructions::widest);
    std::vector<SoftClipper::SubSamples> out (p.left.size());

    for (auto _ : state)
    {
        if (runs)
            clipper.upsampleRun (p.left.data(), p.right.data(), static_cast<int> (p.left.size()), out.data());
        else
            for (std::size_t i = 0; i < p.left.size(); ++i)
                clipper.upsample (p.left[i], p.right[i], out[i]);
        benchmark::DoNotOptimize (out.data());
    }
    report (state, 48000.0, p.left.size());
}

void finalTruePeakStage (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const Programme p (rate, 2.0);
    FinalTruePeakStage stage;
    stage.prepare (rate, 0);
    const std::vector<double> ring (FinalTruePeakStage::ceilingRingSize, 0.89);

    for (auto _ : state)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < p.left.size(); ++i)
        {
            double l = p.left[i], r = p.right[i];
            stage.process (l, r, ring.data());
            sum += l + r;
        }
        benchmark::DoNotOptimize (sum);
    }
    report (state, rate, p.left.size());
}

void bandLimit (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const Programme p (rate, 2.0);
    BandLimit stage;
    stage.setContainEnabled (true);
    stage.prepare (rate);

    // Runs of the final stage's length, as the engine hands them over.
    std::vector<double> l (p.left.size()), r (p.right.size());
    const int n = static_cast<int> (l.size());
    for (auto _ : state)
    {
        std::copy (p.left.begin(), p.left.end(), l.begin());
        std::copy (p.right.begin(), p.right.end(), r.begin());
        for (int i = 0; i < n; i += BandLimit::maxBlock)
            stage.processBlock (l.data() + i, r.data() + i, std::min (BandLimit::maxBlock, n - i));
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
        benchmark::ClobberMemory();
    }
    report (state, rate, p.left.size());
}
}

BENCHMARK (clipStage)->ArgNames ({ "rate", "master" })->Args ({ 44100, 1 })->Args ({ 48000, 1 })->Args ({ 48000, 0 })->Args ({ 96000, 1 })->Unit (benchmark::kMillisecond);
BENCHMARK (clipStageBaseline)->ArgNames ({ "rate", "master" })->Args ({ 48000, 1 })->Unit (benchmark::kMillisecond);
BENCHMARK (clipStageAvx2)->ArgNames ({ "rate", "master" })->Args ({ 48000, 1 })->Unit (benchmark::kMillisecond);
BENCHMARK (clipUpsampler)->ArgNames ({ "run", "avx2" })->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMillisecond);
BENCHMARK (finalTruePeakStage)->ArgName ("rate")->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (bandLimit)->ArgName ("rate")->Arg (44100)->Arg (48000)->Unit (benchmark::kMillisecond);
