// What the user hears of Unity listening and what drive learning does with
// its windows, measured from outside: the published Unity gain against the
// loudness difference and its 1.5 s glide, and the DRIVE each learn window
// leaves against the loudness of the audio fed into it.

#include "ProcessorFixture.h"

#include <brimvault/engine/LoudnessMeter.h>

#include <functional>

using brimvault::test::ProcessorTest;
using brimvault::test::plain;
using brimvault::test::runMessagesFor;


namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;



// A 1 kHz sine on both channels; `level` as a function of time in seconds
// from the start of this source.
struct Tone
{
    std::function<double (double)> level;
    double phase = 0.0;
    long position = 0;

    // The next `seconds` of the tone, blockwise through the processor.
    // Returns the input fed, left channel.
    std::vector<float> feed (BrimvaultAudioProcessor& p, double seconds, std::vector<float>* output = nullptr)
    {
        std::vector<float> fed;
        juce::AudioBuffer<float> b (2, block);
        juce::MidiBuffer midi;
        const long blocks = std::lround (seconds * rate / block);
        for (long k = 0; k < blocks; ++k)
        {
            for (int i = 0; i < block; ++i)
            {
                const float v = (float) (level ((double) position / rate) * std::sin (phase));
                phase += juce::MathConstants<double>::twoPi * 1000.0 / rate;
                ++position;
                b.setSample (0, i, v);
                b.setSample (1, i, v);
                fed.push_back (v);
            }
            p.processBlock (b, midi);
            if (output != nullptr)
                for (int i = 0; i < block; ++i)
                    output->push_back (b.getSample (0, i));
        }
        return fed;
    }
};

struct Measured
{
    double integrated, maxTruePeak;
};

Measured measure (const std::vector<float>& left)
{
    brimvault::engine::LoudnessMeter m;
    m.prepare (rate);
    m.push (left.data(), left.data(), (int) left.size());
    return { m.getIntegrated(), m.getMaxTruePeakDb() };
}

double unityGain (BrimvaultAudioProcessor& p) { return p.getReadouts().unityGainDb.load(); }

// A level in dBFS as a linear amplitude.
double amp (double db) { return std::pow (10.0, db / 20.0); }
} // namespace

// Entering Unity starts at the loudness difference the meters show at that
// moment (no glide at entry), so a quiet tone raised 6 dB by DRIVE plays at
// its own level at once.
TEST_F (ProcessorTest, UnityStartsAtTheLoudnessDifferenceOnEntry)
{
    auto p = makeProcessor (rate, block);
    p->setPlainParameterValue ("drive", 6.0f);
    Tone tone { [] (double) { return amp (-30.0); } };
    tone.feed (*p, 4.0);

    p->setListenMode (1);
    std::vector<float> out;
    const auto in = tone.feed (*p, 0.2, &out);
    EXPECT_NEAR (unityGain (*p), -6.0, 0.02);

    // The output, delayed by the latency, is the input within 0.02 dB.
    double inPeak = 0.0, outPeak = 0.0;
    for (size_t i = out.size() / 2; i < out.size(); ++i)
    {
        inPeak = std::max (inPeak, (double) std::abs (in[i]));
        outPeak = std::max (outPeak, (double) std::abs (out[i]));
    }
    EXPECT_NEAR (20.0 * std::log10 (outPeak / inPeak), 0.0, 0.02);
}

// Unity glides toward the loudness difference with a 1.5 s time constant.
// DRIVE goes from 6 to 12 dB; once the 3 s short-term window has passed, the
// difference is -12 dB and the remaining distance shrinks by e every 1.5 s.
TEST_F (ProcessorTest, UnityGlidesWithATimeConstantOfOneAndAHalfSeconds)
{
    auto p = makeProcessor (rate, block);
    p->setPlainParameterValue ("drive", 6.0f);
    Tone tone { [] (double) { return amp (-30.0); } };
    tone.feed (*p, 4.0);
    p->setListenMode (1);
    tone.feed (*p, 1.0);
    ASSERT_NEAR (unityGain (*p), -6.0, 0.02);

    p->setPlainParameterValue ("drive", 12.0f);
    tone.feed (*p, 3.5);
    const double first = unityGain (*p) + 12.0;
    tone.feed (*p, 1.5);
    const double second = unityGain (*p) + 12.0;

    ASSERT_GT (first, 0.2);
    EXPECT_NEAR (second / first, std::exp (-1.0), 0.02) << "distance " << first << " then " << second << " dB";
}

