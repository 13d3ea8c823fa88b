#pragma once

#include <cstdint>

namespace brimvault::engine
{

/** What one call of OutputQuantiser::process reports. */
struct QuantiserStats
{
    double peakLevel = 0.0;     // largest |code| x 2^-B (mode 0: largest |sample|)
    std::int32_t maxCode = 0;   // largest |code|
    std::int32_t clippedCodes = 0;   // codes limited to the ceiling range
    double maxFeedback = 0.0;   // largest |error feedback| in codes (noise shaping only)
};

/** Turns float audio into 24-bit (mode 1) or 16-bit (mode 2) integer codes with
    TPDF dither and, at 16 bits and exactly 44.1 or 48 kHz, nine-tap error-feedback
    noise shaping. Mode 0 passes the samples through. The dither noise of a sample
    depends only on the seed, the channel and the sample's running position, so a
    render is repeatable. Nothing here allocates. */
class OutputQuantiser
{
public:
    static constexpr int maxChannels = 8;
    static constexpr int shapingOrder = 9;

    /** Which instructions process() may use: the widest the processor offers
        (AVX-512, else AVX2), at most AVX2, or the x86-64 baseline. All give the
        same bits. */
    enum class Instructions
    {
        widest,
        avx2,
        baseline
    };

    explicit OutputQuantiser (Instructions instructions = Instructions::widest) noexcept;

    /** Sets the mode (0 off, 1 24-bit, 2 16-bit; any other value is off), dither
        and noise shaping, clears the error histories and seeds the noise streams.
        Shaping is used only in mode 2 at exactly 44100 or 48000 Hz. */
    void configure (double sampleRate, int mode, bool dither, bool shaping, std::uint64_t seed);

    /** Narrows the code range to the ceiling gain g (linear): |code| <= floor(2^B g).
        A gain of 0 or below (or not a number) allows only the code 0. Mode 0: nothing. */
    void setCeilingGain (double g);

    /** Quantises n samples of up to 8 channels. out[c] receives the codes as 32-bit
        integers stored in the float-sized slots (mode 0: the samples themselves).
        `position` is the running index of the first sample. Channels run two at
        a time, so that their error-feedback chains overlap; the codes, stats and
        histories are those of processReference, bit for bit. */
    QuantiserStats process (const float* const* in, float* const* out, int channels, int n,
                            std::int64_t position);

    /** The same, one channel after the other and one sample at a time: the
        plain path that process() is tested against. */
    QuantiserStats processReference (const float* const* in, float* const* out, int channels, int n,
                                     std::int64_t position);

    /** Converts codes written by process() back to floats (mode 0: a plain copy;
        src and dst may be the same array). */
    static void restoreFloat (int mode, const float* src, float* dst, int n);

    /** Peak dither-plus-shaping error in full-scale units (0 in mode 0). */
    double ditherPeakAmplitude() const noexcept { return peakNoiseCodes * inverseScale; }
    /** 9 while noise shaping is active, else 0. */
    int shapingTaps() const noexcept { return taps; }

private:
    struct Tally
    {
        std::int32_t largest = 0;
        std::int32_t clipped = 0;
        double maxFeedback = 0.0;
    };

    /** The TPDF value in (-1, 1) codes for a channel and position. */
    double ditherNoise (int channel, std::int64_t position) const noexcept;

    static QuantiserStats passThrough (const float* const* in, float* const* out, int channels, int n);
    QuantiserStats statsOf (const Tally& tally) const noexcept;
    void quantiseChannel (const float* in, float* out, int channel, int n, std::int64_t position, Tally& tally) noexcept;
    template <bool shaped, typename Passes, typename Rounding>
    void quantisePair (const float* const* in, float* const* out, int a, int b, int n, std::int64_t position,
                       Tally& tally) noexcept;
    template <typename Passes, typename Rounding>
    void quantisePairOf (const float* const* in, float* const* out, int a, int b, int n, std::int64_t position,
                         Tally& tally) noexcept;
    void pairBaseline (const float* const* in, float* const* out, int a, int b, int n, std::int64_t position,
                       Tally& tally) noexcept;
    void pairWide (const float* const* in, float* const* out, int a, int b, int n, std::int64_t position,
                   Tally& tally) noexcept;
    void pairOctets (const float* const* in, float* const* out, int a, int b, int n, std::int64_t position,
                     Tally& tally) noexcept;

    bool wide = false, octets = false;
    int currentMode = 0;
    bool dithering = false;
    int bits = 0;
    double scale = 1.0, inverseScale = 1.0;
    std::int32_t maxCode = 0, minCode = 0;
    std::int32_t hi = 0, lo = 0;
    double errorBound = 0.5;
    double peakNoiseCodes = 0.0;
    double coefficients[shapingOrder] {};
    int taps = 0;
    std::uint64_t noiseState[maxChannels] {};
    double errors[maxChannels][shapingOrder] {};   // newest first
};

} // namespace brimvault::engine
