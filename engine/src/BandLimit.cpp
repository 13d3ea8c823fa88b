/*
 * Runs a stereo signal through a symmetric FIR low-pass and blends the result with an equally
 * delayed copy of the input, so the filter can fade in and out without a shift in time. Each
 * channel keeps a line of past inputs with room for one block behind them, and both channels
 * follow one ramp. processBlock() works out the ramp for a part, then takes the plain delay, the
 * vector filter or the scalar filter; each leaves the latest inputs at the front of the line.
 * prepare() picks the taps and sizes the lines, so it has to run again when the sample rate
 * changes.
 */
#include <brimvault/engine/BandLimit.h>

#include <brimvault/engine/BandLimitCoefficients.h>
#include <brimvault/engine/FirHistory.h>

#include "OctetPaths.h"
#include "VectorPaths.h"

#include <algorithm>
#include <cmath>

namespace brimvault::engine
{

// octets is computed from wide, so wide has to be declared before it in the class: members are
// initialised in declaration order. The eight-lane code sits inside filterPartWide(), which is why
// it needs the wide path as well as the widest setting.
BandLimit::BandLimit (SoftClipper::Instructions instructions)
    : wide (instructions != SoftClipper::Instructions::baseline && vectorpaths::widestAvailable()),
      octets (wide && instructions == SoftClipper::Instructions::widest && vectorpaths::octetsAvailable())
{
    prepare (48000.0);
}

void BandLimit::prepare (double sampleRate)
{
    for (int channel = 0; channel < numChannels; ++channel)
        loadBandLimit (channel, sampleRate);

    // A full fade takes 20 ms: at 48000 Hz that is 960 samples, a step of 1/960. The lower bound
    // of one sample keeps the division defined and the step at 1 or less for a tiny or zero rate.
    rampStep = 1.0 / std::max (0.02 * sampleRate, 1.0);
    reset();
}

// Picks the taps for one channel. The rate has to match exactly; otherwise taps stays null, and
// bandLimit() and throughLines() then leave the signal unfiltered and undelayed.
void BandLimit::loadBandLimit (int channel, double sampleRate)
{
    Channel& ch = channels[channel];

    if (sampleRate == 44100.0)
    {
        ch.taps = bandLimitLowPass44100;
        ch.tapCount = bandLimitLowPass44100Taps;
    }
    else if (sampleRate == 48000.0)
    {
        ch.taps = bandLimitLowPass48000;
        ch.tapCount = bandLimitLowPass48000Taps;
    }
    else
    {
        ch.taps = nullptr;
        ch.tapCount = 0;
    }

    ch.delay = ch.tapCount > 0 ? (ch.tapCount - 1) / 2 : 0;
    // The line holds tapCount - 1 past inputs and then up to maxBlock new ones, so each output of
    // a block finds its whole window in one contiguous run.
    ch.line.assign (static_cast<std::size_t> (std::max (ch.tapCount - 1, 0) + maxBlock), 0.0);
}

void BandLimit::reset() noexcept
{
    for (auto& ch : channels)
        std::fill (ch.line.begin(), ch.line.end(), 0.0);

    // With the history cleared there is nothing to fade from, so the ramp jumps straight to its
    // end value.
    ramp = containEnabled ? 1.0 : 0.0;
}

// Moves the ramp one sample toward its target. The clamps make it land on exactly 0 or 1, and
// processBlock() depends on the exact 0 to skip the filter.
void BandLimit::moveRamp() noexcept
{
    if (containEnabled)
        ramp = std::min (1.0, ramp + rampStep);
    else
        ramp = std::max (0.0, ramp - rampStep);
}

double BandLimit::filteredAt (const Channel& ch, int k, double rampValue) const noexcept
{
    // The window of output k, oldest first. The taps are symmetric to the bit,
    // so the folded sum over it is the one over the newest-first history.
    const double* w = ch.line.data() + k;
    const int n = ch.tapCount;
    const double wet = foldedDotProduct (ch.taps, w, n);
    // w[n - 1] is the newest input, so this is the one ch.delay samples older: with 5 taps the
    // delay is 2 and the dry value is w[2], the centre of the window. Wet and dry are therefore
    // aligned in time at each ramp value.
    const double dry = w[n - 1 - ch.delay];
    return dry + (wet - dry) * rampValue;
}

// The one-sample form: it puts x behind the history, filters window 0 and shifts the line down by
// one. It reads the ramp without moving it, so both channels of a sample see the same value as
// long as moveRamp() runs between samples and not between channels.
double BandLimit::bandLimit (double x, int channel) noexcept
{
    Channel& ch = channels[channel];
    if (ch.taps == nullptr)
        return x;

    const int history = ch.tapCount - 1;
    ch.line[static_cast<std::size_t> (history)] = x;
    const double y = filteredAt (ch, 0, ramp);
    std::copy (ch.line.begin() + 1, ch.line.begin() + 1 + history, ch.line.begin());
    return y;
}

void BandLimit::processBlock (double* left, double* right, int numSamples) noexcept
{
    // The lines and the ramps array are filled for at most maxBlock samples at a time, so a longer
    // block goes through in parts. The history and the ramp carry over from one part to the next.
    for (int start = 0; start < numSamples; start += maxBlock)
    {
        const int count = std::min (maxBlock, numSamples - start);
        // (moveRamp(), sample by sample.)
        const double step = rampStep;
        for (int k = 0; k < count; ++k)
        {
            // The ramp values are stored before the filtering starts, because the two channels and
            // the vector lanes all have to read the same ones.
            ramp = containEnabled ? std::min (1.0, ramp + step) : std::max (0.0, ramp - step);
            ramps[k] = ramp;
        }

        // The ramp moves one way within a call, so it stays at 0 through the
        // part when it is 0 at both ends.
        if (ramps[0] == 0.0 && ramps[count - 1] == 0.0)
            delayPart (left + start, right + start, count);
        else if (wide && channels[0].taps != nullptr && channels[1].taps == channels[0].taps)
            filterPartWide (left + start, right + start, count);
        else
            filterPart (left + start, right + start, count);
    }
}

// The frame shared by the scalar paths: it appends a channel's inputs to its line, asks output()
// for each sample and then keeps the newest inputs as history. numSamples may not exceed maxBlock,
// or the copy would run past the line.
template <typename Output>
void BandLimit::throughLines (double* left, double* right, int numSamples, Output output) noexcept
{
    double* const io[numChannels] = { left, right };

    for (int c = 0; c < numChannels; ++c)
    {
        Channel& ch = channels[c];
        if (ch.taps == nullptr)
            continue;

        double* const line = ch.line.data();
        const int history = ch.tapCount - 1;
        // The inputs are in the line before the first output is written, so the buffers can be
        // overwritten in place while later windows still see the original samples.
        std::copy (io[c], io[c] + numSamples, line + history);
        for (int k = 0; k < numSamples; ++k)
            io[c][k] = output (ch, k, line[k + history - ch.delay]);
        // With fewer samples than history the two ranges overlap, which std::copy allows because
        // the destination starts first. With a history of 4 and 2 new samples, slots 2 to 5 move
        // to slots 0 to 3.
        std::copy (line + numSamples, line + numSamples + history, line);
    }
}

void BandLimit::filterPart (double* left, double* right, int numSamples) noexcept
{
    throughLines (left, right, numSamples, [this] (const Channel& ch, int k, double) {
        return filteredAt (ch, k, ramps[k]);
    });
}

void BandLimit::delayPart (double* left, double* right, int numSamples) noexcept
{
    // With the ramp at 0, dry + (wet - dry) x 0 is the dry value itself,
    // except for a dry -0, which takes the sign of the product: the filter
    // runs for those alone. (The difference is finite: the engine's samples
    // are far below the range where the sum could overflow.)
    throughLines (left, right, numSamples, [this] (const Channel& ch, int k, double dry) {
        // -0.0 == 0.0 is true, so the comparison alone would also catch a positive zero; signbit()
        // tells them apart.
        return dry == 0.0 && std::signbit (dry) ? filteredAt (ch, k, 0.0) : dry;
    });
}

#if defined(BRIMVAULT_WIDE_TARGET)
namespace
{
    typedef double Quad __attribute__ ((vector_size (32)));

