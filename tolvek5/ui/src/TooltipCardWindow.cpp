/*
 * Decides when a tooltip card appears, what it says and what it should keep clear of. getTipFor
 * gathers time, pointer and buttons; tipFor passes them with a key for the tip to CardTiming,
 * whose update answers whether a card should be up, and cardText then packs the text for the look
 * and feel. onTouch hides the card and blocks its key until the pointer has been over something
 * else. TooltipHost owns the window and ties it to shared settings and a toggle button.
 */
#include <tolvek5/ui/TooltipCardWindow.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolvek5::ui
{

namespace
{
    // Compares wrapping millisecond counters by signed difference: 0xFFFFFFF0 is before 0x10,
    // since the difference is -32. This holds while the two are less than about 24 days apart.
    bool before (juce::uint32 a, juce::uint32 b) noexcept { return (juce::int32) (a - b) < 0; }
} // namespace

//==============================================================================
void CardTiming::hide (juce::uint32 now)
{
    if (! cardShown)
        return;
    cardShown = false;
    recentlyHidden = true;
    hiddenAt = now;
}

void CardTiming::forgetKeys()
{
    currentKey = {};
    touchedKey = {};
}

// Blocks the touched key until update sees a different one, and holds back any card until
// touchedUntil. A control that was just used therefore does not show its tip again while the
// pointer rests on it.
void CardTiming::touch (juce::uint32 now, const juce::String& key)
{
    hide (now);
    touchedKey = key;
    waitStart = now;
    touchedUntil = now + (juce::uint32) touchHold;
}

// Returns whether a card should be up now. The order matters: a held button beats everything, a
// new key restarts the wait before delays are compared, and an open card is judged by its own
// travel limit.
bool CardTiming::update (juce::uint32 now, juce::Point<float> p, bool buttonHeld, const juce::String& key)
{
    if (buttonHeld)
    {
        hide (now);
        touchedKey = key;
        touchedUntil = now + (juce::uint32) touchHold;
        currentKey = key;
        waitStart = now;
        waitPosition = p;
        return false;
    }

    if (key != currentKey)
    {
        hide (now);
        currentKey = key;
        waitStart = now;
        waitPosition = p;
        if (key != touchedKey)
            touchedKey = {};
    }

    if (key.isEmpty())
        return false;

    if (cardShown)
    {
        if (p.getDistanceFrom (shownPosition) <= hideTravel)
            return true;
        hide (now);
        waitStart = now;
        waitPosition = p;
        return false;
    }

    // waitPosition stays put until a restart, so slow drift adds up and a pointer that keeps
    // wandering keeps restarting the wait.
    if (p.getDistanceFrom (waitPosition) > restartTravel)
    {
        waitStart = now;
        waitPosition = p;
        return false;
    }

    if (key == touchedKey || before (now, touchedUntil))
        return false;

    // A key seen before uses seenDelay even inside the quick window. The unsigned subtractions
    // stay right when the counter wraps.
    const bool seen = seenKeys.count (key) > 0;
    const bool quick = recentlyHidden && now - hiddenAt < (juce::uint32) quickWindow;
    const int wait = seen ? seenDelay : quick ? quickDelay : delay;
    if (now - waitStart < (juce::uint32) wait)
        return false;

    cardShown = true;
    shownPosition = p;
    // Kind 2 marks a repeat showing, for which cardText leaves out the detail. Once seenKeys is
    // full, further keys keep counting as new.
    shownKind = seen ? 2 : 1;
    if (seenKeys.size() < maxSeenKeys)
        seenKeys.insert (key);
    return true;
}

//==============================================================================
TooltipCardWindow::TooltipCardWindow (juce::Component* parent, int delayMs)
    : juce::TooltipWindow (parent, 0), timing (delayMs)
{
    cardLookAndFeel.anchorProvider = [this] (const juce::String& tip, juce::Point<int> q) { return findAnchor (tip, q); };
    cardLookAndFeel.avoidProvider = [this] (juce::Rectangle<int> anchor) { return avoidOnFace (anchor); };
    cardLookAndFeel.backdropProvider = [this] { return backdropColour(); };

    inForeground = [] {
        return ! juce::JUCEApplicationBase::isStandaloneApp() || juce::Process::isForegroundProcess();
    };

    setOpaque (false);
    setInterceptsMouseClicks (false, false);
    setLookAndFeel (&cardLookAndFeel);
    juce::Desktop::getInstance().addGlobalMouseListener (&watch);
}

TooltipCardWindow::~TooltipCardWindow()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (&watch);
    hideTip();
    // The look and feel is a member and is destroyed before the TooltipWindow base, so the window
    // has to let go of it here.
    setLookAndFeel (nullptr);
}

