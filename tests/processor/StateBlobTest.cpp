/*
 * Loads and saves processor state as binary blobs and checks that a blob is either taken whole or
 * leaves the processor as it was. Blobs come from getStateInformation, from blobOf, which wraps
 * hand-written XML in the same framing, or from a seeded random generator. The outcome is read
 * from parameter values: a known value is set, a blob carrying a different one is loaded, and the
 * value afterwards tells acceptance from refusal. The random test does this with valuesOf and has
 * to restore its baseline after an accepted load before the next comparison means anything.
 */
#include "ProcessorFixture.h"

#include <brimvault/processor/FactoryPresets.h>
#include <orvane/midi/MidiLearn.h>

#include <random>

using brimvault::test::ProcessorTest;
using brimvault::test::plain;
using brimvault::test::runMessagesFor;


namespace
{
// The order here is the order of the vector valuesOf returns, so an index into one names the entry
// of the other; the random test relies on that when it prints which parameters moved.
constexpr const char* ids[] = {
    "style", "drive", "ceiling", "release", "attack", "punch", "link", "curve", "contain",
    "codec_margin_auto", "listen", "target_kind", "target_value", "dither", "noise_shaping",
    "quality", "bypass"
};

std::vector<float> valuesOf (BrimvaultAudioProcessor& p)
{
    std::vector<float> v;
    for (const auto* id : ids)
        v.push_back (p.getValueTreeState().getRawParameterValue (id)->load());
    return v;
}


juce::MemoryBlock saved (BrimvaultAudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

void load (BrimvaultAudioProcessor& p, const juce::MemoryBlock& b)
{
    p.setStateInformation (b.getData(), (int) b.getSize());
}

// Layout: four magic bytes, a little-endian 32-bit length, the UTF-8 text and one closing byte.
// The length counts bytes, not characters, and leaves the closing byte out.
juce::MemoryBlock blobOf (const juce::String& xmlText)
{
    juce::MemoryBlock b;
    const auto utf8 = xmlText.toRawUTF8();
    const auto length = juce::ByteOrder::swapIfBigEndian ((std::uint32_t) std::strlen (utf8));
    b.append ("VC2!", 4);
    b.append (&length, 4);
    b.append (utf8, std::strlen (utf8));
    b.append ("", 1);
    return b;
}


// A loaded state is whole: every parameter has its node and a finite value
// in its range, and listening starts in Normal.
void expectWholeState (BrimvaultAudioProcessor& p)
{
    // An ASSERT in this helper leaves the helper but not the calling test. The finite check comes
    // first so that a NaN is reported as such and not as a range error.
    for (const auto* id : ids)
    {
        auto* param = p.getValueTreeState().getParameter (id);
        const float v = plain (p, id);
        ASSERT_TRUE (std::isfinite (v)) << id;
        const auto& range = param->getNormalisableRange();
        ASSERT_GE (v, range.start) << id;
        ASSERT_LE (v, range.end) << id;
        ASSERT_TRUE (p.getValueTreeState().state.getChildWithProperty ("id", id).isValid()) << id;
    }
    ASSERT_EQ (plain (p, "listen"), 0.0f);
}
} // namespace

TEST_F (ProcessorTest, StateRoundTripKeepsParametersPresetIndexAndControllerMappings)
{
    auto a = makeProcessor();
    // The preset goes in first and single values are set on top of it. The state then holds index
    // 9 together with values that loading preset 9 alone need not give, so both have to be stored.
    a->loadFactoryPreset (9);
    a->setPlainParameterValue ("drive", 4.5f);
    a->setPlainParameterValue ("dither", 1.0f);
    a->setPlainParameterValue ("noise_shaping", 1.0f);
    a->setPlainParameterValue ("bypass", 1.0f);
    orvane::midi::Mapping m;
    m.parameter = "ceiling";
    m.cc = 7;
    m.channel = 3;
    m.min = 0.25f;
    m.max = 0.75f;
    ASSERT_TRUE (a->getMidiLearn().setMapping (m));

    const auto first = saved (*a);

    auto b = makeProcessor();
    load (*b, first);
    const auto second = saved (*b);

    EXPECT_EQ (valuesOf (*b), valuesOf (*a));
    EXPECT_EQ (b->readPresetIndex(), 9);
    const auto mappings = b->getMidiLearn().getMappings();
    // Fatal on a mismatch, because the lines below index element 0.
    ASSERT_EQ (mappings.size(), 1u);
    EXPECT_EQ (mappings[0].parameter, "ceiling");
    EXPECT_EQ (mappings[0].cc, 7);
    EXPECT_EQ (mappings[0].channel, 3);
    EXPECT_FLOAT_EQ (mappings[0].max, 0.75f);

    // Saving the loaded state again gives the same blob.
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) first.getData() + 8, (int) first.getSize() - 9),
               juce::String::fromUTF8 ((const char*) second.getData() + 8, (int) second.getSize() - 9));

    // A state without a preset ever applied carries no index.
    auto fresh = makeProcessor();
    // The two saved calls make separate blobs, one for the data and one for the size. Both
    // temporaries live until the end of the full expression, so the pointer stays valid while the
    // XML is read.
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved (*fresh).getData(), (int) saved (*fresh).getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->getChildByName ("PARAMETERS")->hasAttribute ("preset"));
    EXPECT_EQ (xml->getChildByName ("PARAMETERS")->getChildByName ("Controller"), nullptr);
}

