#include <brimvault/engine/StereoTruePeakOversampler.h>
#include <brimvault/engine/TruePeakOversampler.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using brimvault::engine::StereoTruePeakOversampler;
using brimvault::engine::TruePeakOversampler;

namespace
{
    std::vector<double> noise (unsigned seed, size_t n)
    {
        std::mt19937 rng (seed);
        std::normal_distribution<double> gauss (0.0, 0.25);
        std::vector<double> out (n);
        for (auto& v : out)
            v = gauss (rng);
        return out;
    }

    TruePeakOversampler::Instructions instructionsFor (const benchmark::State& state)
    {
        switch (state.range (0))
        {
            case 0: return TruePeakOversampler::Instructions::baseline;
            case 2: return TruePeakOversampler::Instructions::avx2;
            default: return TruePeakOversampler::Instructions::widest;
        }
    }

    const char* pathName (const TruePeakOversampler& tp)
    {
        return tp.usesOctets() ? "avx512" : (tp.usesWideVectors() ? "avx2" : "baseline");
    }

    void countSamples (benchmark::State& state, size_t perIteration)
    {
        const double samples = static_cast<double> (state.iterations()) * static_cast<double> (perIteration);
        state.SetItemsProcessed (static_cast<int64_t> (samples));
        // Seconds per sample, scaled to nanoseconds (Google Benchmark shows it with the suffix "s").
        state.counters["ns_per_sample"] = benchmark::Counter (samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        // How many times faster than real time, one channel at 48 kHz.
        state.counters["x_realtime"] = benchmark::Counter (samples / 48000.0, benchmark::Counter::kIsRate);
    }
}

// One second of programme-like noise at 48 kHz through one detector. Argument 0
// runs the baseline path, 1 the widest the processor has (the label says which).
static void TruePeakOversamplerProcess (benchmark::State& state)
{
    const auto input = noise (1, 48000);
    TruePeakOversampler tp (instructionsFor (state));
    state.SetLabel (tp.usesWideVectors() ? "avx2" : "baseline");
    double sink = 0.0;

    for (auto _ : state)
    {
        for (double x : input)
            sink += tp.process (x).peak;
        benchmark::DoNotOptimize (sink);
    }

    countSamples (state, input.size());
}
BENCHMARK (TruePeakOversamplerProcess)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1);

// Two channels interleaved sample by sample, as the meter and the limiter run
// them. Counters are per channel sample.
static void TruePeakOversamplerProcessStereo (benchmark::State& state)
{
    const auto left = noise (2, 48000);
    const auto right = noise (3, 48000);
    TruePeakOversampler tpLeft (instructionsFor (state)), tpRight (instructionsFor (state));
    state.SetLabel (tpLeft.usesWideVectors() ? "avx2" : "baseline");
    double sink = 0.0;

    for (auto _ : state)
    {
        for (size_t i = 0; i < left.size(); ++i)
            sink += tpLeft.process (left[i]).peak + tpRight.process (right[i]).peak;
        benchmark::DoNotOptimize (sink);
    }

    countSamples (state, 2 * left.size());
}
BENCHMARK (TruePeakOversamplerProcessStereo)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1);

// Argument 0 the baseline path, 1 AVX2, 2 the widest (octets where the
// processor has AVX-512).
static StereoTruePeakOversampler::Instructions stereoInstructionsFor (const benchmark::State& state)
{
    const StereoTruePeakOversampler::Instructions paths[] = { StereoTruePeakOversampler::Instructions::baseline,
                                                              StereoTruePeakOversampler::Instructions::avx2,
                                                              StereoTruePeakOversampler::Instructions::widest };
    return paths[state.range (0)];
}

static const char* stereoPathName (const StereoTruePeakOversampler& tp)
{
    return tp.usesOctets() ? "octets" : (tp.usesWideVectors() ? "avx2" : "baseline");
}

// The same two channels through one stereo detector, sample by sample.
static void StereoTruePeakOversamplerProcess (benchmark::State& state)
{
    const auto left = noise (2, 48000);
    const auto right = noise (3, 48000);
    StereoTruePeakOversampler tp (stereoInstructionsFor (state));
    state.SetLabel (stereoPathName (tp));
    double sink = 0.0;

    for (auto _ : state)
    {
        for (size_t i = 0; i < left.size(); ++i)
        {
            TruePeakOversampler::Result l, r;
            tp.process (left[i], right[i], l, r);
            sink += l.peak + r.peak;
        }
        benchmark::DoNotOptimize (sink);
    }

    countSamples (state, 2 * left.size());
}
BENCHMARK (StereoTruePeakOversamplerProcess)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1)->Arg (2);

// As above, but each input waits for the last call's peaks, as in the
// limiter's per-sample loop, where the detected peak sets the gain that the
// next sample is clipped with: this measures the detector's latency.
static void StereoTruePeakOversamplerFeedback (benchmark::State& state)
{
    const auto left = noise (2, 48000);
    const auto right = noise (3, 48000);
    StereoTruePeakOversampler tp (stereoInstructionsFor (state));
    state.SetLabel (stereoPathName (tp));
    double last = 0.0;

    for (auto _ : state)
    {
        for (size_t i = 0; i < left.size(); ++i)
        {
            // 0 * last is 0 for every finite peak, but the compiler cannot know.
            const double wait = 0.0 * last;
            TruePeakOversampler::Result l, r;
            tp.process (left[i] + wait, right[i] + wait, l, r);
            last = l.peak + r.peak;
        }
        benchmark::DoNotOptimize (last);
    }

    countSamples (state, 2 * left.size());
}
BENCHMARK (StereoTruePeakOversamplerFeedback)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1)->Arg (2);

// The same second through one detector in host-sized blocks of 256. Argument
// 2 forces the AVX2 path where the widest would take eight-double vectors.
static void TruePeakOversamplerProcessBlock (benchmark::State& state)
{
    const auto input = noise (1, 48000);
    TruePeakOversampler tp (instructionsFor (state));
    state.SetLabel (pathName (tp));
    std::vector<TruePeakOversampler::Result> out (256);
    double sink = 0.0;

    for (auto _ : state)
    {
        for (size_t i = 0; i < input.size(); i += out.size())
        {
            const int n = static_cast<int> (std::min (out.size(), input.size() - i));
            tp.process (input.data() + i, out.data(), n);
            sink += out[0].peak;
        }
        benchmark::DoNotOptimize (sink);
    }

    countSamples (state, input.size());
}
BENCHMARK (TruePeakOversamplerProcessBlock)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (2)->Arg (1);
