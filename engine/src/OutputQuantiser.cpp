#include <brimvault/engine/OutputQuantiser.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace brimvault::engine
{

namespace
{
constexpr std::uint64_t splitMixIncrement = 0x9e3779b97f4a7c15ull;
constexpr std::uint64_t channelSalt = 15111065706836454659ull;   // 0xd1b54a32d192ed03

constexpr std::uint64_t splitMix (std::uint64_t z) noexcept
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Error-feedback filters for 16 bits (their sum of magnitudes sets the peak noise).
constexpr double shaping44k[OutputQuantiser::shapingOrder] = {
    -1.3844454752063762, 0.8388196450594307, -0.013926323075882388,
    -0.2263817999428671, 0.15664484800472195, 0.07910769014962996,
    -0.04358328200569607, 0.03403179312724589, 0.007687432126535431,
};

constexpr double shaping48k[OutputQuantiser::shapingOrder] = {
    -1.371187567936983, 0.6817177993281783, 0.15999885737516614,
    -0.2461354568407741, 0.038300185528095554, 0.13818326715420612,
    -0.007273667923602658, -0.01855067442427284, 0.03470433861254174,
};

inline void storeCode (float* slot, std::int32_t code) noexcept
{
    std::memcpy (slot, &code, sizeof code);
}

inline std::int32_t loadCode (const float* slot) noexcept
{
    std::int32_t code;
    std::memcpy (&code, slot, sizeof code);
    return code;
}
} // namespace

void OutputQuantiser::configure (double sampleRate, int mode, bool dither, bool shaping, std::uint64_t seed)
{
    currentMode = (mode == 1 || mode == 2) ? mode : 0;
    taps = 0;
    std::fill (std::begin (coefficients), std::end (coefficients), 0.0);

    for (auto& history : errors)
        std::fill (std::begin (history), std::end (history), 0.0);

    for (int k = 0; k < maxChannels; ++k)
        noiseState[k] = splitMix (seed ^ ((std::uint64_t) (k + 1) * channelSalt));

    if (currentMode == 0)
    {
        dithering = false;
        bits = 0;
        scale = inverseScale = 1.0;
        maxCode = minCode = hi = lo = 0;
        errorBound = 0.5;
        peakNoiseCodes = 0.0;
        return;
    }

    dithering = dither;
    bits = currentMode == 1 ? 23 : 15;
    scale = std::ldexp (1.0, bits);
    inverseScale = std::ldexp (1.0, -bits);
    maxCode = (std::int32_t) ((1 << bits) - 1);
    minCode = (std::int32_t) -(1 << bits);
    hi = maxCode;
    lo = minCode;
    errorBound = dithering ? 1.5 : 0.5;

    if (currentMode == 2 && shaping && (sampleRate == 44100.0 || sampleRate == 48000.0))
    {
        const double* table = sampleRate == 44100.0 ? shaping44k : shaping48k;
        std::copy (table, table + shapingOrder, coefficients);
        taps = shapingOrder;
    }

    double magnitude = 0.0;

    for (int i = 0; i < taps; ++i)
        magnitude += std::abs (coefficients[i]);

    peakNoiseCodes = (1.0 + magnitude) * errorBound;
}

void OutputQuantiser::setCeilingGain (double g)
{
    if (currentMode == 0)
        return;

    const double full = scale;   // 2^23 or 2^15
    const double b = g > 0.0 ? std::min (full, std::floor (full * g)) : 0.0;   // NaN gives 0
    hi = (std::int32_t) std::min (b, (double) maxCode);
    lo = (std::int32_t) std::max ((double) minCode, -b);
}

double OutputQuantiser::ditherNoise (int channel, std::int64_t position) const noexcept
{
    // Outputs 2p + 1 and 2p + 2 of a SplitMix64 stream that starts at the
    // channel's state: any sample's noise without stepping through the others.
    const auto state = noiseState[channel];
    const auto p = (std::uint64_t) position;
    const auto u1 = splitMix (state + (2 * p + 1) * splitMixIncrement) >> 32;
    const auto u2 = splitMix (state + (2 * p + 2) * splitMixIncrement) >> 32;
    return ((double) u1 + (double) u2 - 4294967295.0) * 0x1p-32;
}

QuantiserStats OutputQuantiser::process (const float* const* in, float* const* out, int channels, int n,
                                         std::int64_t position)
{
    QuantiserStats stats;

    if (in == nullptr || out == nullptr || n <= 0)
        return stats;

    channels = std::clamp (channels, 0, maxChannels);

    if (currentMode == 0)
    {
        double peak = 0.0;

        for (int c = 0; c < channels; ++c)
        {
            if (in[c] == nullptr || out[c] == nullptr)
                continue;

            for (int i = 0; i < n; ++i)
            {
                const float x = std::isnan (in[c][i]) ? 0.0f : in[c][i];
                out[c][i] = x;
                peak = std::max (peak, (double) std::abs (x));
            }
        }

        stats.peakLevel = peak;
        return stats;
    }

    const double top = (double) hi + 1.0;
    const double bottom = (double) lo - 1.0;
    std::int32_t largest = 0;
    std::int32_t clipped = 0;
    double maxFeedback = 0.0;

    for (int c = 0; c < channels; ++c)
    {
        if (in[c] == nullptr || out[c] == nullptr)
            continue;

        double e[shapingOrder];
        std::copy (std::begin (errors[c]), std::end (errors[c]), e);

        for (int i = 0; i < n; ++i)
        {
            double v = (double) in[c][i] * scale;

            if (std::isnan (v))
                v = 0.0;

            double fb = 0.0;

            for (int k = 0; k < taps; ++k)
                fb += coefficients[k] * e[k];

            const double r = v + fb;
            const double t = std::clamp (r + (dithering ? ditherNoise (c, position + i) : 0.0), bottom, top);
            const double whole = std::floor (t);
            auto m = (std::int32_t) whole + (t - whole >= 0.5 ? 1 : 0);

            if (m > hi)
            {
                m = hi;
                ++clipped;
            }
            else if (m < lo)
            {
                m = lo;
                ++clipped;
            }

            if (taps > 0)
            {
                const double err = std::clamp ((double) m - r, -errorBound, errorBound);

                for (int k = shapingOrder - 1; k > 0; --k)
                    e[k] = e[k - 1];

                e[0] = err;
                maxFeedback = std::max (maxFeedback, std::abs (fb));
            }

            storeCode (out[c] + i, m);
            largest = std::max (largest, m < 0 ? -m : m);
        }

        std::copy (e, e + shapingOrder, errors[c]);
    }

    stats.maxCode = largest;
    stats.clippedCodes = clipped;
    stats.maxFeedback = maxFeedback;
    stats.peakLevel = (double) largest * inverseScale;
    return stats;
}

void OutputQuantiser::restoreFloat (int mode, const float* src, float* dst, int n)
{
    if (src == nullptr || dst == nullptr || n <= 0)
        return;

    if (mode == 0)
    {
        std::memmove (dst, src, (size_t) n * sizeof (float));
        return;
    }

    const double step = mode == 2 ? 0x1p-15 : 0x1p-23;

    for (int i = 0; i < n; ++i)
        dst[i] = (float) ((double) loadCode (src + i) * step);
}

} // namespace brimvault::engine
