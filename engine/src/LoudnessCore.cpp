/*
 * Measures loudness in the manner of ITU-R BS.1770 from float channels. push() cuts the input into
 * 10 ms blocks, and each segment runs through the K-weighting filters and adds its weighted
 * squares to one block sum. A full block enters a ring, from which the momentary and short-term
 * mean squares are summed again, and every tenth block may add them to two gated lists.
 * integrated() and range() work out their results from those lists on demand and cache them.
 * configure() must succeed before push() does anything, and both configure() and reset() discard
 * the measurement so far.
 */
#include <brimvault/engine/LoudnessCore.h>

#include <brimvault/engine/EngineMath.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "LoudnessLanes.h"

namespace brimvault::engine
{

namespace
{
// One precomputed filter set. The rows come from an include and are filled by position, so the
// field order here must match them; the coefficients inside follow the order of KWeighting.
struct TabledKWeighting
{
    double rate;
    double shelf[5];
    double highPass[2];
};

constexpr TabledKWeighting kWeightingTable[] = {
#include "KWeightingTable.inc"
};

constexpr double shelfF0 = 1681.974450955533;
constexpr double shelfQ = 0.7071752369554196;
constexpr double shelfVh = 1.5848647011308556;   // 10^(3.999843853973347 / 20)
constexpr double shelfVb = 1.2587209302325617;
constexpr double highPassF0 = 38.13547087602444;
constexpr double highPassQ = 0.5003270373238773;
constexpr double pi = 3.141592653589793;

constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

using loudnesslanes::sampleValue;
using loudnesslanes::stateFloor;

// Zeroes a filter's two states only when both are tiny, so a state that merely passes through zero
// while the other still carries signal is left alone. Without it the decay into silence would run
// on through subnormal numbers, which many processors handle slowly.
inline void flush (double& a, double& b) noexcept
{
    if (std::abs (a) < stateFloor && std::abs (b) < stateFloor)
        a = b = 0.0;
}

// Sum with four accumulators: the block ring is summed every 10 ms.
inline double sumOf (const double* x, int n) noexcept
{
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        a0 += x[i];
        a1 += x[i + 1];
        a2 += x[i + 2];
        a3 += x[i + 3];
    }

    for (; i < n; ++i)
        a0 += x[i];

    return (a0 + a1) + (a2 + a3);
}

// Bins are 0.01 LU wide and start at -70 LUFS: -22.995 LUFS gives 47.005 * 100 = 4700.5, so bin
// 4700. Values beyond either end land in the first or last bin, so the index always fits. A NaN
// must not get here; the comparisons in finishBlock() hold it back.
inline int binOf (double meanSquare) noexcept
{
    const double bin = std::floor ((powerToLufs (meanSquare) + 70.0) * 100.0);
    return (int) std::clamp (bin, 0.0, (double) (LoudnessCore::histogramBins - 1));
}
} // namespace

// Bilinear-transform design, with tan() warping each corner to its place at this rate. Both
// corners must lie below half the rate, so it needs more than about 3364 Hz; configure() asks for
// at least 8000.
KWeighting computeKWeighting (double sampleRate)
{
    KWeighting w {};

    {
        const double k = engineTan (pi * shelfF0 / sampleRate);
        const double kq = k / shelfQ;
        const double den = 1.0 + kq + k * k;
        // Order b0, b1, b2, a1, a2, as kWeight() reads them. The shelf's gain is exactly 1 at DC
        // and shelfVh, about 4 dB, at half the rate.
        w.shelf[0] = (shelfVh + shelfVb * kq + k * k) / den;
        w.shelf[1] = 2.0 * (k * k - shelfVh) / den;
        w.shelf[2] = (shelfVh - shelfVb * kq + k * k) / den;
        w.shelf[3] = 2.0 * (k * k - 1.0) / den;
        w.shelf[4] = (1.0 - kq + k * k) / den;
    }

    {
        const double k = engineTan (pi * highPassF0 / sampleRate);
        const double kq = k / highPassQ;
        const double den = 1.0 + kq + k * k;
        // Just a1 and a2 are stored: the numerator is the fixed 1, -2, 1 written out in kWeight().
        w.highPass[0] = 2.0 * (k * k - 1.0) / den;
        w.highPass[1] = (1.0 - kq + k * k) / den;
    }

    return w;
}

