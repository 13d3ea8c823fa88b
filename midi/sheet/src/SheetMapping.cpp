// The mapping fields with Apply, the per-user default words, the status line
// and catching up with the engine.

#include <orvane/midi/ControllerSheet.h>

#include "SheetTexts.h"

#include <tolvek5/settings/SharedSettings.h>

namespace orvane::midi
{

using sheetText::utf8;

namespace
{
    // The test for an empty text is needed because containsOnly also holds for one.
    bool digitsOnly (const juce::String& t) { return t.isNotEmpty() && t.containsOnly ("0123456789"); }

    // The decimal value of a text of digits, saturated far above any usable
    // controller or channel so that a long text is refused, never wrapped.
    int saturatedValue (const juce::String& t)
    {
        // Capping at every digit keeps v small enough that v * 10 cannot overflow: seven nines run
        // 999999, then 1000000, and further digits leave it there.
        long long v = 0;
        for (auto c : t)
            if (c >= '0' && c <= '9')
                v = juce::jmin (v * 10 + (c - '0'), 1000000LL);
        return (int) v;
    }
} // namespace

//==============================================================================
bool ControllerSheet::isToggleOffered() const
{
    // The engine's own rule, so the sheet never offers a mode it refuses.
    return selectedId.isNotEmpty() && engine.isMappingAllowed ({ selectedId, 0, 0, 0.0f, 1.0f, false, true });
}

// Applies one state to the whole mapping section. The enabled state of applyWord doubles as the
// mark that a mapping can be edited: layoutInput, fieldNote and updateRangeEnablement read it, so
// the new layout comes last.
void ControllerSheet::setFieldsEnabled (bool e)
{
    for (auto* c : std::initializer_list<juce::Component*> { &ccField, &channelField, &rangeStartField, &rangeEndField,
                                                            &fourteenBitWord })
        c->setEnabled (e);
    toggleWord.setEnabled (e && isToggleOffered());
    applyWord.setEnabled (e);
    layoutAgain();
}

// Range and 14-bit can be edited only while Apply is enabled and toggle mode is off. Returns false
// if the sheet was destroyed during a focus or enablement change; the caller must then leave its
// members alone.
bool ControllerSheet::updateRangeEnablement()
{
    auto self = safeThis();
    const bool allowed = applyWord.isEnabled() && ! toggleWord.getToggleState();
    for (auto* c : std::initializer_list<juce::Component*> { &rangeStartField, &rangeEndField, &fourteenBitWord })
    {
        // Focus moves to the close word before the control is disabled, so the keyboard keeps a
        // usable place.
        if (! allowed && c->hasKeyboardFocus (true))
        {
            closeWord.grabKeyboardFocus();
            if (self == nullptr)
                return false;
        }
        c->setEnabled (allowed);
        if (self == nullptr)
            return false;
    }
    layoutAgain();
    return true;
}

// fourteenBitWord and toggleWord hold the real state; the other two words mirror their opposites.
// No notification is sent, so mirroring does not set off the click handlers.
void ControllerSheet::syncModeWords()
{
    sevenBitWord.setToggleState (! fourteenBitWord.getToggleState(), juce::dontSendNotification);
    sevenBitWord.setEnabled (fourteenBitWord.isEnabled());
    followWord.setToggleState (! toggleWord.getToggleState(), juce::dontSendNotification);
    followWord.setEnabled (toggleWord.isEnabled());
}

void ControllerSheet::onFourteenBit()
{
    // The body is repainted for the "fine: CC" text, which depends on this word, but only if the
    // sheet still exists.
    if (updateRangeEnablement())
        body->repaint();
}

void ControllerSheet::onSevenBit()
{
    if (fourteenBitWord.getToggleState())
    {
        // The change is made silently, so the handler has to be called by hand.
        fourteenBitWord.setToggleState (false, juce::dontSendNotification);
        onFourteenBit();
    }
}

// Toggle mode and 14-bit exclude each other, so switching toggle on clears the latter. Clearing
// the message lets fieldNote fall back to the toggle note. The enablement step may destroy the
// sheet, so it stays last.
void ControllerSheet::onToggle()
{
    if (toggleWord.getToggleState())
        fourteenBitWord.setToggleState (false, juce::dontSendNotification);
    fieldMessage.clear();
    updateRangeEnablement();
}

void ControllerSheet::onFollow()
{
    if (toggleWord.getToggleState())
    {
        toggleWord.setToggleState (false, juce::dontSendNotification);
        onToggle();
    }
}

//==============================================================================
bool ControllerSheet::isNumberText (const juce::String& t)
{
    // Accepts digits with at most one point: "12.5", ".5" and "5." pass, while ".", "-1" and
    // "1.2.3" do not. Without a point both searches give -1 and agree.
    return t.isNotEmpty() && t.containsAnyOf ("0123456789") && t.containsOnly ("0123456789.")
        && t.indexOfChar ('.') == t.lastIndexOfChar ('.');
}

// Checks the texts, builds a mapping and lets the engine decide; limits on controller and channel
// are not tested here. Calls that may destroy the sheet are followed by a check of `self` before
// members are used again.
void ControllerSheet::apply()
{
    auto self = safeThis();
    // Points into `mappings`, so it must not be used after syncWithEngine, which may replace that
    // list. Nothing is applied for a control without a mapping.
    const auto* stored = [this]() -> const Mapping*
    {
        for (const auto& m : mappings)
            if (m.parameter == selectedId)
                return &m;
        return nullptr;
    }();
    if (stored == nullptr)
        return;

    const bool toggle = toggleWord.getToggleState();
    const auto cc = ccField.getText(), channel = channelField.getText();
    const auto from = rangeStartField.getText(), to = rangeEndField.getText();

    // The range texts are skipped in toggle mode, where they are not used. "7.5" as a controller
    // passes here and is refused by the next test as not whole.
    if (! isNumberText (cc) || ! isNumberText (channel) || (! toggle && (! isNumberText (from) || ! isNumberText (to))))
    {
        fieldMessage = sheetText::enterNumbers;
        layoutAgain();
        return;
    }
    if (! digitsOnly (cc) || ! digitsOnly (channel))
    {
        fieldMessage = sheetText::wholeNumbers;
        layoutAgain();
        return;
    }

    Mapping m;
    m.parameter = selectedId;
    m.cc = saturatedValue (cc);
    m.channel = saturatedValue (channel);
    // The fields hold percent and the mapping holds fractions: "25" becomes 0.25. Toggle mode
    // keeps the stored range, so it is still there after switching back.
    m.min = toggle ? stored->min : (float) (from.getDoubleValue() / 100.0);
    m.max = toggle ? stored->max : (float) (to.getDoubleValue() / 100.0);
    m.highResolution = fourteenBitWord.getToggleState();
    m.toggle = toggle;

    const bool accepted = engine.setMapping (m);
    if (self == nullptr)
        return;

    if (accepted)
    {
        fieldMessage = sheetText::mappingUpdated;
        sheetMessage.clear();
        // A blocking read: a try-read could miss the change just stored and
        // show the old values under "Mapping updated.".
        syncWithEngine (false, true);
        if (self == nullptr)
            return;
        // The sync drops the selection when the list has changed, so the control is selected
        // again, from the local copy of its id.
        selectControl (juce::String (m.parameter));
        if (self == nullptr)
            return;
        // Set again because syncing and selecting run in between, and the note must end on this
        // text.
        fieldMessage = sheetText::mappingUpdated;
    }
    else
    {
        fieldMessage = utf8 (sheetText::refused);
    }
    layoutAgain();
}

// A message takes precedence over the toggle note. Whether the result is empty decides the height
// of the note in layoutInput, so a changed message needs layoutAgain to show properly.
juce::String ControllerSheet::fieldNote() const
{
    if (fieldMessage.isNotEmpty())
        return fieldMessage;
    if (applyWord.isEnabled() && toggleWord.getToggleState())
        return sheetText::toggleNote;
    return {};
}

//==============================================================================
void ControllerSheet::saveDefault()
{
    auto self = safeThis();
    const auto text = mappingsToTree (engine.getMappings()).toXmlString(); // declaration, 60-column lines, CR LF
    const bool stored = tolvek5::settings::SharedSettings::open().setValue (defaultKey (engine.getProductId()), text);
    if (self == nullptr)
        return;

    // The outcome goes to the engine's status as well as to the sheet's message. On failure the
    // sheet shows the status just set.
    engine.setStatus (stored ? sheetText::defaultSavedStatus : sheetText::defaultNotSaved);
    sheetMessage = stored ? juce::String (sheetText::defaultSavedMessage) : engine.getStatus();
    // Asked of the engine, not assumed from the result, since it decides whether the clear word is
    // shown.
    hasDefault = engine.hasDefault();
    layoutAgain();
}

void ControllerSheet::clearDefault()
{
    auto self = safeThis();
    const bool cleared = tolvek5::settings::SharedSettings::open().setValue (defaultKey (engine.getProductId()), juce::String());
    if (self == nullptr)
        return;

    engine.setStatus (cleared ? sheetText::defaultClearedStatus : sheetText::defaultNotCleared);
    sheetMessage = cleared ? juce::String (sheetText::defaultClearedMessage) : engine.getStatus();

    // The layout below hides this word once no default is left, so focus is moved away first.
    if (clearDefaultWord.hasKeyboardFocus (false))
        closeWord.grabKeyboardFocus();
    if (self == nullptr)
        return;

    hasDefault = engine.hasDefault();
    layoutAgain();
}

//==============================================================================
juce::String ControllerSheet::statusLine() const
{
    if (sheetMessage.isNotEmpty())
        return sheetMessage;
    if (deviceId.isEmpty())
        return armedId.isNotEmpty() ? sheetText::chooseToLearn
             : ! devices.isEmpty()  ? sheetText::deviceOffChoose
                                    : sheetText::deviceOff;
    return engineStatus;
}

juce::String ControllerSheet::footerText() const
{
    const auto line = statusLine();
    // With nothing mapped, armed or reported, a status that tells the user nothing gives way to
    // the hint.
    if (sheetMessage.isEmpty() && armedId.isEmpty() && mappings.empty()
        && (line.isEmpty() || line == sheetText::nothingReceived || line == sheetText::deviceOff))
        return sheetText::hint;

    // The armed row speaks for itself, and the input section already says
    // that no device is connected.
    if (sheetMessage.isEmpty() && (armedId.isNotEmpty() || line == sheetText::deviceOff))
        return {};
    return line;
}

// Brings device, mappings, armed control and status up to date, and touches rows and selection
// only where something changed. `rebuild` forces new rows; `waitForLock` makes the mapping read
// certain.
void ControllerSheet::syncWithEngine (bool rebuild, bool waitForLock)
{
    auto self = safeThis();

    const auto oldDevice = deviceId;
    reconcileDeviceWords();
    if (self == nullptr)
        return;
    bool deviceChanged = deviceId != oldDevice;

    juce::String id;
    if (engine.tryGetDeviceId (id) && id != deviceId)
    {
        deviceChanged = true;
        deviceId = id;
        toggleDeviceWords();
    }

    MappingList read;
    bool wasRead = false;
    if (waitForLock)
    {
        read = engine.getMappings();
        wasRead = true;
    }
    else
    {
        // If the lock is taken, the last known mappings stay and wasRead remains false, so a
        // missed read is not mistaken for a change; a later call can catch up.
        const juce::ScopedTryLock sl (engine.getLock());
        if (sl.isLocked())
        {
            read = engine.getMappings();
            wasRead = true;
        }
    }

    const auto armed = engine.getArmedParameter();
    const auto status = engine.getStatus();

    const bool mappingsChanged = wasRead && read != mappings;
    const bool learnChanged = armed != armedId;
    // Taken before selectedId is cleared below, so the selection can be restored. A newly armed
    // control takes precedence.
    const auto toSelect = learnChanged && armed.isNotEmpty() ? armed : selectedId;

    if (rebuild || mappingsChanged)
    {
        if (wasRead)
            mappings = read;
        if (mappingsChanged)
        {
            // The fields may show values that no longer hold, so they are disabled until
            // selectControl runs again.
            selectedId.clear();
            list.deselectAllRows();
            setFieldsEnabled (false);
        }
        rebuildRows();
        if (self == nullptr)
            return;
        if (selectedId.isNotEmpty()
            && std::none_of (mappings.begin(), mappings.end(), [this] (const Mapping& m) { return m.parameter == selectedId; }))
            setFieldsEnabled (false);
    }

    // Stored before the layout, because layoutInput hides the mapping section while a control is
    // armed.
    armedId = armed;
    if (learnChanged)
    {
        layoutAgain();
        list.updateContent();
    }
    else if (deviceChanged)
    {
        list.updateContent();
    }

    if ((rebuild || mappingsChanged || learnChanged) && toSelect.isNotEmpty())
    {
        selectControl (toSelect);
        if (self == nullptr)
            return;
    }

    // Nothing is repainted when nothing changed, which keeps repeated calls cheap.
    if (rebuild || mappingsChanged || learnChanged || deviceChanged || status != engineStatus)
    {
        engineStatus = status;
        repaint();
        body->repaint();
        list.repaint();
    }
}

} // namespace orvane::midi
