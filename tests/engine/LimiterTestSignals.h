#pragma once

// Signals and set-ups shared by the limiter engine's tests. Every signal is
// generated here from fixed seeds, so each run sees the same samples.

#include <brimvault/engine/EngineMath.h>
#include <brimvault/engine/EngineSettings.h>
#include <brimvault/engine/LimiterEngine.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace limitertest
{

using namespace brimvault::engine;

constexpr double pi = 3.14159265358979323846;

struct Controls
{
    int style = 0;          // 0 Clear, 1 Punch, 2 Dense
    bool converter = false; // curve
    bool live = false;
    double driveDb = 0.0;
    double ceilingDb = -1.0;
    double attackMs = 2.0;
    double releasePercent = 50.0;
    double punchPercent = 50.0;
    double linkPercent = 75.0;
    bool contain = false;
    bool codecMargin = false;
};

inline EngineSettings settingsFor (const Controls& c)
{
    ControlSnapshot s;
    s.style = c.style;
    s.drive = static_cast<float> (c.driveDb);
    s.ceiling = static_cast<float> (c.ceilingDb);
    s.release = static_cast<float> (c.releasePercent);
    s.attack = static_cast<float> (c.attackMs);
    s.punch = static_cast<float> (c.punchPercent);
    s.curve = c.converter;
    s.link = static_cast<float> (c.linkPercent);
    s.contain = c.contain;
    s.live = c.live;
    s.codecMargin = c.codecMargin;
    return makeEngineSettings (s);
}

struct EngineDeleter
{
    void operator() (LimiterEngine* e) const { delete e; }
};
using EnginePtr = std::unique_ptr<LimiterEngine, EngineDeleter>;

inline EnginePtr makeEngine (double rate, const EngineSettings& s)
{
    EnginePtr e (LimiterEngine::create());
    e->prepare (rate, s);
    e->setSettings (s);
    return e;
}

// The float limit that no output sample may exceed for a ceiling in dB: the
// linear ceiling as a float, rounded toward zero.
inline float floatLimit (double ceilingDb)
{
    const double lin = dbToGain (ceilingDb);
    float f = static_cast<float> (lin);
    if (static_cast<double> (f) > lin)
        f = std::nextafter (f, 0.0f);
    return f;
}

struct Stereo
{
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
    void append (float l, float r)
    {
        left.push_back (l);
        right.push_back (r);
    }
};

// Small deterministic generator (xorshift64*), uniform in [-1, 1).
struct Noise
{
    std::uint64_t state;
    explicit Noise (std::uint64_t seed) : state (seed | 1) {}
    double next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t v = state * 2685821657736338717ull;
        return static_cast<double> (v >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }
};

// Runs the whole signal through the engine in blocks of `block` samples.
inline Stereo run (LimiterEngine& e, Stereo x, int block = 512, EngineBlockStats* total = nullptr)
{
    for (size_t i = 0; i < x.size(); i += static_cast<size_t> (block))
    {
        const int n = static_cast<int> (std::min (x.size() - i, static_cast<size_t> (block)));
        EngineBlockStats s;
        e.process (x.left.data() + i, x.right.data() + i, n, &s);
        if (total != nullptr)
        {
            total->peakReductionDb = std::max (total->peakReductionDb, s.peakReductionDb);
            total->peakReleaseReductionDb = std::max (total->peakReleaseReductionDb, s.peakReleaseReductionDb);
            total->clampedSamples += s.clampedSamples;
        }
    }
    return x;
}

// The segments of hostileProgramme, in order. Full-band noise carries content
// right up to Nyquist, where the limiter's detectors (flat to 0.44 of the rate)
// see less than a reconstruction of the waveform does.
struct Segment
{
    const char* name;
    bool fullBandNoise;
};

inline const Segment hostileSegments[] = {
    { "square", false },     { "pulses", false },     { "near-Nyquist sines", false },
    { "white noise bursts", true }, { "pink noise bursts", true }, { "sweep", false },
    { "kick and bass", false }, { "single spikes", false }, { "noise with NaN and Inf", true },
};

// Hostile programme material at `rate`: each segment lasts `segmentSeconds`.
// Full-scale squares and pulse trains, sines near Nyquist with drifting phase,
// white and pink noise bursts, a sweep, kick and bass, a lone spike, and noise
// with NaN and infinities mixed in.
inline Stereo hostileProgramme (double rate, double segmentSeconds, std::uint64_t seed, int* segments = nullptr)
{
    const int len = static_cast<int> (rate * segmentSeconds);
    Stereo x;
    Noise noise (seed);
    int count = 0;

    // Square wave, full scale, a few hundred Hz, right channel inverted.
    for (int i = 0; i < len; ++i)
    {
        const float v = ((i / 37) & 1) ? 1.0f : -1.0f;
        x.append (v, -v);
    }
    ++count;

    // Pulse trains: single-sample and three-sample pulses of alternating sign.
    for (int i = 0; i < len; ++i)
    {
        const int k = i % 211;
        const float v = (k == 0) ? 1.0f : (k >= 100 && k < 103) ? -1.0f : 0.0f;
        x.append (v, (i % 97) == 0 ? -1.0f : 0.0f);
    }
    ++count;

    // Sines near Nyquist whose phase drifts against the sample grid.
    for (int i = 0; i < len; ++i)
    {
        const double t = i / rate;
        const double f1 = 0.499 * rate, f2 = 0.4713 * rate;
        x.append (static_cast<float> (std::sin (2.0 * pi * f1 * t + 0.3)),
                  static_cast<float> (std::cos (2.0 * pi * f2 * t)));
    }
    ++count;

    // White noise bursts of 40 ms at full scale, 20 ms gaps.
    {
        const int burst = static_cast<int> (0.04 * rate), gap = static_cast<int> (0.02 * rate);
        for (int i = 0; i < len; ++i)
        {
            const bool on = (i % (burst + gap)) < burst;
            const double a = noise.next(), b = noise.next();
            x.append (on ? static_cast<float> (a) : 0.0f, on ? static_cast<float> (b) : 0.0f);
        }
        ++count;
    }

    // Pink noise bursts (Kellet's filter), peaking near full scale.
    {
        double b[2][7] = {};
        const int burst = static_cast<int> (0.1 * rate);
        for (int i = 0; i < len; ++i)
        {
            float out[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                const double w = noise.next();
                double* s = b[ch];
                s[0] = 0.99886 * s[0] + w * 0.0555179;
                s[1] = 0.99332 * s[1] + w * 0.0750759;
                s[2] = 0.96900 * s[2] + w * 0.1538520;
                s[3] = 0.86650 * s[3] + w * 0.3104856;
                s[4] = 0.55000 * s[4] + w * 0.5329522;
                s[5] = -0.7616 * s[5] - w * 0.0168980;
                const double p = s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + w * 0.5362;
                s[6] = w * 0.115926;
                out[ch] = static_cast<float> (std::clamp (p * 0.25, -1.0, 1.0));
            }
            const bool on = (i / burst) % 2 == 0;
            x.append (on ? out[0] : 0.0f, on ? out[1] : 0.0f);
        }
        ++count;
    }

    // Exponential sine sweep, 20 Hz to 0.45 of the rate, full scale.
    {
        const double f0 = 20.0, f1 = 0.45 * rate, T = segmentSeconds;
        const double k = std::log (f1 / f0);
        for (int i = 0; i < len; ++i)
        {
            const double t = i / rate;
            const double phase = 2.0 * pi * f0 * T / k * (std::exp (t / T * k) - 1.0);
            const float v = static_cast<float> (std::sin (phase));
            x.append (v, v);
        }
        ++count;
    }

    // Kick and bass: a falling-pitch kick every 250 ms over a 55 Hz bass line.
    {
        const int period = static_cast<int> (0.25 * rate);
        double phase = 0.0;
        for (int i = 0; i < len; ++i)
        {
            const int k = i % period;
            const double tk = k / rate;
            const double f = 40.0 + 80.0 * std::exp (-tk * 30.0);
            phase += 2.0 * pi * f / rate;
            const double kick = std::exp (-tk * 12.0) * std::sin (phase);
            const double bass = 0.6 * std::sin (2.0 * pi * 55.0 * i / rate);
            const float v = static_cast<float> (std::clamp (0.7 * kick + bass, -1.0, 1.0));
            x.append (v, 0.9f * v);
        }
        ++count;
    }

    // A single full-scale sample in silence, on the left, then on the right.
    for (int i = 0; i < len; ++i)
        x.append (i == len / 4 ? 1.0f : 0.0f, i == (3 * len) / 4 ? -1.0f : 0.0f);
    ++count;

    // Noise with NaN and infinities mixed in.
    {
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
        for (int i = 0; i < len; ++i)
        {
            float l = static_cast<float> (noise.next());
            float r = static_cast<float> (noise.next());
            if (i % 53 == 0)
                l = bad[(i / 53) % 3];
            if (i % 71 == 0)
                r = bad[(i / 71) % 3];
            x.append (l, r);
        }
        ++count;
    }

    if (segments != nullptr)
        *segments = count;
    return x;
}

} // namespace limitertest
