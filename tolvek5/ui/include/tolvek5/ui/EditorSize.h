#pragma once

#include <tolvek5/settings/SharedSettings.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace tolvek5::ui
{

// Keeps a resizable editor's size in the shared settings: restores it on
// opening, keeps the window inside its display, applies sizes chosen
// elsewhere, follows whether the host takes a size change and saves the size
// the user settles on. The editor's constrainer decides which sizes are valid.
// Message thread only.
class EditorSize : public juce::ComponentListener, public juce::Timer
{
public:
    struct Size
    {
        int width = 0;
        int height = 0;

        bool operator== (const Size& o) const noexcept { return width == o.width && height == o.height; }
        bool operator!= (const Size& o) const noexcept { return ! operator== (o); }
    };

    struct DisplayArea
    {
        int width = 0;
        int height = 0;
        bool found = false;

        bool operator== (const DisplayArea& o) const noexcept
        {
            return found == o.found && (! found || (width == o.width && height == o.height));
        }
        bool operator!= (const DisplayArea& o) const noexcept { return ! operator== (o); }
    };

    static constexpr const char* statusFitted = "Window fitted to this display";
    static constexpr const char* statusTooSmall = "Minimum window size exceeds this display";
    static constexpr const char* statusHostKept = "Host kept the current window size";
    static constexpr const char* statusHostAdjusted = "Host adjusted the window size";

    EditorSize (juce::Component& editor, const juce::String& id, Size defaultSize);
    ~EditorSize() override;

    void restore (std::optional<Size> preferred = std::nullopt);
    Size constrain (Size) const;
    Size fitToArea (Size wanted, Size area) const;
    DisplayArea getDisplayArea() const;
    bool applySize (Size target, bool saveAfter);

    // A size the user picked (a menu item, a size word): constrained, fitted
    // to the display with the status text saying so, then applied and saved
    // once the host has answered. False when the editor went away meanwhile.
    bool applyChosenSize (Size target);
    bool checkHostAnswer (double nowMs);
    void save();

    void timerCallback() override;

    bool isAwaitingHost() const noexcept { return awaitingHost; }
    bool isSavePending() const noexcept { return savePending; }
    Size getLastSavedSize() const noexcept { return lastSavedSize; }

    const juce::String id;
    const Size defaultSize;
    juce::String statusText;

    // The high-resolution clock in milliseconds and whether a mouse button is
    // held; tests replace them.
    std::function<double()> clockMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    std::function<bool()> mouseButtonHeld = [] { return juce::ModifierKeys::getCurrentModifiers().isAnyMouseButtonDown(); };
    // When set, the display area to use in place of the editor's real display.
    std::function<DisplayArea()> displayOverride;

private:
    struct PendingAnswer
    {
        Size from, parent, target;
        double deadline = 0.0;
        bool saveAfter = false;
    };

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

    juce::ComponentBoundsConstrainer* getConstrainer() const;
    std::optional<Size> parentSize() const;
    Size currentSize() const { return { editor.getWidth(), editor.getHeight() }; }
    bool setEditorSize (Size);
    void scheduleTimer();
    void restartTimer (int ms);

    juce::Component& editor;
    tolvek5::settings::SharedSettings settings;
    Size lastSavedSize;
    DisplayArea displayArea;
    std::optional<Size> requestedSize;
    PendingAnswer pending;
    bool awaitingHost = false;
    juce::String statusForRequested;
    bool restored = false, applying = false, savePending = false, destroying = false;
    bool retryingSave = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EditorSize)
    JUCE_DECLARE_NON_COPYABLE (EditorSize)
};

} // namespace tolvek5::ui