// Where either short-term loudness is at or below -70 LUFS, Unity holds the
// gain it has: through silence after music, and from 0 dB when Unity is
// entered before any music. A tone at about -80 LUFS counts as silence.
TEST_F (ProcessorTest, UnityHoldsItsGainInSilence)
{
    {
        auto p = makeProcessor (rate, block);
        Tone silence { [] (double) { return 0.0; } };
        p->setListenMode (1);
        silence.feed (*p, 1.0);
        EXPECT_EQ (unityGain (*p), 0.0);
    }

    auto p = makeProcessor (rate, block);
    p->setPlainParameterValue ("drive", 6.0f);
    Tone tone { [] (double t) { return t < 5.0 ? amp (-30.0) : t < 12.0 ? 0.0 : amp (-80.0); } };
    tone.feed (*p, 4.0);
    p->setListenMode (1);
    tone.feed (*p, 1.0);
    const double held = unityGain (*p);
    ASSERT_NEAR (held, -6.0, 0.02);

    // Silence, then the near-silent tone. While the tone leaves the 3 s
    // windows the difference still moves a little (the output lags the input
    // by the latency); once both windows are empty, the gain must not move.
    tone.feed (*p, 4.0);
    const double silent = unityGain (*p);
    EXPECT_NEAR (silent, held, 0.5);
    tone.feed (*p, 3.0);
    EXPECT_EQ (unityGain (*p), silent);
    tone.feed (*p, 6.0);
    EXPECT_EQ (unityGain (*p), silent);
}

namespace
{
// Runs one learn window: feeds exactly `seconds` of the tone after the audio
// thread has taken the window, then lets the learn timer evaluate it.
void learnWindow (BrimvaultAudioProcessor& p, Tone& tone, double seconds, std::vector<float>* input = nullptr)
{
    const auto fed = tone.feed (p, seconds);
    if (input != nullptr)
        *input = fed;
    const size_t before = p.getLearnState().results.size();
    for (int i = 0; i < 100 && p.getLearnState().results.size() == before && p.getLearnPhase() == 1; ++i)
        runMessagesFor (20);
}
} // namespace

// The learn ends on target when the output is within 0.25 dB of it. With a
// quiet tone (no limiting) the output's integrated loudness is the input's
// plus DRIVE, so the error is known in advance: 0.2 dB off ends at once with
// DRIVE untouched, 0.3 dB off moves DRIVE by the error over the default slope
// of 0.8.
TEST_F (ProcessorTest, LearnEndsOnTargetWithinAQuarterOfADecibel)
{
    std::vector<float> probe;
    {
        auto q = makeProcessor (rate, block);
        Tone t { [] (double) { return amp (-40.0); } };
        probe = t.feed (*q, 4.0);
    }
    const double input = measure (probe).integrated;

    for (double off : { 0.2, -0.2, 0.3, -0.3 })
    {
        // Target -30 LUFS; DRIVE leaves the output `off` dB short of it.
        const double drive = std::round ((-30.0 - input - off) * 100.0) / 100.0;
        const double error = -30.0 - input - drive;

        auto p = makeProcessor (rate, block);
        p->setPlainParameterValue ("drive", (float) drive);
        p->setPlainParameterValue ("target_kind", 1.0f);
        p->setPlainParameterValue ("target_value", -30.0f);
        Tone tone { [] (double) { return amp (-40.0); } };
        tone.feed (*p, 1.0);
        p->toggleLearn();
        learnWindow (*p, tone, 4.0);

        ASSERT_EQ (p->getLearnState().results.size(), 1u) << off;
        if (std::abs (off) < 0.25)
        {
            EXPECT_EQ (p->getLearnPhase(), 2) << off;
            EXPECT_FLOAT_EQ (plain (*p, "drive"), (float) drive) << off;
        }
        else
        {
            EXPECT_EQ (p->getLearnPhase(), 1) << off;
            EXPECT_NEAR (plain (*p, "drive"), drive + error / 0.8, 0.02) << off;
        }
        if (p->getLearnPhase() == 1)
            p->toggleLearn();
    }
}

