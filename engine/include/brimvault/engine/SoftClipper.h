#pragma once

// A stereo soft clipper that runs at four times the sample rate and returns
// only its correction, back at the base rate and 154 samples late: adding the
// correction to the input delayed by latency() gives the clipped signal.
//
// The clip curve is a quadratic soft knee around the threshold t (linear up to
// t (1 - c), a parabola up to t (1 + c), flat at t beyond), applied with
// first-order antiderivative anti-aliasing: each sub-sample's correction is the
// knee's mean excess between it and the sub-sample before, averaged over two
// such intervals so it lands on a whole sub-sample (the previous one). With a
// link b the channel that lost the smaller share of its signal loses more, up
// to the same share as the other at b = 1.
//
// Up-sampling: the 175-tap half-band (2x), then the 35-tap half-band (4x), each
// phase with unity gain. Down-sampling: the 35-tap half-band (4x to 2x), the
// 175-tap half-band (2x to 1x), then a 115-tap low-pass at the base rate that
// keeps the correction clear of the band's top. The constructor allocates;
// nothing else does.

#include <brimvault/engine/StereoFirHistory.h>
#include <brimvault/engine/HalfBandCoefficients.h>
#include <brimvault/engine/SoftClipperCoefficients.h>

#include <vector>

namespace brimvault::engine
{

class SoftClipper
{
public:
    static constexpr int numChannels = 2;
    static constexpr int factor = 4;

    // Four four-times-rate values per channel for one input sample, oldest first.
    struct SubSamples
    {
        double s[numChannels][factor];
    };

    // Which vector instructions the filters may use: the x86-64 baseline (two
    // doubles per register), AVX2 (four) where the processor has it, or the
    // widest the processor offers (as avx2, with runs of up-sampling on eight
    // doubles where it has AVX-512), chosen when the clipper is made. All give
    // the same bits.
    enum class Instructions
    {
        baseline,
        avx2,
        widest
    };

    explicit SoftClipper (Instructions instructions = Instructions::widest);

    // True when the filters run on vectors of four doubles or more.
    bool usesWideVectors() const noexcept { return path != Path::baseline; }
    // True when runs of up-sampling use eight-double vectors.
    bool usesOctets() const noexcept { return path == Path::octet; }

    // Clears every history and the clip state; the previous threshold becomes
    // `threshold`.
    void reset (double threshold = 1.0) noexcept;

    // Up-samples one stereo input sample.
    void upsample (double left, double right, SubSamples& out) noexcept;

    // upsample() on n stereo input samples at once (n >= 0): the same
    // sub-samples and the same state as n calls. On the wide path each filter
    // computes four outputs per pass over its taps, up to maxRun at a time.
    static constexpr int maxRun = 128;
    void upsampleRun (const double* left, const double* right, int n, SubSamples* out) noexcept;

    // Clips four sub-samples per channel against threshold t (linear, > 0) with
    // knee half-width c (0.005..0.5) and link b (0..1) and returns the two
    // corrections of the input sample latency() calls back.
    void clip (const SubSamples& in, double t, double c, double b, double& correctionLeft, double& correctionRight) noexcept;

    // clip() one channel and one case at a time, with a branch for each case of
    // the knee: the plain form of the arithmetic, which clip() performs on both
    // channels at once, each lane taking its own case (a case's arithmetic runs
    // when some lane needs it), operation for operation, so the
    // two give the same bits and leave the same state.
    void clipPlain (const SubSamples& in, double t, double c, double b, double& correctionLeft, double& correctionRight) noexcept;

    // clip() on two clippers fed the same sub-samples (the clip stage's main
    // and bass clippers), against thresholds t1 and t2: the same results as two
    // calls, with the two clippers' filters run side by side.
    static void clipBoth (SoftClipper& first, SoftClipper& second, const SubSamples& in, double t1, double t2, double c, double b,
                          double (&out1)[numChannels], double (&out2)[numChannels]) noexcept;

    // upsample() and clip() in one.
    void process (double left, double right, double t, double c, double b, double& correctionLeft, double& correctionRight) noexcept
    {
        SubSamples s;
        upsample (left, right, s);
        clip (s, t, c, b, correctionLeft, correctionRight);
    }

    // (2 x 8 + 2) / 2 + (115 - 1) / 2 + 2 x 43 + 2: through both interpolators,
    // the one sub-sample the anti-aliasing lags, both decimators and the low-pass.
    static constexpr int latency() noexcept { return 154; }

    // K(z) of the knee: minus the antiderivative of the excess z - clip(z) of a
    // knee of half-width c around 1 (the threshold normalised away).
    static double kneeAntiderivative (double z, double c) noexcept;

    // The mean of clip(z) - z between u0 and u1 (u normalised by the threshold).
    static double meanCorrection (double u0, double u1, double c) noexcept;

private:
    static constexpr int outer1 = halfBand175OuterCount;      // 88
    static constexpr int outer2 = halfBand35OuterCount;       // 18
    static constexpr int centre1 = (halfBand175Taps - 3) / 4; // 43
    static constexpr int centre2 = (halfBand35Taps - 3) / 4;  // 8

    // Clip state, both channels side by side (left, right) as the vector
    // paths hold them: previous normalised and raw sub-sample, previous mean
    // correction and previous threshold.
    struct ClipState
    {
        StereoPair uPrev, xPrev, dPrev, tPrev;
    };

