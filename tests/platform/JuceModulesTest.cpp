#include <juce_data_structures/juce_data_structures.h>
#include <gtest/gtest.h>

// The module library links and its basic types work outside any plug-in.
TEST (JuceModulesTest, ValueTreeRoundTripsThroughXml)
{
    juce::ValueTree tree ("ROOT");
    tree.setProperty ("value", 0.25, nullptr);

    auto restored = juce::ValueTree::fromXml (tree.toXmlString());
    EXPECT_TRUE (restored.isEquivalentTo (tree));
}
