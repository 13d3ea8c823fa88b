// The built VST3 bundle, loaded from disk through JUCE's own VST3 hosting,
// as a host would load it.

#include "../support/TemporarySettingsFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// JUCE's own step of its message loop (modal loops are off in this build).
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
// The plug-in reads the stored default MIDI mapping from a temporary folder,
// never the user's.
const brimvault::test::TemporarySettingsFolder temporaryFolder;

// The macro names the binary inside the bundle. Three steps up pass the architecture folder and
// Contents and end at the bundle, which is the path the format is asked to scan.
juce::File bundleDirectory()
{
    // <bundle>/Contents/<arch>-linux/<name>.so
    return juce::File (BRIMVAULT_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// Scans the bundle once and then makes instances from the description it found. The JUCE
// initialiser is the first member, so it is built before the format and destroyed after it.
struct Host
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    bool found = false;

    Host()
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundleDirectory().getFullPathName());

        // Exactly one type counts as found. None or several leave found false, and the fixture's
        // SetUp then fails each test with a message.
        if (types.size() == 1)
        {
            description = *types[0];
            found = true;
        }
    }

    // Each call makes a new, independent instance. A failure is recorded with JUCE's error text
    // but still returns null, because EXPECT does not stop the test, so callers assert the pointer
    // before they use it.
    std::unique_ptr<juce::AudioPluginInstance> create()
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        EXPECT_TRUE (instance != nullptr) << error;
        return instance;
    }
};

// Built on the first call and kept until the program ends, so the bundle is scanned once for all
// tests, and not before a test asks for it.
Host& host()
{
    static Host h;
    return h;
}

// Looks up by the name a host displays, cut at 64 characters, and not by id. It returns the first
// match, or null when no parameter has the name.
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (64) == name)
            return param;
    return nullptr;
}

// The value is normalised, from 0 to 1, so callers divide by the range themselves: 24 dB of a
// drive from 0 to 30 is passed as 0.8. The ASSERT leaves only this helper; the calling test goes
// on with the failure recorded.
void setPlain (juce::AudioProcessor& p, const juce::String& name, float normalised)
{
    auto* param = findParameter (p, name);
    ASSERT_NE (param, nullptr) << name;
    param->setValueNotifyingHost (normalised);
}

struct VST3BundleTest : ::testing::Test
{
    // A fatal failure here keeps the test body from running, so the tests may use the description
    // without checking it again.
    void SetUp() override
    {
        ASSERT_TRUE (bundleDirectory().isDirectory()) << bundleDirectory().getFullPathName();
        ASSERT_TRUE (host().found) << "no plug-in type found in " << bundleDirectory().getFullPathName();
    }
};
} // namespace

// These values come from the scan alone; no instance is made here.
TEST_F (VST3BundleTest, IsFoundWithTheProductsNames)
{
    const auto& d = host().description;
    EXPECT_EQ (d.name, "Brimvault Limiter");
    EXPECT_EQ (d.manufacturerName, "Orvane Audio");
    EXPECT_EQ (d.version, "1.0.9");
    EXPECT_TRUE (d.category.contains ("Dynamics")) << d.category;
    EXPECT_FALSE (d.isInstrument);
}

TEST_F (VST3BundleTest, ReportsSeventeenParametersWithNamesAndRanges)
{
    auto p = host().create();
    ASSERT_NE (p, nullptr);

    // Texts at the ends of each range: numbers for the knobs, the first and
    // last choice for the menus, and the switches' two states.
    struct Row { const char* name; const char* label; const char* low; const char* high; };
    const Row rows[] = {
        { "Style", "", "Clear", "Dense" },
        { "Drive", "dB", "0", "30" },
        { "Ceiling", "dBTP", "-12", "0" },
        { "Release", "%", "0", "100" },
        { "Attack", "ms", "0.1", "10" },
        { "Punch", "%", "0", "100" },
        { "Link", "%", "0", "100" },
        { "Curve", "", "Smooth", "Converter" },
        { "Contain", "", nullptr, nullptr },
        { "Codec Margin", "", nullptr, nullptr },
        { "Listen", "", "Normal", "Codec" },
        { "Target", "", "Off", "PLR" },
        { "Target Value", "LUFS", "-30", "30" },
        { "Dither", "", "Off", "16-bit" },
        { "Noise Shaping", "", nullptr, nullptr },
        { "Quality", "", "Master", "Live" },
        { "Bypass", "", nullptr, nullptr },
    };

    // Rows are looked up by name, so their order is not tested here. The count is what catches an
    // extra parameter that has no row.
    EXPECT_EQ (p->getParameters().size(), 17);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto* param = findParameter (*p, row.name);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getLabel(), juce::String (row.label));

        // Null texts mark a switch. Its two texts need only differ, so their wording is left open.
        if (row.low == nullptr)
        {
            // A switch: two states.
            EXPECT_NE (param->getText (0.0f, 64), param->getText (1.0f, 64));
            continue;
        }

        const juce::String low = param->getText (0.0f, 64);
        const juce::String high = param->getText (1.0f, 64);

        // The low text decides how both ends are compared. "-12" and "0.1" hold nothing but number
        // characters and are compared as numbers, so "-12.0" would pass as well; "Off" is compared
        // as text, and so is its partner "16-bit".
        if (juce::String (row.low).containsOnly ("-0123456789."))
        {
            EXPECT_NEAR (low.getDoubleValue(), juce::String (row.low).getDoubleValue(), 1.0e-3) << low;
            EXPECT_NEAR (high.getDoubleValue(), juce::String (row.high).getDoubleValue(), 1.0e-3) << high;
        }
        else
        {
            EXPECT_EQ (low, juce::String (row.low));
            EXPECT_EQ (high, juce::String (row.high));
        }
    }
}

