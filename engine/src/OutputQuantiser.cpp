/*
 * Turns float samples into 24-bit or 16-bit integer codes, with optional dither and, for 16 bits
 * at two sample rates, error feedback that shapes the rounding noise. The codes' bits are stored
 * in the float output slots, and restoreFloat() scales them back. configure() comes first and sets
 * limits, histories and dither seeds; setCeilingGain() may then narrow the limits. process() sends
 * usable channels in pairs down the widest enabled path and an odd one through quantiseChannel().
 * Error histories carry over between calls, while dither depends on the position the caller
 * passes.
 */
#include <brimvault/engine/OutputQuantiser.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "QuantiserLanes.h"

namespace brimvault::engine
{

namespace
{
using quantiserlanes::splitMix;
using quantiserlanes::noiseAt;

constexpr std::uint64_t channelSalt = 15111065706836454659ull;   // 0xd1b54a32d192ed03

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

// The slot receives the integer's bit pattern, not its value as a float, so an output buffer in
// modes 1 and 2 means nothing until read through loadCode(). Copying bytes avoids accessing a
// float object through an integer pointer, which the language forbids.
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

// Each path needs both the request and the processor's support. Only Instructions::widest can
// enable the octets, and process() tests them before the wide path.
OutputQuantiser::OutputQuantiser (Instructions instructions) noexcept
    : wide (instructions != Instructions::baseline && vectorpaths::widestAvailable()),
      octets (instructions == Instructions::widest && quantiserlanes::octetsAvailable())
{
}

// Starts a new stream: error histories are cleared and the limits return to full range, so a
// ceiling has to be set again after each call.
void OutputQuantiser::configure (double sampleRate, int mode, bool dither, bool shaping, std::uint64_t seed)
{
    currentMode = (mode == 1 || mode == 2) ? mode : 0;
    taps = 0;
    std::fill (std::begin (coefficients), std::end (coefficients), 0.0);

    for (auto& history : errors)
        std::fill (std::begin (history), std::end (history), 0.0);

    // Each channel gets its own noise state from the one seed; k + 1 keeps channel 0 from using
    // the bare seed. The same seed gives the same states again.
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

    // Mode 2 gives a scale of 32768 and codes -32768 to 32767; mode 1 gives 8388608 and -8388608
    // to 8388607.
    dithering = dither;
    bits = currentMode == 1 ? 23 : 15;
    scale = std::ldexp (1.0, bits);
    inverseScale = std::ldexp (1.0, -bits);
    maxCode = (std::int32_t) ((1 << bits) - 1);
    minCode = (std::int32_t) -(1 << bits);
    hi = maxCode;
    lo = minCode;
    // The largest error, in codes, that may enter the feedback history: half a code for rounding
    // alone, one more with dither.
    errorBound = dithering ? 1.5 : 0.5;

    // The rates are compared exactly, since each table belongs to one rate; at 96000, for example,
    // taps stays 0 and the error is not fed back.
    if (currentMode == 2 && shaping && (sampleRate == 44100.0 || sampleRate == 48000.0))
    {
        const double* table = sampleRate == 44100.0 ? shaping44k : shaping48k;
        std::copy (table, table + shapingOrder, coefficients);
        taps = shapingOrder;
    }

    // An output differs from its input by the current error plus the weighted past ones, so the
    // worst case is the bound times one plus the coefficients' magnitudes. The 44100 table sums to
    // about 2.785, which with dither gives 3.785 * 1.5, about 5.68 codes. Clipping is not
    // included.
    double magnitude = 0.0;

    for (int i = 0; i < taps; ++i)
        magnitude += std::abs (coefficients[i]);

    peakNoiseCodes = (1.0 + magnitude) * errorBound;
}

// Narrows the code limits to a linear gain and leaves the error histories alone, so it can change
// between blocks.
void OutputQuantiser::setCeilingGain (double g)
{
    if (currentMode == 0)
        return;

    const double full = scale;   // 2^23 or 2^15
    // Rounding down keeps the limit from exceeding the gain: at 16 bits, 0.5 gives -16384 to
    // 16384. A gain of 1 gives b = 32768, which the next line cuts to 32767 while the lower limit
    // stays -32768. Zero or negative gains leave code 0 alone.
    const double b = g > 0.0 ? std::min (full, std::floor (full * g)) : 0.0;   // NaN gives 0
    hi = (std::int32_t) std::min (b, (double) maxCode);
    lo = (std::int32_t) std::max ((double) minCode, -b);
}

// A function of channel and position with no running state, so splitting a stream into different
// blocks does not change its noise as long as the positions continue.
double OutputQuantiser::ditherNoise (int channel, std::int64_t position) const noexcept
{
    return noiseAt (noiseState[channel], position);
}

QuantiserStats OutputQuantiser::passThrough (const float* const* in, float* const* out, int channels, int n)
{
    QuantiserStats stats;
    double peak = 0.0;

    for (int c = 0; c < channels; ++c)
    {
        if (in[c] == nullptr || out[c] == nullptr)
            continue;

        for (int i = 0; i < n; ++i)
        {
            // Not-a-number becomes 0, but infinities go through and show up in the peak.
            const float x = std::isnan (in[c][i]) ? 0.0f : in[c][i];
            out[c][i] = x;
            peak = std::max (peak, (double) std::abs (x));
        }
    }

    stats.peakLevel = peak;
    return stats;
}

// The peak is taken from the codes after clipping: at 16 bits, -32768 reports 1.0 and 32767 just
// under it.
QuantiserStats OutputQuantiser::statsOf (const Tally& tally) const noexcept
{
    QuantiserStats stats;
    stats.maxCode = tally.largest;
    stats.clippedCodes = tally.clipped;
    stats.maxFeedback = tally.maxFeedback;
    stats.peakLevel = (double) tally.largest * inverseScale;
    return stats;
}

// Runs every usable channel through the plain scalar form whatever instructions were chosen. It
// advances the same error histories as process().
QuantiserStats OutputQuantiser::processReference (const float* const* in, float* const* out, int channels, int n,
                                                  std::int64_t position)
{
    if (in == nullptr || out == nullptr || n <= 0)
        return {};

    // The histories and noise states exist for maxChannels channels only, so channels beyond that
    // are not written.
    channels = std::clamp (channels, 0, maxChannels);

    if (currentMode == 0)
        return passThrough (in, out, channels, n);

    Tally tally;

    for (int c = 0; c < channels; ++c)
        if (in[c] != nullptr && out[c] != nullptr)
            quantiseChannel (in[c], out[c], c, n, position, tally);

    return statsOf (tally);
}

QuantiserStats OutputQuantiser::process (const float* const* in, float* const* out, int channels, int n,
                                         std::int64_t position)
{
    if (in == nullptr || out == nullptr || n <= 0)
        return {};

    channels = std::clamp (channels, 0, maxChannels);

    if (currentMode == 0)
        return passThrough (in, out, channels, n);

    // Channels lacking an input or output are dropped before pairing: with 0, 2 and 3 usable, 0
    // and 2 form a pair and 3 runs alone. Histories and noise stay tied to the channel's own
    // number, so pairings may differ from call to call.
    int active[maxChannels];
    int count = 0;

    for (int c = 0; c < channels; ++c)
        if (in[c] != nullptr && out[c] != nullptr)
            active[count++] = c;

    // The stats are maxima and a count, the same in any channel order.
    Tally tally;
    int k = 0;

    for (; k + 2 <= count; k += 2)
    {
        if (octets)
            pairOctets (in, out, active[k], active[k + 1], n, position, tally);
        else if (wide)
            pairWide (in, out, active[k], active[k + 1], n, position, tally);
        else
            pairBaseline (in, out, active[k], active[k + 1], n, position, tally);
    }

    if (k < count)
        quantiseChannel (in[active[k]], out[active[k]], active[k], n, position, tally);

    return statsOf (tally);
}

// One channel, one sample at a time: the plain form of the quantiser.
void OutputQuantiser::quantiseChannel (const float* in, float* out, int c, int n, std::int64_t position,
                                       Tally& tally) noexcept
{
    // One code beyond each limit is enough for an overload to be seen and counted below, while the
    // clamped value still fits the conversion to a 32-bit integer.
    const double top = (double) hi + 1.0;
    const double bottom = (double) lo - 1.0;

    double e[shapingOrder];
    std::copy (std::begin (errors[c]), std::end (errors[c]), e);

    for (int i = 0; i < n; ++i)
    {
        double v = (double) in[i] * scale;

        // Not-a-number would pass through the clamp and have no defined integer conversion.
        // Infinities may stay, as the clamp makes them finite.
        if (std::isnan (v))
            v = 0.0;

        double fb = 0.0;

        for (int k = 0; k < taps; ++k)
            fb += coefficients[k] * e[k];

        // r is the wanted value before dither. Measuring the error against it puts the dither into
        // the error too, so the feedback shapes both.
        const double r = v + fb;
        const double t = std::clamp (r + (dithering ? ditherNoise (c, position + i) : 0.0), bottom, top);
        const double whole = std::floor (t);
        // Rounds to nearest with halves going up, for either sign: 2.5 gives 3, and -2.5 has floor
        // -3 and remainder 0.5, giving -2.
        auto m = (std::int32_t) whole + (t - whole >= 0.5 ? 1 : 0);

        if (m > hi)
        {
            m = hi;
            ++tally.clipped;
        }
        else if (m < lo)
        {
            m = lo;
            ++tally.clipped;
        }

        if (taps > 0)
        {
            // Clipping can make the error huge: r = 40000 against a limit of 32767 gives -7233.
            // The clamp keeps it to -1.5 with dither, so an overload or an infinite input does not
            // upset the samples that follow.
            const double err = std::clamp ((double) m - r, -errorBound, errorBound);

            // Shifts from the oldest end, so that each value moves before it is overwritten; e[0]
            // is the latest error.
            for (int k = shapingOrder - 1; k > 0; --k)
                e[k] = e[k - 1];

            e[0] = err;
            tally.maxFeedback = std::max (tally.maxFeedback, std::abs (fb));
        }

        storeCode (out + i, m);
        // Negating cannot overflow, since the lowest possible code is -8388608.
        tally.largest = std::max (tally.largest, m < 0 ? -m : m);
    }

    std::copy (e, e + shapingOrder, errors[c]);
}

#if BRIMVAULT_QUANTISER_LANES
// Two channels side by side, in runs: their input and noise are read into
// lane pairs first, then the two error-feedback chains run in the lanes of
// one register, then the codes are written out.
template <bool shaped, typename Passes, typename Rounding>
BRIMVAULT_ALWAYS_INLINE void OutputQuantiser::quantisePair (const float* const* in, float* const* out, int a, int b, int n,
                                                            std::int64_t position, Tally& tally) noexcept
{
    using namespace quantiserlanes;

    // Lane 0 holds channel a and lane 1 channel b throughout. The state lives across all runs of
    // the block and goes back to errors at the end, so run boundaries do not break the feedback.
    PairState s;
    for (int k = 0; k < shapingOrder; ++k)
    {
        s.e[k] = makePair (errors[a][k], errors[b][k]);
        s.c[k] = both (coefficients[k]);
    }

    s.bottom = both ((double) lo - 1.0);
    s.top = both ((double) hi + 1.0);
    s.lo = both ((double) lo);
    s.hi = both ((double) hi);
    s.bound = both (errorBound);
    s.negativeBound = both (-errorBound);
    s.maxFeedback = s.largest = both (0.0);
    s.clipped = PairBits { 0, 0 };

    alignas (64) StereoPair v[run], noise[run], codes[run];

    // The chain takes a noise array either way, so without dither it is filled with zeros once and
    // left untouched.
    if (! dithering)
        std::fill (std::begin (noise), std::end (noise), both (0.0));

    for (int done = 0; done < n; done += run)
    {
        const int m = std::min (run, n - done);
        Passes::input (in[a] + done, in[b] + done, scale, v, m);

        // The position advances with the run, so that each sample draws the noise of its own place
        // in the stream.
        if (dithering)
            Passes::noise (noiseState[a], noiseState[b], position + done, noise, m);

        chainRun<shaped, Rounding> (s, v, noise, codes, m);
        Passes::codes (codes, out[a] + done, out[b] + done, m);
    }

    for (int k = 0; k < shapingOrder; ++k)
    {
        errors[a][k] = s.e[k][0];
        errors[b][k] = s.e[k][1];
    }

    for (int j = 0; j < 2; ++j)
    {
        tally.largest = std::max (tally.largest, (std::int32_t) s.largest[j]);
        // The lanes hold the clip counts as negative numbers, hence the sign change.
        tally.clipped += (std::int32_t) -s.clipped[j];
        if (shaped)
            tally.maxFeedback = std::max (tally.maxFeedback, s.maxFeedback[j]);
    }
}

// With or without noise shaping, each build's instructions.
template <typename Passes, typename Rounding>
BRIMVAULT_ALWAYS_INLINE void OutputQuantiser::quantisePairOf (const float* const* in, float* const* out, int a, int b, int n,
                                                              std::int64_t position, Tally& tally) noexcept
{
    // taps is fixed for the block, so shaping is chosen once here and compiled into the loop
    // rather than tested per sample.
    if (taps > 0)
        quantisePair<true, Passes, Rounding> (in, out, a, b, n, position, tally);
    else
        quantisePair<false, Passes, Rounding> (in, out, a, b, n, position, tally);
}

void OutputQuantiser::pairBaseline (const float* const* in, float* const* out, int a, int b, int n,
                                    std::int64_t position, Tally& tally) noexcept
{
    quantisePairOf<quantiserlanes::BaselinePasses, quantiserlanes::BaselineRounding> (in, out, a, b, n, position, tally);
}

// AVX2: floor() is one instruction on the chains rather than a sum with a
// large constant, and the noise is drawn four samples at a time.
#if defined(BRIMVAULT_WIDE_TARGET)
BRIMVAULT_WIDE_TARGET void OutputQuantiser::pairWide (const float* const* in, float* const* out, int a, int b, int n,
                                                      std::int64_t position, Tally& tally) noexcept
{
    quantisePairOf<quantiserlanes::WidePasses, quantiserlanes::WideRounding> (in, out, a, b, n, position, tally);
}
#else
// Builds without the AVX2 target still define this member, so process() needs no conditional code.
void OutputQuantiser::pairWide (const float* const* in, float* const* out, int a, int b, int n,
                                std::int64_t position, Tally& tally) noexcept
{
    pairBaseline (in, out, a, b, n, position, tally);
}
#endif

// AVX-512: the noise eight samples at a time, and twice the registers, so
// that the chains' constants and histories stay in them.
#if defined(BRIMVAULT_QUANTISER_OCTET_TARGET)
BRIMVAULT_QUANTISER_OCTET_TARGET void OutputQuantiser::pairOctets (const float* const* in, float* const* out, int a, int b, int n,
                                                                   std::int64_t position, Tally& tally) noexcept
{
    quantisePairOf<quantiserlanes::OctetPasses, quantiserlanes::WideRounding> (in, out, a, b, n, position, tally);
}
#else
void OutputQuantiser::pairOctets (const float* const* in, float* const* out, int a, int b, int n,
                                  std::int64_t position, Tally& tally) noexcept
{
    pairWide (in, out, a, b, n, position, tally);
}
#endif
#else
// Without SSE2 the pairs are two channels one after the other.
void OutputQuantiser::pairBaseline (const float* const* in, float* const* out, int a, int b, int n,
                                    std::int64_t position, Tally& tally) noexcept
{
    quantiseChannel (in[a], out[a], a, n, position, tally);
    quantiseChannel (in[b], out[b], b, n, position, tally);
}

void OutputQuantiser::pairWide (const float* const* in, float* const* out, int a, int b, int n,
                                std::int64_t position, Tally& tally) noexcept
{
    pairBaseline (in, out, a, b, n, position, tally);
}

void OutputQuantiser::pairOctets (const float* const* in, float* const* out, int a, int b, int n,
                                  std::int64_t position, Tally& tally) noexcept
{
    pairBaseline (in, out, a, b, n, position, tally);
}
#endif

// Converts stored codes back to floats. The mode must be the one the codes were written with, as
// nothing in the buffer records it; a value other than 0 and 2 is read as 24-bit codes.
void OutputQuantiser::restoreFloat (int mode, const float* src, float* dst, int n)
{
    if (src == nullptr || dst == nullptr || n <= 0)
        return;

    if (mode == 0)
    {
        // Mode 0 buffers already hold real floats, and memmove allows the two ranges to overlap.
        std::memmove (dst, src, (size_t) n * sizeof (float));
        return;
    }

    const double step = mode == 2 ? 0x1p-15 : 0x1p-23;

    // Multiplying by a power of two is exact, and codes up to 2^23 in magnitude fit a float:
    // -16384 at 16 bits gives exactly -0.5. Each slot is read before it is written, so src and dst
    // may be the same buffer.
    for (int i = 0; i < n; ++i)
        dst[i] = (float) ((double) loadCode (src + i) * step);
}

} // namespace brimvault::engine
