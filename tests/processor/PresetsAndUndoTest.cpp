#include "ProcessorFixture.h"

#include <brimvault/processor/FactoryPresets.h>

#include <iterator>
#include <thread>
#include <vector>

using brimvault::test::ProcessorTest;
using brimvault::test::plain;
using brimvault::test::runMessagesFor;


namespace
{

juce::String undoName (BrimvaultAudioProcessor& p)
{
    return p.guardedUndo().getUndoManager().getUndoDescription();
}

// Lets the parameter tree's own timer run, as it would between two clicks.

// A change as the panel makes it: begin the named transaction, then move the
// parameter inside a gesture.
void panelChange (BrimvaultAudioProcessor& p, const char* name, const char* id, float value)
{
    p.guardedUndo().beginNewTransaction (name);
    p.setPlainParameterValue (id, value);
}
} // namespace

namespace
{
// The fifteen factory presets as the product defines them, written out here
// so that the test does not judge the code by its own table.
struct PresetRow
{
    const char* name;
    const char* tag;
    int style;
    float ceiling, release, attack, punch, link;
    bool converter, contain;
    float target;
};

const PresetRow presetRows[] = {
    { "Club master -8", "CLUB", 1, -1.0f, 50.0f, 0.3f, 50.0f, 75.0f, true, true, -8.0f },
    { "Trap master -7", "TRAP", 1, -1.0f, 45.0f, 0.3f, 60.0f, 75.0f, true, true, -7.0f },
    { "Trap master -6", "TRAP", 2, -1.0f, 45.0f, 0.3f, 55.0f, 75.0f, true, true, -6.0f },
    { "Hip-hop master -8", "HIP-HOP", 1, -1.0f, 55.0f, 0.3f, 50.0f, 75.0f, true, true, -8.0f },
    { "Boom bap master -9", "BOOM BAP", 1, -1.0f, 60.0f, 0.3f, 45.0f, 80.0f, true, true, -9.0f },
    { "R&B master -9", "R&B", 1, -1.0f, 60.0f, 0.5f, 40.0f, 75.0f, true, true, -9.0f },
    { "Pop master -8", "POP", 1, -1.0f, 55.0f, 0.3f, 45.0f, 75.0f, true, true, -8.0f },
    { "EDM master -6", "EDM", 2, -1.0f, 45.0f, 0.3f, 55.0f, 75.0f, true, true, -6.0f },
    { "EDM master -5", "EDM", 2, -1.0f, 40.0f, 0.3f, 60.0f, 75.0f, true, true, -5.0f },
    { "Rock master -8", "ROCK", 1, -1.0f, 55.0f, 0.3f, 45.0f, 90.0f, true, true, -8.0f },
    { "Transparent master -10", "CLEAR", 0, -1.0f, 60.0f, 0.3f, 50.0f, 75.0f, true, true, -10.0f },
    { "Lo-fi master -11", "LO-FI", 0, -1.0f, 70.0f, 0.5f, 50.0f, 75.0f, true, true, -11.0f },
    { "Acoustic master -12", "ACOUSTIC", 0, -1.0f, 65.0f, 0.5f, 40.0f, 75.0f, true, true, -12.0f },
    { "Streaming master -14", "STREAM", 0, -1.0f, 55.0f, 0.3f, 50.0f, 75.0f, true, true, -14.0f },
    { "Spoken word -16", "VOICE", 0, -1.0f, 60.0f, 0.5f, 50.0f, 100.0f, true, true, -16.0f },
};
static_assert (std::size (presetRows) == brimvault::numFactoryPresets);
} // namespace

