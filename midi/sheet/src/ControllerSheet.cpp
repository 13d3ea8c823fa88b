// The sheet's construction, opening and closing, keys, mouse, timer, its own
// painting and keeping the focused control in view.

#include <orvane/midi/ControllerSheet.h>

#include "SheetTexts.h"

#include <tolvek5/ui/FeelSlider.h>

namespace orvane::midi
{

using sheetText::utf8;

// The new sheet is hidden, has no parent and has its mapping fields disabled; open() attaches it
// to the editor and fills it. The editor is held by reference, so it must outlive the sheet.
ControllerSheet::ControllerSheet (MidiLearn& e, juce::AudioProcessorEditor& ed, tolvek5::ui::EditorSize& keeper,
                                  SheetTheme theme)
    : closeWord ("Close", utf8 (sheetText::closeTip)),
      rescanWord ("Rescan", utf8 (sheetText::rescanTip)),
      fourteenBitWord ("14", utf8 (sheetText::fourteenTip)),
      sevenBitWord ("7", utf8 (sheetText::sevenTip)),
      followWord ("Follow", utf8 (sheetText::followTip)),
      toggleWord ("Toggle", utf8 (sheetText::toggleTip)),
      applyWord ("Apply", utf8 (sheetText::applyTip)),
      saveDefaultWord ("Save as default for new instances", utf8 (sheetText::saveDefaultTip)),
      clearDefaultWord ("Clear default", utf8 (sheetText::clearDefaultTip)),
      list ("Controller mappings", nullptr),
      engine (e),
      editor (ed),
      sizeKeeper (keeper),
      body (std::make_unique<Body> (*this))
{
    // Set before the rest because styleScrollBar reads the scroll bar colour from this theme as it
    // runs.
    style.theme = std::move (theme);

    addAndMakeVisible (bodyViewport);
    // The false leaves ownership with the unique_ptr; with true the viewport would delete the body
    // as well. The device list below is a member and is passed the same way.
    bodyViewport.setViewedComponent (body.get(), false);
    bodyViewport.setScrollBarsShown (true, false);
    bodyViewport.setScrollBarThickness (6);
    styleScrollBar (bodyViewport.getVerticalScrollBar());
    styleScrollBar (bodyViewport.getHorizontalScrollBar());

    setUpWords();

    body->addAndMakeVisible (deviceViewport);
    deviceViewport.setViewedComponent (&deviceList, false);
    deviceViewport.setScrollBarsShown (true, false);
    deviceViewport.setScrollBarThickness (6);
    styleScrollBar (deviceViewport.getVerticalScrollBar());
    styleScrollBar (deviceViewport.getHorizontalScrollBar());

    initialiseField (searchField, "Find a control", utf8 (sheetText::searchHelp));
    searchField.onTextChange = [this] { rebuildRows(); };

    setUpList();
    setUpFields();

    setTitle (sheetText::title);
    setDescription (sheetText::sheetDescription);
    setTooltip (utf8 (sheetText::sheetTooltip));
    setWantsKeyboardFocus (true);
    // Makes the sheet its own Tab cycle, so the focus does not wander to the editor's controls
    // behind it.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    updateSizeChoices();
    setFieldsEnabled (false);
    setVisible (false);
}

// Cancels a learn only for a visible sheet, since close() has already cancelled it for one that
// was closed.
ControllerSheet::~ControllerSheet()
{
    stopTimer();
    if (isVisible())
        engine.cancelLearn();
    // The list and both viewports point at the sheet, the body and the device list. Clearing those
    // pointers first means no member is left pointing at another that has been destroyed before
    // it.
    list.setModel (nullptr);
    bodyViewport.setViewedComponent (nullptr, false);
    deviceViewport.setViewedComponent (nullptr, false);
}

// Copies the colour out of the theme when called, so a later theme change needs another call. The
// alpha is replaced, not multiplied: 0x8c is 140 of 255, about 55 percent.
void ControllerSheet::styleScrollBar (juce::ScrollBar& bar)
{
    bar.setColour (juce::ScrollBar::thumbColourId, style.theme.textDim.withAlpha ((juce::uint8) 0x8c));
    bar.setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    bar.setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
}

// Each word gets a pointer to the sheet's one style, so a change of theme or scale there reaches
// all of them at their next paint or measurement without being set again.
void ControllerSheet::setUpWords()
{
    struct Setting
    {
        ControllerWord& word;
        juce::Justification justification;
        bool quiet;
    };
    const Setting settings[] = {
        { closeWord, juce::Justification::centredRight, false },
        { rescanWord, juce::Justification::centredRight, true },
        { fourteenBitWord, juce::Justification::centredLeft, false },
        { sevenBitWord, juce::Justification::centredLeft, false },
        { followWord, juce::Justification::centredLeft, false },
        { toggleWord, juce::Justification::centredLeft, false },
        { applyWord, juce::Justification::centredRight, false },
        { saveDefaultWord, juce::Justification::centredRight, true },
        { clearDefaultWord, juce::Justification::centredRight, true },
    };
    for (const auto& s : settings)
    {
        s.word.style = &style;
        s.word.justification = s.justification;
        s.word.quiet = s.quiet;
    }
    // The visible text is only "14"; the title gives assistive technology a clearer name.
    fourteenBitWord.setTitle ("14-bit");
    // These two words flip their state before onClick runs, so their handlers see the new state.
    // The other words do not flip on a click, and any on-state they show has to be set by code.
    fourteenBitWord.setClickingTogglesState (true);
    toggleWord.setClickingTogglesState (true);

    closeWord.onClick = [this] { close(); };
    rescanWord.onClick = [this] { rescan(); };
    fourteenBitWord.onClick = [this] { onFourteenBit(); };
    sevenBitWord.onClick = [this] { onSevenBit(); };
    toggleWord.onClick = [this] { onToggle(); };
    followWord.onClick = [this] { onFollow(); };
    applyWord.onClick = [this] { apply(); };
    saveDefaultWord.onClick = [this] { saveDefault(); };
    clearDefaultWord.onClick = [this] { clearDefault(); };

    // Close is a child of the sheet, not of the body, so it stays in place while the body scrolls.
    addAndMakeVisible (closeWord);
    for (auto* w : { &rescanWord, &fourteenBitWord, &sevenBitWord, &followWord, &toggleWord, &applyWord,
                     &saveDefaultWord, &clearDefaultWord })
        body->addAndMakeVisible (w);
}

void ControllerSheet::setUpList()
{
    list.setModel (this);
    body->addAndMakeVisible (list);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    list.setRowHeight (32);
    list.setOutlineThickness (0);
    list.setTitle ("Controls");
    list.setDescription (sheetText::listDescription);
    list.setWantsKeyboardFocus (true);
    list.setTooltip (utf8 (sheetText::listTooltip));
    list.getViewport()->setScrollBarThickness (6);
    styleScrollBar (list.getVerticalScrollBar());
    styleScrollBar (list.getHorizontalScrollBar());
}

// The restrictions limit characters and length, not values: 999 fits the CC field and 1.2.3 fits a
// range field. Text taken from these fields still has to be parsed and range-checked before use.
void ControllerSheet::setUpFields()
{
    struct Setting
    {
        juce::TextEditor& field;
        const char* name;
        const char* help;
        int maxLength;
        const char* allowed;
    };
    const Setting settings[] = {
        { ccField, "CC number", sheetText::ccHelp, 3, "0123456789" },
        { channelField, "MIDI channel", sheetText::channelHelp, 2, "0123456789" },
        { rangeStartField, "Range start", sheetText::fromHelp, 7, "0123456789." },
        { rangeEndField, "Range end", sheetText::toHelp, 7, "0123456789." },
    };
    for (const auto& s : settings)
    {
        initialiseField (s.field, s.name, utf8 (s.help));
        s.field.setInputRestrictions (s.maxLength, s.allowed);
        // Return applies from these four fields only; the search field is set up elsewhere and has
        // no such handler.
        s.field.onReturnKey = [this] { apply(); };
    }
}

void ControllerSheet::initialiseField (juce::TextEditor& field, const juce::String& name, const juce::String& help)
{
    body->addAndMakeVisible (field);
    field.setTitle (name);
    field.setDescription (help);
    field.setWantsKeyboardFocus (true);
    field.setTooltip (help);
    field.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    field.setJustification (juce::Justification::centredLeft);
    field.setSelectAllWhenFocused (true);
    // A focused text editor consumes Escape by default, so the sheet's keyPressed would not see
    // it. This gives the key the same effect inside a field.
    field.onEscapeKey = [this] { close(); };
}

juce::Component& ControllerSheet::getBody() noexcept { return *body; }

//==============================================================================
bool ControllerSheet::endPendingSliderGestures()
{
    // Sliders are collected before any gesture is ended, because ending one can run listeners that
    // change the component tree during the walk. Safe pointers let the loop skip sliders that such
    // a listener deleted.
    std::vector<juce::Component::SafePointer<tolvek5::ui::FeelSlider>> sliders;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* slider = dynamic_cast<tolvek5::ui::FeelSlider*> (child))
                sliders.emplace_back (slider);
            walk (*child);
        }
    };
    walk (editor);

    auto self = safeThis();
    for (auto& slider : sliders)
    {
        if (slider != nullptr)
            slider->endPendingGesture();
        // A listener may also have deleted this sheet. False tells the caller to return at once
        // without touching a member.
        if (self == nullptr)
            return false;
    }
    return true;
}

