#include "ProcessorFixture.h"

#include <brimvault/engine/LoudnessMeter.h>

using brimvault::test::ProcessorTest;
using brimvault::test::plain;
using brimvault::test::runMessagesFor;
using brimvault::test::makeMusic;

// The learn loop runs on the processor's own timer: these tests feed real
// audio through processBlock and run the message loop between blocks.

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;



// Programme-like material: the dense music of the fixture under an envelope
// of louder and quieter beats, two a second.
juce::AudioBuffer<float> makeProgramme (double seconds, float level, int seed = 3)
{
    auto b = makeMusic ((int) (seconds * rate), rate, level, seed);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const float envelope = (float) (0.55 + 0.45 * std::sin (juce::MathConstants<double>::twoPi * 2.0 * t));
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, b.getSample (ch, i) * envelope);
    }
    return b;
}

double integratedOf (const juce::AudioBuffer<float>& b)
{
    brimvault::engine::LoudnessMeter m;
    m.prepare (rate);
    m.push (b.getReadPointer (0), b.getReadPointer (1), b.getNumSamples());
    return m.getIntegrated();
}

// Loops a source buffer through the processor, a block at a time, with the
// gain the test chooses for each block.
struct Feeder
{
    BrimvaultAudioProcessor& p;
    const juce::AudioBuffer<float>& source;
    int position = 0;
    float gain = 1.0f;
    juce::AudioBuffer<float> scratch = juce::AudioBuffer<float> (2, block);

    void feed (int numBlocks)
    {
        for (int k = 0; k < numBlocks; ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    scratch.setSample (ch, i, gain * source.getSample (ch, (position + i) % source.getNumSamples()));
            position = (position + block) % source.getNumSamples();
            juce::MidiBuffer midi;
            p.processBlock (scratch, midi);
        }
    }
};

// Feeds audio until the current window is complete, then lets the timer
// evaluate it, until learning is no longer in phase 1. Windows are thereby
// as long as the learn asks for, however fast this machine processes.
template <typename BetweenSteps>
void runLearn (BrimvaultAudioProcessor& p, Feeder& feeder, BetweenSteps between, int maxSteps = 20000)
{
    for (int step = 0; step < maxSteps && p.getLearnPhase() == 1; ++step)
    {
        if (p.learnEpoch.load() != p.learnEpochSeen.load() || p.getLearnProgress() < 1.0f)
            feeder.feed (4);
        else
            runMessagesFor (5);

        between();
    }
}

void runLearn (BrimvaultAudioProcessor& p, Feeder& feeder)
{
    runLearn (p, feeder, [] {});
}
} // namespace

TEST_F (ProcessorTest, LearnConvergesFromDriveZeroToAnIntegratedTarget)
{
    // A premaster of about -19 LUFS that needs some 11 dB of DRIVE.
    auto p = makeProcessor (rate, block);
    const auto programme = makeProgramme (8.0, 0.3f);
    p->setPlainParameterValue ("target_kind", 1.0f);
    p->setPlainParameterValue ("target_value", -10.0f);
    ASSERT_EQ (plain (*p, "drive"), 0.0f);

    Feeder feeder { *p, programme };
    p->toggleLearn();
    EXPECT_EQ (p->getLearnPhase(), 1);
    EXPECT_EQ (p->guardedUndo().getUndoManager().getUndoDescription(), juce::String());
    runLearn (*p, feeder);

    const auto& st = p->getLearnState();
    const int windows = (int) st.results.size();
    std::cout << "[ learn    ] converged to -10 LUFS in " << windows << " windows, DRIVE "
              << plain (*p, "drive") << " dB" << std::endl;
    for (size_t i = 0; i < st.results.size(); ++i)
        std::cout << "[ learn    ]   drive " << st.drives[i] << " dB: output minus input " << st.results[i] << " dB" << std::endl;

    EXPECT_EQ (p->getLearnPhase(), 2);
    EXPECT_LE (windows, 9);
    EXPECT_GT (plain (*p, "drive"), 3.0f);
    EXPECT_FALSE (p->learnActive.load());

    // The limited output of a fresh stretch now meets the target.
    auto check = juce::AudioBuffer<float> (2, (int) (8 * rate));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < check.getNumSamples(); ++i)
            check.setSample (ch, i, programme.getSample (ch, (feeder.position + i) % programme.getNumSamples()));
    brimvault::test::processInBlocks (*p, check, block);
    juce::AudioBuffer<float> settled (check.getArrayOfWritePointers(), 2, (int) (2 * rate), (int) (6 * rate));
    EXPECT_NEAR (integratedOf (settled), -10.0, 0.25);

    // The drive moves were one undo step named "Learn".
    p->flushParametersToTree();
    EXPECT_EQ (p->guardedUndo().getUndoManager().getUndoDescription(), "Learn");
    p->stepUndoHistory (false);
    EXPECT_EQ (plain (*p, "drive"), 0.0f);

    // The finished learn shows its result for 40 ticks, then goes idle.
    runMessagesFor (4600);
    EXPECT_EQ (p->getLearnPhase(), 0);
}

