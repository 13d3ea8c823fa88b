/*
 * Keeps an editor at a size its constrainer allows and its display can hold, and remembers the
 * sizes the user picks. A wanted size runs through constrain() and fitToArea(), and applySize()
 * then sets it on the component. If the parent wrapped the editor exactly before the request, the
 * host gets a second to follow, and checkHostAnswer() decides what stands. One timer serves the
 * host wait, the delayed save and the watch on the display area, at an interval scheduleTimer()
 * picks from the current state. Nothing is saved until restore() has run. Resizing can destroy
 * this object, so functions that return false mean "gone, touch no member".
 */
#include <tolvek5/ui/EditorSize.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace tolvek5::ui
{

namespace
{
    bool onMessageThread()
    {
        // Asks without creating, so a call after the message manager has gone does not bring it
        // back; no manager counts as the wrong thread.
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }

    bool fits (EditorSize::Size s, EditorSize::Size area) noexcept
    {
        return s.width <= area.width && s.height <= area.height;
    }

    // Ties to even, as the scale search wants.
    int roundEven (double x) noexcept { return (int) std::nearbyint (x); }
} // namespace

EditorSize::EditorSize (juce::Component& e, const juce::String& productId, Size defaults)
    : id (productId), defaultSize (defaults), editor (e), settings (tolvek5::settings::SharedSettings::open())
{
    editor.addComponentListener (this);
}

EditorSize::~EditorSize()
{
    // Weak references are cleared first, so a function further up the stack that holds one sees
    // the object as gone. The destroying flag then keeps the last save() from starting the timer
    // again.
    masterReference.clear();
    destroying = true;
    stopTimer();
    editor.removeComponentListener (this);

    if (onMessageThread() && savePending && ! awaitingHost)
        save();
}

// Null means no limits: an editor that is neither a plug-in editor nor a resizable window passes
// through constrain() with just the floor of 1 by 1.
juce::ComponentBoundsConstrainer* EditorSize::getConstrainer() const
{
    if (auto* pluginEditor = dynamic_cast<juce::AudioProcessorEditor*> (&editor))
        return pluginEditor->getConstrainer();
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (&editor))
        return window->getConstrainer();
    return nullptr;
}

EditorSize::Size EditorSize::constrain (Size s) const
{
    if (auto* c = getConstrainer())
    {
        // The minimum is tested first, so it wins if a constrainer has a minimum above its
        // maximum.
        const auto clampInto = [c] (Size v) {
            v.width = v.width < c->getMinimumWidth() ? c->getMinimumWidth() : juce::jmin (v.width, c->getMaximumWidth());
            v.height = v.height < c->getMinimumHeight() ? c->getMinimumHeight() : juce::jmin (v.height, c->getMaximumHeight());
            return v;
        };

        // Clamped before and after checkBounds(), because a rule such as a fixed aspect ratio can
        // push one side out of range again. The huge limits keep the position on screen from
        // affecting the size, and the flags describe a drag of the bottom right corner, so the top
        // left stays put.
        s = clampInto (s);
        juce::Rectangle<int> bounds (editor.getX(), editor.getY(), juce::jmax (0, s.width), juce::jmax (0, s.height));
        const juce::Rectangle<int> limits (-268435456, -268435456, 536870912, 536870912);
        c->checkBounds (bounds, editor.getBounds(), limits, false, false, true, true);
        s = clampInto ({ bounds.getWidth(), bounds.getHeight() });
    }

    return { juce::jmax (1, s.width), juce::jmax (1, s.height) };
}

EditorSize::Size EditorSize::fitToArea (Size wanted, Size area) const
{
    const auto e = constrain (wanted);
    if (fits (e, area))
        return e;

    // Cutting each side on its own changes the shape least when the constrainer accepts it. With a
    // fixed ratio the result may still be too big, and the search below takes over.
    const auto c = constrain ({ juce::jmin (e.width, area.width), juce::jmin (e.height, area.height) });
    if (fits (c, area))
        return c;

    // The smallest allowed size is the starting answer and is returned even when it does not fit,
    // so callers test the result with fits() again.
    auto best = constrain ({ 1, 1 });
    int low = 0, high = 1000000;
    while (low <= high)
    {
        // Halves a scale counted in millionths until the largest fitting one is left. For 1000 x
        // 500 at a fixed ratio in an area 800 wide, it tries 500 (fits), 750 (fits), 875 (too
        // wide) and closes in on 800 x 400. This relies on a larger scale never fitting once a
        // smaller one has failed.
        const int mid = low + (high - low) / 2;
        const auto candidate = constrain ({ roundEven ((double) e.width * mid / 1000000.0),
                                            roundEven ((double) e.height * mid / 1000000.0) });
        if (fits (candidate, area))
        {
            best = candidate;
            low = mid + 1;
        }
        else
        {
            high = mid - 1;
        }
    }
    return best;
}

