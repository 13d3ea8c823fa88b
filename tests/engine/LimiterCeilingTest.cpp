#include "ExactTruePeak.h"
#include "LimiterTestSignals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace limitertest;

namespace
{
// How far over the ceiling the reconstructed waveform may reach where the
// ceiling is promised between samples.
constexpr double toleranceDb = 0.1;

// A symmetric low-pass (Blackman-windowed sinc) of 1023 taps, half amplitude
// at `halfHz`: flat within 0.01 dB up to halfHz - 0.0025 of the rate, at least
// 74 dB down from halfHz + 0.003 of the rate.
std::vector<double> lowPassTaps (double rate, double halfHz)
{
    const int taps = 1023, mid = taps / 2;
    const double fc = halfHz / rate;
    std::vector<double> h (static_cast<size_t> (taps));
    double sum = 0.0;
    for (int k = 0; k < taps; ++k)
    {
        const double m = k - mid;
        const double sinc = m == 0 ? 2.0 * fc : std::sin (2.0 * pi * fc * m) / (pi * m);
        const double w = 0.42 - 0.5 * std::cos (2.0 * pi * k / (taps - 1)) + 0.08 * std::cos (4.0 * pi * k / (taps - 1));
        h[static_cast<size_t> (k)] = sinc * w;
        sum += sinc * w;
    }
    for (double& v : h)
        v /= sum;
    return h;
}

std::vector<float> filtered (const std::vector<float>& x, const std::vector<double>& h)
{
    const int mid = static_cast<int> (h.size()) / 2;
    const int n = static_cast<int> (x.size());
    std::vector<float> y (x.size());
    for (int i = 0; i < n; ++i)
    {
        double acc = 0.0;
        const int lo = std::max (0, i - mid), hi = std::min (n - 1, i + mid);
        for (int j = lo; j <= hi; ++j)
            acc += h[static_cast<size_t> (j - i + mid)] * x[static_cast<size_t> (j)];
        y[static_cast<size_t> (i)] = static_cast<float> (acc);
    }
    return y;
}

// The hostile programme with everything from 0.45 of the rate up taken out
// (NaN and infinities, which the engine reads as 0, left out first, and the
// sines near Nyquist moved to 0.447 and 0.43 of the rate), each segment
// brought back to a sample peak of 1 and faded in and out over 5 ms so that
// its edges stay in the band too.
Stereo bandLimitedProgramme (double rate, double segmentSeconds, std::uint64_t seed, int* segments)
{
    Stereo x = hostileProgramme (rate, segmentSeconds, seed, segments);
    for (auto* ch : { &x.left, &x.right })
        for (float& v : *ch)
            if (! std::isfinite (v))
                v = 0.0f;

    const size_t tones = 2 * x.size() / static_cast<size_t> (*segments);
    for (size_t i = 0; i < x.size() / static_cast<size_t> (*segments); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        x.left[tones + i] = static_cast<float> (std::sin (2.0 * pi * 0.447 * rate * t + 0.3));
        x.right[tones + i] = static_cast<float> (std::cos (2.0 * pi * 0.43 * rate * t));
    }

    const auto h = lowPassTaps (rate, 0.4505 * rate);
    const size_t len = x.size() / static_cast<size_t> (*segments);
    const size_t fade = static_cast<size_t> (0.005 * rate);
    Stereo y;
    for (int s = 0; s < *segments; ++s)
    {
        const auto from = static_cast<std::ptrdiff_t> (static_cast<size_t> (s) * len);
        std::vector<float> l (x.left.begin() + from, x.left.begin() + from + static_cast<std::ptrdiff_t> (len));
        std::vector<float> r (x.right.begin() + from, x.right.begin() + from + static_cast<std::ptrdiff_t> (len));
        for (size_t i = 0; i < fade; ++i)
        {
            const float g = static_cast<float> (0.5 - 0.5 * std::cos (pi * static_cast<double> (i) / static_cast<double> (fade)));
            l[i] *= g, r[i] *= g, l[len - 1 - i] *= g, r[len - 1 - i] *= g;
        }
        l = filtered (l, h);
        r = filtered (r, h);
        float peak = 1e-9f;
        for (size_t i = 0; i < len; ++i)
            peak = std::max ({ peak, std::abs (l[i]), std::abs (r[i]) });
        for (size_t i = 0; i < len; ++i)
            y.append (l[i] / peak, r[i] / peak);
    }
    return y;
}

struct Worst
{
    double overshootDb = -1e9;
    std::string where;

