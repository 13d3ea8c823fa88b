#pragma once

// The band limit behind the user's Contain switch: a steep linear-phase low-pass
// that keeps the limited signal below about 21 kHz at 44.1 kHz and 22 kHz at
// 48 kHz. It exists only at exactly those two rates; at any other rate the stage
// is a plain pass-through with no delay. Switching Contain crossfades over 20 ms
// between the filtered signal and a dry path delayed by the filter's centre
// delay, so the latency is the same whether Contain is on or off.
//
// Each channel keeps its input in one line, oldest first: the filter's history
// (taps - 1 values) followed by room for a block. The dry path reads the same
// line at the centre delay.
//
// prepare() and loadBandLimit() allocate; everything else is real-time safe.

#include <brimvault/engine/SoftClipper.h>

#include <vector>

namespace brimvault::engine
{

class BandLimit
{
public:
    static constexpr int numChannels = 2;

    // The most stereo samples processBlock() filters in one pass; longer
    // blocks go through in parts of this size.
    static constexpr int maxBlock = 128;

    // The vector instructions processBlock() may use (the clipper's choice,
    // shared by every filter of the engine); both give the same bits.
    explicit BandLimit (SoftClipper::Instructions instructions = SoftClipper::Instructions::widest);

    // Loads the filter of both channels for the rate and sets the contain ramp's
    // step to 1 / max(0.02 x rate, 1) per sample; then reset().
    void prepare (double sampleRate);

    // Loads one channel's filter for the rate (none unless it is exactly 44100 or
    // 48000 Hz), sizes its line and clears it.
    void loadBandLimit (int channel, double sampleRate);

    // Clears the histories (and so the dry delays); the contain ramp sits at its target.
    void reset() noexcept;

    // The ramp's target: 1 while Contain is on, 0 while it is off.
    void setContainEnabled (bool enabled) noexcept { containEnabled = enabled; }

    // Moves the contain ramp one sample toward its target (once per stereo sample).
    void moveRamp() noexcept;

    // One sample of one channel, the plain way: the dry signal delayed by
    // latency(), crossfaded by the contain ramp to the filtered signal, each
    // output one folded dot product (FirHistory.h's foldedDotProduct()).
    double bandLimit (double x, int channel) noexcept;

    // numSamples stereo samples in place, numSamples >= 0: what moveRamp()
    // and then bandLimit() on both channels give sample by sample, to the bit.
    // On AVX2 four outputs of each channel go through the taps in one pass,
    // on the widest vectors (AVX-512) eight.
    void processBlock (double* left, double* right, int numSamples) noexcept;

    // The filter's centre delay in samples: 65 at 44100 Hz, 37 at 48000 Hz, else 0.
    int latency() const noexcept { return channels[0].delay; }

    // True when the prepared rate has a filter (Contain can act).
    bool hasFilter() const noexcept { return channels[0].taps != nullptr; }

    double containRamp() const noexcept { return ramp; }

private:
    struct Channel
    {
        const double* taps = nullptr;
        int tapCount = 0;
        int delay = 0;
        // The last tapCount - 1 inputs, oldest first, then up to maxBlock new ones.
        std::vector<double> line;
    };

    // One part of processBlock(), numSamples <= maxBlock, with the ramp's
    // value for each sample already in `ramps`.
    void filterPart (double* left, double* right, int numSamples) noexcept;
    // Takes a part into each channel's line and writes output (channel, k,
    // dry value) for each of its samples, then keeps the line's history.
    template <typename Output>
    void throughLines (double* left, double* right, int numSamples, Output output) noexcept;
    // A part with the ramp at 0 all through: the dry path.
    void delayPart (double* left, double* right, int numSamples) noexcept;
    void filterPartWide (double* left, double* right, int numSamples) noexcept;
    // Output k of a part whose inputs follow the history in the channel's line.
    double filteredAt (const Channel& ch, int k, double rampValue) const noexcept;

    Channel channels[numChannels];
    bool wide = false;
    bool octets = false;   // eight outputs per pass on AVX-512, where the processor has it
    double rampStep = 1.0 / 960.0;
    double ramp = 0.0;
    bool containEnabled = false;
    double ramps[maxBlock] {};
};

} // namespace brimvault::engine
