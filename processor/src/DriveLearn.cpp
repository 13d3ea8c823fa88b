// Drive learning: the audio thread measures the input and the limited output
// over an analysis window; this timer evaluates each finished window, fits
// how the measured quantity follows DRIVE, moves DRIVE and starts the next
// window, until the output meets the target, DRIVE can move no further or
// nine windows have been measured.
//
// The two sides meet through an epoch: the timer raises learnEpoch after
// every drive change, the audio thread restarts its learn meters when it sees
// the new value, and the timer evaluates only once the audio thread has taken
// the current epoch and counted a whole window.

#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <cmath>
#include <numeric>

namespace
{
// Halves away from zero, as std::round does.
double roundToTenth (double v) noexcept
{
    return std::round (v * 10.0) / 10.0;
}

constexpr int learnTimerMs = 100;
constexpr int finishedTicks = 40;         // how long a finished learn shows its result
constexpr double onTargetDb = 0.25;
constexpr double silentBelowLufs = -69.0;
} // namespace

int BrimvaultAudioProcessor::getTargetKind() const noexcept
{
    return juce::jlimit (0, 3, (int) std::lround (readRaw (rawTargetKind, 1.0f)));
}

float BrimvaultAudioProcessor::getTargetValue() const noexcept
{
    return (float) roundToTenth (readRaw (rawTargetValue, -8.0f));
}

float BrimvaultAudioProcessor::getTargetDisplayValue() const noexcept
{
    const int k = (int) std::lround (readRaw (rawTargetKind, 1.0f));
    const double target = roundToTenth (readRaw (rawTargetValue, -8.0f));

    if (k == 1 || k == 2)
        return (float) target;

    // A PLR target implies a loudness at the ceiling in force.
    if (k > 2)
        return (float) (readouts.effectiveCeilingDb.load (std::memory_order_relaxed) - target);

    return std::numeric_limits<float>::quiet_NaN();
}

double BrimvaultAudioProcessor::getLearnWindowSeconds() const noexcept
{
    return std::lround (readRaw (rawTargetKind, 1.0f)) == 2 ? 8.0 : 4.0;
}

float BrimvaultAudioProcessor::getLearnProgress() const noexcept
{
    if (learnPhase != 1 || learnEpoch.load() != learnEpochSeen.load())
        return 0.0f;

    const double window = getLearnWindowSeconds() * timeBaseRate;
    return (float) juce::jlimit (0.0, 1.0, (double) learnCountedSamples.load() / window);
}

//==============================================================================
void BrimvaultAudioProcessor::toggleLearn()
{
    if (learnPhase == 1)
    {
        // DRIVE stays where learning left it.
        learnActive.store (false);
        learnPhase = 0;
        stopTimer();
        return;
    }

    guardedUndoRecord.beginNewTransaction ("Learn");

    if (std::lround (readRaw (rawTargetKind, 1.0f)) <= 0)
    {
        setPlainParameterValue ("target_kind", 1.0f);

        if (roundToTenth (readRaw (rawTargetValue, -8.0f)) > -3.0)
            setPlainParameterValue ("target_value", -8.0f);
    }

    learnState.reset (getTargetKind(), roundToTenth (readRaw (rawTargetValue, -8.0f)), readRaw (rawDrive, 0.0f));

    learnEpoch.fetch_add (1);
    learnActive.store (true);
    learnPhase = 1;
    startTimer (learnTimerMs);
}

void BrimvaultAudioProcessor::timerCallback()
{
    switch (learnPhase)
    {
        case 1:
        {
            if (learnEpoch.load() != learnEpochSeen.load())
                return;

            const auto window = (std::int64_t) (getLearnWindowSeconds() * timeBaseRate);
            if (learnCountedSamples.load() < window)
                return;

            evaluateLearnWindow();
            return;
        }

        case 2:
        case 3:
            if (--learnCountdown <= 0)
            {
                learnPhase = 0;
                stopTimer();
            }
            return;

        default:
            stopTimer();
            return;
    }
}