    // Windows start at any sample, so the address is seldom a multiple of 32 bytes; memcpy carries
    // no alignment requirement.
    BRIMVAULT_WIDE_TARGET BRIMVAULT_ALWAYS_INLINE Quad load4 (const double* p) noexcept
    {
        Quad v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    BRIMVAULT_WIDE_TARGET BRIMVAULT_ALWAYS_INLINE void store4 (double* p, const Quad& v) noexcept
    {
        std::memcpy (p, &v, sizeof v);
    }

    BRIMVAULT_WIDE_TARGET BRIMVAULT_ALWAYS_INLINE Quad broadcast (double v) noexcept
    {
        return Quad { v, v, v, v };
    }

    // The folded sum of outputs k .. k + 3 of one channel, one output per lane:
    // lane j adds exactly what foldedDotProduct() adds for output k + j, in
    // the same four partial sums and the same order.
    template <int n>
    BRIMVAULT_WIDE_TARGET BRIMVAULT_ALWAYS_INLINE void foldedFour (const double* taps, const double* w, Quad& s0, Quad& s1, Quad& s2, Quad& s3) noexcept
    {
        // With n = 11, half is 5 and quadEnd is 4: one pass of the first loop takes taps 0 to 3,
        // the second loop adds tap 4 with w[4] and w[6], and the centre tap 5 is added once with
        // w[5].
        constexpr int half = n / 2;
        constexpr int quadEnd = half - half % 4;
        int i = 0;
        for (; i < quadEnd; i += 4)
        {
            // load4 (w + i) puts element i of four successive windows into the four lanes, and the
            // mirrored load does the same for element n - 1 - i. The last lane therefore reads
            // three doubles past the window of output k.
            s0 += broadcast (taps[i]) * (load4 (w + i) + load4 (w + n - 1 - i));
            s1 += broadcast (taps[i + 1]) * (load4 (w + i + 1) + load4 (w + n - 2 - i));
            s2 += broadcast (taps[i + 2]) * (load4 (w + i + 2) + load4 (w + n - 3 - i));
            s3 += broadcast (taps[i + 3]) * (load4 (w + i + 3) + load4 (w + n - 4 - i));
        }
        for (; i < half; ++i)
            s0 += broadcast (taps[i]) * (load4 (w + i) + load4 (w + n - 1 - i));
        if constexpr (n % 2 != 0)
            s0 += broadcast (taps[half]) * load4 (w + half);
    }

    // Four outputs of both channels per pass; the outputs a pass of four does
    // not reach are left to the caller.
    template <int n>
    BRIMVAULT_WIDE_TARGET int filterFours (const double* taps, const double* lineL, const double* lineR, const double* ramps,
                                           double* left, double* right, int numSamples) noexcept
    {
        // The same index as n - 1 - ch.delay in filteredAt(), here known at compile time.
        constexpr int dryAt = n - 1 - (n - 1) / 2;
        const Quad zero = { 0.0, 0.0, 0.0, 0.0 };
        int k = 0;
        for (; k + 4 <= numSamples; k += 4)
        {
            Quad l0 = zero, l1 = zero, l2 = zero, l3 = zero;
            Quad r0 = zero, r1 = zero, r2 = zero, r3 = zero;
            foldedFour<n> (taps, lineL + k, l0, l1, l2, l3);
            foldedFour<n> (taps, lineR + k, r0, r1, r2, r3);

            // Floating-point addition is not associative, so another grouping of the partial sums
            // could change the last bits compared with the outputs filteredAt() makes for the rest
            // of the block.
            const Quad wetL = (l0 + l1) + (l2 + l3);
            const Quad wetR = (r0 + r1) + (r2 + r3);
            const Quad dryL = load4 (lineL + k + dryAt);
            const Quad dryR = load4 (lineR + k + dryAt);
            const Quad rampValues = load4 (ramps + k);
            store4 (left + k, dryL + (wetL - dryL) * rampValues);
            store4 (right + k, dryR + (wetR - dryR) * rampValues);
        }
        // The number of outputs written, a multiple of four: 10 samples give 8 and leave 2.
        return k;
    }
}

#if defined(BRIMVAULT_OCTET_TARGET)
namespace
{
    typedef double Eight __attribute__ ((vector_size (64)));

