#include <brimvault/engine/FinalTruePeakStage.h>

#include <brimvault/engine/SampleGuard.h>

#include "OctetPaths.h"
#include "VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brimvault::engine
{

namespace
{
    // ITU-R BS.1770-4 Annex 2: the 48-tap true-peak interpolation filter as its
    // four 12-tap phases, tap 1 first (tap k meets the input k - 1 samples back).
    alignas (64) constexpr double interpolatorPhases[4][12] = {
        { 0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875, 0.1373291015625,
          0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500 },
        { -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500, 0.4650878906250,
          0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375 },
        { -0.0189208984375, 0.0330810546875, -0.0582275390625, 0.1015625000000, -0.2003173828125, 0.7797851562500,
          0.4650878906250, -0.1665039062500, 0.0891113281250, -0.0517578125000, 0.0292968750000, -0.0291748046875 },
        { -0.0083007812500, 0.0148925781250, -0.0266113281250, 0.0476074218750, -0.1022949218750, 0.9721679687500,
          0.1373291015625, -0.0594482421875, 0.0332031250000, -0.0196533203125, 0.0109863281250, 0.0017089843750 },
    };

    // The smoothing cascade's two stage proportions.
    constexpr double twoStages[] = { 0.5819455378898503, 0.41805446211014974 };

    constexpr double releaseStep = 0.002;
}

FinalTruePeakStage::FinalTruePeakStage (TruePeakOversampler::Instructions instructions)
    : detectors { TruePeakOversampler (instructions), TruePeakOversampler (instructions) }
{
    for (int phase = 0; phase < 4; ++phase)
    {
        spreadTaps (interpolatorPhases[phase], interpolatorTaps, 1.0, interpolatorPhaseTaps[phase]);
        for (int k = 0; k < interpolatorTaps; ++k)
            for (int lane = 0; lane < 4; ++lane)
                phaseLanes[phase][k][lane] = interpolatorPhases[phase][k];
    }

    for (int k = 0; k < interpolatorTaps; ++k)
        for (int lane = 0; lane < 4; ++lane)
        {
            phaseQuads[0][k][lane] = interpolatorPhases[lane / 2][k];
            phaseQuads[1][k][lane] = interpolatorPhases[2 + lane / 2][k];
            evenPhaseQuads[k][lane] = interpolatorPhases[2 * (lane / 2)][k];
        }
    wide = detectors[0].usesWideVectors();
    octets = detectors[0].usesOctets();

    prepare (48000.0, 0);
}

void FinalTruePeakStage::prepare (double rate, int upstreamLatency)
{
    interpolatorClass = rate < 96000.0 ? 1 : (rate < 192000.0 ? 2 : 0);
    lookahead = std::max (1, static_cast<int> (std::floor (0.0005 * rate + 0.5)));
    hold = std::max (0, static_cast<int> (std::floor (0.001 * rate + 0.5)));
    upstream = std::max (0, upstreamLatency);

    interpolatorHistory.prepare (interpolatorTaps);
    for (int j = 0; j < numChannels; ++j)
        signalDelay[j].prepare (TruePeakOversampler::latency() + lookahead - 1);

    minimum.prepare (lookahead + hold);
    smoothing.allocate (lookahead, BoxcarScaling::reciprocal);
    smoothing.configure (2, lookahead, twoStages);
    gainDelay.prepare (lookahead - 1, 1.0);

    reset();
}

void FinalTruePeakStage::reset() noexcept
{
    for (int j = 0; j < numChannels; ++j)
    {
        detectors[j].reset();
        signalDelay[j].fill (0.0);
    }

    interpolatorHistory.reset();
    std::fill (std::begin (holdRing), std::end (holdRing), 0.0);
    counter = 0;
    minimum.reset();
    release = 1.0;
    smoothing.fill (1.0);
    gainDelay.fill (1.0);
    appliedGain = 1.0;
}

double FinalTruePeakStage::interpolatedPeak() const noexcept
{
    // Phases 0..3 below 96 kHz; 0 and 2 below 192 kHz.
    const int step = interpolatorClass == 1 ? 1 : 2;
    double e = 0.0;

    // Each lane is its channel's own convolution; the largest magnitude does
    // not depend on the order in which the values are compared.
    for (int phase = 0; phase < 4; phase += step)
    {
        const StereoPair y = interpolatorHistory.convolve (interpolatorPhaseTaps[phase]);
        e = std::max (e, std::max (std::fabs (leftOf (y)), std::fabs (rightOf (y))));
    }

    return e;
}

#if defined(BRIMVAULT_WIDE_TARGET)
namespace
{
    // Helpers that pass 256-bit vectors carry the wide target themselves:
    // clang refuses such a call from or to a baseline function.
    BRIMVAULT_WIDE_TARGET BRIMVAULT_ALWAYS_INLINE vectorpaths::Quad loadPhases (const double* p) noexcept
    {
        vectorpaths::Quad v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    BRIMVAULT_WIDE_TARGET BRIMVAULT_ALWAYS_INLINE vectorpaths::Quad twice (StereoPair v) noexcept
    {
        return vectorpaths::Quad (__builtin_shufflevector (v, v, 0, 1, 0, 1));
    }
}

// interpolatedPeak() with two phases per 256-bit vector: the history's pair
// in both halves, each lane adding the products of its phase and channel in
// the four partial sums of StereoFirHistory::dotProduct(), in the same order.
BRIMVAULT_WIDE_TARGET double FinalTruePeakStage::interpolatedPeakWide() const noexcept
{
    using vectorpaths::Quad;
    static_assert (interpolatorTaps == 12, "three rounds of four partial sums");

    if (interpolatorHistory.silent())
        return 0.0;

    const StereoPair* w = interpolatorHistory.newest();
    const int passes = interpolatorClass == 1 ? 2 : 1;
    typedef long long Bits __attribute__ ((vector_size (32)));
    const Bits noSign = { 0x7fffffffffffffffll, 0x7fffffffffffffffll, 0x7fffffffffffffffll, 0x7fffffffffffffffll };
    double e = 0.0;

    for (int pass = 0; pass < passes; ++pass)
    {
        const double (*taps)[4] = interpolatorClass == 1 ? phaseQuads[pass] : evenPhaseQuads;
        Quad s0 = { 0.0, 0.0, 0.0, 0.0 }, s1 = s0, s2 = s0, s3 = s0;
        for (int k = 0; k < interpolatorTaps; k += 4)
        {
            s0 += twice (w[k]) * loadPhases (taps[k]);
            s1 += twice (w[k + 1]) * loadPhases (taps[k + 1]);
            s2 += twice (w[k + 2]) * loadPhases (taps[k + 2]);
            s3 += twice (w[k + 3]) * loadPhases (taps[k + 3]);
        }

        const Quad y = (Quad) ((Bits) ((s0 + s1) + (s2 + s3)) & noSign);
        e = std::max (e, std::max (std::max (y[0], y[1]), std::max (y[2], y[3])));
    }

    return e;
}
#else
double FinalTruePeakStage::interpolatedPeakWide() const noexcept
{
    return interpolatedPeak();
}
#endif

namespace
{
    template <typename V>
    BRIMVAULT_ALWAYS_INLINE V loadLanes (const double* p) noexcept
    {
        V v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    // std::max (a, b) in every lane.
    template <typename V>
    BRIMVAULT_ALWAYS_INLINE V maxOf (V a, V b) noexcept
    {
        return a < b ? b : a;
    }

#if defined(BRIMVAULT_VECTOR_EXTENSIONS)
    BRIMVAULT_ALWAYS_INLINE StereoPair magnitude (StereoPair v) noexcept
    {
        typedef long long Bits __attribute__ ((vector_size (16)));
        const Bits noSign = { 0x7fffffffffffffffll, 0x7fffffffffffffffll };
        return (StereoPair) ((Bits) v & noSign);
    }

    using BaselineLanes = StereoPair;
#else
    BRIMVAULT_ALWAYS_INLINE double magnitude (double v) noexcept { return std::fabs (v); }

    using BaselineLanes = double;
#endif

#if defined(BRIMVAULT_WIDE_TARGET)
    BRIMVAULT_ALWAYS_INLINE vectorpaths::Quad magnitude (vectorpaths::Quad v) noexcept
    {
        typedef long long Bits __attribute__ ((vector_size (32)));
        const Bits noSign = { 0x7fffffffffffffffll, 0x7fffffffffffffffll, 0x7fffffffffffffffll, 0x7fffffffffffffffll };
        return (vectorpaths::Quad) ((Bits) v & noSign);
    }
#endif

#if defined(BRIMVAULT_OCTET_TARGET)
    BRIMVAULT_ALWAYS_INLINE vectorpaths::Octet magnitude (vectorpaths::Octet v) noexcept
    {
        typedef long long Bits __attribute__ ((vector_size (64)));
        const long long m = 0x7fffffffffffffffll;
        const Bits noSign = { m, m, m, m, m, m, m, m };
        return (vectorpaths::Octet) ((Bits) v & noSign);
    }
#endif

    template <typename V>
    constexpr int lanesOf = static_cast<int> (sizeof (V) / sizeof (double));

    // A tap kept four times side by side, in every lane of V: one load up to
    // four lanes, a broadcast of the first copy on eight.
    template <typename V>
    BRIMVAULT_ALWAYS_INLINE V tapLanes (const double (&tap)[4]) noexcept
    {
        if constexpr (lanesOf<V> == 8)
        {
            const double t = tap[0];
            return V { t, t, t, t, t, t, t, t };
        }
        else
        {
            return loadLanes<V> (tap);
        }
    }

    // One phase's convolution for consecutive samples, one per lane: x points
    // at the first of them, taps holds each tap four times. The four partial
    // sums of StereoFirHistory::dotProduct(), each started from its first
    // product rather than from +0: that changes at most the sign of a zero
    // sum, and only magnitudes are used.
    template <typename V>
    BRIMVAULT_ALWAYS_INLINE V phaseTerm (const double* x, const double (*taps)[4], int k) noexcept
    {
        return loadLanes<V> (x - k) * tapLanes<V> (taps[k]);
    }

    template <typename V>
    BRIMVAULT_ALWAYS_INLINE V phaseLanesSum (const double* x, const double (*taps)[4]) noexcept
    {
        V s0 = phaseTerm<V> (x, taps, 0), s1 = phaseTerm<V> (x, taps, 1), s2 = phaseTerm<V> (x, taps, 2), s3 = phaseTerm<V> (x, taps, 3);
        s0 += phaseTerm<V> (x, taps, 4);
        s1 += phaseTerm<V> (x, taps, 5);
        s2 += phaseTerm<V> (x, taps, 6);
        s3 += phaseTerm<V> (x, taps, 7);
        s0 += phaseTerm<V> (x, taps, 8);
        s1 += phaseTerm<V> (x, taps, 9);
        s2 += phaseTerm<V> (x, taps, 10);
        s3 += phaseTerm<V> (x, taps, 11);
        return (s0 + s1) + (s2 + s3);
    }

    // e[i] for every sample i of a run: what interpolatedPeak() gives after
    // that sample's push, the phases taken in the same order (step 1 or 2).
    template <typename V>
    BRIMVAULT_ALWAYS_INLINE void peaksOfRun (const double* left, const double* right, int n, int step, const double (*taps)[12][4], double* e) noexcept
    {
        constexpr int lanes = lanesOf<V>;
        const double zeros[8] = {};
        const V zero = loadLanes<V> (zeros);

        for (int i = 0; i < n; i += lanes)
        {
            V m = zero;
            for (int phase = 0; phase < 4; phase += step)
            {
                const V l = magnitude (phaseLanesSum<V> (left + i, taps[phase]));
                const V r = magnitude (phaseLanesSum<V> (right + i, taps[phase]));
                m = maxOf (m, maxOf (l, r));
            }
            std::memcpy (e + i, &m, sizeof m);
        }
    }
}

void FinalTruePeakStage::interpolatedPeaks (const double (&x)[numChannels][runBuffer], int n, double* e) const noexcept
{
    peaksOfRun<BaselineLanes> (x[0] + runHistory, x[1] + runHistory, n, interpolatorClass == 1 ? 1 : 2, phaseLanes, e);
}

#if defined(BRIMVAULT_WIDE_TARGET)
BRIMVAULT_WIDE_TARGET void FinalTruePeakStage::interpolatedPeaksWide (const double (&x)[numChannels][runBuffer], int n, double* e) const noexcept
{
    peaksOfRun<vectorpaths::Quad> (x[0] + runHistory, x[1] + runHistory, n, interpolatorClass == 1 ? 1 : 2, phaseLanes, e);
}
#else
void FinalTruePeakStage::interpolatedPeaksWide (const double (&x)[numChannels][runBuffer], int n, double* e) const noexcept
{
    interpolatedPeaks (x, n, e);
}
#endif

#if defined(BRIMVAULT_OCTET_TARGET)
BRIMVAULT_OCTET_TARGET void FinalTruePeakStage::interpolatedPeaksOctets (const double (&x)[numChannels][runBuffer], int n, double* e) const noexcept
{
    peaksOfRun<vectorpaths::Octet> (x[0] + runHistory, x[1] + runHistory, n, interpolatorClass == 1 ? 1 : 2, phaseLanes, e);
}
#else
void FinalTruePeakStage::interpolatedPeaksOctets (const double (&x)[numChannels][runBuffer], int n, double* e) const noexcept
{
    interpolatedPeaksWide (x, n, e);
}
#endif

// Inlined into both forms of process(): the run form keeps its per-sample
// values in registers.
BRIMVAULT_ALWAYS_INLINE void FinalTruePeakStage::finishSample (double& left, double& right, const double (&x)[numChannels], const double (&p)[numChannels], double e,
                                       const double* ceilingRing) noexcept
{
    const std::int64_t c = counter;

    // The interpolator's values lie between the samples 6 and 5 calls back: the
    // hold ring keeps each at both of them.
    holdRing[(c - 5) & (holdRingSize - 1)] = e;
    double& older = holdRing[(c - 6) & (holdRingSize - 1)];
    older = std::max (older, e);
    counter = c + 1;

    const std::int64_t i = c - TruePeakOversampler::latency();
    const double eAligned = i < 0 ? 0.0 : holdRing[i & (holdRingSize - 1)];
    const double limit = ceilingRing[std::max<std::int64_t> (0, i - upstream) & ceilingRingMask];

    const double peak = std::max ({ p[0], p[1], eAligned });
    const double g = peak <= limit ? 1.0 : limit / peak;

    // One gain for both channels: the minimum over the lookahead and hold, a
    // slow return toward 1, smoothed over the lookahead and never above the
    // gain the sample itself needs.
    const double m = minimum.push (g, lookahead + hold);
    if (m < release)
        release = m;
    else
        release = std::min (m, release + (1.0 - release) * releaseStep + 1e-9);

    const double q = smoothing.process (release);
    const double gd = gainDelay.push (g);
    appliedGain = std::min (std::max (q, 0.0), gd);

    left = appliedGain * signalDelay[0].push (x[0]);
    right = appliedGain * signalDelay[1].push (x[1]);
}

void FinalTruePeakStage::process (double& left, double& right, const double* ceilingRing) noexcept
{
    const double x[numChannels] = { readSample (left), readSample (right) };

    // Half-band detectors: the true peak of the sample 50 calls back.
    const auto rl = detectors[0].process (x[0]);
    const auto rr = detectors[1].process (x[1]);
    const bool ready = rl.ready && rr.ready;
    const double p[numChannels] = { ready ? rl.peak : 0.0, ready ? rr.peak : 0.0 };

    double e = 0.0;
    if (interpolatorClass != 0)
    {
        interpolatorHistory.push (makePair (x[0], x[1]));
        e = wide ? interpolatedPeakWide() : interpolatedPeak();
    }

    finishSample (left, right, x, p, e, ceilingRing);
}

void FinalTruePeakStage::process (double* left, double* right, int n, const double* ceilingRing) noexcept
{
    n = std::clamp (n, 0, maxRun);
    const int nWhole = (n + 7) & ~7;   // whole vectors of eight samples, or of four or two

    // Each channel's run after the interpolator's history, the oldest first.
    alignas (32) double in[numChannels][runBuffer];
    for (int age = 0; age < runHistory; ++age)
    {
        const StereoPair v = interpolatorHistory.at (age);
        in[0][runHistory - 1 - age] = leftOf (v);
        in[1][runHistory - 1 - age] = rightOf (v);
    }
    for (int i = 0; i < n; ++i)
    {
        in[0][runHistory + i] = readSample (left[i]);
        in[1][runHistory + i] = readSample (right[i]);
    }
    for (int i = n; i < nWhole; ++i)
        in[0][runHistory + i] = in[1][runHistory + i] = 0.0;

    TruePeakOversampler::Result found[numChannels][maxRun];
    for (int j = 0; j < numChannels; ++j)
        detectors[j].process (in[j] + runHistory, found[j], n);

    // The interpolator over the whole run; its history then holds the run's
    // newest samples, as after pushing each.
    alignas (32) double e[maxRun];
    if (interpolatorClass != 0)
    {
        if (octets)
            interpolatedPeaksOctets (in, nWhole, e);
        else if (wide)
            interpolatedPeaksWide (in, nWhole, e);
        else
            interpolatedPeaks (in, nWhole, e);
        for (int i = std::max (0, n - interpolatorTaps); i < n; ++i)
            interpolatorHistory.push (makePair (in[0][runHistory + i], in[1][runHistory + i]));
    }
    else
    {
        std::fill (e, e + n, 0.0);
    }

    for (int i = 0; i < n; ++i)
    {
        const double x[numChannels] = { in[0][runHistory + i], in[1][runHistory + i] };
        const bool ready = found[0][i].ready && found[1][i].ready;
        const double p[numChannels] = { ready ? found[0][i].peak : 0.0, ready ? found[1][i].peak : 0.0 };
        finishSample (left[i], right[i], x, p, e[i], ceilingRing);
    }
}

} // namespace brimvault::engine
