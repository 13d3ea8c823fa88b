/*
 * Drives the processor directly with whole signals and compares what comes out with a second
 * instance or with a formula worked out in the test. Most tests make two processors, give them
 * equal input copies, change one setting and expect either identical samples or an exact relation
 * between them. Processing is in place and each processor keeps its delay and gain history, so a
 * pair must get the same signals in the same order. The later tests cover dither, the ceiling and
 * input or control values that are out of range.
 */
#include "ProcessorFixture.h"

#include <limits>

using brimvault::test::ProcessorTest;
using brimvault::test::allFinite;
using brimvault::test::floatCeiling;
using brimvault::test::largestMagnitude;
using brimvault::test::makeMusic;
using brimvault::test::processInBlocks;

namespace
{
// Compares exactly, over the channels both buffers have. A NaN fails even against a NaN, because
// it equals nothing. The first difference leaves this helper, but the calling test continues.
void expectIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << " sample " << i;
}
} // namespace

// Two instances differ only in the listen choice. Equal output shows that Codec changes nothing in
// the sound, while the user's choice and the mode in effect are reported separately.
TEST_F (ProcessorTest, CodecListeningPlaysAsNormalAndIsPublishedAsNormal)
{
    auto normal = makeProcessor();
    auto codec = makeProcessor();
    normal->setPlainParameterValue ("drive", 9.0f);
    codec->setPlainParameterValue ("drive", 9.0f);
    codec->setPlainParameterValue ("listen", 3.0f);

    auto music = makeMusic (96000, 48000.0);
    auto a = music, b = music;
    processInBlocks (*normal, a, 512);
    processInBlocks (*codec, b, 512);

    expectIdentical (a, b);
    // The choice itself is kept at 3; only the mode in effect becomes 0.
    EXPECT_EQ (codec->getListenMode(), 3);
    EXPECT_EQ (codec->getReadouts().effectiveListen.load(), 0);
}

TEST_F (ProcessorTest, UnityAndDeltaPlayAsNormalWhileRenderingOffline)
{
    // Modes 1 and 2 are Unity and Delta, the two that change the sound in real time.
    for (const int mode : { 1, 2 })
    {
        SCOPED_TRACE (mode);
        auto normal = makeProcessor();
        auto other = makeProcessor();
        normal->setPlainParameterValue ("drive", 9.0f);
        other->setPlainParameterValue ("drive", 9.0f);
        other->setPlainParameterValue ("listen", (float) mode);
        // Set before the first block, so the whole comparison is rendered offline. The other
        // instance stays in real time and plays Normal.
        other->setNonRealtime (true);

        auto music = makeMusic (96000, 48000.0);
        auto a = music, b = music;
        processInBlocks (*normal, a, 512);
        processInBlocks (*other, b, 512);

        expectIdentical (a, b);
        EXPECT_EQ (other->getReadouts().effectiveListen.load(), 0);

        // Back in real time the chosen mode plays and is published.
        other->setNonRealtime (false);
        // The same instance goes on with new audio, so the switch back takes effect without
        // another prepare.
        auto more = makeMusic (4800, 48000.0, 0.7f, 5);
        processInBlocks (*other, more, 512);
        EXPECT_EQ (other->getReadouts().effectiveListen.load(), mode);
    }
}

TEST_F (ProcessorTest, MonoToStereoWithoutDitherGivesTwoIdenticalChannels)
{
    // A rate of 0 leaves the processor unprepared. The layout is set first and the prepare follows
    // by hand.
    auto p = makeProcessor (0.0);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p->setBusesLayout (layout));
    p->setPlainParameterValue ("drive", 12.0f);
    p->prepareToPlay (48000.0, 512);

    // The host leaves whatever it likes in the second channel of the buffer.
    auto music = makeMusic (48000, 48000.0);
    // The buffer has two channels and only the first is input. If the second were left as it was,
    // or mixed in, the channels would differ below.
    processInBlocks (*p, music, 512);

    EXPECT_GT (largestMagnitude (music), 0.5f);
    for (int i = 0; i < music.getNumSamples(); ++i)
        ASSERT_EQ (music.getSample (0, i), music.getSample (1, i)) << i;
}

