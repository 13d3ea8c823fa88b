// Host block sizes against the processor's latency: blocks far shorter than
// the latency (1, 32, 64 samples), one a little shorter (1024 against 1187,
// 1237 and 2148) and a size that changes on every call, from a prepare
// through a release to the processor's destruction, as a host's session
// does. Built under AddressSanitizer too (scripts/test.d/50-asan.sh), where
// any read or write outside a ring or a buffer stops the run.

#include "ProcessorFixture.h"

using brimvault::test::ProcessorTest;
using brimvault::test::allFinite;
using brimvault::test::floatCeiling;
using brimvault::test::largestMagnitude;
using brimvault::test::makeMusic;

namespace
{
// Sizes that change on every call: single samples, sizes either side of a
// meter frame and of the ring lengths, and the largest the host announced.
constexpr int changingSizes[] = { 1, 1024, 7, 480, 1, 64, 1023, 33, 512, 2, 999, 32 };

// Runs the whole buffer in blocks of `blockSize`, or in the changing sizes
// when it is 0.
void processInHostBlocks (BrimvaultAudioProcessor& p, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    size_t next = 0;
    for (int offset = 0; offset < audio.getNumSamples();)
    {
        const int wanted = blockSize > 0 ? blockSize : changingSizes[next++ % std::size (changingSizes)];
        const int n = juce::jmin (wanted, audio.getNumSamples() - offset);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), offset, n);
        p.processBlock (view, midi);
        offset += n;
    }
}
} // namespace

// Every block size gives the same output bit for bit, the output starts after
// exactly the reported latency and stays under the ceiling; then the host
// releases and destroys the processor with the pipeline full.
TEST_F (ProcessorTest, EveryHostBlockSizeGivesTheSameOutputAtEveryLatency)
{
    struct Case { double rate; int latency; };
    const Case cases[] = { { 44100.0, 1187 }, { 48000.0, 1237 }, { 96000.0, 2148 } };
    const int blockSizes[] = { 1024, 1, 32, 64, 0 };
    const float limit = floatCeiling (-1.0);

    for (const auto& c : cases)
    {
        const auto music = makeMusic (c.latency + (int) (0.1 * c.rate), c.rate, 0.9f, 3);
        juce::AudioBuffer<float> first;

        for (const int blockSize : blockSizes)
        {
            const auto what = juce::String (c.rate) + " Hz, blocks of "
                              + (blockSize > 0 ? juce::String (blockSize) : juce::String ("changing sizes"));
            auto p = makeProcessor (c.rate, 1024);
            p->setPlainParameterValue ("drive", 12.0f);
            ASSERT_EQ (p->getLatencySamples(), c.latency) << what;

            auto out = music;
            processInHostBlocks (*p, out, blockSize);
            p->releaseResources();
            p.reset();

            ASSERT_TRUE (allFinite (out)) << what;
            EXPECT_LE (largestMagnitude (out), limit) << what;

            juce::AudioBuffer<float> head (out.getArrayOfWritePointers(), 2, 0, c.latency);
            EXPECT_EQ (largestMagnitude (head), 0.0f) << what;
            EXPECT_GT (out.getMagnitude (c.latency, out.getNumSamples() - c.latency), 0.5f) << what;

            if (first.getNumSamples() == 0)
            {
                first = out;
                continue;
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_EQ (out.getSample (ch, i), first.getSample (ch, i)) << what << ", channel " << ch << " sample " << i;
        }
    }
}
