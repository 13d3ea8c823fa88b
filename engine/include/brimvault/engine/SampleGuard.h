#pragma once

// How the engine reads a sample from outside: a value that is not a number, or
// whose magnitude lies outside the range of normal 32-bit floats (below
// 1.1754943508222875e-38 or above 3.4028234663852886e38), is read as 0. Every
// stage that takes samples in runs them through this first, so no NaN, infinity
// or denormal ever reaches a filter history.

namespace brimvault::engine
{

inline double readSample (double x) noexcept
{
    const double a = x < 0.0 ? -x : x;
    return (a >= 1.1754943508222875e-38 && a <= 3.4028234663852886e38) ? x : 0.0;
}

} // namespace brimvault::engine