// Keeps the processor's parameter order and skips parameters that have no ID or cannot be
// automated. It runs at each open, so a changed parameter name shows the next time the sheet
// opens.
void ControllerSheet::rebuildControls()
{
    controls.clear();
    for (auto* p : editor.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->isAutomatable())
                controls.push_back ({ ranged->getParameterID(), ranged->getName (128) });
}

// Fills the sheet while it is still hidden and shows it last. Several of these calls can run
// outside code that deletes the sheet, so self is tested after them before the next member is
// used; keep that test when adding a step.
void ControllerSheet::open()
{
    auto self = safeThis();
    if (! endPendingSliderGestures())
        return;

    // addChildComponent leaves the visibility alone, so a half-filled sheet is not shown. The
    // sheet stays attached after close(), and later opens skip this.
    if (getParentComponent() == nullptr)
        editor.addChildComponent (this);
    setBounds (0, 0, editor.getWidth(), editor.getHeight());

    rebuildControls();

    hasDefault = engine.hasDefault();
    engine.refreshDevices();
    if (self == nullptr)
        return;

    reconcileDeviceWords();
    if (self == nullptr)
        return;

    sheetMessage.clear();
    searchField.clear();
    bodyViewport.setViewPosition (0, 0);

    syncWithEngine (true);
    if (self == nullptr)
        return;

    // When a learn is already armed, the sheet opens with that control selected. The argument is a
    // copy, so it keeps its value even if armedId changes during the call.
    if (armedId.isNotEmpty())
        selectControl (juce::String (armedId));
    if (self == nullptr)
        return;

    updateSizeChoices();
    if (self == nullptr)
        return;
    syncSizeWords();

    // Must precede grabKeyboardFocus, because a component that is not showing cannot take the
    // focus.
    setVisible (true);
    toFront (false);
    grabKeyboardFocus();
    if (self == nullptr)
        return;
    // Ten polls a second, started last so that no tick meets a partly filled sheet; close() stops
    // them.
    startTimer (100);
}

