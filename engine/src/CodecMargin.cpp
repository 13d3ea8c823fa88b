/*
 * Eases a level between 1 and 0 by the short-term loudness of a stereo signal, one sample per
 * step, starting afresh whenever it is switched back on.
 */
#include <brimvault/engine/CodecMargin.h>

#include <brimvault/engine/EngineMath.h>

namespace brimvault::engine
{

CodecMargin::CodecMargin()
{
    prepare (48000.0);
}

void CodecMargin::prepare (double sampleRate)
{
    const double weights[2] = { 1.0, 1.0 };
    core.configure (sampleRate, 2, weights, 0);
    coefficient = onePoleCoefficient (sampleRate);
    warmUp = static_cast<std::int64_t> (sampleRate * 3.0);
    reset();
}

void CodecMargin::reset() noexcept
{
    core.reset();
    level = 1.0;
    count = 0;
    armed = false;
}

double CodecMargin::targetFor (double s) noexcept
{
    if (s >= -14.0)
        return 1.0;
    // Negated so that NaN also gives 0; between the bounds, -15 gives 0.5.
    if (! (s > -16.0))
        return 0.0;
    return (s + 16.0) * 0.5;
}

void CodecMargin::codecMarginStep (double left, double right) noexcept
{
    if (! on)
    {
        armed = false;
        return;
    }

    // Audio from before the pause must not count toward the new measurement.
    if (! armed)
    {
        core.reset();
        count = 0;
        level = 1.0;
        armed = true;
    }

    const float l = static_cast<float> (left);
    const float r = static_cast<float> (right);
    const float* channels[2] = { &l, &r };
    core.push (channels, 1);
    ++count;

    // The target stays 1 until three seconds of samples have been counted.
    const double target = count < warmUp ? 1.0 : targetFor (powerToLufs (core.shortTermMeanSquare()));
    level += (target - level) * coefficient;
}

} // namespace brimvault::engine