TEST_F (VST3BundleTest, AcceptsMonoAndStereoLayoutsButNotStereoToMono)
{
    auto p = host().create();
    ASSERT_NE (p, nullptr);

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    struct Case { juce::AudioChannelSet in, out; bool accepted; };
    const Case cases[] = {
        { stereo, stereo, true },
        { mono, stereo, true },
        { mono, mono, true },
        { stereo, mono, false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // This only asks whether the layout would be accepted and does not change the instance, so
        // one instance serves all four cases.
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " to " << c.out.getDescription();
    }

    // A mono instance processes its one channel.
    juce::AudioProcessor::BusesLayout monoLayout;
    monoLayout.inputBuses.add (mono);
    monoLayout.outputBuses.add (mono);
    // The layout has to be in place before the prepare, as JUCE does not let the buses change
    // while a processor is prepared to play.
    ASSERT_TRUE (p->setBusesLayout (monoLayout));
    p->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (1, 256);
    juce::MidiBuffer midi;
    float largest = 0.0f;
    // 100 blocks of 256 are 25600 samples, far more than the latency, so the loudest sample comes
    // from delayed audio and not from the silence at the start.
    for (int block = 0; block < 100; ++block)
    {
        // The phase counts samples across blocks, so the sine has no jump at a block edge. Its
        // peak of 1.5 is well above the default ceiling of -1 dBTP, which is about 0.891.
        for (int i = 0; i < 256; ++i)
            buffer.setSample (0, i, 1.5f * (float) std::sin (0.05 * (block * 256 + i)));
        p->processBlock (buffer, midi);
        largest = juce::jmax (largest, buffer.getMagnitude (0, 0, 256));
    }
    p->releaseResources();

    EXPECT_GT (largest, 0.5f);
    EXPECT_LE ((double) largest, std::pow (10.0, -1.0 / 20.0));
}

TEST_F (VST3BundleTest, ReportsItsLatencyAndKeepsTheOutputUnderTheCeiling)
{
    auto p = host().create();
    ASSERT_NE (p, nullptr);

    // 0.8 of the range is 24 dB, enough to push the signal far over the ceiling.
    setPlain (*p, "Drive", 24.0f / 30.0f);
    p->prepareToPlay (48000.0, 512);

    // The plug-in learns its latency in its prepare and tells the host
    // through the message loop.
    const auto start = juce::Time::getMillisecondCounter();
    // Waits at most three seconds. It sleeps only when no message was waiting, and the unsigned
    // subtraction stays right when the millisecond counter wraps.
    while (p->getLatencySamples() == 0 && juce::Time::getMillisecondCounter() - start < 3000)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    // Master quality at 48 kHz.
    EXPECT_EQ (p->getLatencySamples(), 1237);

    // The largest float that does not exceed -1 dBTP.
    const double exact = std::pow (10.0, -1.0 / 20.0);
    // The cast rounds to the nearest float, which can lie just above the exact value. One step
    // towards zero then gives the strict limit for float samples.
    float limit = (float) exact;
    if ((double) limit > exact)
        limit = std::nextafter (limit, 0.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random random (7);
    float largest = 0.0f;
    // Runs on across all blocks and keeps both sines continuous.
    long sample = 0;

    for (int block = 0; block < 200; ++block)
    {
        for (int i = 0; i < 512; ++i, ++sample)
        {
            const double t = (double) sample / 48000.0;
            const float music = (float) (0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                         + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t));
            buffer.setSample (0, i, music + 0.1f * (random.nextFloat() - 0.5f));
            buffer.setSample (1, i, -music);
        }

        p->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                largest = juce::jmax (largest, std::abs (buffer.getSample (ch, i)));
    }

    p->releaseResources();

    // The limit alone would also hold for silence, so the next check demands a real level.
    EXPECT_LE (largest, limit);
    EXPECT_GT (largest, 0.5f) << "the plug-in passed no audio";
}

TEST_F (VST3BundleTest, StateSurvivesSaveAndLoad)
{
    auto a = host().create();
    ASSERT_NE (a, nullptr);

    // The expected value differs from the one set only for Listen: 2/3 selects index 2 of 0 to 3,
    // and loading turns it into index 0. The knobs use inner points, such as 0.75 for a ceiling of
    // -3 dB, so a value stuck at either end would show.
    struct Setting { const char* name; float normalised; float expected; };
    const Setting settings[] = {
        { "Style", 1.0f, 1.0f },
        { "Drive", 0.4f, 0.4f },
        { "Ceiling", 0.75f, 0.75f },
        { "Curve", 0.0f, 0.0f },
        { "Dither", 1.0f, 1.0f },
        { "Quality", 1.0f, 1.0f },
        // A loaded state always starts in Normal listening.
        { "Listen", 2.0f / 3.0f, 0.0f },
    };

    for (const auto& s : settings)
        setPlain (*a, s.name, s.normalised);

    juce::MemoryBlock state;
    a->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto b = host().create();
    ASSERT_NE (b, nullptr);
    // Loaded into a second, untouched instance, so the settings can reach it only through the
    // saved block.
    b->setStateInformation (state.getData(), (int) state.getSize());

    for (const auto& s : settings)
    {
        auto* param = findParameter (*b, s.name);
        ASSERT_NE (param, nullptr);
        EXPECT_NEAR (param->getValue(), s.expected, 1.0e-4) << s.name;
    }
}

// Host block sizes against the latency, through the host: blocks of 1, 32, 64
// and 1024 samples and a size that changes on every call, at 48 and 96 kHz
// (latencies 1237 and 2148), each instance prepared, run, released and
// destroyed as a host's session close does. Every block size gives the same
// output. Built under AddressSanitizer too (scripts/test.d/50-asan.sh).
TEST_F (VST3BundleTest, EveryHostBlockSizeGivesTheSameOutputThroughTheHost)
{
    // One round of these sizes adds up to 4178 samples. Both signal lengths below are longer, so
    // the list starts again within each run, at different offsets.
    constexpr int changingSizes[] = { 1, 1024, 7, 480, 1, 64, 1023, 33, 512, 2, 999, 32 };
    struct Case { double rate; int latency; };
    const Case cases[] = { { 48000.0, 1237 }, { 96000.0, 2148 } };
    // The order matters: the first size, 1024, gives the output that the others are compared with.
    const int blockSizes[] = { 1024, 1, 32, 64, 0 }; // 0: the changing sizes

    for (const auto& c : cases)
    {
        // The latency plus 100 ms: 1237 + 4800 = 6037 samples at 48 kHz. The extra part is needed
        // because nothing is heard before the latency has passed.
        const int length = c.latency + (int) (0.1 * c.rate);
        juce::AudioBuffer<float> music (2, length);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / c.rate;
            const auto v = (float) (0.9 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                    + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t));
            music.setSample (0, i, v);
            music.setSample (1, i, -0.8f * v);
        }

        // Stays empty until the first block size has run, and an empty buffer is how the code
        // below recognises that run. It is declared per rate, so rates are never compared with
        // each other.
        juce::AudioBuffer<float> first;
        for (const int blockSize : blockSizes)
        {
            const auto what = juce::String (c.rate) + " Hz, blocks of "
                              + (blockSize > 0 ? juce::String (blockSize) : juce::String ("changing sizes"));
            auto p = host().create();
            ASSERT_NE (p, nullptr);
            setPlain (*p, "Drive", 12.0f / 30.0f);
            p->prepareToPlay (c.rate, 1024);

            const auto start = juce::Time::getMillisecondCounter();
            // Waits for the exact latency and not just for one above zero. The instance was
            // created for 48 kHz, so a nonzero value could still belong to another rate than the
            // one prepared.
            while (p->getLatencySamples() != c.latency && juce::Time::getMillisecondCounter() - start < 3000)
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    juce::Thread::sleep (1);
            EXPECT_EQ (p->getLatencySamples(), c.latency) << what;

            // Processing is in place, so each run needs its own copy of the input.
            auto out = music;
            juce::MidiBuffer midi;
            size_t next = 0;
            for (int offset = 0; offset < length;)
            {
                const int wanted = blockSize > 0 ? blockSize : changingSizes[next++ % std::size (changingSizes)];
                // The last block is cut to what remains: with blocks of 1024 and 6037 samples,
                // five full blocks are followed by one of 917.
                const int n = juce::jmin (wanted, length - offset);
                // The view points into out and copies nothing, so the processed samples land at
                // their offset without being written back.
                juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, offset, n);
                p->processBlock (view, midi);
                offset += n;
            }
            // The instance is released and destroyed before the output is judged; out belongs to
            // the test and outlives it.
            p->releaseResources();
            p.reset();

            // The reported latency has to match the real delay: every sample before it is exactly
            // zero, and sound follows from there on.
            EXPECT_EQ (out.getMagnitude (0, c.latency), 0.0f) << what;
            EXPECT_GT (out.getMagnitude (c.latency, length - c.latency), 0.5f) << what;
            EXPECT_LE ((double) out.getMagnitude (0, length), std::pow (10.0, -1.0 / 20.0)) << what;

            if (first.getNumSamples() == 0)
            {
                first = out;
                continue;
            }
            // The samples must be equal, not merely close. ASSERT ends the test at the first
            // difference instead of reporting thousands.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (out.getSample (ch, i), first.getSample (ch, i)) << what << ", channel " << ch << " sample " << i;
        }
    }
}
