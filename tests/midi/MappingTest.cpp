/*
 * Checks which mappings count as valid and how a MappingList survives being written to a
 * juce::ValueTree and read back. Lists go out through mappingsToTree, optionally through XML or
 * binary, and return through mappingsFromTree to be compared whole. Other tests build trees by
 * hand, with missing, duplicate or out-of-range properties, to pin down what reading drops and
 * what it fills in. The tree's type and version decide first whether anything in it is read, the
 * device properties included.
 */
#include <orvane/midi/Mapping.h>
#include <gtest/gtest.h>

#include <limits>

using orvane::midi::Mapping;
using orvane::midi::MappingList;

namespace
{
    // The defaults describe a plain 7-bit mapping over the full range, with channel 0 standing for
    // any channel. The return is positional, so the arguments must stay in the order of Mapping's
    // fields.
    Mapping make (const char* parameter, int cc, int channel = 0, float min = 0.0f, float max = 1.0f,
                  bool highResolution = false, bool toggle = false)
    {
        return { parameter, cc, channel, min, max, highResolution, toggle };
    }

    // Properties are passed one by one so that a test can leave some out and see what the reader
    // puts in their place.
    juce::ValueTree mappingChild (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::ValueTree child ("Mapping");
        for (const auto& p : properties)
            child.setProperty (p.first, p.second, nullptr);
        return child;
    }

    juce::ValueTree controllerTree (int version = 1)
    {
        juce::ValueTree tree ("Controller");
        tree.setProperty ("version", version, nullptr);
        return tree;
    }

    // Through the text form a project keeps, and back.
    juce::ValueTree throughXml (const juce::ValueTree& tree)
    {
        // XML attributes come back as strings, so the reader has to convert numbers and flags and
        // can't rely on the type of a property.
        return juce::ValueTree::fromXml (tree.toXmlString());
    }
}