KWeighting kWeightingFor (double sampleRate)
{
    for (const auto& row : kWeightingTable)
    {
        // Exact comparison on purpose of the lookup: 44100.5 does not take a row for 44100 but has
        // its coefficients computed.
        if (row.rate == sampleRate)
        {
            KWeighting w {};
            std::copy (std::begin (row.shelf), std::end (row.shelf), w.shelf);
            std::copy (std::begin (row.highPass), std::end (row.highPass), w.highPass);
            return w;
        }
    }

    return computeKWeighting (sampleRate);
}

//==============================================================================
void LoudnessCore::GatingList::clear()
{
    // Bins outside [lowestBin, highestBin] are empty already.
    for (int b = lowestBin; b <= highestBin; ++b)
        bins[(size_t) b] = Bin {};

    stored = 0;
    // An empty list has lowest above highest, so loops over the range run zero times and the first
    // add() sets both ends.
    lowestBin = histogramBins;
    highestBin = -1;
    count = 0;
    sum = 0.0;
}

void LoudnessCore::GatingList::add (double meanSquare, int listCapacity)
{
    const int b = binOf (meanSquare);
    auto& bin = bins[(size_t) b];

    if (bin.count == 0)
    {
        bin.min = meanSquare;
        bin.max = meanSquare;
    }
    else
    {
        bin.min = std::min (bin.min, meanSquare);
        bin.max = std::max (bin.max, meanSquare);
    }

    ++bin.count;
    bin.sum += meanSquare;
    lowestBin = std::min (lowestBin, b);
    highestBin = std::max (highestBin, b);

    // Once the exact list is full, later values live on in the histogram alone, while count and
    // sum still cover everything. With a capacity of 0 the histogram does all the work.
    if (stored < listCapacity)
        exact[(size_t) stored++] = meanSquare;

    ++count;
    sum += meanSquare;
}

// The histogram's relative gate: a bin is taken whole when the gate is below
// its minimum, or below both its maximum and its mean.
template <typename Visit>
void LoudnessCore::GatingList::forTakenBins (double gate, Visit&& visit) const
{
    for (int b = lowestBin; b <= highestBin; ++b)
    {
        const auto& bin = bins[(size_t) b];

        if (bin.count == 0)
            continue;

        const double mean = bin.sum / (double) bin.count;

        // A bin the gate cuts through is taken or left as a whole. With min 1.000, max 1.002 and
        // mean 1.0012, a gate of 1.001 takes it and a gate of 1.0015 leaves it out.
        if (gate < bin.min || (gate < bin.max && gate < mean))
            visit (bin);
    }
}

//==============================================================================
LoudnessCore::LoudnessCore (Path path)
    : lanes (path != Path::plain),
      wide (path == Path::lanes && vectorpaths::widestAvailable())
{
    // The histograms get their full size here, so adding a value never has to grow them.
    integratedList.bins.assign ((size_t) histogramBins, Bin {});
    rangeList.bins.assign ((size_t) histogramBins, Bin {});
}

bool LoudnessCore::configure (double sampleRate, int channels, const double* weights, int listCapacity)
{
    bool valid = sampleRate >= 8000.0 && sampleRate <= 768000.0   // false for NaN too
              && channels >= 1 && channels <= maxChannels
              && listCapacity >= 0;

    if (valid && weights != nullptr)
        for (int c = 0; c < channels; ++c)
            if (! (weights[c] >= 0.0 && weights[c] <= 16.0))
                valid = false;

    if (! valid)
    {
        // A refused configuration also ends the previous one: push() ignores input until a later
        // configure() succeeds.
        configured = false;
        reset();
        return false;
    }

    numChannels = channels;
    // Rounded to the nearest whole sample: 441 at 44.1 kHz, 221 at 22.05 kHz (220.5 rounded up).
    blockSamples = (int) std::floor (sampleRate / 100.0 + 0.5);
    k = kWeightingFor (sampleRate);

    for (int c = 0; c < maxChannels; ++c)
        weight[c] = 0.0;

    if (weights != nullptr)
    {
        std::copy (weights, weights + channels, weight);
    }
    else
    {
        for (int c = 0; c < channels; ++c)
            weight[c] = 1.0;

        if (channels == 5)
            weight[3] = weight[4] = 1.41;           // L, R, C, Ls, Rs

        if (channels == 6)
        {
            weight[3] = 0.0;                        // L, R, C, LFE, Ls, Rs
            weight[4] = weight[5] = 1.41;
        }
    }

    capacity = listCapacity;

    // The buffers grow but never shrink, so after a larger setup their size may exceed capacity.
    // Capacity, not the vector's size, is what limits add().
    if (integratedList.exact.size() < (size_t) capacity)
        integratedList.exact.resize ((size_t) capacity);

    if (rangeList.exact.size() < (size_t) capacity)
        rangeList.exact.resize ((size_t) capacity);

    if (rangeScratch.size() < (size_t) capacity)
        rangeScratch.resize ((size_t) capacity);

    configured = true;
    reset();
    return true;
}

