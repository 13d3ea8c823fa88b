#pragma once

#include <brimvault/processor/ParameterLayout.h>

namespace brimvault::test
{

// The smallest processor that can own the product's parameter tree, for tests
// of the parts that work on the tree without the real processor.
struct HostlessProcessor : juce::AudioProcessor
{
    const juce::String getName() const override { return "test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// A processor with the seventeen parameters in a tree of type "PARAMETERS".
struct ParameterHost
{
    HostlessProcessor processor;
    juce::AudioProcessorValueTreeState tree { processor, nullptr, "PARAMETERS", brimvault::createParameterLayout() };
};

} // namespace brimvault::test