void BrimvaultAudioProcessor::evaluateLearnWindow()
{
    auto& st = learnState;
    const double last = st.drives.back();

    enum class Next { keepGoing, onTarget, closest };
    auto next = Next::keepGoing;
    double v = last;

    const double inputIntegrated = learnInputIntegrated.load();
    const double outputIntegrated = learnOutputIntegrated.load();

    // A silent or undefined window does not count: it is measured again with
    // the same drive, which also puts back a DRIVE the user moved meanwhile.
    if (! (inputIntegrated >= silentBelowLufs && outputIntegrated >= silentBelowLufs))
    {
        v = last;
    }
    else if (st.kind < 1 || st.kind > 3)
    {
        v = last;
        next = Next::closest;
    }
    else
    {
        st.inputPowerSum += std::pow (10.0, inputIntegrated / 10.0);
        st.windowCount += 1;
        const double meanInput = 10.0 * std::log10 (st.inputPowerSum / st.windowCount);

        double h, e, s0;
        switch (st.kind)
        {
            case 1:
                h = outputIntegrated - inputIntegrated;
                e = st.target - meanInput;
                s0 = 0.8;
                break;
            case 2:
                h = (double) learnOutputShortTermMax.load() - inputIntegrated;
                e = st.target - meanInput;
                s0 = 0.8;
                break;
            default:
                h = (double) learnOutputMaxTruePeak.load() - outputIntegrated;
                e = st.target;
                s0 = -0.8;
                break;
        }

        st.results.push_back (h);
        const double error = e - h;

        if (std::abs (st.bestError) > std::abs (error))
        {
            st.bestError = error;
            st.bestDrive = last;
        }

        if (std::abs (error) <= onTargetDb)
        {
            v = last;
            next = Next::onTarget;
        }
        else
        {
            // Least-squares slope of the measured quantity over the drives
            // tried so far, bounded so one odd window cannot throw DRIVE far.
            const size_t n = st.results.size();
            const double meanDrive = std::accumulate (st.drives.begin(), st.drives.begin() + (std::ptrdiff_t) n, 0.0) / (double) n;
            const double meanResult = std::accumulate (st.results.begin(), st.results.end(), 0.0) / (double) n;

            double sxx = 0.0, sxy = 0.0;
            for (size_t i = 0; i < n; ++i)
            {
                const double dx = st.drives[i] - meanDrive;
                sxx += dx * dx;
                sxy += dx * (st.results[i] - meanResult);
            }

            const bool fitted = sxx >= 0.25;
            double slope = fitted ? sxy / sxx : s0;
            slope = s0 > 0.0 ? juce::jlimit (0.15, 1.2, slope) : juce::jlimit (-1.2, -0.15, slope);

            const double proposal = (n >= 2 && fitted) ? meanDrive + (e - meanResult) / slope
                                                       : last + (e - h) / slope;

            if (n > 8)
            {
                v = st.bestDrive;
                next = Next::closest;
            }
            else if (n == 8)
            {
                v = juce::jlimit (0.0, 30.0, proposal);
                st.drives.push_back (v);
            }
            else
            {
                v = juce::jlimit (0.0, 30.0, juce::jlimit (last - 12.0, last + 12.0, proposal));

                if (std::abs (v - last) < 0.01)
                {
                    // DRIVE cannot move further.
                    v = st.bestDrive;
                    next = Next::closest;
                }
                else
                {
                    st.drives.push_back (v);
                }
            }
        }
    }

    if (std::abs (v - (double) readRaw (rawDrive, 0.0f)) > 0.005)
        setPlainParameterValue ("drive", (float) v);

    if (next == Next::keepGoing)
    {
        learnEpoch.fetch_add (1);
        return;
    }

    learnActive.store (false);
    learnCountdown = finishedTicks;
    learnPhase = next == Next::onTarget ? 2 : 3;
}