    // The clip arithmetic of clip(): the four corrections of the sub-samples
    // before these, at four times the rate.
    void clipSubSamples (const SubSamples& in, double t, double c, double b, StereoPair (&corrections)[factor]) noexcept;
    // The same for two clippers at once on 256-bit vectors (the first's two
    // channels in the low lanes, the second's in the high ones).
    static void clipSubSamplesBothWide (SoftClipper* const (&clippers)[2], const SubSamples& in, double t1, double t2, double c, double b,
                                        StereoPair (&corrections)[2][factor]) noexcept;

    // The down-sampling of one input sample's corrections, skipped (giving
    // +0) where idleAfter() allows; downsampleFully() never skips.
    StereoPair downsample (const StereoPair (&corrections)[factor]) noexcept;
    StereoPair downsampleFully (const StereoPair (&corrections)[factor]) noexcept;

    // Counts one input sample's corrections into the run of calls whose
    // corrections were all 0 (of either sign) and tells whether the
    // down-sampling may skip this one: after quietSpan such calls every
    // history, delay and held value of it holds only zeros, so its output is
    // +0 and pushing more zeros changes no value (a ring's position among
    // zeros does not matter). The filters' sums start from +0, so the sign of
    // a zero entry never reaches an output either way.
    bool idleAfter (const StereoPair (&corrections)[factor]) noexcept;

    // The filters written once over the dot product of a stereo history with
    // its taps (`Dot`), compiled for each instruction set; the down-sampling
    // for one clipper or for two side by side.
    template <typename Dot>
    void upsampleWith (double left, double right, SubSamples& out) noexcept;
    template <typename Dot, int count>
    static void downsampleWith (SoftClipper* const (&clippers)[count], const StereoPair (*corrections)[factor], StereoPair (&out)[count]) noexcept;
    template <bool octets>
    void upsampleRunWith (const double* left, const double* right, int n, SubSamples* out) noexcept;
    void upsampleWide (double left, double right, SubSamples& out) noexcept;
    void upsampleRunWide (const double* left, const double* right, int n, SubSamples* out) noexcept;
    static void downsampleWide (SoftClipper* const (&clippers)[1], const StereoPair (*corrections)[factor], StereoPair (&out)[1]) noexcept;
    static void downsampleBothWide (SoftClipper* const (&clippers)[2], const StereoPair (*corrections)[factor], StereoPair (&out)[2]) noexcept;
    void upsampleRunOctets (const double* left, const double* right, int n, SubSamples* out) noexcept;

    // The filters' vector instructions: two or four doubles at a time, or
    // eight in runs of up-sampling (where the interpolators' four outputs per
    // pass keep enough sums going to gain from them) and four elsewhere.
    enum class Path
    {
        baseline,
        quad,
        octet
    };
    Path path = Path::baseline;

    // Taps in both lanes: the interpolators' doubled (unity gain per phase),
    // the decimators' and the low-pass's as designed.
    StereoPair upTaps1[outer1];
    StereoPair upTaps2[outer2];
    StereoPair downTaps2[outer2];
    StereoPair downTaps1[outer1];
    StereoPair lowPassTaps[softClipperLowPassTaps];

    // Both channels run through each filter together (left and right side by
    // side). Up-sampling: base rate, then twice the rate.
    StereoFirHistory up1 { outer1 };
    StereoFirHistory up2 { outer2 };

    // upsampleRun()'s streams, one pair per rate: a filter's history
    // followed by the run, oldest first, and the same newest first, so both
    // entries of a folded tap are read forward; and the interpolated values.
    std::vector<StereoPair> runOldestFirst1, runNewestFirst1, runOldestFirst2, runNewestFirst2, runInterpolated;

    ClipState state {};

    // A fixed delay of `length` pushes of stereo pairs.
    template <int length>
    struct PairDelay
    {
        StereoPair ring[length] = {};
        int pos = 0;

        // Writes v and returns the pair written `length` pushes earlier.
        StereoPair push (StereoPair v) noexcept
        {
            const StereoPair out = ring[pos];
            ring[pos] = v;
            pos = pos + 1 == length ? 0 : pos + 1;
            return out;
        }

        void reset() noexcept
        {
            for (auto& p : ring)
                p = makePair (0.0, 0.0);
            pos = 0;
        }
    };

    // Down-sampling: the outer phase of each decimator as a FIR history, the
    // centre phase as a delay of centre + 1 pushes, the last three
    // corrections of the previous input sample, the second half-rate value of
    // the previous input sample, and the base-rate low-pass.
    StereoFirHistory down2Outer { outer2 };
    PairDelay<centre2 + 1> down2Centre;
    StereoFirHistory down1Outer { outer1 };
    PairDelay<centre1 + 1> down1Centre;
    StereoPair heldCorrection[factor - 1] = {};
    StereoPair heldHalfRate = {};
    StereoFirHistory lowPass { softClipperLowPassTaps };

    // 213 calls of zero corrections leave every part of the down-sampling at
    // 0: 1 to clear the held corrections, outer2 / 2 + 2 more to clear the
    // first decimator and the held half-rate value, outer1 - 1 the second, and
    // 114 the low-pass. Counted up to quietSpan, which leaves a margin.
    static constexpr int quietSpan = 256;
    static_assert (quietSpan > 2 + outer2 / 2 + outer1 + softClipperLowPassTaps - 1, "the down-sampling's longest memory of a correction");
    int quietCalls = quietSpan;
};

} // namespace brimvault::engine