TEST (MappingTest, ValidityRules)
{
    // Ordered comparisons with NaN are false, so a check that merely looks for values below 0 or
    // above 1 would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case { Mapping mapping; bool valid; const char* why; };
    // The rows sit on both sides of each limit: controllers 0 to 119 without 6, 38 and 96 to 101,
    // channels 0 to 16, and range ends from 0 to 1 in either order. A 14-bit mapping needs its low
    // half on cc + 32, so 31 pairs with 63, while 32 is itself in the range of the low halves.
    const Case cases[] = {
        { make ("drive", 7), true, "plain 7-bit follow" },
        { make ("drive", 0, 16, 1.0f, 0.0f), true, "reversed range on channel 16" },
        { make ("drive", 119), true, "highest controller" },
        { make ("", 7), false, "no parameter" },
        { make ("drive", 120), false, "channel-mode controller" },
        { make ("drive", -1), false, "negative controller" },
        { make ("drive", 6), false, "data entry MSB" },
        { make ("drive", 38), false, "data entry LSB" },
        { make ("drive", 96), false, "data increment" },
        { make ("drive", 97), false, "data decrement" },
        { make ("drive", 98), false, "NRPN LSB" },
        { make ("drive", 99), false, "NRPN MSB" },
        { make ("drive", 100), false, "RPN LSB" },
        { make ("drive", 101), false, "RPN MSB" },
        { make ("drive", 95), true, "next to the selectors" },
        { make ("drive", 102), true, "after the selectors" },
        { make ("drive", 7, 17), false, "channel 17" },
        { make ("drive", 7, -1), false, "negative channel" },
        { make ("drive", 7, 0, -0.1f, 1.0f), false, "min below 0" },
        { make ("drive", 7, 0, 0.0f, 1.1f), false, "max above 1" },
        { make ("drive", 7, 0, 0.0f, nan), false, "NaN max" },
        { make ("drive", 7, 0, nan, 1.0f), false, "NaN min" },
        { make ("drive", 7, 0, 0.0f, inf), false, "infinite max" },
        { make ("drive", 31, 0, 0, 1, true), true, "14-bit on 31" },
        { make ("drive", 32, 0, 0, 1, true), false, "14-bit on 32" },
        { make ("drive", 1, 0, 0, 1, true, true), false, "14-bit toggle" },
        { make ("bypass", 64, 0, 0, 1, false, true), true, "7-bit toggle" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Mapping::isValid (c.mapping), c.valid) << c.why;
}

TEST (MappingTest, SavedFormRoundTrips)
{
    // The odd range ends are there to expose digits lost on the way through text: 0.99999994f is
    // the largest float below 1. An empty range (min equal to max) and a reversed one must come
    // back unchanged as well.
    const MappingList mappings = {
        make ("drive", 7, 3, 0.0f, 1.0f),
        make ("ceiling", 1, 0, 0.1f, 0.9f, true),
        make ("release", 74, 16, 1.0f, 0.0f),
        make ("bypass", 64, 1, 0.0f, 1.0f, false, true),
        make ("attack", 0, 0, 0.3333333f, 0.3333333f),
        make ("link", 119, 9, 1e-7f, 0.99999994f),
    };

    const auto tree = orvane::midi::mappingsToTree (mappings);
    EXPECT_TRUE (orvane::midi::isControllerTree (tree));
    // The mapping list knows nothing of a device; whoever saves one adds the property to the
    // finished tree.
    EXPECT_FALSE (tree.hasProperty ("device"));
    EXPECT_EQ ((int) tree.getProperty ("version"), 1);
    ASSERT_EQ (tree.getNumChildren(), (int) mappings.size());
    EXPECT_EQ (tree.getChild (1).getProperty ("highResolution"), juce::var (true));
    EXPECT_EQ (tree.getChild (0).getProperty ("parameter").toString(), "drive");

    // The comparison covers the order as well as the contents, first on the tree as built and then
    // after the trip through text.
    EXPECT_EQ (orvane::midi::mappingsFromTree (tree), mappings);
    EXPECT_EQ (orvane::midi::mappingsFromTree (throughXml (tree)), mappings);

    // The binary form keeps the type of each property, unlike XML, so it takes the reader down the
    // other conversion path.
    juce::MemoryOutputStream binary;
    tree.writeToStream (binary);
    EXPECT_EQ (orvane::midi::mappingsFromTree (juce::ValueTree::readFromData (binary.getData(), binary.getDataSize())), mappings);

    EXPECT_TRUE (orvane::midi::mappingsFromTree (orvane::midi::mappingsToTree ({})).empty());
}

TEST (MappingTest, ReadingDropsWhatIsNotAUsableMapping)
{
    auto tree = controllerTree();
    tree.appendChild (juce::ValueTree ("Other"), nullptr);
    // Channel, min and max are missing here and come back as 0, 0 and 1.
    tree.appendChild (mappingChild ({ { "parameter", "drive" }, { "cc", 7 } }), nullptr);          // kept, full range
    tree.appendChild (mappingChild ({ { "parameter", "drive" }, { "cc", 8 } }), nullptr);          // second for drive
    tree.appendChild (mappingChild ({ { "parameter", "ceiling" } }), nullptr);                      // no cc: -1
    tree.appendChild (mappingChild ({ { "parameter", "ceiling" }, { "cc", 100 } }), nullptr);      // RPN selector
    tree.appendChild (mappingChild ({ { "cc", 9 } }), nullptr);                                     // no parameter
    // The bad minimum drops the whole entry; it isn't clamped to 0.
    tree.appendChild (mappingChild ({ { "parameter", "punch" }, { "cc", 9 }, { "min", -0.5 } }), nullptr);
    // Two unusable entries for ceiling came before this one. They must not claim the parameter, or
    // this valid entry would be dropped as a duplicate.
    tree.appendChild (mappingChild ({ { "parameter", "ceiling" }, { "cc", 10 }, { "channel", 2 },
                                      { "min", 0.75 }, { "max", 0.25 } }), nullptr);               // kept, reversed

    const auto read = orvane::midi::mappingsFromTree (tree);
    const MappingList expected = { make ("drive", 7), make ("ceiling", 10, 2, 0.75f, 0.25f) };
    EXPECT_EQ (read, expected);
    EXPECT_EQ (orvane::midi::mappingsFromTree (throughXml (tree)), expected);
}

TEST (MappingTest, OnlyAControllerTreeOfVersionOneYieldsMappings)
{
    struct Case { juce::ValueTree tree; bool yields; };
    auto unversioned = juce::ValueTree ("Controller");
    auto textVersion = juce::ValueTree ("Controller");
    // A version stored as text has to pass, because that is what a tree read from XML holds.
    textVersion.setProperty ("version", "1", nullptr);
    auto otherType = juce::ValueTree ("Controllers");
    otherType.setProperty ("version", 1, nullptr);

    // The table isn't const, as the loop appends a child to its trees.
    Case cases[] = {
        { controllerTree (1), true },
        { controllerTree (2), false },
        { controllerTree (0), false },
        { unversioned, false },
        { textVersion, true },
        { otherType, false },
        { juce::ValueTree(), false },
    };

    for (auto& c : cases)
    {
        // A default-constructed ValueTree has no node to append to, so it is tested as it stands.
        if (c.tree.isValid())
            c.tree.appendChild (mappingChild ({ { "parameter", "drive" }, { "cc", 7 } }), nullptr);
        EXPECT_EQ (orvane::midi::isControllerTree (c.tree), c.yields) << c.tree.toXmlString();
        EXPECT_EQ (orvane::midi::mappingsFromTree (c.tree).size(), c.yields ? 1u : 0u) << c.tree.toXmlString();
    }
}

TEST (MappingTest, AtMostFiveHundredAndTwelveAndInvalidOnesDoNotCount)
{
    auto tree = controllerTree();
    // If these counted towards the limit, just 492 good entries would fit and the last one would
    // be p491.
    for (int i = 0; i < 20; ++i)   // invalid: do not use up the limit
        tree.appendChild (mappingChild ({ { "parameter", "bad" + juce::String (i) }, { "cc", 6 } }), nullptr);
    // The controllers repeat (0 to 4) while the parameters differ: one controller may drive many
    // parameters, and duplicates are judged by parameter alone.
    for (int i = 0; i < 600; ++i)
        tree.appendChild (mappingChild ({ { "parameter", "p" + juce::String (i) }, { "cc", i % 5 } }), nullptr);

    const auto read = orvane::midi::mappingsFromTree (tree);
    // The first 512 are kept in order, p0 to p511, and the remaining 88 are dropped.
    ASSERT_EQ ((int) read.size(), orvane::midi::maxMappings);
    EXPECT_EQ (read.front().parameter, "p0");
    EXPECT_EQ (read.back().parameter, "p511");
}

TEST (MappingTest, DeviceAndDefaultKey)
{
    auto tree = controllerTree();
    // A missing property reads as an empty id.
    EXPECT_EQ (orvane::midi::deviceIdOf (tree), "");
    tree.setProperty ("device", "24-0", nullptr);
    tree.setProperty ("deviceName", "Knob Box MIDI 1", nullptr);
    EXPECT_EQ (orvane::midi::deviceIdOf (tree), "24-0");
    EXPECT_EQ (orvane::midi::deviceNameOf (tree), "Knob Box MIDI 1");

    // Both properties are still in the tree, but with a version the reader doesn't accept they are
    // no longer reported.
    tree.setProperty ("version", 3, nullptr);
    EXPECT_EQ (orvane::midi::deviceIdOf (tree), "");
    EXPECT_EQ (orvane::midi::deviceNameOf (tree), "");

    EXPECT_EQ (orvane::midi::defaultKey ("Brimvault"), "controller.Brimvault.default");
}
