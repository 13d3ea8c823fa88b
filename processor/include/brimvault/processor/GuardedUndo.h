#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>

namespace orvane
{

// The processor's undo manager behind its state lock. The panel asks
// canUndo / canRedo while drawing: those only try the lock and fall back to
// the bits cached by the last refresh, so drawing never waits for a state
// save or load on a host thread.
class GuardedUndo
{
public:
    GuardedUndo (juce::UndoManager& manager, juce::CriticalSection& lock) noexcept
        : undoManager (&manager), stateLock (&lock) {}

    // Flushes what the parameter tree still holds back (see setFlush), then
    // starts the named transaction.
    void beginNewTransaction (const juce::String& name);

    // The owner's parameter tree writes changes into its tree, and so into
    // the undo manager, on a timer. The guard calls this at every transaction
    // boundary so that changes land in the transaction they were made in.
    void setFlush (std::function<void()> flushPendingChanges) { flush = std::move (flushPendingChanges); }
    void flushPending()                 { if (flush) flush(); }

    // Bit 0: a transaction before the next index (undo possible);
    // bit 1: one at the next index (redo possible). Call with the lock held.
    void refreshFlags();

    bool canUndo();
    bool canRedo();

    void clearFlags() noexcept          { flags.store (0); }
    int getCachedFlags() const noexcept { return flags.load(); }

    juce::UndoManager& getUndoManager() const noexcept  { return *undoManager; }
    juce::CriticalSection& getLock() const noexcept     { return *stateLock; }

private:
    bool readFlag (int bit);

    juce::UndoManager* undoManager;
    juce::CriticalSection* stateLock;
    std::atomic<int> flags { 0 };
    std::function<void()> flush;
};

// The interface through which UI code reaches a processor's undo guard.
class GuardedUndoOwner
{
public:
    virtual ~GuardedUndoOwner() = default;
    virtual GuardedUndo& guardedUndo() = 0;
};

} // namespace orvane
