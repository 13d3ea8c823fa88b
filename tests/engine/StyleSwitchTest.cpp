// Switching the style under sustained limiting: every pair of styles, while a
// full-scale tone is driven deep into the limiter. The per-cycle output peak
// may move from the level of the old style to that of the new one, but not dip
// below both on the way.

#include "LimiterTestSignals.h"

#include <gtest/gtest.h>

using namespace limitertest;

namespace
{
constexpr double rate = 48000.0;
constexpr int cycle = 48; // one period of 1 kHz at 48 kHz

struct SwitchLevels
{
    double before = 0.0, lowest = 0.0, after = 0.0; // per-cycle peaks, dBFS
};

// A 0 dBFS 1 kHz tone on both channels in blocks of 512, with the style
// switched at `switchAt` (a block ends there). The lowest per-cycle peak is
// looked for from well before the switched samples come out, since the gain
// acts on them up to its window (479 samples) ahead, until 2 s later.
SwitchLevels switchStyle (int from, int to, double driveDb, int switchAt)
{
    Controls c;
    c.style = from;
    c.driveDb = driveDb;
    c.attackMs = 0.3;
    c.converter = true;
    c.contain = true;
    auto e = makeEngine (rate, settingsFor (c));

    const int total = switchAt + 2 * static_cast<int> (rate);
    Stereo x;
    for (int i = 0; i < total; ++i)
    {
        const auto s = static_cast<float> (std::sin (2.0 * pi * 1000.0 * i / rate));
        x.append (s, s);
    }

    for (int i = 0; i < total;)
    {
        if (i >= switchAt)
            c.style = to;
        e->setSettings (settingsFor (c));
        const int end = std::min ({ i + 512, total, i < switchAt ? switchAt : total });
        e->process (x.left.data() + i, x.right.data() + i, end - i, nullptr);
        i = end;
    }

    const auto peakDb = [&] (int start)
    {
        float m = 0.0f;
        for (int k = 0; k < cycle; ++k)
            m = std::max ({ m, std::abs (x.left[static_cast<size_t> (start + k)]),
                            std::abs (x.right[static_cast<size_t> (start + k)]) });
        return gainToDb (m);
    };

    const int outAt = switchAt + e->getLatencySamples();
    SwitchLevels levels { peakDb (outAt - 2400), 0.0, peakDb (total - cycle) };
    for (int s = outAt - 1200; s + cycle <= total; s += cycle)
        levels.lowest = std::min (levels.lowest, peakDb (s));
    return levels;
}
} // namespace

// Dense pulls the clip threshold down to the ceiling at depth. Pulled in at
// once, it cut the tone's peaks under a gain still set for the unclipped
// tone: a 3.4 dB dip at DRIVE 12 and 7.6 dB at 24, where the other switches
// stay within 0.1 dB. The switch lands at several points of the tone's cycle.
TEST (StyleSwitchTest, NoPairOfStylesDipsTheOutputUnderSustainedLimiting)
{
    const char* names[] = { "Clear", "Punch", "Dense" };
    constexpr double allowedDipDb = 0.5;

    for (const double driveDb : { 12.0, 24.0 })
        for (int from = 0; from < 3; ++from)
            for (int to = 0; to < 3; ++to)
            {
                if (from == to)
                    continue;

                for (const int phase : { 13, 31, 256 })
                {
                    const auto l = switchStyle (from, to, driveDb, 2 * static_cast<int> (rate) + phase);
                    EXPECT_GE (l.lowest, std::min (l.before, l.after) - allowedDipDb)
                        << names[from] << " to " << names[to] << " at DRIVE " << driveDb << ", switched "
                        << phase << " samples after 2 s: " << l.before << " -> lowest " << l.lowest
                        << " -> " << l.after << " dBFS";
                    EXPECT_LT (l.after, -0.9) << "the tone is limited to the ceiling";
                }
            }
}