TEST_F (ProcessorTest, MonoToMonoMetersOneChannelPlusSilence)
{
    auto p = makeProcessor (0.0);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p->setBusesLayout (layout));
    p->prepareToPlay (48000.0, 512);
    // Called before any audio runs, as in the other test that reads meter frames.
    p->editorOpened();

    auto music = makeMusic (48000, 48000.0, 0.5f);
    juce::AudioBuffer<float> mono (1, music.getNumSamples());
    // Takes the left channel alone, so the host buffer really has one channel.
    mono.copyFrom (0, 0, music, 0, 0, music.getNumSamples());
    processInBlocks (*p, mono, 512);

    EXPECT_TRUE (allFinite (mono));
    EXPECT_GT (largestMagnitude (mono), 0.1f);

    // Room for the FIFO's full capacity, so a single pop can take all the frames that wait.
    std::vector<MeterFrame> frames (MeterFifo::capacity);
    const int n = p->getMeterFifo().pop (frames.data(), MeterFifo::capacity);
    // Without enough frames the loop would prove little, and the last frame read after it would
    // not exist.
    ASSERT_GT (n, 100);

    for (int i = 0; i < n; ++i)
    {
        // The missing channel must read as exact silence, not as a copy of the left one.
        EXPECT_EQ (frames[(size_t) i][MeterFrame::rightPeak], 0.0f);
        EXPECT_EQ (frames[(size_t) i][MeterFrame::rightMeanSquare], 0.0f);
    }
    EXPECT_GT (frames[(size_t) n - 1][MeterFrame::leftPeak], 0.1f);
}

TEST_F (ProcessorTest, NonFiniteInputBecomesZeroInTheOutputAndTheMeters)
{
    // Normal, Unity and Delta listening, and bypassed: Delta and the bypass
    // crossfade read the dry signal, which must be repaired as well.
    for (const auto& [listen, bypass] : { std::pair { 0, false }, std::pair { 1, false }, std::pair { 2, false }, std::pair { 0, true } })
    {
        SCOPED_TRACE (juce::String ("listen ") + juce::String (listen) + (bypass ? ", bypassed" : ""));
        auto p = makeProcessor();
        p->setPlainParameterValue ("listen", (float) listen);
        p->setPlainParameterValue ("bypass", bypass ? 1.0f : 0.0f);
        p->editorOpened();

        const float bad[] = { std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::signaling_NaN() };

        // Silence with non-finite samples sprinkled in: what comes out is exact
        // silence, because every bad sample was read as 0.
        juce::AudioBuffer<float> audio (2, 48000);
        // The step 97 is odd, so the bad samples alternate between the channels, and the four
        // kinds come in turn: NaN at 0 on the left, plus infinity at 97 on the right, minus
        // infinity at 194 on the left, signalling NaN at 291 on the right.
        audio.clear();
        for (int i = 0; i < audio.getNumSamples(); i += 97)
            audio.setSample (i % 2, i, bad[(size_t) (i / 97) % 4]);

        processInBlocks (*p, audio, 512);

        EXPECT_EQ (largestMagnitude (audio), 0.0f);

        std::vector<MeterFrame> frames (MeterFifo::capacity);
        const int n = p->getMeterFifo().pop (frames.data(), MeterFifo::capacity);
        ASSERT_GT (n, 100);

        for (int i = 0; i < n; ++i)
            for (int slot = 0; slot < MeterFrame::numSlots; ++slot)
            {
                const float v = frames[(size_t) i][slot];
                ASSERT_TRUE (std::isfinite (v)) << "frame " << i << " slot " << slot;
                // Peaks and the other slots are 0 for silence. The two loudness slots are levels
                // in LUFS, where 0 means very loud and not silent, so for them it is enough to be
                // finite.
                if (slot != MeterFrame::shortTermLufs && slot != MeterFrame::momentaryLufs)
                {
                    ASSERT_EQ (v, 0.0f) << "frame " << i << " slot " << slot;
                }
            }

        // With music around the bad samples the output stays finite.
        auto music = makeMusic (48000, 48000.0);
        // 101 is odd too, so both channels again get bad samples. A single one that entered a
        // filter or a running mean could spoil everything after it, which is why the loudness is
        // checked as well.
        for (int i = 0; i < music.getNumSamples(); i += 101)
            music.setSample (i % 2, i, bad[(size_t) (i / 101) % 4]);
        processInBlocks (*p, music, 512);
        EXPECT_TRUE (allFinite (music));
        EXPECT_TRUE (std::isfinite (p->getReadouts().shortTermLufs.load()));
    }
}

