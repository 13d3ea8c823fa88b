// Factory presets, the A/B slots and the undo step: message-thread services
// that change many parameters at once or step through their history. Every
// one that writes holds the state lock; the readers the panel polls only try
// it.

#include <brimvault/processor/BrimvaultAudioProcessor.h>
#include <brimvault/processor/FactoryPresets.h>

#include <cmath>

namespace brimvault
{

// After the name and tag come style, ceiling, release, attack, punch and link, then two switches
// and the target. There is no drive column, so loading a preset leaves the drive alone. A row's
// position is saved in the state as the "preset" property: inserting or reordering rows makes
// older saved states point at a different preset.
const std::array<FactoryPreset, numFactoryPresets> factoryPresets { {
    { "Club master -8",          "CLUB",     1, -1.0f, 50.0f, 0.3f, 50.0f,  75.0f, true, true,  -8.0f },
    { "Trap master -7",          "TRAP",     1, -1.0f, 45.0f, 0.3f, 60.0f,  75.0f, true, true,  -7.0f },
    { "Trap master -6",          "TRAP",     2, -1.0f, 45.0f, 0.3f, 55.0f,  75.0f, true, true,  -6.0f },
    { "Hip-hop master -8",       "HIP-HOP",  1, -1.0f, 55.0f, 0.3f, 50.0f,  75.0f, true, true,  -8.0f },
    { "Boom bap master -9",      "BOOM BAP", 1, -1.0f, 60.0f, 0.3f, 45.0f,  80.0f, true, true,  -9.0f },
    { "R&B master -9",           "R&B",      1, -1.0f, 60.0f, 0.5f, 40.0f,  75.0f, true, true,  -9.0f },
    { "Pop master -8",           "POP",      1, -1.0f, 55.0f, 0.3f, 45.0f,  75.0f, true, true,  -8.0f },
    { "EDM master -6",           "EDM",      2, -1.0f, 45.0f, 0.3f, 55.0f,  75.0f, true, true,  -6.0f },
    { "EDM master -5",           "EDM",      2, -1.0f, 40.0f, 0.3f, 60.0f,  75.0f, true, true,  -5.0f },
    { "Rock master -8",          "ROCK",     1, -1.0f, 55.0f, 0.3f, 45.0f,  90.0f, true, true,  -8.0f },
    { "Transparent master -10",  "CLEAR",    0, -1.0f, 60.0f, 0.3f, 50.0f,  75.0f, true, true, -10.0f },
    { "Lo-fi master -11",        "LO-FI",    0, -1.0f, 70.0f, 0.5f, 50.0f,  75.0f, true, true, -11.0f },
    { "Acoustic master -12",     "ACOUSTIC", 0, -1.0f, 65.0f, 0.5f, 40.0f,  75.0f, true, true, -12.0f },
    { "Streaming master -14",    "STREAM",   0, -1.0f, 55.0f, 0.3f, 50.0f,  75.0f, true, true, -14.0f },
    { "Spoken word -16",         "VOICE",    0, -1.0f, 60.0f, 0.5f, 50.0f, 100.0f, true, true, -16.0f },
} };

} // namespace brimvault

namespace
{
// Sits on the root of the parameter tree, not in a parameter node, so it travels with copies of
// the tree.
const juce::Identifier presetProperty { "preset" };
// "id" and "value" are the names the framework gives the properties of its parameter nodes, so
// they must be spelt exactly so.
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
} // namespace

//==============================================================================
void BrimvaultAudioProcessor::loadFactoryPreset (int index)
{
    // An index out of range gives the nearest end of the table; -3 loads row 0.
    const auto& row = brimvault::factoryPresets[(size_t) juce::jlimit (0, brimvault::numFactoryPresets - 1, index)];
    // Recovers the limited index from the row's address, so that the number stored below matches
    // the row really loaded.
    const int n = (int) (&row - brimvault::factoryPresets.data());

    // The lock is re-entrant, so the flushes below can take it again on this thread.
    const juce::ScopedLock sl (stateLock);

    // Edits still pending go into the transaction that was open before. Otherwise undoing the
    // preset would take them back as well.
    flushParametersToTree();
    undoManager.beginNewTransaction (juce::String ("Preset ") + row.name);

    setPlainParameterValue ("style", (float) row.style);
    setPlainParameterValue ("ceiling", row.ceiling);
    setPlainParameterValue ("release", row.release);
    setPlainParameterValue ("attack", row.attack);
    setPlainParameterValue ("punch", row.punch);
    setPlainParameterValue ("link", row.link);
    setPlainParameterValue ("curve", row.converter ? 1.0f : 0.0f);
    setPlainParameterValue ("contain", row.contain ? 1.0f : 0.0f);
    setPlainParameterValue ("target_kind", 1.0f);
    setPlainParameterValue ("target_value", row.target);

    // Written through the undo manager, so that undoing the preset brings back the previous index
    // together with the previous values.
    parameters.state.setProperty (presetProperty, n, &undoManager);

    // The preset's values belong to its own transaction, not to whatever
    // starts next.
    flushParametersToTree();
    guardedUndoRecord.refreshFlags();
    // Keeps a poll that cannot get the lock from showing the old preset.
    cachedPresetIndex = n;
}

