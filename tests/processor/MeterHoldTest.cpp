#include "ProcessorFixture.h"

using brimvault::test::ProcessorTest;
using brimvault::test::makeMusic;
using brimvault::test::processInBlocks;

const auto drain = brimvault::test::drainMeterFrames;


// The true-peak hold of every frame rises until the block stage is reset,
// by the host's reset or by a prepare, and restarts from the music after it.
TEST_F (ProcessorTest, TruePeakHoldRestartsAtAPrepareOrAReset)
{
    struct Case { const char* name; void (*restart) (BrimvaultAudioProcessor&); };
    const Case cases[] = {
        { "reset", [] (BrimvaultAudioProcessor& p) { p.reset(); } },
        { "prepare", [] (BrimvaultAudioProcessor& p) { p.prepareToPlay (48000.0, 512); } },
        { "reprepare", [] (BrimvaultAudioProcessor& p) { p.reprepare(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeProcessor();
        p->editorOpened();

        auto loud = makeMusic (48000 * 2, 48000.0, 0.9f);
        processInBlocks (*p, loud, 512);
        auto quiet = makeMusic (48000, 48000.0, 0.02f, 7);
        processInBlocks (*p, quiet, 512);

        auto frames = drain (*p);
        ASSERT_FALSE (frames.empty());
        const float held = frames.back()[MeterFrame::truePeakHold];
        EXPECT_GT (held, 0.5f);
        // Slot 0 follows each frame while the hold stays up.
        EXPECT_LT (frames.back()[MeterFrame::outputPeak], 0.1f);

        c.restart (*p);
        auto after = makeMusic (48000, 48000.0, 0.02f, 9);
        processInBlocks (*p, after, 512);

        frames = drain (*p);
        ASSERT_FALSE (frames.empty());
        float previous = 0.0f;
        for (const auto& f : frames)
        {
            EXPECT_GE (f[MeterFrame::truePeakHold], previous);
            previous = f[MeterFrame::truePeakHold];
        }
        EXPECT_LT (frames.back()[MeterFrame::truePeakHold], 0.1f);
        EXPECT_GT (frames.back()[MeterFrame::truePeakHold], 0.0f);
    }
}