EditorSize::DisplayArea EditorSize::getDisplayArea() const
{
    if (displayOverride)
        return displayOverride();

    if (editor.getPeer() == nullptr || ! editor.isShowing())
        return {};

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (editor.getScreenBounds());
    if (display == nullptr)
        return {};

    const auto user = display->userArea;
    // Leaves 16 units free at each side and 32 at top and bottom: a user area of 1920 x 1080 gives
    // 1888 x 1016. getLocalArea() then converts from screen to editor units, so a scaled editor is
    // compared in its own coordinates.
    const juce::Rectangle<int> reduced (user.getX() + 16, user.getY() + 32,
                                        juce::jmax (0, user.getWidth() - 32), juce::jmax (0, user.getHeight() - 64));
    const auto local = editor.getLocalArea (nullptr, reduced);
    return { juce::jmax (1, local.getWidth()), juce::jmax (1, local.getHeight()), true };
}

std::optional<EditorSize::Size> EditorSize::parentSize() const
{
    auto* parent = editor.getParentComponent();
    if (parent == nullptr)
        return std::nullopt;

    // Measured in the editor's coordinates, so that it compares directly with currentSize(). An
    // origin other than 0, 0 means the editor is not at the parent's top left corner, and such a
    // parent is not taken as a wrapper.
    const auto area = editor.getLocalArea (parent, parent->getLocalBounds());
    if (area.getX() != 0 || area.getY() != 0 || area.getWidth() <= 0 || area.getHeight() <= 0)
        return std::nullopt;
    return Size { area.getWidth(), area.getHeight() };
}

void EditorSize::restore (std::optional<Size> preferred)
{
    if (! onMessageThread())
        return;

    settings.reload();
    const auto saved = settings.getEditorSize (id, { defaultSize.width, defaultSize.height });
    const auto b = constrain ({ saved.width, saved.height });
    const auto w = preferred ? constrain (*preferred) : b;

    // Holds the stored size even when a preferred one is applied, so save() compares against what
    // the settings contain.
    lastSavedSize = b;
    restored = true;

    displayArea = getDisplayArea();
    auto f = w;
    statusText = {};
    if (displayArea.found)
    {
        const Size area { displayArea.width, displayArea.height };
        f = fitToArea (w, area);
        if (! fits (f, area))
            statusText = statusTooSmall;
        else if (f != w)
            statusText = statusFitted;
    }

    applySize (f, false);
}

bool EditorSize::setEditorSize (Size s)
{
    // setBounds() runs listeners that may delete this object, hence the weak reference. While
    // applying is set, componentMovedOrResized() ignores the change as the program's own.
    juce::WeakReference<EditorSize> self (this);
    applying = true;
    editor.setBounds (editor.getX(), editor.getY(), s.width, s.height);
    if (self == nullptr)
        return false;
    applying = false;
    return true;
}

bool EditorSize::applySize (Size target, bool saveAfter)
{
    const auto parent = parentSize();

    // A request made while an earlier one is unanswered keeps the first starting point. Going from
    // 800 to 900 and then 1000 before the host reacts still falls back to 800, the last settled
    // width.
    Size from = currentSize();
    std::optional<Size> parentAtRequest = parent;
    if (awaitingHost)
    {
        from = pending.from;
        parentAtRequest = pending.parent;
    }

    awaitingHost = false;
    savePending = false;

    // A size not meant for saving is remembered with its status, so later resize callbacks at that
    // size are not mistaken for a user's choice.
    requestedSize = saveAfter ? std::nullopt : std::optional<Size> (target);
    statusForRequested = saveAfter ? juce::String() : statusText;

    // Only a parent that matched the editor exactly can show by its own size whether the host
    // followed.
    if (parent && *parent == from && target != from)
    {
        pending = { from, parentAtRequest.value_or (*parent), target, clockMs() + 1000.0, saveAfter };
        awaitingHost = true;
    }

    if (! setEditorSize (target))
        return false;

    // The host may have answered inside setBounds() already, so one check runs now instead of
    // waiting for the timer.
    if (awaitingHost)
    {
        if (! checkHostAnswer (clockMs()))
            return false;
    }
    else
    {
        if (currentSize() != target)
            statusText = statusHostKept;
        savePending = saveAfter;
        if (saveAfter)
            save();
    }

    if (! destroying)
        scheduleTimer();
    return true;
}

bool EditorSize::applyChosenSize (Size target)
{
    const auto constrained = constrain (target);
    auto fitted = constrained;
    juce::String notice;

    const auto area = getDisplayArea();
    if (area.found)
    {
        const Size a { area.width, area.height };
        fitted = fitToArea (constrained, a);
        notice = ! fits (fitted, a)      ? juce::String (statusTooSmall)
               : fitted != constrained ? juce::String (statusFitted)
                                       : juce::String();
    }

    statusText = notice;
    return applySize (fitted, true);
}