TEST_F (ProcessorTest, LearnThatAlreadyMeetsTheTargetEndsAfterOneWindowWithoutTouchingDrive)
{
    const auto programme = makeMusic ((int) (8 * rate), rate, 0.3f);

    // What this drive gives on this music over the first window.
    double reached;
    {
        auto probe = makeProcessor (rate, block);
        probe->setPlainParameterValue ("drive", 6.0f);
        auto out = juce::AudioBuffer<float> (2, (int) (4 * rate));
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, 0, programme, ch, 0, out.getNumSamples());
        brimvault::test::processInBlocks (*probe, out, block);
        reached = integratedOf (out);
    }

    auto p = makeProcessor (rate, block);
    p->setPlainParameterValue ("drive", 6.0f);
    p->setPlainParameterValue ("target_kind", 1.0f);
    p->setPlainParameterValue ("target_value", (float) reached);

    Feeder feeder { *p, programme };
    p->toggleLearn();
    runLearn (*p, feeder);

    EXPECT_EQ (p->getLearnPhase(), 2);
    EXPECT_EQ (p->getLearnState().results.size(), 1u);
    EXPECT_EQ (plain (*p, "drive"), 6.0f);
}

TEST_F (ProcessorTest, UnreachableTargetEndsAtTheBestDrive)
{
    // Quiet material that stays far below the target even at full DRIVE.
    const auto programme = makeProgramme (8.0, 0.002f);
    auto p = makeProcessor (rate, block);
    p->setPlainParameterValue ("drive", 30.0f);
    p->setPlainParameterValue ("target_value", -5.0f);

    Feeder feeder { *p, programme };
    p->toggleLearn();
    runLearn (*p, feeder);

    EXPECT_EQ (p->getLearnPhase(), 3);
    EXPECT_EQ (p->getLearnState().results.size(), 1u);
    EXPECT_DOUBLE_EQ (p->getLearnState().bestDrive, 30.0);
    EXPECT_EQ (plain (*p, "drive"), 30.0f);
}