// Compares the live raw values with the row and takes no lock. Drive and the target are left out,
// so moving either does not mark the preset as modified.
bool BrimvaultAudioProcessor::isPresetModified (int index) const noexcept
{
    const auto& row = brimvault::factoryPresets[(size_t) juce::jlimit (0, brimvault::numFactoryPresets - 1, index)];

    ControlSnapshot s;
    readControls (s);

    // Half of the finest knob step, 0.01: rounding noise passes, while one step, such as 0.30 to
    // 0.31, counts as a change.
    const auto near = [] (float a, float b) { return std::abs (a - b) < 0.005f; };

    const bool matches = s.style == row.style
                      && near (s.ceiling, row.ceiling)
                      && near (s.release, row.release)
                      && near (s.attack, row.attack)
                      && near (s.punch, row.punch)
                      && near (s.link, row.link)
                      && s.curve == row.converter
                      && s.contain == row.contain;
    return ! matches;
}

bool BrimvaultAudioProcessor::isCurrentPresetModified()
{
    return isPresetModified (getCurrentPresetIndex());
}

// Never waits for the lock. While another thread holds it, the answer is the last index known.
int BrimvaultAudioProcessor::getCurrentPresetIndex()
{
    const juce::ScopedTryLock tl (stateLock);

    if (tl.isLocked())
        cachedPresetIndex = readPresetIndex();

    return cachedPresetIndex;
}

// A tree without the property reads as preset 0, and a stored number outside the table is limited
// to it.
int BrimvaultAudioProcessor::readPresetIndex()
{
    const juce::ScopedLock sl (stateLock);
    return juce::jlimit (0, brimvault::numFactoryPresets - 1, (int) parameters.state.getProperty (presetProperty, 0));
}

//==============================================================================
void BrimvaultAudioProcessor::copyToOtherSlot()
{
    // 1 - currentSlot turns 0 into 1 and 1 into 0. The stored tree is an independent copy, so
    // later edits do not reach it.
    const juce::ScopedLock sl (stateLock);
    slots[(size_t) (1 - currentSlot)] = parameters.copyState();
}

// Saves the live values in the slot being left, then applies the other slot as one undo step.
void BrimvaultAudioProcessor::recallSlot (int slot)
{
    const int i = juce::jlimit (0, 1, slot);

    const juce::ScopedLock sl (stateLock);

    if (i == currentSlot)
        return;

    // Must come before currentSlot changes, or the live values would overwrite the slot being
    // recalled. copyState also flushes pending edits, which keeps them out of the recall's
    // transaction.
    slots[(size_t) currentSlot] = parameters.copyState();
    currentSlot = i;

    // The first visit to a slot starts as a copy of the other.
    const auto stored = slots[(size_t) i];
    // Returning here leaves the live values in place; they are stored in this slot when the user
    // leaves it.
    if (! stored.isValid())
        return;

    undoManager.beginNewTransaction (i == 0 ? "Recall A" : "Recall B");

    // Walks the processor's parameters, not the stored nodes. Bypass is skipped, so comparing A
    // and B does not switch processing on or off.
    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || ranged->paramID == "bypass")
            continue;

        // The tree holds plain values, not 0..1 ones, which is what setPlainParameterValue takes.
        // A parameter without a stored value keeps its current one.
        const auto node = stored.getChildWithProperty (idProperty, ranged->paramID);
        if (node.isValid() && node.hasProperty (valueProperty))
            setPlainParameterValue (ranged->paramID, (float) node.getProperty (valueProperty));
    }

    if (stored.hasProperty (presetProperty))
        parameters.state.setProperty (presetProperty, stored.getProperty (presetProperty), &undoManager);

    // Puts the recalled values into the recall's own transaction before another can begin.
    flushParametersToTree();
    guardedUndoRecord.refreshFlags();
}

//==============================================================================
void BrimvaultAudioProcessor::stepUndoHistory (bool redo)
{
    const juce::ScopedLock sl (stateLock);

    // Changes still waiting for the tree's timer belong to the transaction
    // being stepped over; without this an undo would miss them.
    flushParametersToTree();

    // Read after the flush and before the step, for comparison afterwards. Putting the mode back
    // goes through setListenMode, which writes the node without the undo manager.
    const int listenBefore = getListenMode();

    if (redo)
        undoManager.redo();
    else
        undoManager.undo();

    // Undo and redo never change what the user is listening to.
    if (getListenMode() != listenBefore)
        setListenMode (listenBefore);

    guardedUndoRecord.refreshFlags();
}
