// Drive learning's rule from one analysis window to the next; plain
// arithmetic on the learn state, no threads and no parameters.

#include <brimvault/processor/LearnState.h>

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <numeric>

namespace
{
constexpr double onTargetDb = 0.25;
constexpr double silentBelowLufs = -69.0;
constexpr double lowestDrive = 0.0, highestDrive = 30.0;   // dB
constexpr double largestMove = 12.0;                       // dB per window while a fit is young
constexpr std::size_t lastMoveAfter = 8;                        // windows; the one after ends learning
} // namespace

LearnStep LearnState::evaluate (const LearnWindow& window)
{
    using Outcome = LearnStep::Outcome;
    const double last = drives.back();

    // A silent or undefined window does not count: it is measured again with
    // the same drive, which also puts back a DRIVE the user moved meanwhile.
    if (! (window.inputIntegrated >= silentBelowLufs && window.outputIntegrated >= silentBelowLufs))
        return { last, Outcome::keepGoing };

    if (kind < 1 || kind > 3)
        return { last, Outcome::closest };

    const auto m = measure (window);
    results.push_back (m.result);

    const double error = m.aim - m.result;
    rememberIfClosest (error, last);

    if (std::abs (error) <= onTargetDb)
        return { last, Outcome::onTarget };

    return nextDrive (m, last);
}

LearnState::Measurement LearnState::measure (const LearnWindow& window)
{
    // Integrated and short-term targets compare with the input's loudness
    // over every counted window; PLR needs no input.
    inputPowerSum += std::pow (10.0, window.inputIntegrated / 10.0);
    windowCount += 1;
    const double meanInput = 10.0 * std::log10 (inputPowerSum / windowCount);

    switch (kind)
    {
        case 1:  return { window.outputIntegrated - window.inputIntegrated, target - meanInput, 0.8 };
        case 2:  return { window.outputShortTermMax - window.inputIntegrated, target - meanInput, 0.8 };
        default: return { window.outputMaxTruePeak - window.outputIntegrated, target, -0.8 };
    }
}

void LearnState::rememberIfClosest (double error, double drive)
{
    if (std::abs (bestError) > std::abs (error))
    {
        bestError = error;
        bestDrive = drive;
    }
}

double LearnState::proposeDrive (const Measurement& m, double last) const
{
    // Least-squares slope of the measured quantity over the drives tried so
    // far, bounded so one odd window cannot throw DRIVE far.
    const size_t n = results.size();
    const double meanDrive = std::accumulate (drives.begin(), drives.begin() + (std::ptrdiff_t) n, 0.0) / (double) n;
    const double meanResult = std::accumulate (results.begin(), results.end(), 0.0) / (double) n;

    double sxx = 0.0, sxy = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double dx = drives[i] - meanDrive;
        sxx += dx * dx;
        sxy += dx * (results[i] - meanResult);
    }

    const bool fitted = sxx >= 0.25;
    double slope = fitted ? sxy / sxx : m.assumedSlope;
    slope = m.assumedSlope > 0.0 ? std::clamp (slope, 0.15, 1.2) : std::clamp (slope, -1.2, -0.15);

    return (n >= 2 && fitted) ? meanDrive + (m.aim - meanResult) / slope
                              : last + (m.aim - m.result) / slope;
}

LearnStep LearnState::nextDrive (const Measurement& m, double last)
{
    using Outcome = LearnStep::Outcome;
    const size_t n = results.size();
    const double proposal = proposeDrive (m, last);

    if (n > lastMoveAfter)
        return { bestDrive, Outcome::closest };

    // The last move may go as far as the fit asks.
    if (n == lastMoveAfter)
    {
        const double v = std::clamp (proposal, lowestDrive, highestDrive);
        drives.push_back (v);
        return { v, Outcome::keepGoing };
    }

    const double v = std::clamp (std::clamp (proposal, last - largestMove, last + largestMove), lowestDrive, highestDrive);

    // DRIVE cannot move further.
    if (std::abs (v - last) < 0.01)
        return { bestDrive, Outcome::closest };

    drives.push_back (v);
    return { v, Outcome::keepGoing };
}