void LoudnessCore::reset()
{
    for (auto& f : filters)
        f = Biquads {};

    blockSum = 0.0;
    blockFill = 0;
    std::fill (std::begin (ring), std::end (ring), 0.0);
    ringPos = 0;
    blockInStep = 0;
    steps = 0;
    momentary = 0.0;
    shortTerm = 0.0;
    nonFinite = 0;
    integratedList.clear();
    rangeList.clear();
    // No list has a count of -1, so the next query recomputes. Without this, a new list that
    // reached the old count would be answered with the old result.
    integratedCachedFor = rangeCachedFor = -1;
}

void LoudnessCore::push (const float* const* channels, int n)
{
    if (! configured || channels == nullptr || n <= 0)
        return;

    int done = 0;

    while (done < n)
    {
        // A segment never crosses a block's end, because its whole energy goes into one block sum.
        // With 480-sample blocks, 400 already filled and 600 arriving, the segments are 80, 480
        // and 40.
        const int take = std::min (n - done, blockSamples - blockFill);
        pushSegment (channels, done, take);
        done += take;
        blockFill += take;

        if (blockFill == blockSamples)
            finishBlock();
    }
}

// Runs the K-weighting over n samples of every channel and adds the weighted
// squares to the block sum, channels in pairs.
void LoudnessCore::pushSegment (const float* const* channels, int offset, int n)
{
    // A null channel stays null instead of becoming a bogus offset pointer, so the sample readers
    // can still recognise it.
    auto at = [&] (int c) { return channels[c] != nullptr ? channels[c] + offset : nullptr; };
    int c = 0;

    for (; c + 2 <= numChannels; c += 2)
    {
#if BRIMVAULT_LOUDNESS_LANES
        if (lanes)
        {
            pushLanePair (at (c), at (c + 1), c, n);
            continue;
        }
#endif
        pushPlainPair (at (c), at (c + 1), c, n);
    }

    // With an odd channel count the last one runs alone: five channels go as 0-1, 2-3, then 4.
    if (c < numChannels)
        pushPlainSingle (at (c), c, n);
}

// The shelf, then the high-pass, each a biquad in transposed direct form II.
inline double LoudnessCore::kWeight (Biquads& f, double x) const noexcept
{
    const double b0 = k.shelf[0], b1 = k.shelf[1], b2 = k.shelf[2], a1 = k.shelf[3], a2 = k.shelf[4];
    const double h1 = k.highPass[0], h2 = k.highPass[1];

    const double u = b0 * x + f.s1;
    // s1 takes the old s2, so it must be updated before s2 is overwritten; the same holds for h1
    // and h2 below.
    f.s1 = b1 * x - a1 * u + f.s2;
    f.s2 = b2 * x - a2 * u;
    flush (f.s1, f.s2);

    const double y = u + f.h1;
    f.h1 = -2.0 * u - h1 * y + f.h2;
    f.h2 = u - h2 * y;
    flush (f.h1, f.h2);
    return y;
}

// Two channels' filter chains interleaved, one sample at a time: the plain form.
void LoudnessCore::pushPlainPair (const float* x0, const float* x1, int c, int n)
{
    Biquads f0 = filters[c], f1 = filters[c + 1];
    double e0 = 0.0, e1 = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double y0 = kWeight (f0, sampleValue (x0, i, nonFinite));
        const double y1 = kWeight (f1, sampleValue (x1, i, nonFinite));
        e0 += y0 * y0;
        e1 += y1 * y1;
    }

    // The states go back so that the next segment continues the filters without a break, even
    // across block borders.
    filters[c] = f0;
    filters[c + 1] = f1;
    blockSum += weight[c] * e0 + weight[c + 1] * e1;
}