// From the second window on, the slope of the measured quantity against
// DRIVE comes from the windows so far, held to 0.15..1.2 (PLR: -1.2..-0.15).
// Two cases where the true slope is about 0: PLR on a quiet tone (its crest
// does not change with DRIVE), and the integrated target on a tone the
// limiter holds at the ceiling (more DRIVE, no louder). The third DRIVE is
// then the mean DRIVE plus the remaining error over the clamped slope.
TEST_F (ProcessorTest, LearnHoldsTheFittedSlopeWithinItsBounds)
{
    struct Case { const char* what; int kind; double level, drive, slope; };
    const Case cases[] = {
        { "PLR on a quiet tone", 3, -40.0, 6.0, -0.15 },
        { "integrated on a limited tone", 1, -6.0, 12.0, 0.15 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = makeProcessor (rate, block);
        p->setPlainParameterValue ("drive", (float) c.drive);
        p->setPlainParameterValue ("target_kind", (float) c.kind);
        // For PLR, 5 ms a tenth of a second the tone is 6 dB louder: those
        // peaks, not the learn meter's start on a running tone, set the
        // window's true peak.
        Tone tone { [&] (double t) { return amp (c.level) * (c.kind == 3 && std::fmod (t, 0.1) < 0.005 ? 2.0 : 1.0); } };
        tone.feed (*p, 2.0);

        // A target that the first window misses by about 0.8 dB the right way
        // to move DRIVE up by about one decibel.
        p->setPlainParameterValue ("target_value", -30.0f);
        p->toggleLearn();
        std::vector<float> in1;
        learnWindow (*p, tone, 4.0, &in1);
        ASSERT_EQ (p->getLearnState().results.size(), 1u);
        const double h1 = p->getLearnState().results[0];
        const double input = measure (in1).integrated;
        const double wanted = c.kind == 3 ? h1 - 0.8 : h1 + input + 0.8;
        p->toggleLearn();

        // Again, from the same DRIVE (settled again before the window, so
        // that no true peak of the moved DRIVE is left in it), now with that
        // target.
        p->setPlainParameterValue ("drive", (float) c.drive);
        const float target = (float) (std::round (wanted * 10.0) / 10.0);
        p->setPlainParameterValue ("target_value", target);
        tone.feed (*p, 1.0);
        p->toggleLearn();
        learnWindow (*p, tone, 4.0, &in1);
        learnWindow (*p, tone, 4.0);
        const auto& st = p->getLearnState();
        ASSERT_EQ (st.results.size(), 2u);
        ASSERT_EQ (st.drives.size(), 3u);

        const double d0 = st.drives[0], d1 = st.drives[1];
        const double e = c.kind == 3 ? (double) target : (double) target - measure (in1).integrated;
        EXPECT_NEAR (d1, d0 + (e - st.results[0]) / (c.kind == 3 ? -0.8 : 0.8), 0.02);
        ASSERT_GT (std::abs (d1 - d0), 0.71);
        ASSERT_LT (std::abs ((st.results[1] - st.results[0]) / (d1 - d0)), 0.15);

        const double expected = 0.5 * (d0 + d1) + (e - 0.5 * (st.results[0] + st.results[1])) / c.slope;
        EXPECT_NEAR (st.drives[2], std::clamp (expected, d1 - 12.0, d1 + 12.0), 0.05);
        EXPECT_NEAR (plain (*p, "drive"), st.drives[2], 0.01);
        p->toggleLearn();
    }
}

// The short-term-maximum target measures 8 s windows and takes the largest
// 3 s loudness of the output within each window only. A quiet tone with a
// 1 s burst 10 dB louder in the first window: that window's short-term
// maximum is 10 log10((10 + 2) / 3) = 6.02 dB over the tone; the next window,
// without the burst and at less DRIVE, reads the tone alone.
TEST_F (ProcessorTest, ShortTermMaximumIsTakenOverEachEightSecondWindow)
{
    auto p = makeProcessor (rate, block);
    p->setPlainParameterValue ("drive", 6.0f);
    p->setPlainParameterValue ("target_kind", 2.0f);
    p->setPlainParameterValue ("target_value", -30.0f);
    EXPECT_EQ (p->getLearnWindowSeconds(), 8.0);

    // The burst lies 5 to 6 s into the first window (which starts 2 s in).
    Tone tone { [] (double t) { return amp (-40.0) * (t >= 7.0 && t < 8.0 ? amp (10.0) : 1.0); } };
    tone.feed (*p, 2.0);
    p->toggleLearn();

    // Half a second short of the window, nothing is evaluated yet.
    std::vector<float> first = tone.feed (*p, 7.5);
    runMessagesFor (300);
    ASSERT_TRUE (p->getLearnState().results.empty());
    std::vector<float> rest;
    learnWindow (*p, tone, 0.5, &rest);
    first.insert (first.end(), rest.begin(), rest.end());
    ASSERT_EQ (p->getLearnState().results.size(), 1u);

    std::vector<float> plainTone (first.begin(), first.begin() + (long) (4 * rate));
    const double tone1 = measure (plainTone).integrated;
    const double input1 = measure (first).integrated;
    const double h1 = p->getLearnState().results[0];
    EXPECT_NEAR (h1, tone1 + 6.0 + 10.0 * std::log10 (12.0 / 3.0) - input1, 0.05);

    // The target asks for less: DRIVE goes down (by the error over the default
    // slope of 0.8), and the second window reads only the tone at that DRIVE,
    // nothing of the first window's burst.
    ASSERT_EQ (p->getLearnState().drives.size(), 2u);
    const double d1 = p->getLearnState().drives[1];
    EXPECT_NEAR (d1, 6.0 + (-30.0 - input1 - h1) / 0.8, 0.02);
    ASSERT_LT (d1, 5.0);
    learnWindow (*p, tone, 8.0);
    ASSERT_EQ (p->getLearnState().results.size(), 2u);
    EXPECT_NEAR (p->getLearnState().results[1], d1, 0.05);
    p->toggleLearn();
}
