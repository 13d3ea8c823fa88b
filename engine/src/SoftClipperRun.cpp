// SoftClipper::upsampleRun(): the up-sampler on a run of input samples known
// ahead, both interpolators computing four outputs per pass over their taps.

#include <brimvault/engine/SoftClipper.h>

#include <algorithm>

#include "OctetPaths.h"
#include "VectorPaths.h"

namespace brimvault::engine
{

void SoftClipper::upsampleRun (const double* left, const double* right, int n, SubSamples* out) noexcept
{
    if (path == Path::baseline)
    {
        for (int t = 0; t < n; ++t)
            upsample (left[t], right[t], out[t]);
        return;
    }

    for (int done = 0; done < n; done += maxRun)
    {
        const int m = std::min (maxRun, n - done);
        if (path == Path::octet)
            upsampleRunOctets (left + done, right + done, m, out + done);
        else
            upsampleRunWide (left + done, right + done, m, out + done);
    }
}

#if defined(BRIMVAULT_WIDE_TARGET)
namespace
{
    using vectorpaths::Quad;
    using vectorpaths::loadQuad;
    using vectorpaths::lowHalf;
    using vectorpaths::highHalf;

    // `count` consecutive outputs of a convolution with n symmetric taps,
    // folded, over linear streams: output c reads its entries newest first from
    // newest - c and oldest first from oldest + c, so both entries that meet a
    // tap come from forward loads, and every tap load serves all the outputs.
    // Each output is summed exactly as WideDot::runFoldedNewest() sums it.
    template <int n, int count>
    BRIMVAULT_ALWAYS_INLINE void foldedOutputs (const StereoPair* newest, const StereoPair* oldest, const StereoPair* taps, StereoPair* out) noexcept
    {
        constexpr int half = n / 2;
        static_assert (n % 2 == 0 && half >= 4, "even tap counts, the first four taps together");
        const Quad zero = { 0.0, 0.0, 0.0, 0.0 };
        Quad s01[count], s23[count];

        for (int c = 0; c < count; ++c)
        {
            s01[c] = zero + (loadQuad (newest - c) + loadQuad (oldest + c)) * loadQuad (taps);
            s23[c] = zero + (loadQuad (newest - c + 2) + loadQuad (oldest + c + 2)) * loadQuad (taps + 2);
        }

        int k = 4;
#pragma GCC unroll 16
        for (; k + 4 <= half; k += 4)
        {
            const Quad t01 = loadQuad (taps + k);
            const Quad t23 = loadQuad (taps + k + 2);
            for (int c = 0; c < count; ++c)
            {
                s01[c] += (loadQuad (newest - c + k) + loadQuad (oldest + c + k)) * t01;
                s23[c] += (loadQuad (newest - c + k + 2) + loadQuad (oldest + c + k + 2)) * t23;
            }
        }

        for (int c = 0; c < count; ++c)
        {
            StereoPair s0 = lowHalf (s01[c]);
            for (int j = k; j < half; ++j)
                s0 += (newest[j - c] + oldest[j + c]) * taps[j];
            out[c] = (s0 + highHalf (s01[c])) + (lowHalf (s23[c]) + highHalf (s23[c]));
        }
    }

#if defined(BRIMVAULT_OCTET_TARGET)
    using vectorpaths::Octet;
    using vectorpaths::loadOctet;

    // foldedOutputs() with four pairs per register, each output's four
    // partial sums in one, as OctetDot::runFoldedNewest() sums them.
    template <int n, int count>
    BRIMVAULT_ALWAYS_INLINE void foldedOutputsOctets (const StereoPair* newest, const StereoPair* oldest, const StereoPair* taps, StereoPair* out) noexcept
    {
        constexpr int half = n / 2;
        static_assert (n % 2 == 0 && half >= 4, "even tap counts, the first four taps together");
        const Octet zero = { 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 };
        Octet s[count];

        for (int c = 0; c < count; ++c)
            s[c] = zero + (loadOctet (newest - c) + loadOctet (oldest + c)) * loadOctet (taps);

        int k = 4;
#pragma GCC unroll 16
        for (; k + 4 <= half; k += 4)
        {
            const Octet t = loadOctet (taps + k);
            for (int c = 0; c < count; ++c)
                s[c] += (loadOctet (newest - c + k) + loadOctet (oldest + c + k)) * t;
        }

        for (int c = 0; c < count; ++c)
        {
            StereoPair s0 = vectorpaths::firstPairOf (s[c]);
            for (int j = k; j < half; ++j)
                s0 += (newest[j - c] + oldest[j + c]) * taps[j];
            out[c] = vectorpaths::finishOctet (s0, s[c]);
        }
    }
#endif