TEST_F (ProcessorTest, ALongBlockRunsInChunksOfAtMost4096)
{
    // Both are prepared for 512 samples but later get longer blocks, so the chunk limit and not
    // the prepared size decides the cuts.
    auto whole = makeProcessor (48000.0, 512);
    auto split = makeProcessor (48000.0, 512);
    whole->setPlainParameterValue ("drive", 10.0f);
    split->setPlainParameterValue ("drive", 10.0f);
    whole->setPlainParameterValue ("listen", 1.0f);   // Unity glides per chunk
    split->setPlainParameterValue ("listen", 1.0f);

    // Warm up, so that the loudness meters are defined and Unity moves.
    auto warm = makeMusic (4 * 48000, 48000.0, 0.5f, 9);
    // Copied before processing, because the first run overwrites its buffer.
    auto warm2 = warm;
    processInBlocks (*whole, warm, 512);
    processInBlocks (*split, warm2, 512);

    auto music = makeMusic (10000, 48000.0, 0.8f, 4);
    auto a = music, b = music;

    // The warm-up has already counted chunks, so only the difference belongs to the long block.
    const auto before = whole->getChunkCount();
    juce::MidiBuffer midi;
    whole->processBlock (a, midi);
    // 10000 samples make 4096 + 4096 + 1808, three chunks.
    EXPECT_EQ (whole->getChunkCount() - before, 3);

    // The cuts have to fall exactly where the processor makes its own. Unity moves once per chunk,
    // so other cuts would give other gains and the buffers would differ.
    for (const auto& [offset, n] : { std::pair { 0, 4096 }, std::pair { 4096, 4096 }, std::pair { 8192, 1808 } })
    {
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), 2, offset, n);
        split->processBlock (view, midi);
    }

    expectIdentical (a, b);
}

TEST_F (ProcessorTest, DeltaIsTheAlignedDryMinusTheProcessedOverTheDriveGain)
{
    auto normal = makeProcessor();
    auto delta = makeProcessor();
    const float driveDb = 8.0f;
    normal->setPlainParameterValue ("drive", driveDb);
    delta->setPlainParameterValue ("drive", driveDb);
    delta->setPlainParameterValue ("listen", 2.0f);

    const int latency = normal->getLatencySamples();
    // 8 dB is a factor of about 2.51. Dividing by it brings the processed signal back to the level
    // of the input.
    const float g = (float) std::pow (10.0, driveDb / 20.0);

    auto music = makeMusic (48000, 48000.0);
    auto a = music, b = music;
    // Both run with the same block size, so the normal output can stand for the processed part
    // inside the delta instance.
    processInBlocks (*normal, a, 480);
    processInBlocks (*delta, b, 480);

    double largestDelta = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < music.getNumSamples(); ++i)
        {
            // The dry signal is the input delayed by the latency. Before that many samples have
            // passed there is none, and it counts as 0.
            const float dry = i >= latency ? music.getSample (ch, i - latency) : 0.0f;
            // Where the limiter does nothing, the processed sample is g times the dry one and the
            // difference is 0. What remains is what the limiter took away.
            const float expected = dry - a.getSample (ch, i) / g;
            ASSERT_NEAR (b.getSample (ch, i), expected, 1.0e-6f) << "channel " << ch << " sample " << i;
            largestDelta = juce::jmax (largestDelta, (double) std::abs (expected));
        }
    // If nothing were limited, expected would be close to zero everywhere and the comparison above
    // would hardly test anything.
    EXPECT_GT (largestDelta, 0.01) << "the limiter removed nothing";

    // Back to Normal: the next chunk is the processed signal again.
    delta->setPlainParameterValue ("listen", 0.0f);
    // Both instances continue from where they stopped. Equal output shows that listening to Delta
    // left no trace in the engine.
    auto more = makeMusic (4800, 48000.0, 0.7f, 6);
    auto ma = more, mb = more;
    processInBlocks (*normal, ma, 480);
    processInBlocks (*delta, mb, 480);
    expectIdentical (ma, mb);
}