    void note (double db, const std::string& at)
    {
        if (db > overshootDb)
            overshootDb = db, where = at;
    }
};

struct Figures
{
    Worst promisedHostile, promisedBandLimited, otherHostile;
};

const char* qualityName (bool live) { return live ? "Live" : "Master"; }

// Runs one configuration over a programme, DRIVE moving between segments, and
// returns the output with the pipeline flushed by silence. Every output
// sample must stay under the float ceiling.
Stereo limitProgramme (double rate, Controls c, const Stereo& x, size_t segmentLength, int configIndex)
{
    const double drives[] = { 0.0, 12.0, 30.0, 20.0, 6.0, 30.0 };
    c.driveDb = drives[0];
    auto e = makeEngine (rate, settingsFor (c));
    const float limit = floatLimit (e->getEffectiveCeilingDb());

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

    Stereo tail;
    for (int i = 0; i < e->getLatencySamples() + 64; ++i)
        tail.append (0.0f, 0.0f);
    tail = run (*e, tail);
    y.left.insert (y.left.end(), tail.left.begin(), tail.left.end());
    y.right.insert (y.right.end(), tail.right.begin(), tail.right.end());

    for (size_t i = 0; i < y.size(); ++i)
    {
        EXPECT_TRUE (std::isfinite (y.left[i]) && std::isfinite (y.right[i]));
        EXPECT_LE (std::abs (y.left[i]), limit) << rate << " Hz, sample " << i;
        EXPECT_LE (std::abs (y.right[i]), limit) << rate << " Hz, sample " << i;
        if (std::abs (y.left[i]) > limit || std::abs (y.right[i]) > limit)
            break;
    }
    return y;
}
} // namespace

// The reference itself, on waveforms whose peaks are known in closed form.
TEST (ExactTruePeakReference, ReadsTheContinuousPeakOfBandLimitedTones)
{
    const int len = 20000, fade = 4000;
    auto envelope = [&] (int i) {
        const int edge = std::min (i, len - 1 - i);
        return edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos (pi * edge / fade);
    };

    // A quarter-rate sine at 45 degrees: every sample is +-0.7071, the peak 1.
    std::vector<double> l (len), r (len);
    for (int i = 0; i < len; ++i)
    {
        l[static_cast<size_t> (i)] = envelope (i) * std::sin (pi / 2.0 * i + pi / 4.0);
        r[static_cast<size_t> (i)] = envelope (i) * 0.5 * std::sin (2.0 * pi * 0.4137 * i + 1.0)
                                   + envelope (i) * 0.5 * std::sin (2.0 * pi * 0.3101 * i + 0.2);
    }
    const auto peaks = exacttp::truePeaksPerSample (l, std::vector<double> (len, 0.0));
    EXPECT_NEAR (exacttp::largestIn (peaks, fade, len - fade), 1.0, 1e-4);
    double samplePeak = 0.0;
    for (int i = fade; i < len - fade; ++i)
        samplePeak = std::max (samplePeak, std::abs (l[static_cast<size_t> (i)]));
    EXPECT_NEAR (samplePeak, std::sqrt (0.5), 1e-9);

    // Two tones near Nyquist: the peak of the formula evaluated densely.
    const auto both = exacttp::truePeaksPerSample (std::vector<double> (len, 0.0), r);
    double dense = 0.0;
    for (int i = fade; i < len - fade; ++i)
        for (int k = 0; k < 256; ++k)
        {
            const double t = i + k / 256.0;
            dense = std::max (dense, std::abs (0.5 * std::sin (2.0 * pi * 0.4137 * t + 1.0) + 0.5 * std::sin (2.0 * pi * 0.3101 * t + 0.2)));
        }
    EXPECT_NEAR (20.0 * std::log10 (exacttp::largestIn (both, fade, len - fade) / dense), 0.0, 0.01);

    // A tone cut off mid-cycle puts energy into every bin, the Nyquist bin
    // included; away from the cuts it still reads its own amplitude.
    std::vector<float> cut (8192);
    for (size_t i = 0; i < cut.size(); ++i)
        cut[i] = static_cast<float> (0.5 * std::sin (2.0 * pi * 0.1 * static_cast<double> (i) + 0.3));
    const auto cutPeaks = exacttp::truePeaksPerSample (cut, std::vector<float> (cut.size(), 0.0f));
    EXPECT_NEAR (exacttp::largestIn (cutPeaks, 2000, 6000), 0.5, 1e-4);
}