TEST_F (ProcessorTest, LearnNeverEvaluatesMoreThanNineWindows)
{
    // Unlimited, quiet material: the output is the input plus DRIVE. A
    // programme whose sections change loudness from one window to the next
    // keeps every window about a decibel off the target, so only the
    // window limit ends the learn.
    const auto programme = makeProgramme (8.0, 0.01f);
    const double base = integratedOf (programme);
    const double target = -30.0;

    auto p = makeProcessor (rate, block);
    p->setPlainParameterValue ("drive", 4.0f);
    p->setPlainParameterValue ("target_value", (float) target);

    Feeder feeder { *p, programme };
    double powerSum = 0.0;
    int counted = 0;
    int seenEpoch = -1;
    double sign = 1.0;

    // Before each window starts, pick this window's input loudness so that
    // the mean input the learn sees leaves it an error of one decibel.
    const auto chooseLevel = [&] {
        const int epoch = p->learnEpoch.load();
        if (epoch == seenEpoch)
            return;
        if (seenEpoch >= 0)
        {
            powerSum += std::pow (10.0, (base + 20.0 * std::log10 (feeder.gain)) / 10.0);
            ++counted;
        }
        seenEpoch = epoch;

        const double d = plain (*p, "drive");
        double wanted = -1.0;
        for (int attempt = 0; attempt < 2 && wanted <= 0.0; ++attempt, sign = -sign)
            wanted = (counted + 1) * std::pow (10.0, (target - d - sign) / 10.0) - powerSum;
        const double level = wanted > 0.0 ? 10.0 * std::log10 (wanted) : base;
        feeder.gain = (float) juce::jlimit (0.05, 20.0, std::pow (10.0, (level - base) / 20.0));
    };

    p->toggleLearn();
    chooseLevel();
    runLearn (*p, feeder, chooseLevel);

    const auto& st = p->getLearnState();
    EXPECT_EQ (st.results.size(), 9u);
    EXPECT_EQ (p->getLearnPhase(), 3);
    EXPECT_NEAR (plain (*p, "drive"), st.bestDrive, 0.005);
    for (const double d : st.drives)
    {
        EXPECT_GE (d, 0.0);
        EXPECT_LE (d, 30.0);
    }
}

TEST_F (ProcessorTest, SilentWindowsAreDiscardedAndPutBackTheWindowsDrive)
{
    auto p = makeProcessor (rate, block);
    p->setPlainParameterValue ("drive", 2.0f);
    p->setPlainParameterValue ("target_value", -12.0f);

    juce::AudioBuffer<float> silence (2, block);
    silence.clear();
    Feeder quiet { *p, silence };

    p->toggleLearn();
    const int startEpoch = p->learnEpoch.load();

    // Two windows of silence; the user moves DRIVE during the first.
    for (int step = 0; step < 400 && p->learnEpoch.load() < startEpoch + 2; ++step)
    {
        quiet.feed (47);
        if (step == 2)
            p->setPlainParameterValue ("drive", 12.0f);
        runMessagesFor (4);
    }

    EXPECT_EQ (p->learnEpoch.load(), startEpoch + 2);
    EXPECT_EQ (p->getLearnPhase(), 1);
    EXPECT_TRUE (p->getLearnState().results.empty());
    EXPECT_EQ (p->getLearnState().windowCount, 0);
    EXPECT_EQ (plain (*p, "drive"), 2.0f);

    // Music then ends it as usual.
    const auto programme = makeProgramme (8.0, 0.1f);
    Feeder music { *p, programme };
    runLearn (*p, music);
    EXPECT_GE (p->getLearnPhase(), 2);
    EXPECT_GE (p->getLearnState().results.size(), 1u);
}

TEST_F (ProcessorTest, StartingWithTargetOffSwitchesToIntegrated)
{
    struct Case { float value; float expected; };
    for (const auto c : { Case { -1.0f, -8.0f }, Case { -2.9f, -8.0f }, Case { -3.0f, -3.0f }, Case { -5.0f, -5.0f } })
    {
        SCOPED_TRACE (c.value);
        auto p = makeProcessor (rate, block);
        p->setPlainParameterValue ("target_kind", 0.0f);
        p->setPlainParameterValue ("target_value", c.value);
        EXPECT_TRUE (std::isnan (p->getTargetDisplayValue()));

        p->toggleLearn();
        EXPECT_EQ (p->getTargetKind(), 1);
        EXPECT_FLOAT_EQ (p->getTargetValue(), c.expected);
        EXPECT_EQ (p->getLearnState().kind, 1);
        EXPECT_DOUBLE_EQ (p->getLearnState().target, (double) c.expected);
        EXPECT_EQ (p->getLearnPhase(), 1);
        EXPECT_TRUE (p->learnActive.load());

        // A second toggle while learning stops it.
        p->toggleLearn();
        EXPECT_EQ (p->getLearnPhase(), 0);
        EXPECT_FALSE (p->learnActive.load());
    }
}

