// The engine's exact output, recorded as checksums of every output bit and
// every block's statistics on fixed signals. Any change meant to leave the
// arithmetic alone (reordering work, batching, caching) must keep these; a
// change that alters the sound on purpose records new ones.

#include "LimiterTestSignals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
using namespace limitertest;

struct Checksum
{
    std::uint64_t h = 1469598103934665603ull;

    void add (std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
        {
            h ^= (v >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    void add (float f)
    {
        std::uint32_t b;
        std::memcpy (&b, &f, sizeof b);
        add (static_cast<std::uint64_t> (b));
    }
    void add (double d)
    {
        std::uint64_t b;
        std::memcpy (&b, &d, sizeof b);
        add (b);
    }
};

struct Case
{
    const char* name;
    double rate;
    Controls controls;
    bool truePeakStage;  // false: the engine's optional final stage off
    bool foldOff;        // the slow path's fold-back and depth ramp off
    std::uint64_t expected;
};

Controls with (int style, bool live, double driveDb, bool contain, bool codecMargin, double linkPercent)
{
    Controls c;
    c.style = style;
    c.live = live;
    c.driveDb = driveDb;
    c.contain = contain;
    c.codecMargin = codecMargin;
    c.linkPercent = linkPercent;
    return c;
}

std::uint64_t outputChecksum (const Case& k, LimiterEngine::Instructions instructions)
{
    EngineSettings s = settingsFor (k.controls);
    s.truePeakStage = k.truePeakStage;
    if (k.foldOff)
    {
        s.foldStartDb = 0.0;
        s.bassClipBoostDb = 0.0;
        s.deepThresholdPull = 0.0;
    }

    EnginePtr e (LimiterEngine::create (instructions));
    e->prepare (k.rate, s);
    e->setSettings (s);
    Stereo x = hostileProgramme (k.rate, 0.05, 0x5eed1234u);
    // Louder material after it, so the slow path goes deep.
    {
        Noise noise (77);
        const int len = static_cast<int> (0.3 * k.rate);
        for (int i = 0; i < len; ++i)
        {
            const double t = i / k.rate;
            const double bass = 0.9 * std::sin (2.0 * pi * 50.0 * t);
            x.append (static_cast<float> (bass + 0.3 * noise.next()), static_cast<float> (bass + 0.3 * noise.next()));
        }
    }

    Checksum sum;
    const size_t total = x.size();
    const size_t change = total / 2;
    bool changed = false;
    // Uneven blocks, and a change of attack, drive and ceiling half-way (a
    // crossfade between the stage sets and glides of the controls).
    const int blocks[] = { 1, 317, 64, 2048, 5, 480 };
    size_t b = 0;
    for (size_t i = 0; i < total;)
    {
        if (! changed && i >= change)
        {
            EngineSettings t = s;
            t.attackMs = s.attackMs * 2.5;
            t.driveDb = s.driveDb + 3.0;
            t.ceilingDb = s.ceilingDb - 0.5;
            e->setSettings (t);
            changed = true;
        }

        const int n = static_cast<int> (std::min (total - i, static_cast<size_t> (blocks[b++ % std::size (blocks)])));
        EngineBlockStats st;
        e->process (x.left.data() + i, x.right.data() + i, n, &st);
        for (int j = 0; j < n; ++j)
        {
            sum.add (x.left[i + static_cast<size_t> (j)]);
            sum.add (x.right[i + static_cast<size_t> (j)]);
        }
        sum.add (st.peakReductionDb);
        sum.add (st.peakReleaseReductionDb);
        sum.add (static_cast<std::uint64_t> (st.clampedSamples));
        sum.add (e->getEffectiveCeilingDb());
        i += static_cast<size_t> (n);
    }
    return sum.h;
}

TEST (LimiterReferenceOutput, OutputMatchesTheRecordingBitForBit)
{
    const Case cases[] = {
        { "Punch Master 48k", 48000.0, with (1, false, 8.0, true, false, 75.0), true, false, 17365118313131007674ull },
        { "Punch Live 48k", 48000.0, with (1, true, 8.0, true, false, 75.0), true, false, 17947185974987218184ull },
        { "Clear Master 44.1k", 44100.0, with (0, false, 6.0, false, false, 100.0), true, false, 3425039101923588566ull },
        { "Dense Master 96k codec", 96000.0, with (2, false, 10.0, true, true, 40.0), true, false, 4046570410432256128ull },
        { "Dense Live 44.1k unlinked", 44100.0, with (2, true, 4.0, false, false, 0.0), true, false, 8742276322520707985ull },
        { "Punch Master 48k no final stage", 48000.0, with (1, false, 8.0, true, false, 75.0), false, false, 13650664834570744689ull },
        { "Punch Master 48k fold off", 48000.0, with (1, false, 8.0, true, false, 75.0), true, true, 7854172090701655630ull },
        // A short alignment delay, shorter than most blocks.
        { "Punch Master 8k", 8000.0, with (1, false, 8.0, true, false, 75.0), true, false, 7277295802690943146ull },
        { "Clear Live 96k fold off", 96000.0, with (0, true, 12.0, true, false, 75.0), true, true, 14846804430567107279ull },
        // The rates where the final stage's interpolator runs two phases or none.
        { "Punch Master 88.2k", 88200.0, with (1, false, 9.0, true, false, 60.0), true, false, 15198433286904946162ull },
        { "Dense Master 192k codec", 192000.0, with (2, false, 6.0, true, true, 100.0), true, false, 9518832188712752271ull },
    };

    // The widest vector path, AVX2 alone and the x86-64 baseline give the same bits.
    const struct
    {
        LimiterEngine::Instructions instructions;
        const char* name;
    } paths[] = { { LimiterEngine::Instructions::widest, " (widest)" },
                  { LimiterEngine::Instructions::avx2, " (avx2)" },
                  { LimiterEngine::Instructions::baseline, " (baseline)" } };
    for (const auto& path : paths)
        for (const Case& k : cases)
            EXPECT_EQ (outputChecksum (k, path.instructions), k.expected) << k.name << path.name;
}
}
