/*
 * Turns mouse, wheel and key input into value changes, grouped so that listeners see clear drag
 * starts and ends. Input first passes beginInteraction(), which closes an open burst if asked and
 * lets the owner's callbacks refuse. Mouse drags then go to the base slider with a scaled pointer
 * position, while wheel and keys go to stepBy(), which holds one drag notification open until the
 * timer finds no recent step. The flags busy, inInteraction and startingOwnGesture keep callbacks
 * from re-entering or closing the gesture being opened. Those callbacks may delete the slider, so
 * members are used after them only once a SafePointer has been checked.
 */
#include <tolvek5/ui/FeelSlider.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace tolvek5::ui
{

namespace
{
    // Halves away from zero, unlike roundToInt.
    double roundHalfAway (double x) noexcept { return std::round (x); }

    juce::ModifierKeys keyboardModifiers (const juce::ModifierKeys& m) noexcept
    {
        // An event's raw flags include the pressed button, which must go before they can equal a
        // lone modifier.
        return m.withoutMouseButtons();
    }

    // Sets busy, inInteraction and the like for a scope, restored on every way
    // out unless the slider was destroyed meanwhile.
    struct ScopedFlag
    {
        ScopedFlag (juce::Component::SafePointer<FeelSlider> s, bool& f) : slider (s), flag (&f), old (f) { f = true; }
        ~ScopedFlag()
        {
            if (slider != nullptr)
                *flag = old;
        }

        juce::Component::SafePointer<FeelSlider> slider;
        bool* flag;
        bool old;
    };
} // namespace

FeelSlider::ModifierPair FeelSlider::modifierPairFor (bool proTools) noexcept
{
    if (proTools)
        return { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier };
    return { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier };
}

FeelSlider::ModifierPair FeelSlider::modifierPair()
{
    // Worked out once, since the host stays the same for the life of the process.
    static const ModifierPair pair = modifierPairFor (juce::PluginHostType().isProTools());
    return pair;
}

FeelSlider::FeelSlider() = default;

FeelSlider::~FeelSlider()
{
    // A deriving class has normally closed the burst already (see the class
    // comment). What is still open here ends while the slider base lives; the
    // listeners hear it, but no callback reaches a derived part that is gone.
    stopTimer();
    onInteraction = nullptr;
    canInteract = nullptr;
    // typeid (*this) would give FeelSlider here whatever the object was, so the type recorded at
    // the burst's start is compared. A plain FeelSlider has lost no derived part and keeps its
    // callbacks.
    if (pendingGesture != nullptr && burstOpenedBy != nullptr && *burstOpenedBy != typeid (FeelSlider))
    {
        onDragStart = nullptr;
        onDragEnd = nullptr;
        onValueChange = nullptr;
    }
    pendingGesture.reset();
}

void FeelSlider::setFeel (const Feel& f)
{
    feel = f;
    // The last argument turns off the framework's modifier key for velocity mode, which would
    // otherwise compete with the fine and reset modifiers.
    setVelocityModeParameters (getVelocitySensitivity(), getVelocityThreshold(), getVelocityOffset(), false);
    if (feel.resetEnabled)
        setDoubleClickReturnValue (true, feel.resetValue);
}

void FeelSlider::endPendingGesture()
{
    stopTimer();
    // Moved out first: the drag-end callbacks may step or end again.
    auto gesture = std::move (pendingGesture);
    gesture.reset();
}

bool FeelSlider::enabledWithParent() const
{
    auto* parent = getParentComponent();
    return isEnabled() && (parent == nullptr || parent->isEnabled());
}

// Returns false when called from within its own callbacks, when the slider was deleted or is
// disabled, or when canInteract refuses. Mouse callers pass true so that their drag does not nest
// inside a key or wheel burst.
bool FeelSlider::beginInteraction (bool endPending)
{
    if (busy)
        return false;

    juce::Component::SafePointer<FeelSlider> self (this);
    busy = true;

    if (endPending)
        endPendingGesture();

    if (self != nullptr && onInteraction)
        onInteraction();

    if (self == nullptr)
        return false;

    busy = false;

    // Tested after onInteraction, because that callback may itself disable the slider.
    if (! enabledWithParent())
        return false;

    if (! canInteract)
        return true;

    const bool allowed = canInteract();
    return self != nullptr && allowed;
}

void FeelSlider::mouseDown (const juce::MouseEvent& e)
{
    if (busy)
        return;

    const auto& mods = e.mods;
    juce::Component::SafePointer<FeelSlider> self (this);

    if (mods.isLeftButtonDown() && ! mods.isRightButtonDown())
    {
        if (! beginInteraction (true))
            return;

        ScopedFlag interaction (self, inInteraction);

        // The modifiers must equal the reset key exactly; with a further modifier held the click
        // starts a normal drag. The fine modifier below is tested as a single bit, so it works in
        // combination.
        if (isDoubleClickReturnEnabled()
            && keyboardModifiers (mods).getRawFlags() == (int) modifierPair().reset)
        {
            resetToDefault();
            return;
        }

        // Both positions start at the real pointer, so the first drag step has no offset.
        virtualPosition = lastRawPosition = e.position;
        fineActive = ((mods.getRawFlags() & (int) modifierPair().fine) != 0);
        juce::Slider::mouseDown (e);
        return;
    }

    endPendingGesture();

    if (mods.isRightButtonDown())
    {
        auto menu = buildContextMenu();
        if (menu.getNumItems() > 0)
        {
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
            return;
        }
    }

    juce::Slider::mouseDown (e);
}

juce::PopupMenu FeelSlider::buildContextMenu()
{
    juce::PopupMenu menu;
    if (! addControllerLearnItem (menu, *this))
        return menu;

    // A return value outside the range gets no menu item, as setValue() would clamp it to
    // something other than the default.
    const auto resetValue = getDoubleClickReturnValue();
    if (feel.resetEnabled && isDoubleClickReturnEnabled()
        && resetValue >= getMinimum() && resetValue <= getMaximum())
    {
        juce::Component::SafePointer<FeelSlider> self (this);
        // The menu is asynchronous, so by the time an item is chosen the slider may be deleted,
        // disabled or refused interaction. All of that is tested again here.
        menu.addItem ("Reset to default", [self] {
            if (self != nullptr && self->beginInteraction (true))
            {
                ScopedFlag interaction (self, self->inInteraction);
                self->resetToDefault();
            }
        });
    }
    return menu;
}

void FeelSlider::resetToDefault()
{
    // The synchronous change falls between the drag start and end, so listeners get one complete
    // gesture.
    ScopedDragNotification drag (*this);
    setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
}

bool FeelSlider::addControllerLearnItem (juce::PopupMenu& menu, juce::Component& control)
{
    const auto parameterId = control.getProperties()[controllerParameterProperty].toString();
    if (parameterId.isEmpty())
        return false;

    juce::Component* contextComponent = nullptr;
    ControllerContext* context = nullptr;
    // The nearest ancestor that implements the context wins.
    for (auto* c = control.getParentComponent(); c != nullptr; c = c->getParentComponent())
    {
        if (auto* found = dynamic_cast<ControllerContext*> (c))
        {
            contextComponent = c;
            context = found;
            break;
        }
    }

    if (context == nullptr)
        return false;

    // Both ends are held weakly, because the menu can outlive them; if either has gone, choosing
    // the item does nothing.
    juce::Component::SafePointer<juce::Component> target (contextComponent), source (&control);
    menu.addItem ("Learn controller", [target, source, parameterId] {
        if (target != nullptr && source != nullptr)
            if (auto* ctx = dynamic_cast<ControllerContext*> (target.getComponent()))
                ctx->learnController (parameterId);
    });
    return true;
}

void FeelSlider::mouseDrag (const juce::MouseEvent& e)
{
    fineActive = (e.mods.getRawFlags() & (int) modifierPair().fine) != 0;
    const float factor = fineActive ? (float) feel.fineDragFactor : 1.0f;
    // The base slider sees a virtual pointer that moves by the real movement times the factor. At
    // 0.1, 50 pixels of hand movement count as 5. Because movements are added up, pressing or
    // releasing the fine key in mid-drag does not make the value jump.
    virtualPosition += (e.position - lastRawPosition) * factor;
    lastRawPosition = e.position;

    if (enabledWithParent())
        juce::Slider::mouseDrag (e.withNewPosition (virtualPosition));
}

void FeelSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Component::SafePointer<FeelSlider> self (this);
    // Release uses the virtual position too, since the real one could lie far from it after a fine
    // drag. The fine flag is cleared afterwards, so snapping stays off during the release.
    juce::Slider::mouseUp (e.withNewPosition (virtualPosition));
    if (self != nullptr)
        fineActive = false;
}

void FeelSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (busy)
        return;

    if (e.mods.isLeftButtonDown() && ! e.mods.isRightButtonDown())
    {
        if (! beginInteraction (true))
            return;
        ScopedFlag interaction (juce::Component::SafePointer<FeelSlider> (this), inInteraction);
        juce::Slider::mouseDoubleClick (e);
        return;
    }

    if (enabledWithParent())
        juce::Slider::mouseDoubleClick (e);
}

double FeelSlider::snapValue (double value, DragMode dragMode)
{
    // Fine drags and values not set by dragging pass unchanged. An interval of 0 or less also
    // turns off the snap target below.
    if (dragMode == notDragging || fineActive || feel.snapInterval <= 0.0)
        return value;

    if (feel.snapTargetTolerance > 0.0 && std::abs (value - feel.snapTarget) <= feel.snapTargetTolerance)
        return feel.snapTarget;

    // With an interval of 1 and a tolerance of 0.15, 2.9 becomes 3 while 2.7 stays, so values
    // between grid points remain reachable.
    const double g = roundHalfAway (value / feel.snapInterval) * feel.snapInterval;
    return std::abs (value - g) <= feel.snapTolerance ? g : value;
}

void FeelSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto style = getSliderStyle();
    const bool multiValue = style == TwoValueHorizontal || style == TwoValueVertical
                         || style == ThreeValueHorizontal || style == ThreeValueVertical;

    // stepBy() works on the single value, so sliders with two or three thumbs keep the framework's
    // wheel handling.
    if (! enabledWithParent() || ! isScrollWheelEnabled() || multiValue)
    {
        juce::Slider::mouseWheelMove (e, wheel);
        return;
    }

    const auto eventTime = e.eventTime.toMilliseconds();
    // The same wheel event can be delivered twice; an equal timestamp marks the repeat, which
    // would otherwise step again.
    if (eventTime == lastWheelEventTime)
        return;
    lastWheelEventTime = eventTime;

    if (e.mods.isAnyMouseButtonDown() || getMinimum() >= getMaximum())
        return;

    float delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        delta = -delta;

    int steps = 0;
    if (delta != 0.0f)
    {
        // A remainder from before a pause of over half a second, or from the opposite direction,
        // is dropped so that it cannot affect a new movement.
        if (eventTime - lastWheelTime > 500)
            wheelRemainder = 0.0f;
        lastWheelTime = eventTime;

        if (wheel.isSmooth)
        {
            if (wheelRemainder != 0.0f && ((wheelRemainder < 0.0f) != (delta < 0.0f)))
                wheelRemainder = 0.0f;
            const float total = delta + wheelRemainder;
            // Smooth wheels send small amounts, collected until they make a step of 0.06. Two
            // deltas of 0.04 give no step, then one step with 0.02 carried over.
            steps = (int) (total / 0.06f);
            wheelRemainder = total - (float) steps * 0.06f;
        }
        else
        {
            wheelRemainder = 0.0f;
            // A notched wheel moves at least one step however small its delta; 0.84 gives two.
            const int notches = juce::jmax (1, (int) std::round (std::abs (delta) / 0.42f));
            steps = delta < 0.0f ? -notches : notches;
        }
    }

    if (steps != 0)
    {
        // False keeps what was typed, so the steps start from the entered value.
        hideTextBox (false);
        stepBy (steps, e.mods.isShiftDown());
        return;
    }

    // Movement too small for a step still counts as activity and keeps the burst open.
    if (pendingGesture != nullptr)
        lastStepTime = millisecondCounter();
}