// The timer stops first so that no tick can follow on a hidden sheet. The focus goes back to the
// editor last, once the sheet no longer covers it.
void ControllerSheet::close()
{
    auto self = safeThis();
    stopTimer();
    engine.cancelLearn();
    if (self == nullptr)
        return;
    setVisible (false);
    if (self != nullptr)
        editor.grabKeyboardFocus();
}

//==============================================================================
bool ControllerSheet::keyPressed (const juce::KeyPress& key)
{
    // Only plain Escape closes. Escape with a modifier falls through to the last line and is
    // consumed without effect.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown())
    {
        close();
        return true;
    }

    // Tab walks the focus; nothing else reaches the editor's shortcuts.
    return key.getKeyCode() != juce::KeyPress::tabKey;
}

void ControllerSheet::mouseDown (const juce::MouseEvent& e)
{
    // Left and top edges inclusive, right and bottom exclusive.
    if (! layout.panel.contains (e.getEventRelativeTo (this).getPosition()))
        close();
}

// The size words are synced too, because which percentage is lit depends on the editor's size.
void ControllerSheet::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
    syncSizeWords();
}

// Polling picks up changes in the engine, the display area and the size keeper's status text.
// Either of the first two calls may end with the sheet deleted, hence the tests between them.
void ControllerSheet::timerCallback()
{
    auto self = safeThis();
    syncWithEngine (false);
    if (self == nullptr)
        return;
    updateSizeChoices();
    if (self == nullptr)
        return;
    syncSizeWords();
}

