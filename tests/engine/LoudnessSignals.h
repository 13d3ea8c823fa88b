#pragma once

// Test signals for the loudness meter: tone sequences after the EBU loudness
// test set and programme-like noise, generated here rather than read from files.

#include <cmath>
#include <cstdint>
#include <vector>

namespace brimvault::engine::testsignals
{

struct Stereo
{
    std::vector<float> left, right;
    std::size_t size() const { return left.size(); }
};

/** One stretch of a stereo sine: duration in seconds and level in dBFS (peak);
    a level at or below -1000 is silence. */
struct Segment
{
    double seconds;
    double levelDb;
};

constexpr double silence = -10000.0;

inline std::size_t samplesFor (double seconds, double rate)
{
    return (std::size_t) std::llround (seconds * rate);
}

/** Stereo, in-phase sine segments of one frequency, phase continuous across
    the segments. */
inline Stereo toneSequence (const std::vector<Segment>& segments, double rate, double frequency = 1000.0)
{
    Stereo s;
    std::size_t total = 0;

    for (const auto& seg : segments)
        total += samplesFor (seg.seconds, rate);

    s.left.reserve (total);
    std::size_t n = 0;
    const double w = 2.0 * M_PI * frequency / rate;

    for (const auto& seg : segments)
    {
        const double amplitude = seg.levelDb <= -1000.0 ? 0.0 : std::pow (10.0, seg.levelDb / 20.0);
        const std::size_t count = samplesFor (seg.seconds, rate);

        for (std::size_t i = 0; i < count; ++i, ++n)
            s.left.push_back ((float) (amplitude * std::sin (w * (double) n)));
    }

    s.right = s.left;
    return s;
}

/** A small, fast generator for repeatable noise. */
struct Noise
{
    std::uint64_t state;

    explicit Noise (std::uint64_t seed) : state (seed * 0x9e3779b97f4a7c15ull + 1) {}

    double uniform()   // in [-1, 1)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (double) (state >> 11) * 0x1p-52 - 1.0;
    }
};

/** Programme-like material: coloured noise in each channel (independent, of
    different colour), with its level stepping every few seconds through a
    spread of about 25 dB and an occasional pause, and a slow tremolo. */
inline Stereo programme (double seconds, double rate, std::uint64_t seed)
{
    Stereo s;
    const std::size_t total = samplesFor (seconds, rate);
    s.left.resize (total);
    s.right.resize (total);

    Noise noise (seed);
    Noise levels (seed + 77);
    double lowL = 0.0, lowR = 0.0, levelDb = -20.0, targetDb = -20.0, g = 0.0;
    constexpr std::size_t gainStep = 32;   // the gain moves every 32 samples
    const double smooth = 1.0 - std::exp (-(double) gainStep / (0.05 * rate));
    const std::size_t stretch = samplesFor (2.7, rate);
    const double colourL = 1.0 - std::exp (-2.0 * M_PI * 900.0 / rate);
    const double colourR = 1.0 - std::exp (-2.0 * M_PI * 3000.0 / rate);

    for (std::size_t i = 0; i < total; ++i)
    {
        if (i % stretch == 0)
        {
            const double u = levels.uniform();
            targetDb = u < -0.85 ? -90.0 : -32.0 + 12.5 * (u + 1.0);   // pauses and -32..-7 dB
        }

        if (i % gainStep == 0)
        {
            levelDb += (targetDb - levelDb) * smooth;
            const double tremolo = 1.0 + 0.3 * std::sin (2.0 * M_PI * 0.37 * (double) i / rate);
            g = std::pow (10.0, levelDb / 20.0) * tremolo;
        }

        lowL += (noise.uniform() - lowL) * colourL;
        lowR += (noise.uniform() - lowR) * colourR;
        s.left[i] = (float) (g * 3.0 * lowL);
        s.right[i] = (float) (g * 0.8 * (2.0 * lowR + 0.3 * noise.uniform()));
    }

    return s;
}

} // namespace brimvault::engine::testsignals