TEST_F (ProcessorTest, TargetReadersAndWindowLength)
{
    auto p = makeProcessor (rate, block);
    struct Case { float kind; float value; float ceiling; float display; double window; };
    const Case cases[] = {
        { 1.0f, -8.04f, -1.0f, -8.0f, 4.0 },
        { 2.0f, -7.96f, -1.0f, -8.0f, 8.0 },
        { 3.0f, 9.0f, -1.0f, -10.0f, 4.0 },
        { 3.0f, 9.0f, -3.5f, -12.5f, 4.0 },
    };

    for (const auto& c : cases)
    {
        p->setPlainParameterValue ("target_kind", c.kind);
        p->getValueTreeState().getRawParameterValue ("target_value")->store (c.value);
        p->getReadouts().effectiveCeilingDb.store (c.ceiling);
        EXPECT_FLOAT_EQ (p->getTargetDisplayValue(), c.display) << c.kind << " " << c.value;
        EXPECT_EQ (p->getLearnWindowSeconds(), c.window);
    }
}

TEST_F (ProcessorTest, ProgressIsZeroUntilTheAudioThreadTakesTheNewWindow)
{
    auto p = makeProcessor (rate, block);
    const auto programme = makeProgramme (8.0, 0.05f);
    p->setPlainParameterValue ("target_value", -9.0f);
    Feeder feeder { *p, programme };

    p->toggleLearn();
    EXPECT_EQ (p->getLearnProgress(), 0.0f);
    feeder.feed (1);
    EXPECT_GT (p->getLearnProgress(), 0.0f);
    feeder.feed ((int) (2 * rate / block));
    EXPECT_NEAR (p->getLearnProgress(), 0.5f, 0.01f);

    // Finish the window without more audio, and let the timer evaluate it.
    feeder.feed ((int) (2 * rate / block) + 1);
    const int epoch = p->learnEpoch.load();
    for (int i = 0; i < 100 && p->learnEpoch.load() == epoch; ++i)
        runMessagesFor (10);
    ASSERT_EQ (p->getLearnPhase(), 1);
    ASSERT_EQ (p->learnEpoch.load(), epoch + 1);
    EXPECT_NE (plain (*p, "drive"), 0.0f);

    // DRIVE has moved; the audio thread has not seen the new window yet.
    EXPECT_EQ (p->getLearnProgress(), 0.0f);
    runMessagesFor (250);
    EXPECT_EQ (p->getLearnProgress(), 0.0f);
    EXPECT_EQ (p->getLearnPhase(), 1);

    feeder.feed (1);
    EXPECT_GT (p->getLearnProgress(), 0.0f);
    EXPECT_LT (p->getLearnProgress(), 0.01f);
}

TEST_F (ProcessorTest, LearnStartedBeforeAnyPrepareWaitsForAudio)
{
    auto p = makeProcessor (0.0);
    p->setPlainParameterValue ("target_value", -11.0f);
    p->toggleLearn();
    const int epoch = p->learnEpoch.load();
    EXPECT_EQ (p->getLearnWindowSeconds() * 48000.0, 192000.0);

    runMessagesFor (350);
    EXPECT_EQ (p->getLearnPhase(), 1);
    EXPECT_EQ (p->learnEpoch.load(), epoch);
    EXPECT_EQ (p->getLearnProgress(), 0.0f);

    p->prepareToPlay (44100.0, block);
    const auto programme = makeProgramme (8.0, 0.05f);
    Feeder feeder { *p, programme };
    runLearn (*p, feeder);
    EXPECT_GE (p->getLearnPhase(), 2);
    EXPECT_GE (p->getLearnState().results.size(), 1u);
}