void LoudnessCore::pushPlainSingle (const float* x0, int c, int n)
{
    Biquads f0 = filters[c];
    double e0 = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double y0 = kWeight (f0, sampleValue (x0, i, nonFinite));
        e0 += y0 * y0;
    }

    filters[c] = f0;
    blockSum += weight[c] * e0;
}

#if BRIMVAULT_LOUDNESS_LANES
// One body for both builds below: inlined, it takes the instructions of its caller.
BRIMVAULT_ALWAYS_INLINE void LoudnessCore::kWeightLanePair (const float* x0, const float* x1, int c, int n)
{
    using namespace loudnesslanes;
    // Lane 0 is channel c and lane 1 is channel c + 1, both here and where the states are written
    // back.
    LanePair f { Lanes { filters[c].s1, filters[c + 1].s1 }, Lanes { filters[c].s2, filters[c + 1].s2 },
                 Lanes { filters[c].h1, filters[c + 1].h1 }, Lanes { filters[c].h2, filters[c + 1].h2 } };
    const Lanes e = kWeightRun (k, f, x0, x1, n, nonFinite);
    filters[c] = Biquads { f.s1[0], f.s2[0], f.h1[0], f.h2[0] };
    filters[c + 1] = Biquads { f.s1[1], f.s2[1], f.h1[1], f.h2[1] };
    blockSum += weight[c] * e[0] + weight[c + 1] * e[1];
}

// pushPlainPair() with the two channels in the lanes of one vector (see
// LoudnessLanes.h), compiled for the x86-64 baseline and, with VEX encoding's
// three-operand instructions (a fifth fewer of them), for AVX2.
void LoudnessCore::pushLanePair (const float* x0, const float* x1, int c, int n)
{
  #if defined(BRIMVAULT_WIDE_TARGET)
    // The wide build may use instructions the processor lacks, so it is entered only through this
    // flag, which the constructor sets after asking what is available.
    if (wide)
    {
        pushLanePairWide (x0, x1, c, n);
        return;
    }
  #endif
    kWeightLanePair (x0, x1, c, n);
}

  #if defined(BRIMVAULT_WIDE_TARGET)
BRIMVAULT_WIDE_TARGET void LoudnessCore::pushLanePairWide (const float* x0, const float* x1, int c, int n)
{
    kWeightLanePair (x0, x1, c, n);
}
  #endif
#endif

void LoudnessCore::finishBlock()
{
    // Each sum is stored twice, 300 places apart, so the newest 300 always lie in one contiguous
    // piece. Written at position 5, a sum also goes to 305; ringPos becomes 6 and the window is 6
    // to 305, newest last.
    ring[ringPos] = blockSum;
    ring[ringPos + shortTermBlocks] = blockSum;
    ringPos = ringPos + 1 == shortTermBlocks ? 0 : ringPos + 1;
    blockSum = 0.0;
    blockFill = 0;

    // The newest 300 sums are ring[ringPos .. ringPos + 299], oldest first.
    const double* window = ring + ringPos;
    // The divisor is the full window even while the ring still holds zeros from the reset, so both
    // values read low until their windows have filled.
    momentary = sumOf (window + shortTermBlocks - momentaryBlocks, momentaryBlocks)
              / (double (momentaryBlocks) * blockSamples);
    shortTerm = sumOf (window, shortTermBlocks) / (double (shortTermBlocks) * blockSamples);

    if (++blockInStep < 10)
        return;

    blockInStep = 0;
    ++steps;

    // A step is ten blocks, 100 ms. The first momentary value is listed after 400 ms and the first
    // short-term one after 3 s, when the ring has filled. Values at or below the absolute gate are
    // dropped here for good, so the queries apply just the relative gate.
    if (steps >= 4 && momentary > gateMeanSquare)
        integratedList.add (momentary, capacity);

    if (steps >= 30 && shortTerm > gateMeanSquare)
        rangeList.add (shortTerm, capacity);
}

