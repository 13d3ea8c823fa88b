/*
 * Tests saving and loading the processor's state as the binary blob a host stores. Most blobs are
 * built by hand: stateXml wraps parameter nodes in a root with a version, and blobOf adds the
 * binary header, either of which can be made wrong on purpose. The blob then goes through
 * setStateInformation, and the parameters are read back to see whether it was applied, repaired or
 * refused as a whole.
 */
#include "ProcessorFixture.h"

using brimvault::test::ProcessorTest;

namespace
{
// The framework's binary XML layout: magic, 32-bit little-endian length,
// the text and a zero byte.
juce::MemoryBlock blobOf (const juce::String& xmlText, int lengthOverride = -1)
{
    juce::MemoryBlock b;
    const auto utf8 = xmlText.toRawUTF8();
    // The stored length counts the text without its closing zero byte. An override of 0 or more
    // replaces it while the text stays complete, so header and content can disagree.
    const auto length = (std::uint32_t) (lengthOverride >= 0 ? lengthOverride : (int) std::strlen (utf8));
    b.append ("VC2!", 4);
    // The length is little-endian in the blob whatever the machine's own byte order.
    const auto le = juce::ByteOrder::swapIfBigEndian (length);
    b.append (&le, 4);
    b.append (utf8, std::strlen (utf8));
    b.append ("", 1);
    return b;
}

// The ID must name an existing parameter: the tree returns a null pointer for an unknown one, and
// it is dereferenced here.
float plainValue (BrimvaultAudioProcessor& p, const char* id)
{
    return p.getValueTreeState().getRawParameterValue (id)->load();
}

// The parameter nodes are inserted as they are, without escaping. The defaults give a root and
// version that the processor accepts.
juce::String stateXml (const juce::String& params, int version = 1, const juce::String& root = "BRIMVAULT")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " stateVersion=\"" + juce::String (version)
         + "\"><PARAMETERS>" + params + "</PARAMETERS></" + root + ">";
}
} // namespace

TEST_F (ProcessorTest, StateRoundTripsEveryParameterAndStartsInNormalListening)
{
    auto a = makeProcessor();
    a->setPlainParameterValue ("style", 2.0f);
    a->setPlainParameterValue ("drive", 7.25f);
    a->setPlainParameterValue ("ceiling", -3.5f);
    a->setPlainParameterValue ("attack", 1.7f);
    a->setPlainParameterValue ("contain", 0.0f);
    a->setPlainParameterValue ("target_value", -14.0f);
    a->setPlainParameterValue ("dither", 2.0f);
    a->setPlainParameterValue ("quality", 1.0f);
    a->setPlainParameterValue ("listen", 2.0f);

    juce::MemoryBlock state;
    a->getStateInformation (state);

    // The framework's layout, with our root and version.
    ASSERT_GT (state.getSize(), 9u);
    EXPECT_EQ (std::memcmp (state.getData(), "VC2!", 4), 0);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("BRIMVAULT"));
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 1);
    ASSERT_NE (xml->getChildByName ("PARAMETERS"), nullptr);
    // Every parameter gets a node, including those the test left at their defaults.
    EXPECT_EQ (xml->getChildByName ("PARAMETERS")->getNumChildElements(), 17);

    // A fresh processor, so the values checked below can only have come from the blob.
    auto b = makeProcessor();
    b->setStateInformation (state.getData(), (int) state.getSize());

    for (const char* id : { "style", "drive", "ceiling", "attack", "contain", "target_value", "dither", "quality" })
        EXPECT_FLOAT_EQ (plainValue (*b, id), plainValue (*a, id)) << id;
    // Listen was saved from a processor set to 2 but comes back as 0: a session never opens in a
    // special listening mode.
    EXPECT_EQ (plainValue (*b, "listen"), 0.0f);

    // The load re-prepared the processor with the loaded quality.
    EXPECT_TRUE (b->isPreparedLive());
}

TEST_F (ProcessorTest, LoadingRepairsMissingBypassAndNonFiniteValues)
{
    auto p = makeProcessor();
    // Bypass and ceiling are moved first, so that a value merely left alone can be told from one
    // that was repaired. Bypass is absent from the XML and must fall from 1 to 0; the ceiling is
    // not a number there and must become -1, not stay at -6.
    p->setPlainParameterValue ("bypass", 1.0f);
    p->setPlainParameterValue ("ceiling", -6.0f);

    const auto xml = stateXml ("<PARAM id=\"ceiling\" value=\"nan\"/><PARAM id=\"drive\" value=\"inf\"/>"
                               "<PARAM id=\"release\" value=\"80\"/><PARAM id=\"unknown\" value=\"nan\"/>");
    const auto blob = blobOf (xml);
    p->setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (plainValue (*p, "bypass"), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (*p, "ceiling"), -1.0f);
    EXPECT_FLOAT_EQ (plainValue (*p, "drive"), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (*p, "release"), 80.0f);

    // The node of an unknown ID is carried over unchanged.
    auto unknown = p->getValueTreeState().state.getChildWithProperty ("id", "unknown");
    EXPECT_TRUE (unknown.isValid());
}

