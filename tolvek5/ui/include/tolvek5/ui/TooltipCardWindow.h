#pragma once

#include <tolvek5/settings/SharedSettings.h>
#include <tolvek5/ui/TooltipCard.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>

namespace tolvek5::ui
{

// When a card shows: after the pointer rests, sooner when the user moves on
// from a card just hidden, later for tips already seen, never right after the
// user touched the control. Times on the millisecond counter, positions in
// unscaled desktop coordinates.
struct CardTiming
{
    explicit CardTiming (int delayMs) : delay (juce::jmax (delayMs, 100)) {}

    int delay;
    int quickDelay = 400, seenDelay = 1800, touchHold = 1200, quickWindow = 900;
    float restartTravel = 3.0f, hideTravel = 10.0f;

    juce::String currentKey, touchedKey;
    juce::uint32 waitStart = 0, touchedUntil = 0, hiddenAt = 0;
    juce::Point<float> waitPosition, shownPosition;
    bool cardShown = false, recentlyHidden = false;
    int shownKind = 0; // 1 first time, 2 seen before
    std::set<juce::String> seenKeys;
    static constexpr size_t maxSeenKeys = 1024;

    // Follows the pointer over the tip with the given key (empty: none);
    // returns whether a card is shown afterwards.
    bool update (juce::uint32 now, juce::Point<float> pointer, bool buttonHeld, const juce::String& key);

    // The user clicked, dragged or turned the wheel over the tip with this key.
    void touch (juce::uint32 now, const juce::String& key);

    void hide (juce::uint32 now);
    void forgetKeys();
};

// The tooltip window of one editor: decides which card shows, when and with
// which text, and tells its card look where to anchor, what to keep clear and
// what colour lies behind.
class TooltipCardWindow : public juce::TooltipWindow
{
public:
    TooltipCardWindow (juce::Component* parent, int delayMs);
    ~TooltipCardWindow() override;

    juce::String getTipFor (juce::Component&) override;

    // getTipFor with the clock, pointer and buttons given.
    juce::String tipFor (juce::Component&, juce::uint32 now, juce::Point<float> pointer, bool buttonHeld);

    void setCardsEnabled (bool);
    bool areCardsEnabled() const noexcept { return cardsEnabled; }

    juce::String cardText (juce::Component&, const juce::String& tip, int hintKind) const;

    std::optional<TooltipCardLookAndFeel::Anchor> findAnchor (const juce::String& tip, juce::Point<int> position) const;
    std::vector<detail::Avoid> avoidOnFace (juce::Rectangle<int> anchor) const;
    std::optional<juce::Colour> backdropColour() const;

    TooltipCardLookAndFeel& getCardLookAndFeel() noexcept { return cardLookAndFeel; }
    const CardTiming& getTiming() const noexcept { return timing; }

    // Set by the owner.
    std::function<std::vector<detail::Avoid>()> extraAvoidProvider;
    juce::Component::SafePointer<juce::Component> alwaysOnComponent;
    juce::String offHintText;
    int offHintBudget = 0;
    std::function<void()> onOffHintShown;

    // Whether this program is in front. An editor inside a host counts as in
    // front: Linux cannot tell which window a host embeds it in.
    std::function<bool()> inForeground;

    static juce::String defaultOffHint() { return juce::String::fromUTF8 ("Turn tooltips off in the options menu (\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2)."); }

private:
    struct Watch : public juce::MouseListener
    {
        explicit Watch (TooltipCardWindow& w) : window (w) {}
        void mouseDown (const juce::MouseEvent& e) override { window.onTouch (e); }
        void mouseDrag (const juce::MouseEvent& e) override { window.onTouch (e); }
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&) override { window.onTouch (e); }
        TooltipCardWindow& window;
    };

    void onTouch (const juce::MouseEvent&);
    static juce::String tooltipOf (juce::Component&);
    bool isInsideOwner (const juce::Component*) const;

    TooltipCardLookAndFeel cardLookAndFeel;
    Watch watch { *this };
    CardTiming timing;
    juce::Component::SafePointer<juce::Component> shownFor;
    juce::String shownText, shownKey, shownTip;
    int shownHintKind = 0;
    bool seenVisible = false;
    bool cardsEnabled = false;

    JUCE_DECLARE_NON_COPYABLE (TooltipCardWindow)
};

// One card window per editor, switched with the shared showTooltips setting
// in every editor of the process; counts the off-hints shown.
class TooltipHost : public tolvek5::settings::detail::SharedSettingsFile::TooltipsListener
{
public:
    TooltipHost (juce::Component& owner, int delayMs);
    ~TooltipHost() override;

    void showTooltipsChanged (bool showTooltips) override;
    void updateToggleButton();

    TooltipCardWindow& getWindow() noexcept { return *window; }

private:
    juce::Component& owner;
    tolvek5::settings::SharedSettings settings;
    std::unique_ptr<TooltipCardWindow> window;

public:
    // Set by the owner: the tooltip on/off key, told of every change.
    juce::Component::SafePointer<juce::Button> toggleButton;
    std::function<void (bool)> onChange;

private:
    JUCE_DECLARE_NON_COPYABLE (TooltipHost)
};

} // namespace tolvek5::ui
