#include "LimiterTestSignals.h"

#include <gtest/gtest.h>

using namespace limitertest;

namespace
{
// Loud noise, one sample per call, while `change` may alter the settings before
// each call. Returns the outputs and the ceiling in force after each call.
template <typename Change>
void runSampleBySample (LimiterEngine& e, int samples, Change change, std::vector<float>& out,
                        std::vector<double>& ceiling)
{
    Noise noise (99);
    for (int i = 0; i < samples; ++i)
    {
        change (i);
        float l = static_cast<float> (noise.next());
        float r = static_cast<float> (noise.next());
        e.process (&l, &r, 1, nullptr);
        out.push_back (std::max (std::abs (l), std::abs (r)));
        ceiling.push_back (e.getEffectiveCeilingDb());
    }
}
}

// Ceiling and codec-margin changes reach the output through the ceiling ring:
// each output sample stays under the ceiling that was in force when it entered,
// though later samples may already be under a lower one.
TEST (LimiterCeilingRingTest, OutputObeysTheCeilingItEnteredWith)
{
    for (bool live : { false, true })
    {
        Controls c;
        c.live = live;
        c.driveDb = 18.0;
        c.ceilingDb = -1.0;
        auto e = makeEngine (48000.0, settingsFor (c));
        const int latency = e->getLatencySamples();

        std::vector<float> out;
        std::vector<double> ceiling;
        runSampleBySample (
            *e, 48000,
            [&] (int i) {
                // Ceiling jumps and glides, codec margin on and off.
                bool changed = true;
                if (i == 6000)
                    c.ceilingDb = -6.0;
                else if (i == 12000)
                    c.ceilingDb = 0.0;
                else if (i == 18000)
                    c.codecMargin = true;
                else if (i == 30000)
                    c.codecMargin = false;
                else if (i >= 36000 && i < 40000 && i % 100 == 0)
                    c.ceilingDb = -12.0 + (i - 36000) * 0.003;
                else
                    changed = false;
                if (changed)
                    e->setSettings (settingsFor (c));
            },
            out, ceiling);

        int overCurrent = 0;
        for (size_t m = static_cast<size_t> (latency); m < out.size(); ++m)
        {
            const float entered = floatLimit (ceiling[m - static_cast<size_t> (latency)]);
            ASSERT_LE (out[m], entered) << "live " << live << " at " << m;
            if (out[m] > floatLimit (ceiling[m]))
                ++overCurrent;
        }

        // The ring matters: after the drops, some output stands above the
        // ceiling of its own moment and still within the one it entered with.
        EXPECT_GT (overCurrent, 0);
    }
}

TEST (LimiterCeilingRingTest, CodecMarginReadsZeroAsSoonAsItIsOff)
{
    Controls c;
    c.driveDb = 12.0;
    c.codecMargin = true;
    auto e = makeEngine (48000.0, settingsFor (c));

    // Armed: the full margin at once, and the effective ceiling glides down to it.
    EXPECT_DOUBLE_EQ (e->getCodecMarginDb(), 1.0);

    Noise noise (3);
    std::vector<float> l (4800), r (4800);
    auto block = [&] {
        for (size_t i = 0; i < l.size(); ++i)
        {
            l[i] = static_cast<float> (noise.next());
            r[i] = static_cast<float> (noise.next());
        }
        e->process (l.data(), r.data(), static_cast<int> (l.size()), nullptr);
    };
    for (int i = 0; i < 10; ++i)
        block();
    const double marginOn = e->getCodecMarginDb();
    EXPECT_GT (marginOn, 0.5);
    EXPECT_NEAR (e->getEffectiveCeilingDb(), -1.0 - marginOn, 0.05);

    c.codecMargin = false;
    e->setSettings (settingsFor (c));
    EXPECT_EQ (e->getCodecMarginDb(), 0.0);
    // The ceiling in force has not moved yet: it rises through its smoothing.
    EXPECT_LT (e->getEffectiveCeilingDb(), -1.5);

    // 20 ms time constant: after 100 ms within 1 % of the way.
    e->process (l.data(), r.data(), 4800, nullptr);
    EXPECT_EQ (e->getCodecMarginDb(), 0.0);
    EXPECT_NEAR (e->getEffectiveCeilingDb(), -1.0, 0.01 * marginOn);

    // Turning it on again re-arms the full margin.
    c.codecMargin = true;
    e->setSettings (settingsFor (c));
    EXPECT_DOUBLE_EQ (e->getCodecMarginDb(), 1.0);
}

// After the first three seconds the margin follows the short-term loudness:
// 0.5 dB at -15 LUFS, none at -20 LUFS, the full 1 dB at -10 LUFS.
TEST (LimiterCeilingRingTest, CodecMarginSettlesWithLoudness)
{
    struct Case
    {
        double lufs;
        double marginDb;
    };
    const Case cases[] = { { -15.0, 0.5 }, { -20.0, 0.0 }, { -10.0, 1.0 } };

    for (const auto& k : cases)
    {
        // A 1 kHz sine of peak amplitude A in both channels reads 20 log10(A)
        // LUFS (K-weighting lifts 1 kHz by the 0.691 dB the formula takes off).
        // The margin reads the drive-scaled input; DRIVE stays 0.
        Controls c;
        c.codecMargin = true;
        c.ceilingDb = 0.0;
        auto e = makeEngine (48000.0, settingsFor (c));

        const double amplitude = std::pow (10.0, k.lufs / 20.0);
        std::vector<float> l (48000), r (48000);
        double phase = 0.0;
        for (int second = 0; second < 12; ++second)
        {
            for (size_t i = 0; i < l.size(); ++i)
            {
                l[i] = r[i] = static_cast<float> (amplitude * std::sin (phase));
                phase += 2.0 * pi * 1000.0 / 48000.0;
            }
            e->process (l.data(), r.data(), 48000, nullptr);
        }
        EXPECT_NEAR (e->getCodecMarginDb(), k.marginDb, 0.05) << k.lufs << " LUFS";
    }
}

// The ceiling in force right after prepare: the ceiling, less the full codec
// margin while it is on (armed at once), less 0.05 dB in Live.
TEST (LimiterCeilingRingTest, EffectiveCeilingAfterPrepare)
{
    struct Case
    {
        bool live;
        bool codec;
        double ceilingDb;
        double expectedDb;
        double marginDb;
    };
    const Case cases[] = {
        { false, false, -1.0, -1.0, 0.0 },  { true, false, -1.0, -1.05, 0.0 }, { false, true, -1.0, -2.0, 1.0 },
        { true, true, -0.3, -1.35, 1.0 },   { false, false, -12.0, -12.0, 0.0 },
    };

    for (const auto& k : cases)
    {
        Controls c;
        c.live = k.live;
        c.codecMargin = k.codec;
        c.ceilingDb = k.ceilingDb;
        auto e = makeEngine (48000.0, settingsFor (c));
        EXPECT_NEAR (e->getEffectiveCeilingDb(), k.expectedDb, 1e-12) << "live " << k.live << " codec " << k.codec;
        EXPECT_EQ (e->getCodecMarginDb(), k.marginDb);

        // Silence keeps it there, to the last bit.
        std::vector<float> l (4800, 0.0f), r (4800, 0.0f);
        e->process (l.data(), r.data(), 4800, nullptr);
        EXPECT_NEAR (e->getEffectiveCeilingDb(), k.expectedDb, 1e-12);
    }
}