    // One interpolator's folded outer phase over a run of m new values:
    // oldestFirst holds n - 1 values of history then the run, newestFirst the
    // same reversed; out[j] is the convolution right after the run's j-th value.
    template <int n, bool octets>
    BRIMVAULT_ALWAYS_INLINE void interpolateRun (const StereoPair* oldestFirst, const StereoPair* newestFirst, int m, const StereoPair* taps,
                                                 StereoPair* out) noexcept
    {
        int j = 0;
        for (; j + 4 <= m; j += 4)
        {
#if defined(BRIMVAULT_OCTET_TARGET)
            if constexpr (octets)
            {
                foldedOutputsOctets<n, 4> (newestFirst + (m - 1 - j), oldestFirst + j, taps, out + j);
                continue;
            }
#endif
            foldedOutputs<n, 4> (newestFirst + (m - 1 - j), oldestFirst + j, taps, out + j);
        }
        for (; j < m; ++j)
        {
#if defined(BRIMVAULT_OCTET_TARGET)
            if constexpr (octets)
            {
                foldedOutputsOctets<n, 1> (newestFirst + (m - 1 - j), oldestFirst + j, taps, out + j);
                continue;
            }
#endif
            foldedOutputs<n, 1> (newestFirst + (m - 1 - j), oldestFirst + j, taps, out + j);
        }
    }

    // Lays out a run for interpolateRun(): the n - 1 newest entries of the
    // history, then the m values of the run.
    BRIMVAULT_ALWAYS_INLINE void layOutRun (const StereoFirHistory& history, const StereoPair* run, int m, StereoPair* oldestFirst,
                                            StereoPair* newestFirst) noexcept
    {
        const int kept = history.length() - 1;
        for (int age = 0; age < kept; ++age)
        {
            const StereoPair v = history.at (age);
            oldestFirst[kept - 1 - age] = v;
            newestFirst[m + age] = v;
        }
        for (int t = 0; t < m; ++t)
            newestFirst[m - 1 - t] = run[t];
    }

    // The last of m values pushed into a history: only the newest length() of
    // them stay, and pushing just those leaves the same state.
    BRIMVAULT_ALWAYS_INLINE void pushRun (StereoFirHistory& history, const StereoPair* run, int m) noexcept
    {
        for (int t = std::max (0, m - history.length()); t < m; ++t)
            history.push (run[t]);
    }
}

template <bool octets>
BRIMVAULT_ALWAYS_INLINE void SoftClipper::upsampleRunWith (const double* left, const double* right, int m, SubSamples* out) noexcept
{
    // Twice the rate: for input t the interpolated value, then the input 43
    // samples back, into the half-rate run.
    constexpr int kept1 = outer1 - 1;
    StereoPair* const base = runOldestFirst1.data();
    StereoPair* const input = base + kept1;
    for (int t = 0; t < m; ++t)
        input[t] = makePair (left[t], right[t]);
    layOutRun (up1, input, m, base, runNewestFirst1.data());

    constexpr int kept2 = outer2 - 1;
    StereoPair* const halfBase = runOldestFirst2.data();
    StereoPair* const half = halfBase + kept2;
    StereoPair* const interpolated = runInterpolated.data();
    interpolateRun<outer1, octets> (base, runNewestFirst1.data(), m, upTaps1, interpolated);
    for (int t = 0; t < m; ++t)
    {
        half[2 * t] = interpolated[t];
        half[2 * t + 1] = input[t - centre1];
    }

    // Four times: the same again on the half-rate run; the centre phase is the
    // half-rate value 8 values back.
    layOutRun (up2, half, 2 * m, halfBase, runNewestFirst2.data());
    interpolateRun<outer2, octets> (halfBase, runNewestFirst2.data(), 2 * m, upTaps2, interpolated);
    for (int t = 0; t < m; ++t)
        for (int i = 0; i < 2; ++i)
        {
            const StereoPair v = interpolated[2 * t + i];
            const StereoPair centre = half[2 * t + i - centre2];
            out[t].s[0][2 * i] = leftOf (v);
            out[t].s[1][2 * i] = rightOf (v);
            out[t].s[0][2 * i + 1] = leftOf (centre);
            out[t].s[1][2 * i + 1] = rightOf (centre);
        }

    pushRun (up1, input, m);
    pushRun (up2, half, 2 * m);
}

BRIMVAULT_WIDE_TARGET void SoftClipper::upsampleRunWide (const double* left, const double* right, int m, SubSamples* out) noexcept
{
    upsampleRunWith<false> (left, right, m, out);
}
#else
void SoftClipper::upsampleRunWide (const double* left, const double* right, int n, SubSamples* out) noexcept
{
    for (int t = 0; t < n; ++t)
        upsample (left[t], right[t], out[t]);
}
#endif

#if defined(BRIMVAULT_OCTET_TARGET)
BRIMVAULT_OCTET_TARGET void SoftClipper::upsampleRunOctets (const double* left, const double* right, int m, SubSamples* out) noexcept
{
    upsampleRunWith<true> (left, right, m, out);
}
#else
void SoftClipper::upsampleRunOctets (const double* left, const double* right, int n, SubSamples* out) noexcept
{
    upsampleRunWide (left, right, n, out);
}
#endif

} // namespace brimvault::engine
