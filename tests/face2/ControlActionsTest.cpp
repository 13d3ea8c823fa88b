/*
 * Runs the panel's key, hit and target actions on a real processor and checks the parameter
 * values, undo step names and host gestures they leave. A typical test sets its starting state,
 * calls clearRecord so that this set-up leaves no steps or gestures, runs an action and then reads
 * plain, steps or lastStep. That order matters, because clearRecord also wipes whatever an action
 * has already recorded. Table rows get a new processor, so one row cannot affect the next.
 */
#include "PanelFixture.h"

#include <brimvault/face/ControlActions.h>
#include <brimvault/processor/FactoryPresets.h>

using namespace brimvault::ui::actions;
using brimvault::test::PanelTest;

namespace
{
// One row of the table below: the parameter starts at before, the key is run with shift held or
// not, and the parameter must end at after. An empty step means that no undo step may appear,
// though the gesture is still expected.
struct ParameterCase
{
    int key;
    bool shift;
    const char* id;
    float before;       // set by the host first
    float after;
    const char* step;   // the undo step the click makes; "" for none
};

// Every key that sets one parameter, with the value it leaves and its undo
// step. Values already in place show that a click on a lit key still starts
// its transaction but adds no step.
const ParameterCase parameterCases[] = {
    { keyClear,        false, "style",             1.0f,   0.0f,   "Style" },
    { keyPunch,        false, "style",             0.0f,   1.0f,   "Style" },
    { keyDense,        false, "style",             1.0f,   2.0f,   "Style" },
    { keyMaster,       false, "quality",           1.0f,   0.0f,   "Quality" },
    { keyLive,         false, "quality",           0.0f,   1.0f,   "Quality" },
    { keyBypass,       false, "bypass",            0.0f,   1.0f,   "Bypass" },
    { keyBypass,       false, "bypass",            1.0f,   0.0f,   "Bypass" },
    { keySmooth,       false, "curve",             1.0f,   0.0f,   "Curve" },
    { keyConverter,    false, "curve",             0.0f,   1.0f,   "Curve" },
    { keyDitherOff,    false, "dither",            2.0f,   0.0f,   "Dither" },
    { keyDither24,     false, "dither",            0.0f,   1.0f,   "Dither" },
    { keyDither16,     false, "dither",            0.0f,   2.0f,   "Dither" },
    { keyContain,      false, "contain",           1.0f,   0.0f,   "Contain" },
    { keyContain,      false, "contain",           0.0f,   1.0f,   "Contain" },
    { keyNoiseShaping, false, "noise_shaping",     0.0f,   1.0f,   "Noise shaping" },
    { keyCodecMargin,  false, "codec_margin_auto", 0.0f,   1.0f,   "Codec margin" },
    { keyTargetDown,   false, "target_value",      -14.0f, -15.0f, "Target" },
    { keyTargetDown,   true,  "target_value",      -14.0f, -14.1f, "Target" },
    { keyTargetUp,     false, "target_value",      -14.0f, -13.0f, "Target" },
    { keyTargetUp,     true,  "target_value",      -14.0f, -13.9f, "Target" },
    { keyTargetDown,   false, "target_value",      -30.0f, -30.0f, "" },
    { keyTargetUp,     false, "target_value",      29.5f,  30.0f,  "Target" },
    { keyNormal,       false, "listen",            2.0f,   0.0f,   "" },
    { keyUnity,        false, "listen",            0.0f,   1.0f,   "" },
    { keyDelta,        false, "listen",            0.0f,   2.0f,   "" },
    { keyBackToNormal, false, "listen",            2.0f,   0.0f,   "" },
    { keyDense,        false, "style",             2.0f,   2.0f,   "" },
    { keyLive,         false, "quality",           1.0f,   1.0f,   "" },
};
} // namespace

TEST_F (PanelTest, EachParameterKeySetsItsValueInItsOwnNamedStepAndOneGesture)
{
    for (const auto& c : parameterCases)
    {
        SCOPED_TRACE (juce::String (c.key) + " " + c.id + " from " + juce::String (c.before));
        processor = makeProcessor();
        // The fixture's constructor attached the tally to the processor just replaced, so the new
        // one needs it attached again.
        processor->addListener (&gestures);
        if (juce::String (c.id) == "listen")
            processor->setListenMode ((int) c.before);
        else
            hostSets (c.id, c.before);
        clearRecord();

        PanelHooks hooks;
        hooks.shiftDown = [&] { return c.shift; };
        runKey (*processor, hooks, c.key);

        EXPECT_NEAR (plain (c.id), c.after, 1.0e-4f);
        const auto recorded = steps();
        if (*c.step == 0)
            EXPECT_TRUE (recorded.isEmpty()) << recorded.joinIntoString (", ");
        else
            EXPECT_EQ (recorded, juce::StringArray (c.step));
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 1);
        processor->removeListener (&gestures);
    }
}

