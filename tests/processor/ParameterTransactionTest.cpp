/*
 * Checks that setting a parameter by id makes one named undo step holding the plain value, that
 * refused calls leave no trace in the history, and that a prepare publishes its latency and sample
 * rate. Each test builds its own processor and reads results back through the value tree, the undo
 * manager or the published getters.
 */
#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::StringArray undoNames (BrimvaultAudioProcessor& p)
{
    // Parameter changes reach the tree, and so the undo history, only once flushed; the
    // descriptions come newest first.
    p.flushParametersToTree();
    return p.guardedUndo().getUndoManager().getUndoDescriptions();
}
} // namespace

TEST (ParameterTransactionTest, SetsThePlainValueInANamedStep)
{
    BrimvaultAudioProcessor p;
    p.setParameterInTransaction ("drive", 6.004f, "Drive");
    p.setParameterInTransaction ("ceiling", -3.0f, "Ceiling");
    // The tolerance is far below 0.004, so an unsnapped 6.004 would fail.
    EXPECT_NEAR (p.getValueTreeState().getRawParameterValue ("drive")->load(), 6.0f, 1e-4f); // snapped to 0.01
    EXPECT_FLOAT_EQ (p.getValueTreeState().getRawParameterValue ("ceiling")->load(), -3.0f);
    EXPECT_EQ (undoNames (p), juce::StringArray ("Ceiling", "Drive"));

    // False steps back: only the newest step, Ceiling, is undone, returning -3 to the default -1.
    p.stepUndoHistory (false);
    EXPECT_FLOAT_EQ (p.getValueTreeState().getRawParameterValue ("ceiling")->load(), -1.0f);
}

TEST (ParameterTransactionTest, AnUnknownIdOrANonFiniteValueStartsNoStep)
{
    BrimvaultAudioProcessor p;
    p.setParameterInTransaction ("drive", 6.0f, "Drive");
    p.setParameterInTransaction ("no_such_parameter", 1.0f, "Nothing");
    p.setParameterInTransaction ("drive", std::nanf (""), "Drive NaN");
    p.setParameterInTransaction ("ceiling", INFINITY, "Ceiling inf");
    // A later change must not land in a transaction named by a refused call.
    p.getValueTreeState().getParameter ("link")->setValueNotifyingHost (0.2f);
    const auto names = undoNames (p);
    EXPECT_FALSE (names.contains ("Nothing"));
    EXPECT_FALSE (names.contains ("Drive NaN"));
    EXPECT_FALSE (names.contains ("Ceiling inf"));
    EXPECT_FLOAT_EQ (p.getValueTreeState().getRawParameterValue ("drive")->load(), 6.0f);
}

TEST (ParameterTransactionTest, PublishesTheLatencyAndRateOfThePrepare)
{
    BrimvaultAudioProcessor p;
    EXPECT_EQ (p.getPublishedLatencySamples(), 0);
    EXPECT_EQ (p.getPublishedSampleRate(), 0.0);
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getPublishedLatencySamples(), p.getLatencySamples());
    EXPECT_GT (p.getPublishedLatencySamples(), 0);
    EXPECT_EQ (p.getPublishedSampleRate(), 48000.0);
    // A second prepare at another rate must replace the published values, not keep the first ones.
    p.prepareToPlay (44100.0, 256);
    EXPECT_EQ (p.getPublishedSampleRate(), 44100.0);
    EXPECT_EQ (p.getPublishedLatencySamples(), p.getLatencySamples());
}
