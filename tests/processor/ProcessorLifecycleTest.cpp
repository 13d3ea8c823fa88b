/*
 * Tests how the processor sets itself up, resets, releases and presents itself to a host. Tests
 * get their processor from makeProcessor, which prepares it at 48 kHz unless told otherwise; a
 * rate of 0 skips the prepare and leaves the freshly built state to look at. The sizes a prepare
 * derives are compared with fixed tables and with the static functions that compute them. Tests of
 * kept or cleared state run two processors through the same audio, disturb one, and then demand
 * identical samples from both.
 */
#include "ProcessorFixture.h"

#include <thread>

using brimvault::test::ProcessorTest;
using brimvault::test::makeMusic;
using brimvault::test::processInBlocks;

namespace
{
// Expected sizes for one sample rate. The frame length scales with the rate: 44100 * 256 / 48000 =
// 235.2, stored as 235. With 19 frames to a publish, the interval stays near 101 ms at the listed
// rates, for example 19 * 256 / 48000.
struct RateCase
{
    double rate;
    int frameLength;
    int publishInterval;
};

// GoogleTest finds this by argument-dependent lookup, so it must sit in the same namespace as
// RateCase. Without it a failing case would be reported as raw bytes.
void PrintTo (const RateCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

struct ProcessorPrepareTest : ProcessorTest, ::testing::WithParamInterface<RateCase> {};
} // namespace

TEST_P (ProcessorPrepareTest, SizesFramesRingsAndDelaysFromTheRateAndLatency)
{
    const auto c = GetParam();
    auto p = makeProcessor (c.rate, 512);

    EXPECT_TRUE (p->isPrepared());
    EXPECT_EQ (p->getMeterFrameLength(), c.frameLength);
    EXPECT_EQ (p->getPublishInterval(), c.publishInterval);
    EXPECT_EQ (p->getReadouts().frameLength.load(), c.frameLength);

    // The engine's latency is taken as the reference: the latency told to the host and the dry
    // delay must both equal it, or dry and processed signals would drift apart.
    const int latency = p->getEngine().getLatencySamples();
    EXPECT_EQ (p->getLatencySamples(), latency);
    EXPECT_EQ (p->getDryDelaySamples(), latency);
    EXPECT_EQ (p->getDryRingSize(), BrimvaultAudioProcessor::dryRingSizeFor (latency));
    EXPECT_EQ (p->getInputPeakDelayFrames(), BrimvaultAudioProcessor::inputPeakDelayFor (latency, c.frameLength));
    EXPECT_DOUBLE_EQ (p->getTailLengthSeconds(), latency / c.rate);
}

INSTANTIATE_TEST_SUITE_P (Rates, ProcessorPrepareTest,
                          ::testing::Values (RateCase { 44100.0, 235, 19 },
                                             RateCase { 48000.0, 256, 19 },
                                             RateCase { 96000.0, 512, 19 },
                                             RateCase { 192000.0, 1024, 19 }));

// The cases fit a largest chunk of 4096 and a ring strictly above the sum: 4095 + 4096 = 8191
// still fits 8192, while 4096 + 4096 = 8192 already needs 16384.
TEST (ProcessorSizesTest, DryRingIsThePowerOfTwoAboveLatencyPlusTheLargestChunk)
{
    struct Case { int latency; int ring; };
    const Case cases[] = { { 0, 8192 }, { 1237, 8192 }, { 4095, 8192 }, { 4096, 16384 }, { 8000, 16384 }, { 12288, 32768 } };

    for (const auto& c : cases)
        EXPECT_EQ (BrimvaultAudioProcessor::dryRingSizeFor (c.latency), c.ring) << c.latency;
}

// The delay is latency divided by frame length, rounded to the nearest frame. 15 * 256 + 127 gives
// 15.496 and rounds down to 15 by itself, so it tests the rounding just below the half, while 16 *
// 256 gives 16 and reaches the clamp.
TEST (ProcessorSizesTest, InputPeakDelayIsRoundedAndClampedToFifteenFrames)
{
    struct Case { int latency; int frame; int delay; };
    const Case cases[] = {
        { 1237, 256, 5 },       // 4.83 frames
        { 410, 256, 2 },        // 1.60
        { 0, 256, 0 },
        { 15 * 256 + 127, 256, 15 },
        { 16 * 256, 256, 15 },  // clamped
        { 100000, 1, 15 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BrimvaultAudioProcessor::inputPeakDelayFor (c.latency, c.frame), c.delay) << c.latency << "/" << c.frame;
}

TEST_F (ProcessorTest, AcceptsMonoAndStereoLayoutsOnly)
{
    // Layout support is asked of a processor that was never prepared, so the answer cannot depend
    // on a prepare.
    auto p = makeProcessor (0.0);
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto none = juce::AudioChannelSet::disabled();

    struct Case { juce::AudioChannelSet in, out; bool accepted; };
    const Case cases[] = {
        { mono, mono, true },
        { stereo, stereo, true },
        { mono, stereo, true },
        { stereo, mono, false },
        { none, stereo, false },
        { stereo, none, false },
        { juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p->isBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " to " << c.out.getDescription();
    }
}

TEST_F (ProcessorTest, BeforeTheFirstPrepareNothingIsPreparedAndResetDoesNothing)
{
    auto p = makeProcessor (0.0);

    EXPECT_FALSE (p->isPrepared());
    // With no rate to divide the latency by, the tail length is a fixed 0.03 seconds.
    EXPECT_DOUBLE_EQ (p->getTailLengthSeconds(), 0.03);
    EXPECT_EQ (p->getReadouts().frameLength.load(), 373);
    p->reset();
    p->reprepare();
    EXPECT_FALSE (p->isPrepared());
    // A ring size of zero shows that neither call above went on to allocate buffers.
    EXPECT_EQ (p->getDryRingSize(), 0);
}

TEST_F (ProcessorTest, APrepareAtRateZeroBuildsBuffersButStaysUnprepared)
{
    auto p = makeProcessor (0.0);
    // Called directly, because makeProcessor skips the prepare for a rate of 0.
    p->prepareToPlay (0.0, 512);

    EXPECT_FALSE (p->isPrepared());
    EXPECT_DOUBLE_EQ (p->getTailLengthSeconds(), 0.03);
    // Frame length and publish interval bottom out at 1 rather than 0.
    EXPECT_EQ (p->getMeterFrameLength(), 1);
    EXPECT_EQ (p->getPublishInterval(), 1);
    EXPECT_GT (p->getDryRingSize(), 0);

    // The quality watch and reset keep doing nothing.
    p->setPlainParameterValue ("quality", 1.0f);
    p->reprepare();
    EXPECT_FALSE (p->isPreparedLive());
}

TEST_F (ProcessorTest, ResetDuringAPrepareOnAnotherThreadReturnsAtOnceAndChangesNothing)
{
    // Two processors with the same history: b is the undisturbed reference for a.
    auto a = makeProcessor();
    auto b = makeProcessor();

    auto music = makeMusic (48000, 48000.0);
    auto ia = music, ib = music;
    processInBlocks (*a, ia, 512);
    processInBlocks (*b, ib, 512);

    // Another thread holds the prepare lock, as a running prepare would.
    juce::WaitableEvent locked, release;
    // The lock has to be held by a second thread: a JUCE CriticalSection is re-entrant, so a lock
    // taken on the test's own thread would not keep reset out. The 5 second limit on the wait
    // turns a reset that blocks into a failed time check instead of a hang.
    std::thread preparer ([&] {
        const juce::ScopedLock sl (ProcessorTestAccess::prepareLock (*a));
        locked.signal();
        release.wait (5000);
    });
    // Reset may only be called once the other thread really owns the lock.
    ASSERT_TRUE (locked.wait (5000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    a->reset();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    release.signal();
    preparer.join();
    EXPECT_LT (elapsed, 1000.0);

    // The engine's state and the dry rings are untouched: both instances
    // continue identically.
    auto more = makeMusic (4800, 48000.0, 0.7f, 2);
    auto ma = more, mb = more;
    processInBlocks (*a, ma, 512);
    processInBlocks (*b, mb, 512);

    // Exact equality is intended, since both run the same computation on the same input. A reset
    // that had cleared even part of a's state would show up as a differing sample.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < more.getNumSamples(); ++i)
            ASSERT_EQ (ma.getSample (ch, i), mb.getSample (ch, i)) << ch << ":" << i;

    // Without the other thread, reset does clear the state.
    a->reset();
    auto after = more;
    processInBlocks (*a, after, 512);
    EXPECT_EQ (after.getSample (0, 0), 0.0f) << "the first output after a reset comes from an empty pipeline";
}

TEST_F (ProcessorTest, ProcessesAfterReleaseResourcesWithoutANewPrepare)
{
    auto a = makeProcessor();
    auto b = makeProcessor();

    auto music = makeMusic (24000, 48000.0);
    auto ia = music, ib = music;
    processInBlocks (*a, ia, 512);
    processInBlocks (*b, ib, 512);

    // Only a is released. The comparison with b below proves that the release neither drops the
    // prepared buffers nor clears the audio still in the pipeline.
    a->releaseResources();

    auto more = makeMusic (24000, 48000.0, 0.9f, 3);
    auto ma = more, mb = more;
    processInBlocks (*a, ma, 512);
    processInBlocks (*b, mb, 512);

    EXPECT_TRUE (a->isPrepared());
    EXPECT_TRUE (brimvault::test::allFinite (ma));
    EXPECT_GT (brimvault::test::largestMagnitude (ma), 0.1f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < more.getNumSamples(); ++i)
            ASSERT_EQ (ma.getSample (ch, i), mb.getSample (ch, i)) << ch << ":" << i;
}

TEST_F (ProcessorTest, DescribesItselfToTheHost)
{
    auto p = makeProcessor (0.0);

    EXPECT_EQ (p->getName(), "Brimvault Limiter");
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (p->getProgramName (0), "Default");
    // Asked through the base class, as a host would. The count matches the 17 parameter nodes
    // expected in a saved state.
    EXPECT_EQ (static_cast<juce::AudioProcessor&> (*p).getParameters().size(), 17);
    ASSERT_NE (p->getBypassParameter(), nullptr);
    EXPECT_EQ (p->getBypassParameter()->getName (32), "Bypass");
    // The object itself must lie on a 64-byte boundary even when it is allocated on the heap by
    // make_unique.
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p.get()) % 64, 0u);

    EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p->getMainBusNumOutputChannels(), 2);
}

TEST_F (ProcessorTest, CreatesTheEditorThroughTheInstalledFactoryElseTheGenericOne)
{
    auto p = makeProcessor (0.0);

    // A type of its own, so that the dynamic_cast below can tell the factory's editor from the
    // generic one.
    struct MarkedEditor : juce::AudioProcessorEditor
    {
        explicit MarkedEditor (juce::AudioProcessor& owner) : juce::AudioProcessorEditor (owner) {}
    };

    // The factory is static and shared by all processors, and this one captures a local by
    // reference. It therefore has to be replaced before the test ends.
    BrimvaultAudioProcessor* madeFor = nullptr;
    BrimvaultAudioProcessor::setEditorFactory ([&madeFor] (BrimvaultAudioProcessor& owner) -> juce::AudioProcessorEditor*
    {
        madeFor = &owner;
        return new MarkedEditor (owner);
    });

    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
    EXPECT_EQ (madeFor, p.get());
    EXPECT_NE (dynamic_cast<MarkedEditor*> (editor.get()), nullptr);
    // The first editor is destroyed before the next is created, and both go before the processor
    // they refer to.
    editor.reset();

    // An empty factory puts the default back.
    BrimvaultAudioProcessor::setEditorFactory ({});
    editor.reset (p->createEditor());
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);
}