double LoudnessCore::integrated() const
{
    // The count grows with every added value, so an unchanged count means an unchanged list.
    // Though const, this call writes the cache.
    if (integratedCachedFor != integratedList.count)
    {
        integratedCached = computeIntegrated();
        integratedCachedFor = integratedList.count;
    }

    return integratedCached;
}

double LoudnessCore::range() const
{
    if (rangeCachedFor != rangeList.count)
    {
        rangeCached = computeRange();
        rangeCachedFor = rangeList.count;
    }

    return rangeCached;
}

double LoudnessCore::computeIntegrated() const
{
    const auto& list = integratedList;

    if (list.count == 0)
        return minusInfinity;

    // The sum covers every listed value, including those past the exact list's capacity, so both
    // branches use the same gate. For 1.0, 1.0 and 0.01 the mean is 0.67 and the gate 0.067: the
    // 0.01 drops out and the result is the level of 1.0.
    const double gate = (list.sum / (double) list.count) * 0.1;   // -10 LU
    double sum = 0.0;
    std::int64_t taken = 0;

    if (list.exactHoldsAll())
    {
        for (int i = 0; i < list.stored; ++i)
        {
            const double v = list.exact[(size_t) i];

            if (v > gate)
            {
                sum += v;
                ++taken;
            }
        }
    }
    else
    {
        list.forTakenBins (gate, [&] (const Bin& bin)
        {
            sum += bin.sum;
            taken += bin.count;
        });
    }

    return taken == 0 ? minusInfinity : powerToLufs (sum / (double) taken);
}

double LoudnessCore::computeRange() const
{
    const auto& list = rangeList;

    if (list.count == 0)
        return minusInfinity;

    const double gate = (list.sum / (double) list.count) * 0.01;   // -20 LU

    if (list.exactHoldsAll() && rangeScratch.size() >= (size_t) list.stored)
    {
        // Selection reorders its data, so it works on a scratch copy and leaves the exact list as
        // it is.
        double* s = rangeScratch.data();
        int j = 0;

        for (int i = 0; i < list.stored; ++i)
            if (list.exact[(size_t) i] > gate)
                s[j++] = list.exact[(size_t) i];

        if (j == 0)
            return minusInfinity;

        // These are 0.95 * (j - 1) and 0.1 * (j - 1) rounded to the nearest index. For j = 20 that
        // gives 18 and 2; for j = 1 both are 0 and the range is 0.
        const int hi = (95 * j - 45) / 100;   // 95th and 10th percentile ranks
        const int lo = (10 * j + 40) / 100;
        std::nth_element (s, s + hi, s + j);

        // After the first selection everything before hi is no larger than s[hi], so the lower
        // rank can be sought there alone without disturbing s[hi]. If the ranks coincide, the
        // value is already in place.
        if (lo < hi)
            std::nth_element (s, s + lo, s + hi);

        return powerToLufs (s[hi]) - powerToLufs (s[lo]);
    }

    std::int64_t a = 0;
    list.forTakenBins (gate, [&] (const Bin& bin) { a += bin.count; });

    if (a == 0)
        return minusInfinity;

    const std::int64_t loRank = (10 * a + 40) / 100;
    const std::int64_t hiRank = (95 * a - 45) / 100;

    // Walks the taken bins in rising order to the one holding this rank. It must use the same gate
    // as the count above, which keeps both ranks below a and so certain to be found.
    auto valueAt = [&] (std::int64_t rank)
    {
        std::int64_t before = 0;
        double value = minusInfinity;
        bool found = false;

        list.forTakenBins (gate, [&] (const Bin& bin)
        {
            // The walk cannot be stopped early, so the bins after the hit are skipped.
            if (found)
                return;

            if (rank < before + bin.count)
            {
                const double low = powerToLufs (bin.min);

                // Inside a bin the values are assumed evenly spread in LUFS from min to max: with
                // 10 values before a bin of 5, rank 12 lies 2/4 of the way. A single value is
                // taken as it is, which also avoids dividing by zero.
                if (bin.count == 1 || bin.min == bin.max)
                    value = low;
                else
                    value = low + (powerToLufs (bin.max) - low)
                                      * (double) (rank - before) / (double) (bin.count - 1);

                found = true;
            }

            before += bin.count;
        });

        return value;
    };

    return valueAt (hiRank) - valueAt (loRank);
}

} // namespace brimvault::engine