// Every preset, and out-of-range indexes clamped to the first and last: the
// row's controls and an integrated target, with DRIVE and everything else a
// preset does not own left alone.
TEST_F (ProcessorTest, PresetsSetTheirRowAndIntegratedTargetButLeaveDriveAlone)
{
    struct Case { int requested; int applied; };
    std::vector<Case> cases = { { 99, 14 }, { -3, 0 } };
    for (int n = 0; n < brimvault::numFactoryPresets; ++n)
        cases.push_back ({ n, n });

    for (const auto c : cases)
    {
        SCOPED_TRACE (c.requested);
        auto p = makeProcessor();
        p->setPlainParameterValue ("drive", 7.5f);
        p->setPlainParameterValue ("target_kind", 3.0f);    // PLR
        p->setPlainParameterValue ("dither", 2.0f);
        p->setPlainParameterValue ("quality", 1.0f);
        p->setPlainParameterValue ("codec_margin_auto", 1.0f);
        p->setListenMode (1);
        p->setPlainParameterValue ("curve", 0.0f);
        p->setPlainParameterValue ("contain", 0.0f);

        p->loadFactoryPreset (c.requested);

        const auto& row = presetRows[(size_t) c.applied];
        EXPECT_EQ (plain (*p, "style"), (float) row.style);
        EXPECT_FLOAT_EQ (plain (*p, "ceiling"), row.ceiling);
        EXPECT_FLOAT_EQ (plain (*p, "release"), row.release);
        EXPECT_NEAR (plain (*p, "attack"), row.attack, 1e-6f);
        EXPECT_FLOAT_EQ (plain (*p, "punch"), row.punch);
        EXPECT_FLOAT_EQ (plain (*p, "link"), row.link);
        EXPECT_EQ (plain (*p, "curve"), row.converter ? 1.0f : 0.0f);
        EXPECT_EQ (plain (*p, "contain"), row.contain ? 1.0f : 0.0f);
        EXPECT_EQ (plain (*p, "target_kind"), 1.0f);
        EXPECT_FLOAT_EQ (plain (*p, "target_value"), row.target);

        EXPECT_FLOAT_EQ (plain (*p, "drive"), 7.5f);
        EXPECT_EQ (plain (*p, "dither"), 2.0f);
        EXPECT_EQ (plain (*p, "quality"), 1.0f);
        EXPECT_EQ (plain (*p, "codec_margin_auto"), 1.0f);
        EXPECT_EQ (p->getListenMode(), 1);

        EXPECT_EQ (p->readPresetIndex(), c.applied);
        EXPECT_EQ (p->getCurrentPresetIndex(), c.applied);
        EXPECT_FALSE (p->isCurrentPresetModified());
        EXPECT_EQ (undoName (*p), juce::String ("Preset ") + row.name);

        // The menu shows the tag; the name is what the undo step carries.
        EXPECT_STREQ (brimvault::factoryPresets[(size_t) c.applied].name, row.name);
        EXPECT_STREQ (brimvault::factoryPresets[(size_t) c.applied].tag, row.tag);
    }
}

TEST_F (ProcessorTest, PresetIndexIsAbsentUntilAPresetAndIsUndoneWithIt)
{
    auto p = makeProcessor();
    EXPECT_FALSE (p->getValueTreeState().state.hasProperty ("preset"));
    EXPECT_EQ (p->readPresetIndex(), 0);

    p->loadFactoryPreset (5);
    p->loadFactoryPreset (11);
    EXPECT_EQ (p->readPresetIndex(), 11);
    EXPECT_FLOAT_EQ (plain (*p, "release"), 70.0f);

    p->stepUndoHistory (false);
    EXPECT_EQ (p->readPresetIndex(), 5);
    EXPECT_FLOAT_EQ (plain (*p, "release"), 60.0f);
    EXPECT_FLOAT_EQ (plain (*p, "attack"), 0.5f);

    p->stepUndoHistory (true);
    EXPECT_EQ (p->readPresetIndex(), 11);

    // An index out of range in the tree reads clamped.
    p->getValueTreeState().state.setProperty ("preset", 40, nullptr);
    EXPECT_EQ (p->readPresetIndex(), 14);
}

TEST_F (ProcessorTest, ModifiedCheckComparesTheKnobsToWithinFiveThousandths)
{
    struct Case { const char* id; float offset; bool modified; };
    const Case cases[] = {
        { "release", 0.004f, false },
        { "release", 0.005f, true },
        { "release", -0.004f, false },
        { "ceiling", 0.004f, false },
        { "ceiling", -0.01f, true },
        { "punch", 0.1f, true },
        { "link", -0.0045f, false },
        { "attack", 0.006f, true },
        { "drive", 12.0f, false },          // DRIVE and the target are not compared
        { "target_value", 5.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.offset, 4));
        auto p = makeProcessor();
        p->loadFactoryPreset (3);
        ASSERT_FALSE (p->isPresetModified (3));

        // The parameters keep to their steps; the value the audio thread
        // reads (from a host, say) need not, so move the raw value itself.
        auto* raw = p->getValueTreeState().getRawParameterValue (c.id);
        raw->store (raw->load() + c.offset);
        EXPECT_EQ (p->isPresetModified (3), c.modified);
    }

    // Switches: style, curve and contain must be equal.
    for (const auto* id : { "style", "curve", "contain" })
    {
        SCOPED_TRACE (id);
        auto p = makeProcessor();
        p->loadFactoryPreset (3);
        p->setPlainParameterValue (id, 0.0f);
        EXPECT_TRUE (p->isPresetModified (3));
    }

    // Another row with the same knobs but a different style differs.
    auto p = makeProcessor();
    p->loadFactoryPreset (3);
    EXPECT_TRUE (p->isPresetModified (2));
}