    BRIMVAULT_OCTET_TARGET BRIMVAULT_ALWAYS_INLINE Eight load8 (const double* p) noexcept
    {
        Eight v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    BRIMVAULT_OCTET_TARGET BRIMVAULT_ALWAYS_INLINE Eight broadcast8 (double v) noexcept
    {
        return Eight { v, v, v, v, v, v, v, v };
    }

    // foldedFour() on outputs k .. k + 7: the same sums in each lane.
    template <int n>
    BRIMVAULT_OCTET_TARGET BRIMVAULT_ALWAYS_INLINE void foldedEight (const double* taps, const double* w, Eight& s0, Eight& s1, Eight& s2, Eight& s3) noexcept
    {
        constexpr int half = n / 2;
        constexpr int quadEnd = half - half % 4;
        int i = 0;
        for (; i < quadEnd; i += 4)
        {
            s0 += broadcast8 (taps[i]) * (load8 (w + i) + load8 (w + n - 1 - i));
            s1 += broadcast8 (taps[i + 1]) * (load8 (w + i + 1) + load8 (w + n - 2 - i));
            s2 += broadcast8 (taps[i + 2]) * (load8 (w + i + 2) + load8 (w + n - 3 - i));
            s3 += broadcast8 (taps[i + 3]) * (load8 (w + i + 3) + load8 (w + n - 4 - i));
        }
        for (; i < half; ++i)
            s0 += broadcast8 (taps[i]) * (load8 (w + i) + load8 (w + n - 1 - i));
        if constexpr (n % 2 != 0)
            s0 += broadcast8 (taps[half]) * load8 (w + half);
    }

    // filterFours() with eight outputs of each channel per pass.
    template <int n>
    BRIMVAULT_OCTET_TARGET int filterEights (const double* taps, const double* lineL, const double* lineR, const double* ramps,
                                            double* left, double* right, int numSamples) noexcept
    {
        constexpr int dryAt = n - 1 - (n - 1) / 2;
        const Eight zero = broadcast8 (0.0);
        int k = 0;
        for (; k + 8 <= numSamples; k += 8)
        {
            const double* const lines[2] = { lineL + k, lineR + k };
            double* const outs[2] = { left + k, right + k };
            const Eight rampValues = load8 (ramps + k);
            for (int c = 0; c < 2; ++c)
            {
                Eight s0 = zero, s1 = zero, s2 = zero, s3 = zero;
                foldedEight<n> (taps, lines[c], s0, s1, s2, s3);
                const Eight wet = (s0 + s1) + (s2 + s3);
                const Eight dry = load8 (lines[c] + dryAt);
                const Eight y = dry + (wet - dry) * rampValues;
                std::memcpy (outs[c], &y, sizeof y);
            }
        }
        return k;
    }
}
#endif

// Filters both channels with the taps and length of the left one, so it may be called only when
// both hold the same non-null taps; processBlock() checks this first.
BRIMVAULT_WIDE_TARGET void BandLimit::filterPartWide (double* left, double* right, int numSamples) noexcept
{
    Channel& l = channels[0];
    Channel& r = channels[1];
    const int n = l.tapCount;
    const int history = n - 1;
    double* const lineL = l.line.data();
    double* const lineR = r.line.data();
    std::copy (left, left + numSamples, lineL + history);
    std::copy (right, right + numSamples, lineR + history);

    // Eight outputs per pass where the processor has them, then four, then one.
    int done = 0;
#if defined(BRIMVAULT_OCTET_TARGET)
    // The tap count is a template argument, so each length has its own instantiation. For 30
    // samples the eights write 24, the fours 4 and the last loop 2. A count that matches neither
    // length leaves done at 0, and the last loop does all the work.
    if (octets && n == bandLimitLowPass48000Taps)
        done = filterEights<bandLimitLowPass48000Taps> (l.taps, lineL, lineR, ramps, left, right, numSamples);
    else if (octets && n == bandLimitLowPass44100Taps)
        done = filterEights<bandLimitLowPass44100Taps> (l.taps, lineL, lineR, ramps, left, right, numSamples);
#endif
    // Lines, ramps and outputs all advance by done, so that window k of this pass is still the
    // window of output done + k.
    if (n == bandLimitLowPass48000Taps)
        done += filterFours<bandLimitLowPass48000Taps> (l.taps, lineL + done, lineR + done, ramps + done, left + done, right + done, numSamples - done);
    else if (n == bandLimitLowPass44100Taps)
        done += filterFours<bandLimitLowPass44100Taps> (l.taps, lineL + done, lineR + done, ramps + done, left + done, right + done, numSamples - done);

    for (int k = done; k < numSamples; ++k)
    {
        left[k] = filteredAt (l, k, ramps[k]);
        right[k] = filteredAt (r, k, ramps[k]);
    }

    std::copy (lineL + numSamples, lineL + numSamples + history, lineL);
    std::copy (lineR + numSamples, lineR + numSamples + history, lineR);
}
#else
void BandLimit::filterPartWide (double* left, double* right, int numSamples) noexcept
{
    // Without a vector target the scalar path does the work, so processBlock() needs no
    // conditional code of its own.
    filterPart (left, right, numSamples);
}
#endif

} // namespace brimvault::engine
