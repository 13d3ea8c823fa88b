#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <typeinfo>

namespace tolvek5::ui
{

// An ancestor component that implements this receives the "Learn controller"
// requests of the controls inside it (the editor does).
class ControllerContext
{
public:
    virtual ~ControllerContext() = default;
    virtual void learnController (const juce::String& parameterId) = 0;
};

// The component property that names, as text, the parameter a control edits.
// A control without it gets no "Learn controller" item.
inline constexpr const char* controllerParameterProperty = "orvane.controller.parameter";

// The framework slider with the feel a knob needs: fine drag, key and wheel
// steps on a grid that suits the parameter, drag snapping, a reset value, one
// drag (and so one host gesture) per burst of key or wheel steps, and a
// right-click menu with "Learn controller" and "Reset to default".
//
// A class deriving from this one calls endPendingGesture() first thing in its
// destructor, so that an open burst ends, with its drag-end callbacks, while
// the derived parts still exist. A burst still open when the base destructor
// runs is ended there for the listeners only: by then the derived parts are
// gone, so onDragEnd and onDragStart (set up for them) are dropped first.
class FeelSlider : public juce::Slider, public juce::Timer
{
public:
    struct Feel
    {
        int stepMode = 0;              // 0 proportion of travel, 1 linear grid, 2 ratio
        double step = 0.05;
        double fineStep = 0.01;
        double stepOrigin = 0.0;       // grid origin (mode 1) or base (mode 2)
        double fineDragFactor = 0.1;
        double snapInterval = 0.0;     // value units; 0 or less: no snapping
        double snapTolerance = 0.15;
        double snapTarget = 0.0;
        double snapTargetTolerance = 0.0; // 0 or less: off
        bool resetEnabled = true;
        double resetValue = 0.0;
    };

    // Fine and reset modifiers: Ctrl and Alt in Pro Tools, Shift and Ctrl
    // everywhere else.
    struct ModifierPair
    {
        juce::ModifierKeys::Flags fine;
        juce::ModifierKeys::Flags reset;
    };
    static ModifierPair modifierPairFor (bool proTools) noexcept;
    static ModifierPair modifierPair();

    FeelSlider();
    ~FeelSlider() override;

    void setFeel (const Feel&);
    const Feel& getFeel() const noexcept { return feel; }

    // Stops the burst timer and ends an open key or wheel burst (its drag
    // notification closes, so onDragEnd and the listeners run).
    void endPendingGesture();
    bool hasPendingGesture() const noexcept { return pendingGesture != nullptr; }

    bool beginInteraction (bool endPending);
    void stepBy (int steps, bool fine);

    // Adds "Learn controller" to the menu when the control names a parameter
    // and one of its ancestors is a ControllerContext.
    static bool addControllerLearnItem (juce::PopupMenu& menu, juce::Component& control);

    // The menu a right-click opens; empty when the control has no learn item.
    juce::PopupMenu buildContextMenu();

    // Closes the burst when gestureTimeoutMs have passed since its last step.
    void checkGestureTimeout (juce::uint32 now);

    // A value between grid points moves to the neighbour in the direction d;
    // a value on the grid moves one whole step.
    static double roundStep (double x, int direction) noexcept;

    std::function<void()> onInteraction;
    std::function<bool()> canInteract;

    int gestureTimeoutMs = 400;

    // The millisecond counter the burst timing reads; tests replace it.
    std::function<juce::uint32()> millisecondCounter = [] { return juce::Time::getMillisecondCounter(); };

protected:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void startedDragging() override;
    double snapValue (double attemptedValue, DragMode) override;

private:
    void timerCallback() override;
    bool enabledWithParent() const;
    void resetToDefault();

    Feel feel;
    float wheelRemainder = 0.0f;
    juce::int64 lastWheelTime = 0;
    juce::Point<float> virtualPosition, lastRawPosition;
    bool fineActive = false;
    std::unique_ptr<juce::Slider::ScopedDragNotification> pendingGesture;
    const std::type_info* burstOpenedBy = nullptr; // the complete type when the burst opened
    bool startingOwnGesture = false, busy = false, inInteraction = false;
    juce::uint32 lastStepTime = 0;
    juce::int64 lastWheelEventTime = 0;

    JUCE_DECLARE_NON_COPYABLE (FeelSlider)
};

} // namespace tolvek5::ui