TEST_F (ProcessorTest, BypassFadesOverTenMillisecondsAcrossBlockBoundaries)
{
    auto limited = makeProcessor (48000.0, 100);
    auto bypassed = makeProcessor (48000.0, 100);
    limited->setPlainParameterValue ("drive", 12.0f);
    bypassed->setPlainParameterValue ("drive", 12.0f);

    // Needed to line up the dry signal, which the bypass delays by the same amount as the
    // processed one.
    const int latency = limited->getLatencySamples();
    const int start = 24000;
    const int ramp = 480;     // 10 ms at 48 kHz

    auto music = makeMusic (36000, 48000.0);
    auto head = juce::AudioBuffer<float> (2, start);
    for (int ch = 0; ch < 2; ++ch)
        head.copyFrom (ch, 0, music, ch, 0, start);
    // Both processors need the same history before the switch, and each processes its own copy in
    // place.
    auto headCopy = head;
    processInBlocks (*limited, head, 100);
    processInBlocks (*bypassed, headCopy, 100);

    // Blocks of 100 samples, so the fade spans five of them.
    bypassed->setPlainParameterValue ("bypass", 1.0f);

    // The input continues without a gap from sample 24000, so only the bypass can make the two
    // tails differ.
    juce::AudioBuffer<float> tailA (2, 12000), tailB (2, 12000);
    for (int ch = 0; ch < 2; ++ch)
    {
        tailA.copyFrom (ch, 0, music, ch, start, 12000);
        tailB.copyFrom (ch, 0, music, ch, start, 12000);
    }
    processInBlocks (*limited, tailA, 100);
    processInBlocks (*bypassed, tailB, 100);

    // The test runs the fade itself, one step per sample. After sample k the position is (k + 1) /
    // 480: 1/480 at k = 0, about 0.502 at k = 240 and full at k = 479.
    const float step = 1.0f / 480.0f;
    float position = 0.0f;

    for (int k = 0; k < 12000; ++k)
    {
        // The step is added before the mix, so the first sample after the switch already holds a
        // little of the dry signal. Block edges play no part, so a fade that restarted in each
        // block would fail.
        position = juce::jmin (1.0f, position + step);

        for (int ch = 0; ch < 2; ++ch)
        {
            // The dry sample comes from the whole signal and not from the tail, since the first
            // latency samples of the fade still need input from before the switch.
            const float dry = music.getSample (ch, start + k - latency);
            const float processed = tailA.getSample (ch, k);
            // Once the fade has ended the output is the delayed input alone, with no processed
            // part left.
            const float expected = position >= 1.0f ? dry : position * dry + (1.0f - position) * processed;
            ASSERT_NEAR (tailB.getSample (ch, k), expected, 1.0e-6f) << "channel " << ch << " sample " << k;
        }

        if (k == ramp - 1)
        {
            EXPECT_GE (position, 1.0f);
        }
        if (k == ramp / 2)
        {
            EXPECT_NEAR (position, 0.5f, 0.01f);
        }
    }
}

// One instance is bypassed by its parameter and the other by the host calling
// processBlockBypassed. Its parameter stays off, so equal output shows that both ways share the
// same fade and delay.
TEST_F (ProcessorTest, HostBypassCrossfadesLikeTheBypassParameter)
{
    auto byParameter = makeProcessor (48000.0, 256);
    auto byHost = makeProcessor (48000.0, 256);

    auto music = makeMusic (24000, 48000.0);
    auto a = music, b = music;
    // The first half second fills both delays in the same way, before either is bypassed.
    processInBlocks (*byParameter, a, 256);
    processInBlocks (*byHost, b, 256);

    byParameter->setPlainParameterValue ("bypass", 1.0f);
    auto more = makeMusic (4096, 48000.0, 0.7f, 8);
    auto ma = more, mb = more;
    juce::MidiBuffer midi;
    // 16 blocks of 256 are about 85 ms, so the comparison covers the whole fade of 10 ms and the
    // steady bypass after it.
    for (int offset = 0; offset < 4096; offset += 256)
    {
        juce::AudioBuffer<float> va (ma.getArrayOfWritePointers(), 2, offset, 256);
        juce::AudioBuffer<float> vb (mb.getArrayOfWritePointers(), 2, offset, 256);
        byParameter->processBlock (va, midi);
        byHost->processBlockBypassed (vb, midi);
        EXPECT_TRUE (byHost->getReadouts().hostBypassed.load());
    }

    expectIdentical (ma, mb);
}

