#include <brimvault/engine/TruePeakOversampler.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using brimvault::engine::TruePeakOversampler;

// One channel of programme-like noise through the detector; items are input
// samples, and x_realtime is how many times faster than real time one channel
// runs at 48 kHz.
static void TruePeakOversamplerProcess (benchmark::State& state)
{
    std::mt19937 rng (1);
    std::normal_distribution<double> noise (0.0, 0.25);
    std::vector<double> input (48000);
    for (auto& v : input)
        v = noise (rng);

    TruePeakOversampler tp;
    double sink = 0.0;

    for (auto _ : state)
    {
        for (double x : input)
        {
            const auto r = tp.process (x);
            sink += r.peak;
        }
        benchmark::DoNotOptimize (sink);
    }

    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (input.size()));
    state.counters["ns_per_sample"] = benchmark::Counter (static_cast<double> (state.iterations()) * input.size(),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_sample"] = benchmark::Counter (static_cast<double> (state.iterations() * input.size()) * 1e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (static_cast<double> (state.iterations() * input.size()) / 48000.0,
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK (TruePeakOversamplerProcess)->Unit (benchmark::kMillisecond);
