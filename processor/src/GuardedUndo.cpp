#include <brimvault/processor/GuardedUndo.h>

namespace orvane
{

void GuardedUndo::beginNewTransaction (const juce::String& name)
{
    const juce::ScopedLock sl (*stateLock);
    undoManager->beginNewTransaction (name);
    refreshFlags();
}

void GuardedUndo::refreshFlags()
{
    // The manager only tells "can undo" and "can redo" for its own position,
    // which is exactly the two neighbours of the next index.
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