namespace
{
// One dither setting and the word length it should lead to. choice is the parameter's index and
// bits is the expected result, with 0 for no dither.
struct DitherCase
{
    const char* name;
    int choice;
    bool shaping;
    int bits;
};

// GoogleTest finds this by argument lookup, so it has to stand in the same namespace as the type.
// Failures then show the case's name instead of raw bytes.
void PrintTo (const DitherCase& c, std::ostream* os) { *os << c.name; }

struct DitherTest : ProcessorTest, ::testing::WithParamInterface<DitherCase> {};
} // namespace

TEST_P (DitherTest, LowersTheEngineCeilingByTheRoundedMarginAndQuantisesUnderTheCeiling)
{
    const auto c = GetParam();
    auto p = makeProcessor();
    p->setPlainParameterValue ("drive", 18.0f);
    p->setPlainParameterValue ("dither", (float) c.choice);
    p->setPlainParameterValue ("noise_shaping", c.shaping ? 1.0f : 0.0f);

    auto music = makeMusic (96000, 48000.0);
    processInBlocks (*p, music, 512);

    EXPECT_EQ (p->getConfiguredDitherBits(), c.bits);
    const double ceilingDb = -1.0;

    // Without dither there is no margin and no grid of codes to check, so this case ends here with
    // the plain ceiling.
    if (c.bits == 0)
    {
        EXPECT_EQ (p->getDitherMarginDb(), 0.0);
        EXPECT_NEAR (p->getEngine().getEffectiveCeilingDb(), ceilingDb, 1.0e-6);
        EXPECT_LE (largestMagnitude (music), floatCeiling (ceilingDb));
        return;
    }

    // The margin is the dither's headroom below the ceiling, rounded up to
    // 0.01 dB and never less.
    const double amplitude = p->getDitherPeakAmplitude();
    EXPECT_DOUBLE_EQ (amplitude, p->getQuantiser().ditherPeakAmplitude());
    // The ceiling the engine limits to, as a linear value. The margin has already been taken off,
    // so the formula below starts from the lowered ceiling.
    const double cLin = std::pow (10.0, (ceilingDb - p->getDitherMarginDb()) / 20.0);
    // The margin is rounded up in hundredths: a need of 0.0123 dB becomes 1.23, then 2, then 0.02
    // dB. A need of almost nothing still gives 0.01 dB.
    const double expected = juce::jmax (std::ceil (100.0 * 20.0 * std::log10 (cLin / (cLin - 2.0 * amplitude))) / 100.0, 0.01);
    EXPECT_NEAR (p->getDitherMarginDb(), expected, 1.0e-12);
    EXPECT_GE (p->getDitherMarginDb(), 0.01);
    EXPECT_NEAR (p->getEngine().getEffectiveCeilingDb(), ceilingDb - p->getDitherMarginDb(), 1.0e-6);

    // Every output sample is a code of the chosen word length, and the codes
    // stay inside the ceiling plus the margin, that is the user's ceiling.
    const double scale = c.bits == 16 ? 32768.0 : 8388608.0;
    // The highest code that does not pass -1 dB. At 16 bits it is 32768 times 0.89125, about
    // 29204.5, rounded down to 29204.
    const double largestCode = std::floor (scale * std::pow (10.0, ceilingDb / 20.0));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < music.getNumSamples(); ++i)
        {
            // The scale is a power of two and the product is a double, so no bits are lost and a
            // sample on the grid gives a whole number exactly.
            const double code = (double) music.getSample (ch, i) * scale;
            ASSERT_EQ (code, std::round (code)) << "channel " << ch << " sample " << i;
            ASSERT_LE (std::abs (code), largestCode) << "channel " << ch << " sample " << i;
        }

    // Silence is a valid code as well, so a real level is demanded, close below the ceiling.
    EXPECT_GT (largestMagnitude (music), 0.8f);
}

