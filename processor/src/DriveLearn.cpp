// Drive learning on the message thread: the audio thread measures the input
// and the limited output over an analysis window (the learn feed); this timer
// hands each finished window to the learn state, which fits how the measured
// quantity follows DRIVE, moves DRIVE and starts the next window, until the
// output meets the target, DRIVE can move no further or nine windows have
// been measured.
//
// The two sides meet through an epoch: the timer raises learnEpoch after
// every drive change, the audio thread restarts its learn meters when it sees
// the new value, and the timer evaluates only once the audio thread has taken
// the current epoch and counted a whole window.

#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <cmath>

namespace
{
// Halves away from zero, as std::round does.
double roundToTenth (double v) noexcept
{
    return std::round (v * 10.0) / 10.0;
}

constexpr int learnTimerMs = 100;
constexpr int finishedTicks = 40;         // how long a finished learn shows its result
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

// One finished window: the learn state picks the next drive, DRIVE moves
// there, and learning either measures again or ends.
void BrimvaultAudioProcessor::evaluateLearnWindow()
{
    const auto step = learnState.evaluate (readLearnWindow());

    if (std::abs (step.drive - (double) readRaw (rawDrive, 0.0f)) > 0.005)
        setPlainParameterValue ("drive", (float) step.drive);

    if (step.outcome == LearnStep::Outcome::keepGoing)
        learnEpoch.fetch_add (1);
    else
        finishLearn (step.outcome);
}

LearnWindow BrimvaultAudioProcessor::readLearnWindow() const noexcept
{
    LearnWindow w;
    w.inputIntegrated = learnInputIntegrated.load();
    w.outputIntegrated = learnOutputIntegrated.load();
    w.outputShortTermMax = learnOutputShortTermMax.load();
    w.outputMaxTruePeak = learnOutputMaxTruePeak.load();
    return w;
}

// Stops the audio side and shows the result for a while: phase 2 on target,
// phase 3 at the closest drive.
void BrimvaultAudioProcessor::finishLearn (LearnStep::Outcome outcome)
{
    learnActive.store (false);
    learnCountdown = finishedTicks;
    learnPhase = outcome == LearnStep::Outcome::onTarget ? 2 : 3;
}