//==============================================================================
void ControllerSheet::paint (juce::Graphics& g)
{
    const auto& t = style.theme;
    g.fillAll (t.backdrop);

    const auto panel = layout.panel.toFloat();
    const float corner = t.cornerRadius * style.scale;
    g.setColour (t.panel);
    g.fillRoundedRectangle (panel, corner);

    g.setColour (t.outline);
    // The half-pixel inset puts the one-pixel stroke on whole pixels: a panel at x 20 and 600 wide
    // gives a path from 20.5 to 619.5, which covers columns 20 and 619. The jmax calls keep an
    // empty panel from giving a negative size.
    g.drawRoundedRectangle (panel.getX() + 0.5f, panel.getY() + 0.5f, juce::jmax (0.0f, panel.getWidth() - 1.0f),
                            juce::jmax (0.0f, panel.getHeight() - 1.0f), corner, 1.0f);

    style.drawText (g, SheetTheme::Role::title, sheetText::title, layout.title, t.title, juce::Justification::centredLeft);

    g.setColour (t.line);
    // One pixel short at either side, so the line does not paint over the outline.
    g.fillRect (layout.panel.getX() + 1, layout.title.getBottom(), layout.panel.getWidth() - 2, 1);
}

//==============================================================================
void ControllerSheet::Body::focusOfChildComponentChanged (FocusChangeType)
{
    // This is also called when the focus leaves the body, so the focused component may lie
    // elsewhere; keepVisible ignores those.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        sheet.keepVisible (focused);
}

void ControllerSheet::keepVisible (juce::Component* target)
{
    if (target == nullptr || ! body->isParentOf (target))
        return;

    // Scrolls by the least amount needed. With top 50 and height 100, a target at 20 to 40 gives
    // 20, one at 140 to 170 gives 70, and one at 60 to 90 leaves 50.
    const auto newTop = [] (juce::Rectangle<int> b, int top, int height)
    {
        if (b.getY() < top)
            return b.getY();
        if (b.getBottom() > top + height)
            return b.getBottom() - height;
        return top;
    };

    // A device word sits in two nested viewports. The inner one scrolls first, so that the body
    // area measured below already has the word's new position.
    if (deviceList.isParentOf (target))
    {
        const auto b = deviceList.getLocalArea (target, target->getLocalBounds());
        deviceViewport.setViewPosition (0, newTop (b, deviceViewport.getViewPositionY(), deviceViewport.getViewHeight()));
    }

    auto b = body->getLocalArea (target, target->getLocalBounds());
    const bool isSizeWord = std::any_of (sizeWords.begin(), sizeWords.end(),
                                         [target] (const SizeWord& s) { return s.word.get() == target; });
    // Widens the target to include the size notice, so that a focused size word and the message
    // about it are scrolled into view together. A word at 100 to 120 with a notice at 130 to 150
    // counts as 100 to 150.
    if (isSizeWord && ! layout.sizeNotice.isEmpty())
        b = b.isEmpty() ? layout.sizeNotice : b.getUnion (layout.sizeNotice);

    bodyViewport.setViewPosition (0, newTop (b, bodyViewport.getViewPositionY(), bodyViewport.getViewHeight()));
}

} // namespace orvane::midi
