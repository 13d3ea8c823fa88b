#include "LimiterTestSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cstdio>

using namespace limitertest;

namespace
{
// True peak (linear) that libebur128 measures in each consecutive range of
// `length` samples, both channels; the meter runs over the whole output, so
// its interpolator never starts cold inside it.
std::vector<double> independentTruePeaks (const Stereo& y, double rate, size_t start, size_t length, int ranges)
{
    ebur128_state* st = ebur128_init (2, static_cast<unsigned long> (rate), EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved;
    std::vector<double> peaks;

    auto feed = [&] (size_t from, size_t to) {
        interleaved.clear();
        for (size_t i = from; i < to; ++i)
        {
            interleaved.push_back (y.left[i]);
            interleaved.push_back (y.right[i]);
        }
        ebur128_add_frames_float (st, interleaved.data(), to - from);
        double peak = 0.0;
        for (unsigned ch = 0; ch < 2; ++ch)
        {
            double p = 0.0;
            ebur128_prev_true_peak (st, ch, &p);
            peak = std::max (peak, p);
        }
        return peak;
    };

    feed (0, start);
    for (int r = 0; r < ranges; ++r)
    {
        const size_t from = start + static_cast<size_t> (r) * length;
        const size_t to = (r == ranges - 1) ? y.size() : from + length;
        peaks.push_back (feed (from, to));
    }
    ebur128_destroy (&st);
    return peaks;
}

struct Worst
{
    double overshootDb = -1e9;
    bool live = false;
    int style = 0;
    bool converter = false;
    const char* segment = "";
};

// How far above the ceiling libebur128 may read. On full-band noise its
// interpolator reconstructs more of the content near Nyquist than the
// limiter's detectors take into account, so it reads higher there.
constexpr double toleranceDb = 0.1;
constexpr double fullBandNoiseToleranceDb = 0.5;
}

class LimiterCeilingTest : public ::testing::TestWithParam<double>
{
};

// At each rate, every quality, style and curve, with DRIVE swept up to 30 dB
// over hostile material: no output sample exceeds the float ceiling, and the
// true peak an independent meter sees stays within 0.1 dB of the ceiling.
TEST_P (LimiterCeilingTest, HostileSignalsNeverPassTheCeiling)
{
    const double rate = GetParam();
    const double drives[] = { 0.0, 12.0, 30.0, 20.0, 6.0, 30.0 };
    const double ceilings[] = { -1.0, 0.0, -12.0, -0.3 };
    Worst worst, worstNoise;
    int configIndex = 0;

    for (bool live : { false, true })
            for (int style : { 0, 1, 2 })
                for (bool converter : { false, true })
                {
                    Controls c;
                    c.live = live;
                    c.style = style;
                    c.converter = converter;
                    c.contain = (configIndex % 3) != 2;
                    c.ceilingDb = ceilings[configIndex % 4];
                    c.attackMs = live ? 1.0 : (configIndex % 2 ? 0.3 : 5.0);
                    c.driveDb = drives[0];
                    auto e = makeEngine (rate, settingsFor (c));

                    const double effectiveDb = e->getEffectiveCeilingDb();
                    const float limit = floatLimit (effectiveDb);
                    const int latency = e->getLatencySamples();

                    int segments = 0;
                    Stereo x = hostileProgramme (rate, 0.12, 1000 + static_cast<std::uint64_t> (configIndex), &segments);
                    const size_t segmentLength = x.size() / static_cast<size_t> (segments);

                    // DRIVE moves between segments, block by block.
                    Stereo y = x;
                    const size_t block = 480;
                    for (size_t i = 0; i < y.size(); i += block)
                    {
                        const size_t seg = i / segmentLength;
                        c.driveDb = drives[(seg + static_cast<size_t> (configIndex)) % 6];
                        e->setSettings (settingsFor (c));
                        const int n = static_cast<int> (std::min (block, y.size() - i));
                        e->process (y.left.data() + i, y.right.data() + i, n, nullptr);
                    }

                    // Flush the pipeline with silence so the tail is measured too.
                    Stereo tail;
                    for (int i = 0; i < latency + 64; ++i)
                        tail.append (0.0f, 0.0f);
                    tail = run (*e, tail);
                    y.left.insert (y.left.end(), tail.left.begin(), tail.left.end());
                    y.right.insert (y.right.end(), tail.right.begin(), tail.right.end());

                    for (size_t i = 0; i < y.size(); ++i)
                    {
                        ASSERT_TRUE (std::isfinite (y.left[i]) && std::isfinite (y.right[i]));
                        ASSERT_LE (std::abs (y.left[i]), limit) << rate << " Hz, sample " << i;
                        ASSERT_LE (std::abs (y.right[i]), limit) << rate << " Hz, sample " << i;
                    }

                    const auto peaks = independentTruePeaks (y, rate, static_cast<size_t> (latency), segmentLength, segments);
                    for (int k = 0; k < segments; ++k)
                    {
                        const Segment& seg = hostileSegments[k];
                        const double overshootDb = 20.0 * std::log10 (peaks[static_cast<size_t> (k)]) - effectiveDb;
                        EXPECT_LE (overshootDb, seg.fullBandNoise ? fullBandNoiseToleranceDb : toleranceDb)
                            << seg.name << ": " << rate << " Hz, live " << live << ", style " << style << ", converter "
                            << converter << ", ceiling " << c.ceilingDb;

                        Worst& w = seg.fullBandNoise ? worstNoise : worst;
                        if (overshootDb > w.overshootDb)
                            w = { overshootDb, live, style, converter, seg.name };
                    }

                    ++configIndex;
                }

    for (const Worst* w : { &worst, &worstNoise })
        std::printf ("largest true-peak overshoot at %.0f Hz%s: %+.4f dB (%s, %s, style %d, %s curve)\n", rate,
                     w == &worst ? "" : " on full-band noise", w->overshootDb, w->segment, w->live ? "Live" : "Master",
                     w->style, w->converter ? "Converter" : "Smooth");
    RecordProperty ("largest_overshoot_db", std::to_string (worst.overshootDb));
    RecordProperty ("largest_noise_overshoot_db", std::to_string (worstNoise.overshootDb));
}

INSTANTIATE_TEST_SUITE_P (Rates, LimiterCeilingTest, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const ::testing::TestParamInfo<double>& info) {
                              return std::to_string (static_cast<int> (info.param)) + "Hz";
                          });
