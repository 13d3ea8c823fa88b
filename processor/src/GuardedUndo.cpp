// The undo manager behind the state lock: transactions, and the undo and
// redo flags the panel reads without waiting.

#include <brimvault/processor/GuardedUndo.h>

namespace orvane
{

void GuardedUndo::beginNewTransaction (const juce::String& name)
{
    const juce::ScopedLock sl (*stateLock);
    flushPending();
    undoManager->beginNewTransaction (name);
    refreshFlags();
}

void GuardedUndo::refreshFlags()
{
    // The manager's own answers look at exactly the two neighbours of its
    // next index: the transaction before it (undo) and the one at it (redo).
    const int bits = (undoManager->canUndo() ? 1 : 0) | (undoManager->canRedo() ? 2 : 0);
    flags.store (bits);
}

bool GuardedUndo::readFlag (int bit)
{
    const juce::ScopedTryLock tl (*stateLock);

    if (tl.isLocked())
        refreshFlags();

    return (flags.load() & bit) != 0;
}

bool GuardedUndo::canUndo()    { return readFlag (1); }
bool GuardedUndo::canRedo()    { return readFlag (2); }

} // namespace orvane