juce::String TooltipCardWindow::tooltipOf (juce::Component& c)
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
        if (! c.isCurrentlyBlockedByAnotherModalComponent())
            return client->getTooltip();
    return {};
}

bool TooltipCardWindow::isInsideOwner (const juce::Component* c) const
{
    auto* owner = getParentComponent();
    return owner != nullptr && c != nullptr && owner->isParentOf (c);
}

juce::String TooltipCardWindow::getTipFor (juce::Component& c)
{
    auto& desktop = juce::Desktop::getInstance();
    auto p = desktop.getMainMouseSource().getScreenPosition();
    const float scale = desktop.getGlobalScaleFactor();
    if (scale != 1.0f)
        p = p / scale;

    const bool buttons = juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
    return tipFor (c, juce::Time::getMillisecondCounter(), p, buttons);
}

juce::String TooltipCardWindow::tipFor (juce::Component& c, juce::uint32 now, juce::Point<float> p, bool buttons)
{
    if (timing.cardShown)
    {
        // timing.cardShown turns true before the window is on screen, so being invisible counts as
        // closed only after the window has been seen visible once. The timing is then corrected by
        // hand, as its own hide was not involved.
        if (isVisible())
        {
            seenVisible = true;
        }
        else if (seenVisible)
        {
            // The framework closed the card.
            timing.cardShown = false;
            timing.recentlyHidden = true;
            timing.hiddenAt = timing.waitStart = now;
            seenVisible = false;
        }
    }

    const bool alwaysOn = alwaysOnComponent != nullptr && alwaysOnComponent.getComponent() == &c;
    juce::String t;
    if (cardsEnabled || alwaysOn)
    {
        // A held button still needs the tip, because update uses its key to block the control; the
        // foreground test applies to plain hovering.
        if (buttons)
            t = tooltipOf (c);
        else if ((c.getPeer() == nullptr || ! inForeground || inForeground())
                 && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
            t = tooltipOf (c);
    }

    const auto key = tipKey (&c, t);

    if (! timing.update (now, p, buttons, key))
    {
        shownText = {};
        return {};
    }

    // A new card is composed once and its text kept, so later polls return the same string and
    // spend no more of the hint budget.
    if (shownText.isEmpty() || shownKey != key)
    {
        int hintKind = 0;
        if (timing.shownKind == 2)
        {
            hintKind = 2;
        }
        else if (offHintBudget > 0 && ! alwaysOn)
        {
            --offHintBudget;
            if (onOffHintShown)
                onOffHintShown();
            hintKind = 1;
        }
        shownText = cardText (c, t, hintKind);
        shownKey = key;
        shownTip = t;
        shownHintKind = hintKind;
        seenVisible = false;
        shownFor = &c;
    }
    else if (t != shownTip)
    {
        // The key is unchanged but the tip text is not, as with a live value, so the card is
        // rebuilt with the hint it already had.
        shownText = cardText (c, t, shownHintKind);
        shownTip = t;
    }

    return shownText;
}

juce::String TooltipCardWindow::cardText (juce::Component& c, const juce::String& tip, int hintKind) const
{
    auto parts = splitTip (tip);
    const bool alwaysOn = alwaysOnComponent != nullptr && alwaysOnComponent.getComponent() == &c;

    if (hintKind == 2)
        parts.detail = {};

    if (hintKind == 1 && ! alwaysOn)
    {
        auto* key = alwaysOnComponent.getComponent();
        auto* owner = getParentComponent();
        // The hint names the button just when it can be seen: it and each parent below the owner
        // have to be visible, otherwise the general hint is used.
        bool keyShowing = key != nullptr && isInsideOwner (key);
        for (auto* a = key; keyShowing && a != nullptr && a != owner; a = a->getParentComponent())
            keyShowing = a->isVisible();

        if (keyShowing)
        {
            juce::String name;
            if (auto* button = dynamic_cast<juce::Button*> (key))
                name = button->getButtonText().trim();
            parts.hint = "The " + (name.isNotEmpty() ? name : juce::String ("Tips")) + " key turns these off.";
        }
        else
        {
            parts.hint = offHintText.isNotEmpty() ? offHintText : defaultOffHint();
        }
    }

    return toCardText (parts);
}

void TooltipCardWindow::onTouch (const juce::MouseEvent& e)
{
    auto* owner = getParentComponent();
    auto* comp = e.originalComponent;
    if (owner == nullptr || comp == nullptr || (comp != owner && ! owner->isParentOf (comp)))
        return;

    const auto key = tipKey (comp, tooltipOf (*comp));
    timing.touch (juce::Time::getMillisecondCounter(), key);
    shownText = {};
    hideTip();
}

void TooltipCardWindow::setCardsEnabled (bool on)
{
    if (on == cardsEnabled)
        return;
    cardsEnabled = on;
    timing.hide (juce::Time::getMillisecondCounter());
    timing.forgetKeys();
    shownText = {};
    hideTip();
}

std::optional<TooltipCardLookAndFeel::Anchor> TooltipCardWindow::findAnchor (const juce::String& tip, juce::Point<int> q) const
{
    auto* owner = getParentComponent();
    if (owner == nullptr)
        return std::nullopt;

    juce::Component* candidate = nullptr;
    // Packed text came from cardText, so shownFor already holds its component; other text is
    // looked up by walking from the component under q to the nearest parent that has a tip.
    if (tip.startsWithChar (cardTextStart) && shownFor != nullptr)
    {
        candidate = shownFor.getComponent();
    }
    else
    {
        for (auto* c = owner->getComponentAt (q); c != nullptr && c != owner; c = c->getParentComponent())
            if (tooltipOf (*c).isNotEmpty())
            {
                candidate = c;
                break;
            }
    }

    if (candidate == nullptr || ! isInsideOwner (candidate))
        return std::nullopt;

    TooltipCardLookAndFeel::Anchor anchor;
    anchor.bounds = owner->getLocalArea (candidate->getParentComponent(), candidate->getBounds());
    const bool slider = dynamic_cast<juce::Slider*> (candidate) != nullptr;
    anchor.control = slider || dynamic_cast<juce::Button*> (candidate) != nullptr || dynamic_cast<juce::ComboBox*> (candidate) != nullptr;
    anchor.gap = slider ? 20.0f : 0.0f;
    return anchor;
}

std::vector<detail::Avoid> TooltipCardWindow::avoidOnFace (juce::Rectangle<int> anchor) const
{
    std::vector<detail::Avoid> avoids;
    auto* owner = getParentComponent();
    if (owner == nullptr)
        return avoids;

    const float ownerArea = (float) owner->getWidth() * (float) owner->getHeight();

    std::function<void (juce::Component&)> visit = [&] (juce::Component& parent) {
        for (auto* child : parent.getChildren())
        {
            if (child == this || ! child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0)
                continue;

            const auto r = owner->getLocalArea (&parent, child->getBounds());
            const float area = (float) r.getWidth() * (float) r.getHeight();

            // A child covering 60 percent of the owner or more is taken as a container, not an
            // obstacle, and its children are examined instead; in a 1000 by 600 owner that starts
            // at 360000 square pixels.
            if (area >= 0.6f * ownerArea)
            {
                visit (*child);
                continue;
            }
            if (r == anchor)
                continue;

            if (dynamic_cast<juce::Slider*> (child) != nullptr)
            {
                avoids.push_back ({ r.toFloat().withY ((float) r.getY() - 20.0f).withHeight ((float) r.getHeight() + 40.0f), 1.0f });
            }
            else if (dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<juce::ComboBox*> (child) != nullptr
                     || dynamic_cast<juce::TextEditor*> (child) != nullptr || dynamic_cast<juce::Label*> (child) != nullptr)
            {
                avoids.push_back ({ r.toFloat(), 1.0f });
            }
            else if (tooltipOf (*child).isEmpty())
            {
                visit (*child);
            }
            else
            {
                // Large displays with a tip weigh 0.35 instead of 1, so when something has to be
                // covered, part of a display costs less than a control.
                avoids.push_back ({ r.toFloat(), area > 0.12f * ownerArea ? 0.35f : 1.0f });
            }
        }
    };
    visit (*owner);

    if (extraAvoidProvider)
        for (auto& a : extraAvoidProvider())
            avoids.push_back (a);
    return avoids;
}

std::optional<juce::Colour> TooltipCardWindow::backdropColour() const
{
    auto* owner = getParentComponent();
    // An open card would be part of the snapshot and tint its own colour, so nothing is sampled
    // while the window is visible.
    if (owner == nullptr || isVisible() || owner->getWidth() < 8 || owner->getHeight() < 8)
        return std::nullopt;

    const auto snapshot = owner->createComponentSnapshot (owner->getLocalBounds(), true, 0.125f);
    const juce::Image::BitmapData pixels (snapshot, juce::Image::BitmapData::readOnly);

    double r = 0.0, g = 0.0, b = 0.0, total = 0.0;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            // Weighting by alpha keeps transparent pixels from pulling the average: one opaque red
            // and one half-transparent black pixel give a red of 1 / 1.5, about 0.67.
            const double a = c.getFloatAlpha();
            r += c.getFloatRed() * a;
            g += c.getFloatGreen() * a;
            b += c.getFloatBlue() * a;
            total += a;
        }

    if (total <= 0.0)
        return std::nullopt;
    return juce::Colour::fromFloatRGBA ((float) (r / total), (float) (g / total), (float) (b / total), 1.0f);
}