// The name of each case becomes part of the test name, where GoogleTest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (Choices, DitherTest,
                          ::testing::Values (DitherCase { "Off", 0, false, 0 },
                                             DitherCase { "Bits24", 1, false, 24 },
                                             DitherCase { "Bits16", 2, false, 16 },
                                             DitherCase { "Bits16Shaped", 2, true, 16 },
                                             DitherCase { "ShapingIgnoredAt24", 1, true, 24 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The cases mix ceilings, rates, block sizes and dither, since rounding to a code happens after
// the limiter and could lift a sample over the limit.
TEST_F (ProcessorTest, TheOutputNeverExceedsTheCeilingWithOrWithoutDither)
{
    struct Case { float ceiling; int dither; bool shaping; double rate; int block; };
    const Case cases[] = {
        { -1.0f, 0, false, 48000.0, 512 },
        { -0.1f, 0, false, 44100.0, 1000 },
        { -6.0f, 0, false, 96000.0, 64 },
        { -1.0f, 1, false, 48000.0, 333 },
        { -1.0f, 2, false, 48000.0, 512 },
        { -0.3f, 2, true, 44100.0, 512 },
        { 0.0f, 2, true, 48000.0, 4096 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ceiling) + " dB, dither " + juce::String (c.dither) + ", rate " + juce::String (c.rate));
        // The controls are set before the prepare: a ceiling lowered while
        // audio runs glides down over 20 ms (the samples already inside the
        // engine keep the ceiling they entered with).
        auto p = makeProcessor (0.0);
        p->setPlainParameterValue ("drive", 24.0f);
        p->setPlainParameterValue ("ceiling", c.ceiling);
        p->setPlainParameterValue ("dither", (float) c.dither);
        p->setPlainParameterValue ("noise_shaping", c.shaping ? 1.0f : 0.0f);
        p->prepareToPlay (c.rate, c.block);

        auto music = makeMusic ((int) c.rate * 2, c.rate, 1.0f, 11);
        // A few full-scale spikes between the samples' peaks.
        for (int i = 1000; i < music.getNumSamples(); i += 7919)
        {
            // Two neighbouring samples jump from full scale to the opposite sign, the steepest
            // step within that range. With 24 dB of drive they enter far above any of the
            // ceilings.
            music.setSample (0, i, 1.0f);
            music.setSample (0, i + 1, -1.0f);
        }

        processInBlocks (*p, music, c.block);
        EXPECT_LE (largestMagnitude (music), floatCeiling (c.ceiling));
        // The output must come within 80 % of the ceiling, so a processor that only turned
        // everything down would not pass.
        EXPECT_GT (largestMagnitude (music), floatCeiling (c.ceiling) * 0.8f);
    }
}

TEST_F (ProcessorTest, BadBlocksNeverCrashOrProduceNonFiniteOutput)
{
    juce::MidiBuffer midi;

    // Before any prepare: silence.
    {
        // A rate of 0 skips the prepare, so the block reaches a processor with no engine state set
        // up for it.
        auto p = makeProcessor (0.0);
        auto music = makeMusic (2048, 48000.0);
        p->processBlock (music, midi);
        EXPECT_EQ (largestMagnitude (music), 0.0f);
    }

    auto p = makeProcessor (48000.0, 256);

    // Zero samples still update the published block values.
    juce::AudioBuffer<float> empty (2, 0);
    // No audio passes, yet the ceiling readout must afterwards show the default of -1 dB.
    p->processBlock (empty, midi);
    EXPECT_FLOAT_EQ (p->getReadouts().effectiveCeilingDb.load(), -1.0f);

    // Far more samples than prepared.
    auto longBlock = makeMusic (20000, 48000.0, 1.0f);
    // 20000 samples arrive on an instance prepared for 256.
    p->processBlock (longBlock, midi);
    EXPECT_TRUE (allFinite (longBlock));
    EXPECT_LE (largestMagnitude (longBlock), floatCeiling (-1.0));

    // A one-channel buffer on a stereo instance, and a buffer of no channels.
    juce::AudioBuffer<float> one (1, 5000);
    one.copyFrom (0, 0, longBlock, 0, 0, 5000);
    // The instance still has its stereo layout, but the buffer offers one channel, so the second
    // one must not be read or written.
    p->processBlock (one, midi);
    EXPECT_TRUE (allFinite (one));
    juce::AudioBuffer<float> none (0, 512);
    // There is nothing to compare in a buffer without channels; the test is that the call returns.
    p->processBlock (none, midi);

    // Extreme but finite samples.
    juce::AudioBuffer<float> huge (2, 4096);
    for (int i = 0; i < 4096; ++i)
    {
        // The left channel swings between the largest float values, where any gain above 1 would
        // overflow to infinity. The right one holds the smallest positive float, so both extremes
        // go through the engine at once.
        huge.setSample (0, i, (i % 2 ? 1.0f : -1.0f) * std::numeric_limits<float>::max());
        huge.setSample (1, i, std::numeric_limits<float>::denorm_min());
    }
    p->processBlock (huge, midi);
    EXPECT_TRUE (allFinite (huge));
    EXPECT_LE (largestMagnitude (huge), floatCeiling (-1.0));
}

TEST_F (ProcessorTest, NonFiniteParameterValuesFallBackToTheSnapshotDefaults)
{
    auto p = makeProcessor();

    // Values the parameters can never hold through their ranges, written
    // straight into the raw values as a faulty host or memory fault would.
    const char* ids[] = { "style", "drive", "ceiling", "release", "attack", "punch", "curve", "link",
                          "contain", "codec_margin_auto", "listen", "dither", "noise_shaping", "bypass" };
    // The store goes past the range conversion that would otherwise limit the value, so the
    // processor itself has to cope when it reads the controls.
    for (const char* id : ids)
        p->getValueTreeState().getRawParameterValue (id)->store (std::numeric_limits<float>::quiet_NaN());

    BrimvaultAudioProcessor::ControlSnapshot s;
    // The expected values below are the parameters' own defaults, so an unreadable control acts as
    // if it had never been moved.
    p->readControls (s);
    EXPECT_EQ (s.style, 1);
    EXPECT_EQ (s.drive, 0.0f);
    EXPECT_EQ (s.ceiling, -1.0f);
    EXPECT_EQ (s.release, 50.0f);
    EXPECT_EQ (s.attack, 0.3f);
    EXPECT_EQ (s.punch, 50.0f);
    EXPECT_TRUE (s.curve);
    EXPECT_EQ (s.link, 75.0f);
    EXPECT_TRUE (s.contain);
    EXPECT_FALSE (s.codecMargin);
    EXPECT_FALSE (s.live);

    auto music = makeMusic (48000, 48000.0, 1.0f);
    // The bad values are still in place here, so this covers the audio path as well as the
    // snapshot.
    processInBlocks (*p, music, 512);
    EXPECT_TRUE (allFinite (music));
    EXPECT_LE (largestMagnitude (music), floatCeiling (-1.0));
    EXPECT_EQ (p->getReadouts().effectiveListen.load(), 0);

    // Infinite and out-of-range choice values are clamped, not used as indices.
    p->getValueTreeState().getRawParameterValue ("style")->store (std::numeric_limits<float>::infinity());
    p->getValueTreeState().getRawParameterValue ("listen")->store (77.0f);
    p->getValueTreeState().getRawParameterValue ("dither")->store (-5.0f);
    // The same snapshot object is filled again, so style must be written anew and not merely left
    // alone.
    p->readControls (s);
    // Infinity gives the default 1 and not the highest choice, 2, so it is treated like NaN.
    EXPECT_EQ (s.style, 1);
    auto more = makeMusic (4800, 48000.0);
    processInBlocks (*p, more, 512);
    EXPECT_TRUE (allFinite (more));
    // A dither value of -5 ends as choice 0, which is Off and has no word length.
    EXPECT_EQ (p->getConfiguredDitherBits(), 0);
}