TEST_F (ProcessorTest, CopyThenRecallKeepsTheLiveSettingsAndEachSlotItsOwn)
{
    auto p = makeProcessor();
    p->setPlainParameterValue ("release", 20.0f);
    p->setPlainParameterValue ("drive", 3.0f);
    p->loadFactoryPreset (6);
    p->setPlainParameterValue ("release", 20.0f);

    p->copyToOtherSlot();
    EXPECT_EQ (p->getCurrentSlot(), 0);
    EXPECT_FLOAT_EQ (plain (*p, "release"), 20.0f);

    p->recallSlot (1);
    EXPECT_EQ (p->getCurrentSlot(), 1);
    EXPECT_FLOAT_EQ (plain (*p, "release"), 20.0f);
    EXPECT_FLOAT_EQ (plain (*p, "drive"), 3.0f);

    // Work in B, then back to A: A holds what it held when B was recalled.
    p->setPlainParameterValue ("release", 80.0f);
    p->setPlainParameterValue ("drive", 9.0f);
    p->setPlainParameterValue ("bypass", 1.0f);
    p->loadFactoryPreset (12);
    p->setPlainParameterValue ("release", 80.0f);

    p->recallSlot (0);
    EXPECT_EQ (p->getCurrentSlot(), 0);
    EXPECT_FLOAT_EQ (plain (*p, "release"), 20.0f);
    EXPECT_FLOAT_EQ (plain (*p, "drive"), 3.0f);
    EXPECT_EQ (p->readPresetIndex(), 6);
    EXPECT_EQ (undoName (*p), "Recall A");
    // Bypass is never taken from a slot.
    EXPECT_EQ (plain (*p, "bypass"), 1.0f);

    p->recallSlot (1);
    EXPECT_FLOAT_EQ (plain (*p, "release"), 80.0f);
    EXPECT_FLOAT_EQ (plain (*p, "drive"), 9.0f);
    EXPECT_EQ (p->readPresetIndex(), 12);
    EXPECT_EQ (undoName (*p), "Recall B");

    // A recall is one undo step.
    p->stepUndoHistory (false);
    EXPECT_FLOAT_EQ (plain (*p, "release"), 20.0f);
    EXPECT_EQ (p->readPresetIndex(), 6);
}

TEST_F (ProcessorTest, FirstRecallOfAnEmptySlotKeepsTheSettings)
{
    auto p = makeProcessor();
    p->setPlainParameterValue ("release", 33.0f);
    p->flushParametersToTree();
    p->guardedUndo().getUndoManager().clearUndoHistory();

    p->recallSlot (7);        // clamped to B
    EXPECT_EQ (p->getCurrentSlot(), 1);
    EXPECT_FLOAT_EQ (plain (*p, "release"), 33.0f);
    EXPECT_FALSE (p->getSlot (1).isValid());
    ASSERT_TRUE (p->getSlot (0).isValid());
    EXPECT_FLOAT_EQ ((float) p->getSlot (0).getChildWithProperty ("id", "release").getProperty ("value"), 33.0f);
    EXPECT_FALSE (p->guardedUndo().canUndo());

    // Recalling the current slot does nothing, not even store the live settings.
    p->setPlainParameterValue ("release", 44.0f);
    p->recallSlot (1);
    EXPECT_FALSE (p->getSlot (1).isValid());
    EXPECT_FLOAT_EQ ((float) p->getSlot (0).getChildWithProperty ("id", "release").getProperty ("value"), 33.0f);

    // Back to A, then to B again: B now holds what was live when A was recalled.
    p->recallSlot (-2);
    EXPECT_EQ (p->getCurrentSlot(), 0);
    EXPECT_FLOAT_EQ (plain (*p, "release"), 33.0f);
    p->recallSlot (1);
    EXPECT_FLOAT_EQ (plain (*p, "release"), 44.0f);
}

TEST_F (ProcessorTest, UndoAndRedoNeverChangeTheListenMode)
{
    for (const int mode : { 1, 2, 3 })
    {
        SCOPED_TRACE (mode);
        auto p = makeProcessor();
        panelChange (*p, "Drive", "drive", 5.0f);
        p->setListenMode (mode);
        EXPECT_EQ (p->getListenMode(), mode);

        p->stepUndoHistory (false);
        EXPECT_FLOAT_EQ (plain (*p, "drive"), 0.0f);
        EXPECT_EQ (p->getListenMode(), mode);

        p->stepUndoHistory (true);
        EXPECT_FLOAT_EQ (plain (*p, "drive"), 5.0f);
        EXPECT_EQ (p->getListenMode(), mode);

        // A slot recall restores listening like the knobs; undoing it
        // does not take listening back.
        p->copyToOtherSlot();
        p->recallSlot (1);
        p->setListenMode (0);
        p->recallSlot (0);
        EXPECT_EQ (p->getListenMode(), mode);
        p->setListenMode (0);
        p->stepUndoHistory (false);
        EXPECT_EQ (p->getListenMode(), 0);
    }
}