// The two listen nodes disagree: the first holds 0, the second 2. A repair that looked at the
// first alone would find nothing to do and leave the 2 in the state. Drive at 2 proves that the
// blob was accepted and not merely ignored.
TEST_F (ProcessorTest, LoadingRepairsListeningEvenWithTwoListenNodes)
{
    auto p = makeProcessor();
    const auto blob = blobOf ("<BRIMVAULT stateVersion=\"1\"><PARAMETERS>"
                              "<PARAM id=\"listen\" value=\"0\"/><PARAM id=\"drive\" value=\"2\"/>"
                              "<PARAM id=\"listen\" value=\"2\"/></PARAMETERS></BRIMVAULT>");
    load (*p, blob);
    EXPECT_EQ (plain (*p, "drive"), 2.0f);
    EXPECT_EQ (p->getListenMode(), 0);
    expectWholeState (*p);
}

TEST_F (ProcessorTest, TextTheXmlReaderCannotTakeIsRefused)
{
    auto p = makeProcessor();
    p->setPlainParameterValue ("drive", 3.0f);

    for (const int depth : { 100, 100000, 2000000 })
    {
        SCOPED_TRACE (depth);
        // The drive node stands before the nesting, so a reader that applied what it had
        // understood so far would move drive from 3 to 9. At the larger depths a reader that
        // recurses per level would also run out of stack.
        juce::String text ("<BRIMVAULT stateVersion=\"1\"><PARAMETERS><PARAM id=\"drive\" value=\"9\"/>");
        // The tags are collected in a stream because the deepest case appends four million of
        // them, and a juce::String has to find its end again at each append.
        juce::MemoryOutputStream nested;
        for (int i = 0; i < depth; ++i)
            nested << "<a>";
        for (int i = 0; i < depth; ++i)
            nested << "</a>";
        text << nested.toString() << "</PARAMETERS></BRIMVAULT>";
        load (*p, blobOf (text));
        EXPECT_EQ (plain (*p, "drive"), 3.0f);
    }

    // A processing instruction inside the root followed by text would keep
    // the XML reader looping for ever.
    load (*p, blobOf ("<BRIMVAULT stateVersion=\"1\"><PARAMETERS><PARAM id=\"drive\" value=\"9\"/>"
                      "<?pi x?>25</PARAMETERS></BRIMVAULT>"));
    EXPECT_EQ (plain (*p, "drive"), 3.0f);

    // Our own depth loads, after the declaration our writer puts in front.
    load (*p, blobOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                      "<BRIMVAULT stateVersion=\"1\"><PARAMETERS><PARAM id=\"drive\" value=\"8\"/>"
                      "<!-- a comment --></PARAMETERS></BRIMVAULT>"));
    // This load gives 8 and the next one 9, so each has to take effect by itself to pass.
    EXPECT_EQ (plain (*p, "drive"), 8.0f);
    load (*p, blobOf ("<BRIMVAULT stateVersion=\"1\"><PARAMETERS><PARAM id=\"drive\" value=\"9\"/>"
                      "<Controller version=\"1\"><Mapping parameter=\"drive\" cc=\"1\"/></Controller>"
                      "</PARAMETERS></BRIMVAULT>"));
    EXPECT_EQ (plain (*p, "drive"), 9.0f);
}

