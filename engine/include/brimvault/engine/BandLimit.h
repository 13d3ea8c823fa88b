#pragma once

// The band limit behind the user's Contain switch: a steep linear-phase low-pass
// that keeps the limited signal below about 21 kHz at 44.1 kHz and 22 kHz at
// 48 kHz. It exists only at exactly those two rates; at any other rate the stage
// is a plain pass-through with no delay. Switching Contain crossfades over 20 ms
// between the filtered signal and a dry path delayed by the filter's centre
// delay, so the latency is the same whether Contain is on or off.
//
// prepare() and loadBandLimit() allocate; everything else is real-time safe.

#include <brimvault/engine/DelayLine.h>
#include <brimvault/engine/FirHistory.h>
#include <brimvault/engine/SoftClipper.h>

namespace brimvault::engine
{

class BandLimit
{
public:
    static constexpr int numChannels = 2;

    // The vector instructions process() may use (the clipper's choice, shared
    // by every filter of the engine); both give the same bits.
    explicit BandLimit (SoftClipper::Instructions instructions = SoftClipper::Instructions::widest);

    // Loads the filter of both channels for the rate and sets the contain ramp's
    // step to 1 / max(0.02 x rate, 1) per sample; then reset().
    void prepare (double sampleRate);

    // Loads one channel's filter for the rate (none unless it is exactly 44100 or
    // 48000 Hz), sizes its history and dry delay and clears them.
    void loadBandLimit (int channel, double sampleRate);

    // Clears the histories and dry delays; the contain ramp sits at its target.
    void reset() noexcept;

    // The ramp's target: 1 while Contain is on, 0 while it is off.
    void setContainEnabled (bool enabled) noexcept { containEnabled = enabled; }

    // Moves the contain ramp one sample toward its target (once per stereo sample).
    void moveRamp() noexcept;

    // One sample of one channel: the dry signal delayed by latency(), crossfaded
    // by the contain ramp to the filtered signal.
    double bandLimit (double x, int channel) noexcept
    {
        Channel& ch = channels[channel];
        const double dry = ch.dry.push (x);

        if (ch.taps == nullptr)
            return dry;

        ch.history.push (x);
        const double wet = ch.history.convolveSymmetric (ch.taps);
        return dry + (wet - dry) * ramp;
    }

    // bandLimit() on both channels of one stereo sample, in place: the same
    // bits, with both channels' convolutions in one pass on the widest vectors.
    void process (double& left, double& right) noexcept;

    // The filter's centre delay in samples: 65 at 44100 Hz, 37 at 48000 Hz, else 0.
    int latency() const noexcept { return channels[0].delay; }

    // True when the prepared rate has a filter (Contain can act).
    bool hasFilter() const noexcept { return channels[0].taps != nullptr; }

    double containRamp() const noexcept { return ramp; }

private:
    struct Channel
    {
        const double* taps = nullptr;
        int delay = 0;
        FirHistory history;
        DelayLine dry;
    };

    void processWide (double& left, double& right) noexcept;

    Channel channels[numChannels];
    int tapCount = 0;
    bool wide = false;
    double rampStep = 1.0 / 960.0;
    double ramp = 0.0;
    bool containEnabled = false;
};

} // namespace brimvault::engine