TEST_F (ProcessorTest, EachTransactionHoldsExactlyItsOwnChangesMadeMillisecondsApart)
{
    auto p = makeProcessor();

    // Three panel changes and a preset within a few milliseconds, with the
    // message loop running between them as it would in a host.
    panelChange (*p, "Drive", "drive", 4.0f);
    runMessagesFor (3);
    panelChange (*p, "Ceiling", "ceiling", -3.0f);
    runMessagesFor (2);
    p->loadFactoryPreset (10);
    runMessagesFor (2);
    panelChange (*p, "Release", "release", 90.0f);
    // The last change reaches the tree through the tree's own timer.
    runMessagesFor (700);

    struct Step { const char* name; float drive, ceiling, release; int style; };
    const Step steps[] = {
        { "Release", 4.0f, -1.0f, 90.0f, 0 },
        { "Preset Transparent master -10", 4.0f, -1.0f, 60.0f, 0 },
        { "Ceiling", 4.0f, -3.0f, 50.0f, 1 },
        { "Drive", 4.0f, -1.0f, 50.0f, 1 },
    };

    // Undo walks back one named change at a time.
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& s = steps[i];
        SCOPED_TRACE (s.name);
        ASSERT_TRUE (p->guardedUndo().canUndo());
        EXPECT_EQ (undoName (*p), s.name);
        EXPECT_FLOAT_EQ (plain (*p, "drive"), s.drive);
        EXPECT_FLOAT_EQ (plain (*p, "ceiling"), s.ceiling);
        EXPECT_FLOAT_EQ (plain (*p, "release"), s.release);
        EXPECT_EQ (plain (*p, "style"), (float) s.style);
        p->stepUndoHistory (false);
        runMessagesFor (1);
    }

    EXPECT_FLOAT_EQ (plain (*p, "drive"), 0.0f);
    EXPECT_FALSE (p->guardedUndo().canUndo());
    EXPECT_TRUE (p->guardedUndo().canRedo());

    // And redo walks forward again.
    for (auto i = (int) std::size (steps) - 1; i >= 0; --i)
    {
        p->stepUndoHistory (true);
        EXPECT_FLOAT_EQ (plain (*p, "release"), steps[i].release) << steps[i].name;
        EXPECT_FLOAT_EQ (plain (*p, "ceiling"), steps[i].ceiling) << steps[i].name;
    }
    EXPECT_FALSE (p->guardedUndo().canRedo());

    // A change undone at once, before the tree's timer could have written it.
    panelChange (*p, "Punch", "punch", 12.0f);
    p->stepUndoHistory (false);
    EXPECT_FLOAT_EQ (plain (*p, "punch"), 50.0f);
}

TEST_F (ProcessorTest, CanUndoAnswersFromItsCacheWhileAnotherThreadHoldsTheStateLock)
{
    auto p = makeProcessor();
    panelChange (*p, "Drive", "drive", 6.0f);
    p->guardedUndo().beginNewTransaction ("Link");
    ASSERT_TRUE (p->guardedUndo().canUndo());
    ASSERT_FALSE (p->guardedUndo().canRedo());

    juce::WaitableEvent locked, done;
    std::thread host ([&] {
        const juce::ScopedLock sl (p->getStateLock());
        // The host thread changes the history behind the cached flags.
        p->guardedUndo().getUndoManager().clearUndoHistory();
        locked.signal();
        done.wait (20000);
    });

    locked.wait();
    // Would deadlock if it waited for the lock: the host thread holds it
    // until this thread has its answers.
    const bool cachedUndo = p->guardedUndo().canUndo();
    const bool cachedRedo = p->guardedUndo().canRedo();
    const int cachedPreset = p->getCurrentPresetIndex();
    done.signal();
    host.join();

    EXPECT_TRUE (cachedUndo);
    EXPECT_FALSE (cachedRedo);
    EXPECT_EQ (cachedPreset, 0);
    // Once the lock is free the answer is fresh again.
    EXPECT_FALSE (p->guardedUndo().canUndo());
}