TEST_F (ProcessorTest, TextThatIsNotUtf8IsRefused)
{
    // Lead bytes without their continuation, a lone continuation byte, an
    // overlong form, a surrogate and a stray lead byte at the very end.
    const char* const bad[] = { "\xff\xfe", "\x80", "\xc0\xaf", "\xed\xa0\x80", "\xe2\x82" };

    for (const auto* b : bad)
    {
        // A new processor for each sample keeps one load from hiding the result of another.
        auto p = makeProcessor();
        p->setPlainParameterValue ("drive", 3.0f);
        const juce::String xml ("<BRIMVAULT stateVersion=\"1\"><PARAMETERS><PARAM id=\"drive\" value=\"9\"/>"
                                "<PARAM id=\"unknown\" value=\"");
        // The text is put together as raw bytes, since a juce::String is meant to hold valid UTF-8
        // and these samples are not.
        juce::MemoryBlock text;
        text.append (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        text.append (b, std::strlen (b));
        // This sample is a three-byte character without its last byte. It ends the text with no
        // closing markup after it, so a decoder has to stop at the counted length and not reach
        // for the byte behind it.
        const bool atEnd = std::strcmp (b, "\xe2\x82") == 0;
        // 28 is the byte count of the closing text: 3 for the end of the attribute and node, 13
        // for PARAMETERS and 12 for BRIMVAULT.
        if (! atEnd)
            text.append ("\"/></PARAMETERS></BRIMVAULT>", 28);

        juce::MemoryBlock blob;
        const auto length = (std::uint32_t) text.getSize();
        blob.append ("VC2!", 4);
        blob.append (&length, 4);
        blob.append (text.getData(), text.getSize());
        blob.append ("", 1);
        load (*p, blob);
        EXPECT_EQ (plain (*p, "drive"), 3.0f);
    }

    // The same with a proper two-byte character loads.
    auto p = makeProcessor();
    // The control for the cases above: the same unknown id with well-formed bytes is accepted, so
    // it is not the id that gets a blob refused.
    load (*p, blobOf (juce::String::fromUTF8 ("<BRIMVAULT stateVersion=\"1\"><PARAMETERS><PARAM id=\"drive\" value=\"9\"/>"
                                              "<PARAM id=\"unknown\" value=\"\xc3\xa9\"/></PARAMETERS></BRIMVAULT>")));
    EXPECT_EQ (plain (*p, "drive"), 9.0f);
}

TEST_F (ProcessorTest, LoadingEndsAnArmedControllerLearnAndClearsUndo)
{
    auto p = makeProcessor();
    const auto state = saved (*p);

    auto& learn = p->getMidiLearn();
    learn.beginLearn ("drive");
    ASSERT_EQ (learn.getArmedParameter(), "drive");

    // A refused blob leaves the learn armed.
    load (*p, blobOf ("<OTHER/>"));
    // Lets the message loop run before looking, so that a learn ended by a delayed message would
    // show up here.
    runMessagesFor (60);
    EXPECT_EQ (learn.getArmedParameter(), "drive");

    p->guardedUndo().beginNewTransaction ("Drive");
    p->setPlainParameterValue ("drive", 5.0f);
    p->guardedUndo().beginNewTransaction ("Punch");
    // Without something to undo, the check after the load would pass for nothing.
    ASSERT_TRUE (p->guardedUndo().canUndo());

    load (*p, state);
    // Checked before messages run again, so the undo history has to be cleared within the load
    // itself. The end of the learn may arrive by message and is checked after the loop has run.
    EXPECT_FALSE (p->guardedUndo().canUndo());
    runMessagesFor (60);
    EXPECT_TRUE (learn.getArmedParameter().isEmpty());
    EXPECT_EQ (learn.getStatus(), "Nothing received");
}

TEST_F (ProcessorTest, GeneratedBlobsNeverCrashAndLoadWholeOrNotAtAll)
{
    // An unprepared instance: a load does not re-prepare, so the many blobs
    // below stay quick. Prepared loads are covered above.
    auto p = makeProcessor (0.0);
    p->loadFactoryPreset (4);
    p->setPlainParameterValue ("drive", 3.25f);
    p->setPlainParameterValue ("bypass", 1.0f);
    p->setPlainParameterValue ("quality", 1.0f);
    orvane::midi::Mapping m;
    m.parameter = "drive";
    m.cc = 1;
    m.highResolution = true;
    ASSERT_TRUE (p->getMidiLearn().setMapping (m));
    const auto valid = saved (*p);

    // Listening in Delta marks the baseline: every accepted load resets it.
    const auto restore = [&] {
        // The valid state comes first because loading it puts listening back to 0; only then is 2
        // set. Even a blob whose other values equal the baseline therefore differs from it once
        // accepted, as listen goes from 2 to 0.
        load (*p, valid);
        p->setListenMode (2);
        return valuesOf (*p);
    };
    const auto baseline = restore();

    // The fixed seed makes each run produce the same blobs, so a failure can be repeated.
    std::mt19937 random (20240611);
    const auto byte = [&] { return (char) (random() & 0xff); };
    int accepted = 0, refused = 0;

    const auto check = [&] (const juce::MemoryBlock& blob, bool mayLoad) {
        load (*p, blob);
        const auto now = valuesOf (*p);
        // The comparison is exact. A NaN is unequal even to itself, so a load that let one in
        // can't pass for a refusal.
        if (now == baseline)
        {
            ++refused;
            return;
        }
        if (! mayLoad)
            for (size_t k = 0; k < now.size(); ++k)
                if (now[k] != baseline[k])
                    std::cout << ids[k] << " " << baseline[k] << " -> " << now[k] << std::endl;
        ASSERT_TRUE (mayLoad) << "a blob that must be refused changed the state";
        ++accepted;
        expectWholeState (*p);
        // Puts the baseline back after an accepted load; otherwise the next refused blob would be
        // compared with the wrong values and count as accepted.
        restore();
    };

    // Random bytes, with and without the magic in front.
    for (int i = 0; i < 6000; ++i)
    {
        juce::MemoryBlock b;
        const int size = (int) (random() % 300);
        if (i % 2 == 0)
        {
            b.append ("VC2!", 4);
            // Even rounds carry the magic. Of these, every other one gets an arbitrary 32-bit
            // length, mostly far beyond the data, and the rest a length of 0 to 399 against 0 to
            // 299 bytes that follow.
            const auto length = (std::uint32_t) (i % 4 == 0 ? random() : random() % 400);
            b.append (&length, 4);
        }
        for (int k = 0; k < size; ++k)
        {
            const char c = byte();
            b.append (&c, 1);
        }
        check (b, false);
    }

    // Every truncation of the valid blob that cuts into its root element.
    const auto rootEnd = valid.toString().lastIndexOfChar ('>');
    for (int size = 0; size <= rootEnd; ++size)
        check (juce::MemoryBlock (valid.getData(), (size_t) size), false);

    // Mutations: flipped bits, overwritten, inserted and removed bytes, and
    // spliced stretches of the valid blob.
    for (int i = 0; i < 24000; ++i)
    {
        juce::MemoryBlock b (valid);
        const int edits = 1 + (int) (random() % 4);
        // The size check keeps the modulo below from dividing by zero, since a removal can take
        // nearly the whole block away.
        for (int e = 0; e < edits && b.getSize() > 1; ++e)
        {
            // Fetched anew for each edit, because inserting or removing can move the block's
            // memory.
            auto* d = static_cast<char*> (b.getData());
            const size_t at = random() % b.getSize();
            switch (random() % 5)
            {
                // Flips a single bit: 0x41 with bit 1 chosen becomes 0x43.
                case 0: d[at] = (char) (d[at] ^ (1 << (random() % 8))); break;
                case 1: d[at] = byte(); break;
                case 2: { const char c = byte(); b.insert (&c, 1, at); break; }
                case 3: b.removeSection (at, 1 + random() % 8); break;
                default:
                {
                    const size_t from = random() % valid.getSize();
                    // Cut to what is left behind from: with 100 bytes, from at 90 and a wish for
                    // 40, ten are copied. The source is the untouched valid blob, so the insertion
                    // never reads from the block it is growing.
                    const size_t n = juce::jmin ((size_t) (1 + random() % 40), valid.getSize() - from);
                    b.insert (static_cast<const char*> (valid.getData()) + from, n, at);
                    break;
                }
            }
        }
        // A mutation may hit something harmless, so both outcomes are allowed; what does load
        // still has to be whole.
        check (b, true);
    }

    EXPECT_GT (accepted, 0);
    // The random bytes account for at most 6000 refusals, so some of the later blobs must have
    // been turned away too.
    EXPECT_GT (refused, 6000);
    std::cout << "[ blobs    ] " << accepted << " loaded whole, " << refused << " refused" << std::endl;
}
