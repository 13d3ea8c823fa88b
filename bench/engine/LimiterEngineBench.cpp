// Cost of the limiter engine per second of stereo audio, as a real-time factor:
// seconds of audio processed per second of CPU on one core.

#include <brimvault/engine/EngineSettings.h>
#include <brimvault/engine/LimiterEngine.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
using namespace brimvault::engine;

constexpr double pi = 3.14159265358979323846;

// Two seconds of programme-like material: kick, bass line, a chord of partials
// and pink-ish noise, normalised to peak at the -1 dBTP ceiling, so that the
// 8 dB of DRIVE push it 8 dB into the limiter.
void programme (double rate, std::vector<float>& left, std::vector<float>& right)
{
    const int n = static_cast<int> (2.0 * rate);
    left.resize (static_cast<size_t> (n));
    right.resize (static_cast<size_t> (n));

    // A fixed seed repeats the same noise on every run. It must not be zero, or the shifts and
    // xors would stay at zero.
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    double pinkL = 0.0, pinkR = 0.0, kickPhase = 0.0;
    const int beat = static_cast<int> (0.5 * rate);

    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double tk = (i % beat) / rate;
        // The phase is summed sample by sample because the pitch falls within each beat, from 135
        // Hz towards 45 Hz; multiplying the current frequency by the time would give a different
        // sweep.
        kickPhase += 2.0 * pi * (45.0 + 90.0 * std::exp (-tk * 35.0)) / rate;
        const double kick = std::exp (-tk * 9.0) * std::sin (kickPhase);
        const double bass = 0.4 * std::sin (2.0 * pi * 55.0 * t) * (0.6 + 0.4 * std::sin (2.0 * pi * 0.5 * t));
        double chord = 0.0;
        for (double f : { 220.0, 277.18, 329.63, 440.0, 1318.5, 3520.0 })
            chord += 0.06 * std::sin (2.0 * pi * f * t + f);

        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        // The shift keeps the top 53 bits and the division by 2^52 maps them to 0 up to just under
        // 2, so w1 runs from -1 to just under 1.
        const double w1 = static_cast<double> ((state * 2685821657736338717ull) >> 11) / 4503599627370496.0 - 1.0;
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const double w2 = static_cast<double> ((state * 2685821657736338717ull) >> 11) / 4503599627370496.0 - 1.0;
        // A one-pole low-pass per channel, each fed its own draw, so left and right are not
        // identical.
        pinkL = 0.97 * pinkL + 0.03 * w1;
        pinkR = 0.97 * pinkR + 0.03 * w2;

        const double mid = 0.8 * kick + bass + chord;
        left[static_cast<size_t> (i)] = static_cast<float> (mid + 0.25 * pinkL + 0.05 * w1);
        right[static_cast<size_t> (i)] = static_cast<float> (mid + 0.25 * pinkR + 0.05 * w2);
    }

    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max ({ peak, std::abs (left[static_cast<size_t> (i)]), std::abs (right[static_cast<size_t> (i)]) });
    // One gain for both channels keeps their balance. The target is about 0.891, so a peak of 1.6
    // would give a gain of about 0.557.
    const float g = static_cast<float> (std::pow (10.0, -1.0 / 20.0)) / peak;
    for (int i = 0; i < n; ++i)
    {
        left[static_cast<size_t> (i)] *= g;
        right[static_cast<size_t> (i)] *= g;
    }
}

void engineRealTime (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const bool live = state.range (1) != 0;

    ControlSnapshot s;
    s.style = 1;
    s.drive = 8.0f;
    s.ceiling = -1.0f;
    s.release = 50.0f;
    s.attack = 2.0f;
    s.punch = 50.0f;
    s.curve = false;
    s.link = 75.0f;
    s.contain = true;
    s.live = live;
    s.codecMargin = false;
    const EngineSettings settings = makeEngineSettings (s);

    LimiterEngine* engine = LimiterEngine::create();
    engine->prepare (rate, settings);

    std::vector<float> srcL, srcR;
    programme (rate, srcL, srcR);
    std::vector<float> l (srcL.size()), r (srcR.size());

    // One meter frame per call, as the processor runs it.
    const int frame = std::max (1, static_cast<int> (std::lround (rate / 187.5)));
    std::int64_t samples = 0;

    // Set-up stays outside the timed loop, and the same engine runs on from pass to pass without
    // another prepare.
    for (auto _ : state)
    {
        // Each pass refills the working buffers, so it starts from the source and not from the
        // previous pass's output. The copying counts towards the measured time.
        std::copy (srcL.begin(), srcL.end(), l.begin());
        std::copy (srcR.begin(), srcR.end(), r.begin());
        const int n = static_cast<int> (l.size());
        // At 48000 Hz a frame is 256 samples, so the 96000 samples take exactly 375 calls. At
        // 44100 Hz it is 235, and a last call handles the remaining 75 samples.
        for (int i = 0; i < n; i += frame)
        {
            engine->setSettings (settings);
            EngineBlockStats stats;
            engine->process (l.data() + i, r.data() + i, std::min (frame, n - i), &stats);
            benchmark::DoNotOptimize (stats);
        }
        // Makes the compiler treat the buffer writes as observed, so it cannot drop them.
        benchmark::ClobberMemory();
        samples += n;
    }

    // Seconds of audio per second of CPU time.
    state.counters["x_realtime"] = benchmark::Counter (static_cast<double> (samples) / rate, benchmark::Counter::kIsRate);
    delete engine;
}
}

// Each Args pair fills range (0) and range (1) in that order, so every rate runs with live off and
// on.
BENCHMARK (engineRealTime)
    ->ArgNames ({ "rate", "live" })
    ->Args ({ 44100, 0 })
    ->Args ({ 48000, 0 })
    ->Args ({ 96000, 0 })
    ->Args ({ 44100, 1 })
    ->Args ({ 48000, 1 })
    ->Args ({ 96000, 1 })
    ->Unit (benchmark::kMillisecond);