class LimiterCeilingTest : public ::testing::TestWithParam<double>
{
};

// At each rate, every quality, style and curve, with DRIVE swept up to 30 dB
// over hostile material: no output sample exceeds the float ceiling, and the
// exactly reconstructed waveform stays within 0.1 dB of the ceiling wherever
// that is promised: on everything in Master at 44.1 and 48 kHz with Contain on,
// and on everything below 0.45 of the rate in every quality at every rate. The
// worst figures outside the promise are printed, not judged.
TEST_P (LimiterCeilingTest, TruePeaksStayUnderTheCeilingWherePromised)
{
    const double rate = GetParam();
    const double ceilings[] = { -1.0, 0.0, -12.0, -0.3 };
    const bool containRate = rate == 44100.0 || rate == 48000.0;
    int bandLimitedSegments = 0;
    const Stereo bandLimitedInput = bandLimitedProgramme (rate, 0.12, 77, &bandLimitedSegments);
    Figures figures;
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
                const double effectiveDb = makeEngine (rate, settingsFor (c))->getEffectiveCeilingDb();
                const bool promisedEverywhere = ! live && c.contain && containRate;

                for (bool bandLimited : { false, true })
                {
                    int segments = bandLimitedSegments;
                    const Stereo x = bandLimited ? bandLimitedInput
                                                 : hostileProgramme (rate, 0.12, 1000 + static_cast<std::uint64_t> (configIndex), &segments);
                    const size_t segmentLength = x.size() / static_cast<size_t> (segments);
                    const Stereo y = limitProgramme (rate, c, x, segmentLength, configIndex);

                    // The output lags the input by the latency; segment k of
                    // the output starts where segment k went in plus the
                    // latency, and the last one runs to the end of the tail.
                    const auto peaks = exacttp::truePeaksPerSample (y.left, y.right);
                    const size_t latency = static_cast<size_t> (makeEngine (rate, settingsFor (c))->getLatencySamples());

                    for (int k = 0; k < segments; ++k)
                    {
                        const size_t from = latency + static_cast<size_t> (k) * segmentLength;
                        const size_t to = k == segments - 1 ? y.size() : from + segmentLength;
                        const double overshootDb = 20.0 * std::log10 (std::max (1e-30, exacttp::largestIn (peaks, from, to))) - effectiveDb;
                        const std::string where = std::string (bandLimited ? "band-limited " : "") + hostileSegments[k].name
                                                + ", " + qualityName (live) + ", style " + std::to_string (style)
                                                + (converter ? ", Converter" : ", Smooth") + (c.contain ? ", Contain on" : ", Contain off")
                                                + ", ceiling " + std::to_string (c.ceilingDb).substr (0, 5);

                        if (promisedEverywhere || bandLimited)
                        {
                            EXPECT_LE (overshootDb, toleranceDb) << where << " at " << rate << " Hz";
                            (bandLimited ? figures.promisedBandLimited : figures.promisedHostile).note (overshootDb, where);
                        }
                        else
                        {
                            figures.otherHostile.note (overshootDb, where);
                        }
                    }
                }
                ++configIndex;
            }

    const struct { const char* what; const Worst& w; } lines[] = {
        { "hostile, where promised (Master, Contain on, 44.1/48 kHz)", figures.promisedHostile },
        { "band-limited below 0.45 of the rate", figures.promisedBandLimited },
        { "hostile, outside the promise (not judged)", figures.otherHostile },
    };
    for (const auto& line : lines)
        if (line.w.overshootDb > -1e8)
            std::printf ("largest true peak over the ceiling at %.0f Hz, %s: %+.4f dB (%s)\n", rate, line.what,
                         line.w.overshootDb, line.w.where.c_str());
    RecordProperty ("largest_promised_overshoot_db", std::to_string (std::max (figures.promisedHostile.overshootDb, figures.promisedBandLimited.overshootDb)));
    RecordProperty ("largest_unpromised_overshoot_db", std::to_string (figures.otherHostile.overshootDb));
}

INSTANTIATE_TEST_SUITE_P (Rates, LimiterCeilingTest, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const ::testing::TestParamInfo<double>& info) {
                              return std::to_string (static_cast<int> (info.param)) + "Hz";
                          });
