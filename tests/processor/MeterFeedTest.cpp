#include "ProcessorFixture.h"

#include <brimvault/processor/MeterFrameAccumulator.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using brimvault::test::ProcessorTest;
using brimvault::test::makeMusic;
using brimvault::test::processInBlocks;
using brimvault::processor::MeterFrameAccumulator;

const auto drain = brimvault::test::drainMeterFrames;


TEST_F (ProcessorTest, FramesQueueOnlyWhileAnEditorIsOpenAndStartFromEmpty)
{
    auto p = makeProcessor();
    auto music = makeMusic (48000, 48000.0);

    auto first = music;
    processInBlocks (*p, first, 512);
    EXPECT_EQ (p->getMeterFifo().getNumReady(), 0);

    p->editorOpened();
    auto second = music;
    processInBlocks (*p, second, 512);
    // One frame per 256 samples; the first second left half a frame over.
    EXPECT_EQ (p->getMeterFifo().getNumReady(), 2 * 48000 / 256 - 48000 / 256);

    // Closing and reopening starts the ring from empty, without stale frames.
    p->editorClosed();
    auto third = makeMusic (2560, 48000.0);
    processInBlocks (*p, third, 512);
    p->editorOpened();
    EXPECT_EQ (p->getMeterFifo().getNumReady(), 0);
}

TEST_F (ProcessorTest, AFullRingDropsTheNewestFrames)
{
    auto p = makeProcessor();
    p->editorOpened();

    // 15 s of audio is far more than the 2047 frames the ring holds.
    auto quiet = makeMusic (48000 * 5, 48000.0, 0.01f);
    auto loud = makeMusic (48000 * 10, 48000.0, 0.9f);
    processInBlocks (*p, quiet, 512);
    processInBlocks (*p, loud, 512);

    const auto frames = drain (*p);
    ASSERT_EQ (frames.size(), 2047u);
    // The oldest frames, the quiet ones, are kept.
    EXPECT_LT (frames.front()[MeterFrame::outputPeak], 0.05f);
    EXPECT_LT (frames[(size_t) (48000 * 5 / 256) - 10][MeterFrame::outputPeak], 0.05f);
}

TEST_F (ProcessorTest, FramesCarryPeaksMeansLoudnessAndAHoldThatOnlyRises)
{
    auto p = makeProcessor();
    p->setPlainParameterValue ("drive", 6.0f);
    p->editorOpened();

    auto loud = makeMusic (48000 * 4, 48000.0, 0.8f);
    auto quiet = makeMusic (48000, 48000.0, 0.05f);
    processInBlocks (*p, loud, 512);
    processInBlocks (*p, quiet, 512);

    const auto frames = drain (*p);
    ASSERT_EQ (frames.size(), (size_t) (5 * 48000 / 256));

    float hold = 0.0f, earlierPeaks = 0.0f;
    for (const auto& f : frames)
    {
        EXPECT_EQ (f[MeterFrame::outputPeak], juce::jmax (f[MeterFrame::leftPeak], f[MeterFrame::rightPeak]));
        EXPECT_NEAR (f[MeterFrame::meanSquareBoth], 0.5f * (f[MeterFrame::leftMeanSquare] + f[MeterFrame::rightMeanSquare]), 1.0e-6f);
        EXPECT_GE (f[MeterFrame::truePeakHold], hold);
        // The true-peak meter lags by its filter's delay: the hold covers
        // every earlier frame's sample peak.
        EXPECT_GE (f[MeterFrame::truePeakHold], earlierPeaks * 0.999f);
        earlierPeaks = juce::jmax (earlierPeaks, f[MeterFrame::outputPeak]);
        EXPECT_GE (f[MeterFrame::reductionMaxA], 0.0f);
        EXPECT_GE (f[MeterFrame::shortTermLufs], -200.0f);
        hold = f[MeterFrame::truePeakHold];
    }

    // Loud and limited in the middle, quiet at the end: the hold stays up
    // while the peak of the frame falls.
    const auto& loudFrame = frames[(size_t) (3 * 48000 / 256)];
    const auto& lastFrame = frames.back();
    EXPECT_GT (loudFrame[MeterFrame::reductionMaxA], 1.0f);
    EXPECT_GT (loudFrame[MeterFrame::inputPeakAfterDrive], loudFrame[MeterFrame::outputPeak]);
    EXPECT_GT (loudFrame[MeterFrame::shortTermLufs], -20.0f);
    EXPECT_LT (lastFrame[MeterFrame::outputPeak], 0.2f);
    EXPECT_EQ (lastFrame[MeterFrame::truePeakHold], hold);
    EXPECT_GT (hold, 0.8f);

    const auto& readouts = p->getReadouts();
    EXPECT_GT (readouts.integratedLufs.load(), -30.0f);
    // The output's true peak as the meter's own oversampler sees it.
    EXPECT_LE (readouts.maxTruePeakDb.load(), -0.8f);
    EXPECT_GT (readouts.maxTruePeakDb.load(), -3.0f);

    // A reset of the loudness clears the held maximum at the next publish
    // and restarts the integrated loudness.
    auto silence = juce::AudioBuffer<float> (2, 48000);
    silence.clear();
    processInBlocks (*p, silence, 512);    // flushes the engine's pipeline
    EXPECT_GT (readouts.maxTruePeakDb.load(), -3.0f);
    p->getReadouts().resetLoudness.store (true);
    silence.clear();
    processInBlocks (*p, silence, 512);
    EXPECT_EQ (readouts.maxTruePeakDb.load(), -1.0e9f);
    EXPECT_EQ (readouts.integratedLufs.load(), -1.0e9f);
    EXPECT_FALSE (readouts.resetLoudness.load());
}

TEST_F (ProcessorTest, ClosingTheLastEditorLeavesDeltaButKeepsUnity)
{
    struct Case { int listen; int after; };
    for (const auto c : { Case { 2, 0 }, Case { 3, 0 }, Case { 1, 1 }, Case { 0, 0 } })
    {
        auto p = makeProcessor();
        p->setPlainParameterValue ("listen", (float) c.listen);
        p->editorOpened();
        p->editorOpened();
        p->editorClosed();
        EXPECT_EQ (p->getListenMode(), c.listen);
        p->editorClosed();
        EXPECT_EQ (p->getListenMode(), c.after) << c.listen;
        EXPECT_EQ (p->getReadouts().openEditorCount.load(), 0);
    }
}

// The frame peak, eight samples at a time, against the one-at-a-time loop:
// every length around the vector width, with negative values, negative zero,
// equal maxima and not-a-number samples (which the plain loop skips).
TEST (MeterFramePeak, LanesMatchThePlainLoop)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> x (300);

    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (0.7 * (double) i) * (i % 3 == 0 ? -1.0f : 0.5f);

    const std::vector<std::vector<float>> special = {
        { -0.0f, 0.0f, -0.0f }, { 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.25f },
        { nan, 0.1f, nan, -0.3f, nan, nan, nan, nan, 0.2f }, { nan }, { 1e-40f, -1e-41f, 0.0f },
    };

    auto same = [] (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; };

    for (int n = 0; n <= (int) x.size(); n += n < 40 ? 1 : 37)
        EXPECT_TRUE (same (MeterFrameAccumulator::peakOf (x.data(), n), MeterFrameAccumulator::plainPeakOf (x.data(), n))) << n;

    for (const auto& s : special)
        EXPECT_TRUE (same (MeterFrameAccumulator::peakOf (s.data(), (int) s.size()),
                           MeterFrameAccumulator::plainPeakOf (s.data(), (int) s.size()))) << s.size();
}