TEST_F (ProcessorTest, RejectedBlobsChangeNothing)
{
    // Any case below that was wrongly accepted would set drive to 12.
    const auto good = stateXml ("<PARAM id=\"drive\" value=\"12\"/>");

    struct Case { const char* name; juce::MemoryBlock blob; };
    std::vector<Case> cases;
    // Only the magic and a length of 5, with no text behind them.
    cases.push_back ({ "eight bytes", juce::MemoryBlock ("VC2!\x05\0\0\0", 8) });
    cases.push_back ({ "zero length", blobOf (good, 0) });
    cases.push_back ({ "wrong magic", [&] { auto b = blobOf (good); static_cast<char*> (b.getData())[0] = 'X'; return b; }() });
    cases.push_back ({ "other root", blobOf (stateXml ("<PARAM id=\"drive\" value=\"12\"/>", 1, "OTHER")) });
    cases.push_back ({ "version 2", blobOf (stateXml ("<PARAM id=\"drive\" value=\"12\"/>", 2)) });
    cases.push_back ({ "no parameters", blobOf ("<BRIMVAULT stateVersion=\"1\"><OTHER/></BRIMVAULT>") });
    cases.push_back ({ "not XML", blobOf ("drive=12") });
    // 40 bytes leave 32 of text after the 8-byte header, which ends inside the XML declaration,
    // while the header still gives the full length.
    cases.push_back ({ "truncated text", [&] { auto b = blobOf (good); b.setSize (40); return b; }() });
    {
        // A length that is negative as a signed number.
        auto b = blobOf (good);
        // As a signed 32-bit number this is -16.
        const std::uint32_t length = 0xfffffff0u;
        std::memcpy (static_cast<char*> (b.getData()) + 4, &length, 4);
        cases.push_back ({ "negative length", b });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a new processor, so one blob cannot influence the next. Drive at 3 and
        // bypass at 1 act as markers: a load that went through would change the first, and the
        // repair of a missing bypass would clear the second.
        auto p = makeProcessor();
        p->setPlainParameterValue ("drive", 3.0f);
        p->setPlainParameterValue ("bypass", 1.0f);
        p->setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        EXPECT_FLOAT_EQ (plainValue (*p, "drive"), 3.0f);
        EXPECT_EQ (plainValue (*p, "bypass"), 1.0f);
    }

    // The same text in a well-formed blob is taken.
    auto p = makeProcessor();
    const auto blob = blobOf (good);
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (plainValue (*p, "drive"), 12.0f);
    // A null pointer is ignored even though the size claims 100 bytes.
    p->setStateInformation (nullptr, 100);
    EXPECT_FLOAT_EQ (plainValue (*p, "drive"), 12.0f);

    // A stored length past the end of the blob reads only what is there.
    auto q = makeProcessor();
    auto longer = blobOf (stateXml ("<PARAM id=\"drive\" value=\"5\"/>"));
    // Still positive as a signed number, at 2147483632, so unlike the negative length it is cut to
    // the data present and the blob is accepted.
    const std::uint32_t length = 0x7ffffff0u;
    std::memcpy (static_cast<char*> (longer.getData()) + 4, &length, 4);
    q->setStateInformation (longer.getData(), (int) longer.getSize());
    EXPECT_FLOAT_EQ (plainValue (*q, "drive"), 5.0f);
}

TEST_F (ProcessorTest, LoadingClearsTheUndoHistory)
{
    auto p = makeProcessor();
    p->guardedUndo().beginNewTransaction ("Drive");
    p->setPlainParameterValue ("drive", 4.0f);
    juce::MemoryBlock state;
    p->getStateInformation (state);   // flushes the change into the tree
    p->guardedUndo().beginNewTransaction ("Drive");
    // Confirms there is a step to undo, without which the checks after the load would prove
    // nothing.
    EXPECT_TRUE (p->guardedUndo().canUndo());

    // The blob holds the drive value that is already set, so the history must go even when the
    // load brings no new value.
    p->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (p->guardedUndo().canUndo());
    EXPECT_FALSE (p->guardedUndo().canRedo());
}