bool FeelSlider::keyPressed (const juce::KeyPress& key)
{
    if (! enabledWithParent())
        return false;

    const auto mods = key.getModifiers();
    // Other modifier combinations go to the base class. Shift means fine here and for the wheel on
    // every host, unlike in drags.
    if (mods.getRawFlags() == 0 || mods.getRawFlags() == juce::ModifierKeys::shiftModifier)
    {
        const int code = key.getKeyCode();
        const bool fine = mods.isShiftDown();
        if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        {
            stepBy (1, fine);
            return true;
        }
        if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        {
            stepBy (-1, fine);
            return true;
        }
    }
    return juce::Slider::keyPressed (key);
}

double FeelSlider::roundStep (double x, int direction) noexcept
{
    const double r = roundHalfAway (x);
    // The tolerance absorbs rounding error. At 2.9999999 a step up gives 4, where a plain ceil
    // would give 3 and seem not to move. From 2.4, up gives 3 and down gives 2.
    if (std::abs (x - r) < 0.001)
        return r + direction;
    return direction <= 0 ? std::floor (x) : std::ceil (x);
}

void FeelSlider::stepBy (int n, bool fine)
{
    if (busy || ! enabledWithParent())
        return;
    // Permission is asked once, at the first step of a burst; later steps join the open gesture.
    if (pendingGesture == nullptr && ! beginInteraction (false))
        return;

    juce::Component::SafePointer<FeelSlider> self (this);
    ScopedFlag interaction (self, inInteraction);
    lastStepTime = millisecondCounter();

    if (pendingGesture == nullptr)
    {
        {
            ScopedFlag starting (self, startingOwnGesture);
            auto gesture = std::make_unique<ScopedDragNotification> (*this);
            if (self == nullptr)
                return;
            pendingGesture = std::move (gesture);
            // Recorded while the object is complete, for the destructor to compare.
            burstOpenedBy = &typeid (*this);
        }
        if (! isTimerRunning())
            startTimer (60);
    }

    double v = getValue();
    const int d = n >= 1 ? 1 : -1;
    const double s = fine ? feel.fineStep : feel.step;
    const double lo = getMinimum(), hi = getMaximum();

    for (int i = 0; i < std::abs (n); ++i)
    {
        switch (feel.stepMode)
        {
            case 0:
                if (s > 0.0)
                {
                    // Steps in knob travel, so a skewed range still turns evenly. With a step of
                    // 0.05, a proportion of 0.52 is 10.4 steps and goes up to 11, or 0.55.
                    const double p = roundStep (valueToProportionOfLength (v) / s, d) * s;
                    v = proportionOfLengthToValue (juce::jlimit (0.0, 1.0, p));
                }
                break;
            case 1:
                // With origin 1 and step 3 the grid is 1, 4, 7, so 5 moves up to 7 or down to 4.
                if (s > 0.0)
                    v = roundStep ((v - feel.stepOrigin) / s, d) * s + feel.stepOrigin;
                v = juce::jlimit (lo, hi, v);
                break;
            case 2:
            {
                // Grid points are the base times powers of the step: with base 100 and step 2, 300
                // goes up to 400 or down to 200. The floor inside the logarithm keeps it defined
                // for zero and negative values, and a ratio of 1 or less takes no step.
                const double b = feel.stepOrigin > 0.0 ? feel.stepOrigin : 1.0;
                if (s > 1.0)
                    v = std::pow (s, roundStep (std::log (juce::jmax (0.000001, v) / b) / std::log (s), d)) * b;
                v = juce::jlimit (lo, hi, v);
                break;
            }
            default:
                break;
        }
    }

    setValue (v, juce::sendNotificationSync);
}

void FeelSlider::checkGestureTimeout (juce::uint32 now)
{
    // Unsigned subtraction stays right when the counter wraps: from 4294967196 to 300 gives 400. A
    // negative timeout counts as 0, so the next tick closes the burst.
    if (now - lastStepTime >= (juce::uint32) juce::jmax (0, gestureTimeoutMs))
        endPendingGesture();
}

void FeelSlider::timerCallback()
{
    checkGestureTimeout (millisecondCounter());
}

void FeelSlider::startedDragging()
{
    juce::Component::SafePointer<FeelSlider> self (this);
    // A drag begun outside the paths above closes an open burst first, so the two gestures do not
    // overlap. With either flag set, the caller has dealt with the burst or is opening it.
    if (! inInteraction && ! startingOwnGesture)
        endPendingGesture();
    if (self != nullptr && onInteraction)
        onInteraction();
}

} // namespace tolvek5::ui