bool EditorSize::checkHostAnswer (double nowMs)
{
    if (! awaitingHost)
        return true;

    const auto parent = parentSize();
    const auto z = currentSize();

    // Settled when the editor has left the target or the parent matches it. From 800 x 600 to 1000
    // x 750, an editor found at 900 x 675 was adjusted by the host and may be saved; one back at
    // 800 x 600 was kept, and nothing is saved.
    if (z != pending.target || (parent && *parent == z))
    {
        if (z != pending.target)
            statusText = statusHostAdjusted;
        if (z == pending.from && pending.target != pending.from)
            statusText = statusHostKept;

        awaitingHost = false;
        savePending = pending.saveAfter && z != pending.from;
        if (savePending)
            save();
        return true;
    }

    if (nowMs < pending.deadline)
        return true;

    // Time is up. If the parent never moved, the editor returns to its old size; if the parent
    // took some other size, the editor stays at the target. Neither case saves.
    awaitingHost = false;
    savePending = false;
    if (parent && *parent == pending.parent)
    {
        statusText = statusHostKept;
        if (! setEditorSize (pending.from))
            return false;
    }
    return true;
}

void EditorSize::save()
{
    if (! onMessageThread() || ! restored || ! savePending || awaitingHost)
        return;

    const auto z = currentSize();
    bool wrote = false;

    // A size the program requested, one the constrainer would alter and one already stored are not
    // written, but the pending flag is still cleared. After a failed write it stays set, which is
    // what brings the timer back here.
    if (! (requestedSize && *requestedSize == z) && constrain (z) == z && z != lastSavedSize)
    {
        juce::NamedValueSet batch;
        batch.set (tolvek5::settings::settingsKey::editorWidth (id), z.width);
        batch.set (tolvek5::settings::settingsKey::editorHeight (id), z.height);
        if (! settings.writeValues (batch))
        {
            // Retried from the timer, a second later.
            retryingSave = true;
            if (! destroying)
                restartTimer (1000);
            return;
        }
        wrote = true;
    }

    if (wrote)
        lastSavedSize = z;
    savePending = false;
    retryingSave = false;
    if (! destroying)
        scheduleTimer();
}

void EditorSize::componentMovedOrResized (juce::Component&, bool, bool)
{
    if (! restored || applying)
        return;

    if (! awaitingHost)
    {
        const auto z = currentSize();
        // Coming back to the size the program asked for restores its status and drops the save;
        // other sizes count as the user's and are saved later from the timer.
        if (requestedSize && *requestedSize == z)
        {
            statusText = statusForRequested;
            savePending = false;
        }
        else
        {
            requestedSize.reset();
            statusText = {};
            savePending = true;
        }
    }
    scheduleTimer();
}

void EditorSize::componentVisibilityChanged (juce::Component&) { scheduleTimer(); }
void EditorSize::componentParentHierarchyChanged (juce::Component&) { scheduleTimer(); }

void EditorSize::restartTimer (int ms)
{
    // startTimer() restarts the countdown, so calling it on every resize event would keep putting
    // the tick off during a steady stream of them.
    if (! isTimerRunning() || getTimerInterval() != ms)
        startTimer (ms);
}

void EditorSize::scheduleTimer()
{
    if (destroying)
        return;
    // The order is the priority: the host answer is polled fastest, then a save, then the slow
    // display check, which needs a window peer.
    if (awaitingHost)
        restartTimer (100);
    else if (savePending)
        restartTimer (retryingSave ? 1000 : 300);
    else if (restored && editor.getPeer() != nullptr)
        restartTimer (500);
    else
        stopTimer();
}

void EditorSize::timerCallback()
{
    juce::WeakReference<EditorSize> self (this);
    if (! checkHostAnswer (clockMs()) || self == nullptr)
        return;

    // While a mouse button is held the user may still be dragging the window edge, so neither a
    // save nor a refit happens until release.
    if (! mouseButtonHeld() && ! awaitingHost)
    {
        save();
        if (! awaitingHost)
        {
            const auto area = getDisplayArea();
            // Refits only when the area changes, so a size the user picks on an unchanged display
            // is left alone. The status is set before applySize(), which copies it for later
            // callbacks.
            if (area != displayArea)
            {
                displayArea = area;
                if (area.found)
                {
                    const auto z = currentSize();
                    const Size a { area.width, area.height };
                    const auto f = fitToArea (z, a);
                    statusText = ! fits (f, a) ? juce::String (statusTooSmall)
                               : f == z        ? juce::String()
                                               : juce::String (statusFitted);
                    if (f != z && ! applySize (f, false))
                        return;
                }
            }
        }
    }

    scheduleTimer();
}

} // namespace tolvek5::ui