// The list runs from index 0 to 14, so previous at 0 lands on 14 and next at 14 lands on 0. The
// four cases share one processor, and each loads its own starting preset first.
TEST_F (PanelTest, PresetKeysWrapAroundTheListAndNeverMoveDrive)
{
    struct Case { int from; int key; int to; };
    for (const auto c : { Case { 0, keyPreviousPreset, 14 }, Case { 14, keyNextPreset, 0 },
                          Case { 5, keyNextPreset, 6 }, Case { 5, keyPreviousPreset, 4 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        processor->loadFactoryPreset (c.from);
        // Set after the starting preset is loaded, so a drive value moved by the key would show up
        // in the check below.
        hostSets ("drive", 11.5f);
        clearRecord();

        runKey (*processor, {}, c.key);

        const auto& row = brimvault::factoryPresets[(size_t) c.to];
        EXPECT_EQ (processor->readPresetIndex(), c.to);
        EXPECT_EQ (lastStep(), juce::String ("Preset ") + row.name);
        EXPECT_FLOAT_EQ (plain ("drive"), 11.5f);
        EXPECT_FLOAT_EQ (plain ("target_value"), row.target);
        // One gesture per parameter the preset sets.
        EXPECT_EQ (gestures.begun, 10);
        EXPECT_EQ (gestures.ended, gestures.begun);
    }
}

// The listen mode is set before clearRecord, so it lies outside the history that undo walks; it
// must read 2 after the undo and after the redo.
TEST_F (PanelTest, BypassIsOneUndoStepAndItsUndoLeavesTheListenModeAlone)
{
    processor->setListenMode (2);
    clearRecord();

    runKey (*processor, {}, keyBypass);
    EXPECT_EQ (plain ("bypass"), 1.0f);
    EXPECT_EQ (lastStep(), "Bypass");
    EXPECT_TRUE (processor->guardedUndo().canUndo());

    runKey (*processor, {}, keyUndo);
    EXPECT_EQ (plain ("bypass"), 0.0f);
    EXPECT_EQ (processor->getListenMode(), 2);
    EXPECT_TRUE (processor->guardedUndo().canRedo());

    runKey (*processor, {}, keyRedo);
    EXPECT_EQ (plain ("bypass"), 1.0f);
    EXPECT_EQ (processor->getListenMode(), 2);
}

// Slot A holds a release of 20, and after the switch slot B is changed to 80. Going back to A must
// give 20 and returning to B must give 80, which shows that an edit stays with the slot it was
// made in.
TEST_F (PanelTest, SlotKeysRecallAndCopyThroughTheProcessor)
{
    hostSets ("release", 20.0f);
    runKey (*processor, {}, keyCopy);
    runKey (*processor, {}, keySlotB);
    EXPECT_EQ (processor->getCurrentSlot(), 1);
    hostSets ("release", 80.0f);

    runKey (*processor, {}, keySlotA);
    EXPECT_EQ (processor->getCurrentSlot(), 0);
    EXPECT_FLOAT_EQ (plain ("release"), 20.0f);
    EXPECT_EQ (lastStep(), "Recall A");

    runKey (*processor, {}, keySlotB);
    EXPECT_FLOAT_EQ (plain ("release"), 80.0f);
    EXPECT_EQ (lastStep(), "Recall B");
}

// Two clicks count as one restart request: the flag is a plain on/off value, so the second run
// finds it set and leaves it set, and a single exchange takes the request away.
TEST_F (PanelTest, LoudnessKeyAndMeterHitsRaiseTheRestartFlagOnlyOnce)
{
    auto& flag = processor->getReadouts().resetLoudness;
    for (const auto& run : { std::function<void()> ([&] { runKey (*processor, {}, keyLoudness); }),
                            std::function<void()> ([&] { runHit (*processor, {}, hitOutputMeter); }),
                            std::function<void()> ([&] { runHit (*processor, {}, hitLoudnessMeter); }) })
    {
        flag.store (false);
        run();
        EXPECT_TRUE (flag.load());
        run();    // a second click before the audio thread took it
        EXPECT_TRUE (flag.exchange (false));
        EXPECT_FALSE (flag.load());
    }

    // The exchange in the last pass left the flag down, so finding it up here would mean that this
    // meter raised it.
    runHit (*processor, {}, hitGainReductionMeter);
    EXPECT_FALSE (flag.load());
}

// Starts from kind 0 with a value of 9. The first press has to switch to kind 1 and replace the 9
// with -8, with Learn as the newest step; the second press takes the phase from 1 back to 0.
TEST_F (PanelTest, LearnKeyStartsAndStopsLearningInItsOwnStep)
{
    hostSets ("target_kind", 0.0f);
    hostSets ("target_value", 9.0f);
    clearRecord();

    runKey (*processor, {}, keyLearn);
    EXPECT_EQ (processor->getLearnPhase(), 1);
    EXPECT_EQ (lastStep(), "Learn");
    EXPECT_EQ (plain ("target_kind"), 1.0f);
    EXPECT_EQ (plain ("target_value"), -8.0f);

    runKey (*processor, {}, keyLearn);
    EXPECT_EQ (processor->getLearnPhase(), 0);
}

// The hooks write into one list, so the joined text checks which hooks ran, how often and in what
// order. Running all the hits yields exactly seven edits, for fields 0 to 6; the meter hits call
// no hook.
TEST_F (PanelTest, PanelKeysAndHitsReachTheirHooksAndNothingElse)
{
    juce::StringArray calls;
    PanelHooks hooks;
    hooks.toggleAdvanced = [&] { calls.add ("advanced"); };
    hooks.closeAdvanced = [&] { calls.add ("close"); };
    hooks.showPresetMenu = [&] { calls.add ("presets"); };
    hooks.showTargetMenu = [&] { calls.add ("targets"); };
    hooks.showOptions = [&] { calls.add ("options"); };
    hooks.editValue = [&] (int field) { calls.add ("edit " + juce::String (field)); };

    clearRecord();
    for (const int key : { (int) keyAdvanced, (int) keyCloseAdvanced, (int) keyPreset, (int) keyTarget, (int) keyOptions })
        runKey (*processor, hooks, key);
    for (int hit = 0; hit < numHits; ++hit)
        runHit (*processor, hooks, hit);
    // One past the last key, a negative key and one past the last hit must be ignored, adding no
    // call, step or gesture.
    runKey (*processor, hooks, numKeys);
    runKey (*processor, hooks, -1);
    runHit (*processor, hooks, numHits);

    EXPECT_EQ (calls.joinIntoString (","),
               "advanced,close,presets,targets,options,edit 0,edit 1,edit 2,edit 3,edit 4,edit 5,edit 6");
    EXPECT_TRUE (steps().isEmpty());
    EXPECT_EQ (gestures.begun, 0);

    // Without hooks the same keys do nothing at all.
    for (const int key : { (int) keyAdvanced, (int) keyCloseAdvanced, (int) keyPreset, (int) keyTarget, (int) keyOptions })
        runKey (*processor, {}, key);
    runHit (*processor, {}, 3);
}

TEST_F (PanelTest, SetInTransactionIgnoresUnknownIdsAndNonFiniteValues)
{
    clearRecord();
    setInTransaction (*processor, "no_such_parameter", 1.0f, "Ghost");
    setInTransaction (*processor, "ceiling", std::numeric_limits<float>::quiet_NaN(), "Ceiling");
    toggleInTransaction (*processor, "no_such_parameter", "Ghost");
    // The current transaction's name is read directly, because a transaction started without any
    // change makes no undo step and lastStep would miss it.
    const auto name = processor->guardedUndo().getUndoManager().getCurrentTransactionName();
    EXPECT_NE (name, "Ghost");
    EXPECT_NE (name, "Ceiling");
    // Nothing in this test has set ceiling yet, so this is its starting value and the NaN left it
    // alone.
    EXPECT_FLOAT_EQ (plain ("ceiling"), -1.0f);
    EXPECT_EQ (gestures.begun, 0);

    // Out of range values land on the range's end.
    setInTransaction (*processor, "ceiling", 4.0f, "Ceiling");
    EXPECT_FLOAT_EQ (plain ("ceiling"), 0.0f);
    EXPECT_EQ (lastStep(), "Ceiling");
}

//==============================================================================
// The target's kind and value, from each of its three entry points.
namespace
{
enum class Entry { menu, nudgeUp, nudgeDown, typed };

// targetSteps counts the undo steps named Target that one entry makes, since a change of kind, a
// repair and a nudge are separate steps. Nudging up from Off with 9 left over switches kind 0 to
// 1, replaces 9 with -8 and adds 1, giving -7 in three steps.
struct TargetCase
{
    const char* what;
    float kindBefore, valueBefore;
    Entry entry;
    float argument;        // the menu's kind, or the typed value
    float kindAfter, valueAfter;
    int targetSteps;
};

// The kinds are 0 for Off, 1 for Integrated, 2 for Short-term and 3 for PLR. Whether a left-over
// value still fits is judged on its reading to one decimal: -3.04 and -2.96 both read -3.0 and
// stay as they are, while -2.9 does not fit and becomes -8.
const TargetCase targetCases[] = {
    { "PLR from -8 LUFS takes 9",             1, -8.0f,   Entry::menu,     3, 3, 9.0f,    2 },
    { "Integrated from PLR 9 takes -8",       3, 9.0f,    Entry::menu,     1, 1, -8.0f,   2 },
    { "Short-term from PLR 9 takes -6",       3, 9.0f,    Entry::menu,     2, 2, -6.0f,   2 },
    { "Integrated keeps -14",                 2, -14.0f,  Entry::menu,     1, 1, -14.0f,  1 },
    { "Off keeps the value",                  1, -14.0f,  Entry::menu,     0, 0, -14.0f,  1 },
    { "-3.04 reads -3.0 and stays",           0, -3.04f,  Entry::menu,     1, 1, -3.04f,  1 },
    { "-2.96 reads -3.0 and stays",           0, -2.96f,  Entry::menu,     1, 1, -2.96f,  1 },
    { "-2.9 is replaced",                     0, -2.9f,   Entry::menu,     1, 1, -8.0f,   2 },
    { "PLR keeps 0",                          1, 0.0f,    Entry::menu,     3, 3, 0.0f,    1 },
    // The nudge and a typed value repair a left-over value as the menu does.
    { "nudge up from Off with PLR 9",         0, 9.0f,    Entry::nudgeUp,  0, 1, -7.0f,   3 },
    { "nudge down from Off keeps -14",        0, -14.0f,  Entry::nudgeDown, 0, 1, -15.0f, 2 },
    { "nudge in PLR stays PLR",               3, 9.0f,    Entry::nudgeUp,  0, 3, 10.0f,   1 },
    { "typed while Off switches to Integrated", 0, 9.0f,  Entry::typed,   -10, 1, -10.0f, 2 },
    { "typed PLR figure while Off is repaired", 0, -14.0f, Entry::typed,   9, 1, -8.0f,   3 },
    { "typed 40 is held at 30",               3, 9.0f,    Entry::typed,    40, 3, 30.0f,  1 },
    { "typed -40 is held at -30",             1, -8.0f,   Entry::typed,   -40, 1, -30.0f, 1 },
};
} // namespace

TEST_F (PanelTest, EveryTargetEntryRepairsAValueLeftOverFromAnotherKind)
{
    for (const auto& c : targetCases)
    {
        SCOPED_TRACE (c.what);
        processor = makeProcessor();
        hostSets ("target_kind", c.kindBefore);
        hostSets ("target_value", c.valueBefore);
        // A host may leave the value between the parameter's 0.1 steps.
        processor->getValueTreeState().getRawParameterValue ("target_value")->store (c.valueBefore);
        clearRecord();

        switch (c.entry)
        {
            case Entry::menu:      switchTargetKind (*processor, (int) c.argument); break;
            case Entry::nudgeUp:   runKey (*processor, {}, keyTargetUp); break;
            case Entry::nudgeDown: runKey (*processor, {}, keyTargetDown); break;
            case Entry::typed:     commitTypedTarget (*processor, c.argument); break;
        }

        EXPECT_EQ (plain ("target_kind"), c.kindAfter);
        EXPECT_NEAR (plain ("target_value"), c.valueAfter, 1.0e-4f);

        // Comparing whole lists checks the number of steps and also that none has another name.
        juce::StringArray expected;
        for (int i = 0; i < c.targetSteps; ++i)
            expected.add ("Target");
        EXPECT_EQ (steps(), expected);
    }
}

// Kind 1 is already set, so there is no change to undo and steps stays empty. The transaction
// therefore shows up just in its name and in the one gesture.
TEST_F (PanelTest, ChoosingTheTickedKindAgainStillStartsATargetTransaction)
{
    hostSets ("target_kind", 1.0f);
    clearRecord();
    switchTargetKind (*processor, 1);
    EXPECT_EQ (processor->guardedUndo().getUndoManager().getCurrentTransactionName(), "Target");
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_TRUE (steps().isEmpty());
}