//==============================================================================
TooltipHost::TooltipHost (juce::Component& ownerToUse, int delayMs)
    : owner (ownerToUse), settings (tolvek5::settings::SharedSettings::open()),
      window (std::make_unique<TooltipCardWindow> (&owner, delayMs))
{
    settings.reload();
    window->setCardsEnabled (settings.getBool (tolvek5::settings::settingsKey::showTooltips));
    // The stored count limits the hint across sessions: with one showing already recorded, two
    // remain for this window.
    window->offHintBudget = juce::jmax (3 - settings.getTooltipsOffHintShown(), 0);

    // The callback holds its own copy of settings, so it does not refer back to this host.
    auto handle = settings;
    window->onOffHintShown = [handle] {
        handle.setValue (tolvek5::settings::settingsKey::tooltipsOffHintShown, handle.getTooltipsOffHintShown() + 1);
    };
    settings.addTooltipsListener (this);
}

TooltipHost::~TooltipHost()
{
    settings.removeTooltipsListener (this);
}

void TooltipHost::showTooltipsChanged (bool showTooltips)
{
    window->setCardsEnabled (showTooltips);
    updateToggleButton();
}

void TooltipHost::updateToggleButton()
{
    if (toggleButton == nullptr)
        return;

    const bool on = window->areCardsEnabled();
    // With a notification, a change coming from the settings would reach the button's listeners as
    // if the user had clicked.
    toggleButton->setToggleState (on, juce::dontSendNotification);
    toggleButton->setTooltip (on ? juce::String::fromUTF8 ("Tooltips on \xe2\x80\x94 click to turn them off")
                                 : juce::String::fromUTF8 ("Tooltips off \xe2\x80\x94 click to turn them on"));
    toggleButton->repaint();
    if (onChange)
        onChange (on);
}

} // namespace tolvek5::ui
