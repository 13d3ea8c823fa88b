#pragma once

#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <gtest/gtest.h>

#include <memory>

namespace brimvault::test
{
// Counts the host change gestures a processor reports.
struct GestureTally : juce::AudioProcessorListener
{
    int begun = 0, ended = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
};

struct PanelTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<BrimvaultAudioProcessor> processor = makeProcessor();
    GestureTally gestures;

    static std::unique_ptr<BrimvaultAudioProcessor> makeProcessor()
    {
        auto p = std::make_unique<BrimvaultAudioProcessor>();
        p->prepareToPlay (48000.0, 512);
        return p;
    }

    PanelTest()  { processor->addListener (&gestures); }
    ~PanelTest() override { processor->removeListener (&gestures); }

    float plain (const char* id) const
    {
        return processor->getValueTreeState().getRawParameterValue (id)->load();
    }

    // Sets a parameter as a host would, outside any panel transaction.
    void hostSets (const char* id, float value) { processor->setPlainParameterValue (id, value); }

    // Starts the test's record afresh: set-up changes are not undo steps and
    // their gestures are not counted.
    void clearRecord()
    {
        processor->flushParametersToTree();
        processor->guardedUndo().getUndoManager().clearUndoHistory();
        processor->guardedUndo().refreshFlags();
        gestures.begun = gestures.ended = 0;
    }

    // The name of the step an undo would take back. The tree writes
    // parameter changes into the undo history on a timer: flush first.
    juce::String lastStep()
    {
        processor->flushParametersToTree();
        return processor->guardedUndo().getUndoManager().getUndoDescription();
    }

    // The names of every undo step since clearRecord, newest first, found by
    // walking back through the history (and forward again).
    juce::StringArray steps()
    {
        processor->flushParametersToTree();
        auto& um = processor->guardedUndo().getUndoManager();
        juce::StringArray names;
        while (um.canUndo())
        {
            names.add (um.getUndoDescription());
            um.undo();
        }
        while (um.canRedo())
            um.redo();
        return names;
    }
};
} // namespace brimvault::test
