// The control list: its rows, the filter and order, selection, learn and
// removal.

#include <orvane/midi/ControllerSheet.h>

#include "SheetTexts.h"

#include <cmath>

namespace orvane::midi
{

using sheetText::utf8;

namespace
{
    // A range end in percent with one decimal, a trailing ".0" dropped: 0.5 -> 50, 0.125 -> 12.5.
    juce::String percentText (float end)
    {
        char buffer[32];
        std::snprintf (buffer, sizeof (buffer), "%.1f", (double) end * 100.0);
        juce::String s (buffer);
        return s.endsWith (".0") ? s.dropLastCharacters (2) : s;
    }

    // Linear search by parameter id. The pointer returned points into the given list, so it holds
    // only until that list is changed; null means the control has no mapping.
    const Mapping* findMapping (const MappingList& list, const juce::String& id)
    {
        for (const auto& m : list)
            if (m.parameter == id)
                return &m;
        return nullptr;
    }
} // namespace

//==============================================================================
int ControllerSheet::getNumRows() { return (int) rows.size(); }

// The list box hands over ownership of the component it passes in. Whatever is not returned has to
// be deleted here, which both early branches do.
juce::Component* ControllerSheet::refreshComponentForRow (int row, bool isSelected, juce::Component* existing)
{
    // The list asks for its spare slots past the end too: a row left there
    // would stay reachable by Tab.
    if (row < 0 || row >= (int) rows.size())
    {
        delete existing;
        return nullptr;
    }

    // The cast gives null both for a slot that had no component and for one of another type.
    // Deleting a null pointer does nothing, so one branch serves both.
    auto* r = dynamic_cast<Row*> (existing);
    if (r == nullptr)
    {
        delete existing;
        r = new Row (*this);
    }

    const auto& entry = rows[(size_t) row];
    // The check for an empty armedId keeps an entry with an empty id from showing as listening
    // while no learn is running.
    const bool listening = armedId.isNotEmpty() && entry.parameterId == armedId;
    // Marks the last mapped row when an unmapped one follows it, which relies on the order made by
    // rebuildRows. With rows mapped, mapped, unmapped it is row 1 that gets the line; a list with
    // no unmapped rows gets none.
    const bool groupEnd = entry.mapped && row + 1 < (int) rows.size() && ! rows[(size_t) row + 1].mapped;
    r->fill (entry, isSelected, listening, listening && deviceId.isEmpty(), groupEnd);
    return r;
}

// A row outside the list yields an empty name.
juce::String ControllerSheet::getNameForRow (int row)
{
    return row >= 0 && row < (int) rows.size() ? rows[(size_t) row].name : juce::String();
}

// Selecting a row from selectControl calls back into here. The comparison with selectedId ends
// that round trip, because selectControl stores the id before it selects the row. A deselection
// arrives as a negative row and is ignored.
void ControllerSheet::selectedRowsChanged (int row)
{
    if (row >= 0 && row < (int) rows.size() && rows[(size_t) row].parameterId != selectedId)
        selectControl (juce::String (rows[(size_t) row].parameterId));
}

// Unmapped rows are left alone. The id is passed as a copy, so the call does not lean on an
// element of rows while the mapping is being taken out.
void ControllerSheet::deleteKeyPressed (int row)
{
    if (row >= 0 && row < (int) rows.size() && rows[(size_t) row].mapped)
        removeMapping (juce::String (rows[(size_t) row].parameterId));
}

// Starts a learn for the row whether it is mapped or not; a mapped control simply gets its CC
// replaced when the learn succeeds.
void ControllerSheet::returnKeyPressed (int row)
{
    if (row >= 0 && row < (int) rows.size())
        learn (juce::String (rows[(size_t) row].parameterId));
}

//==============================================================================
void ControllerSheet::rebuildRows()
{
    // Taken before any call that may lead to the destruction of the sheet; it is compared with
    // null before members are touched at the end.
    auto self = safeThis();
    // The selection is carried over by id, since filtering and sorting give the same control
    // another row number. It is cleared meanwhile so that no stale index stays selected.
    const auto remembered = selectedId;
    selectedId.clear();
    list.deselectAllRows();
    setFieldsEnabled (false);

    rows.clear();
    const auto query = searchField.getText().trim();
    for (const auto& c : controls)
    {
        // An empty query keeps every control. Otherwise the text may occur anywhere in the name or
        // in the parameter id, in either case of letters.
        if (query.isNotEmpty() && ! c.name.containsIgnoreCase (query) && ! c.parameterId.containsIgnoreCase (query))
            continue;

        RowEntry entry;
        entry.parameterId = c.parameterId;
        entry.name = c.name;
        if (const auto* m = findMapping (mappings, c.parameterId))
        {
            entry.mapped = true;
            entry.mapping = *m;
        }
        else
        {
            // An unmapped row still carries its parameter id in the mapping; the remaining fields
            // stay at the defaults of the type.
            entry.mapping.parameter = c.parameterId;
        }
        rows.push_back (entry);
    }

    // Mapped controls come first, then names without regard to case. A mapped "Gain" precedes an
    // unmapped "Attack". Because the sort is stable, controls with equal names keep their order
    // from controls.
    std::stable_sort (rows.begin(), rows.end(), [] (const RowEntry& a, const RowEntry& b)
    {
        if (a.mapped != b.mapped)
            return a.mapped;
        return a.name.toUpperCase().compare (b.name.toUpperCase()) < 0;
    });

    // The list has to learn the new row count before selectControl below picks a row by index.
    list.updateContent();
    if (! layout.wide)
        layoutAgain(); // in one column the list is as tall as its rows

    if (remembered.isNotEmpty())
        selectControl (remembered);
    if (self != nullptr)
        repaint();
}

// Moves the selection, the edit fields and the scroll position to one control. The id is looked up
// in the filtered rows, so a control hidden by the search counts as not found and leaves nothing
// selected.
void ControllerSheet::selectControl (const juce::String& idIn)
{
    const juce::String id (idIn); // may alias selectedId
    auto self = safeThis();

    const auto found = std::find_if (rows.begin(), rows.end(), [&] (const RowEntry& r) { return r.parameterId == id; });
    if (found == rows.end())
    {
        selectedId.clear();
        list.deselectAllRows();
        setFieldsEnabled (false);
        fieldMessage.clear();
        list.updateContent();
        repaint();
        return;
    }

    const int k = (int) std::distance (rows.begin(), found);
    // Stored before the list is told, so that the callback in selectedRowsChanged finds the same
    // id and does not start over.
    selectedId = id;
    const auto* m = findMapping (mappings, id);
    // A copy rather than the pointer, because m points into mappings and the calls below must not
    // depend on that list staying unchanged.
    const auto mapping = m != nullptr ? std::optional<Mapping> (*m) : std::nullopt;
    setFieldsEnabled (mapping.has_value());
    fieldMessage.clear();

    if (mapping)
    {
        fillFields (*mapping);
        // Gives up when the update reports false or the sheet is gone; the list is then not
        // touched.
        if (! updateRangeEnablement() || self == nullptr)
            return;
    }

    // Selects without adding to an earlier selection, and skips the call when the row is already
    // current so that no needless callback runs.
    if (list.getSelectedRow() != k)
        list.selectRow (k, false, true);
    if (self == nullptr)
        return;
    list.scrollToEnsureRowIsOnscreen (k);
    // Has the visible rows refreshed, which passes the new selected state on to Row::fill.
    list.updateContent();
    // In one column the list shows all its rows at full height and has nothing to scroll itself,
    // so the surrounding viewport has to move.
    if (! layout.wide)
        scrollBodyToRow (k);
    repaint();
}

// Scrolls by the least amount that shows the whole row. With 20 pixel rows, the list at y 100 and
// a view of 250 from 0, row 10 spans 300 to 320, so the view moves to 70. A row already in view
// causes no movement.
void ControllerSheet::scrollBodyToRow (int k)
{
    const int r = juce::jmax (1, list.getRowHeight());
    const int y = r * k + list.getY();
    const int top = bodyViewport.getViewPositionY(), height = bodyViewport.getViewHeight();
    if (y < top)
        bodyViewport.setViewPosition (0, y);
    else if (y + r > top + height)
        bodyViewport.setViewPosition (0, y + r - height);
}

// The fields are set without notifications, so filling them in does not count as an edit by the
// user.
void ControllerSheet::fillFields (const Mapping& m)
{
    // Unlike percentText this keeps the decimal of whole numbers: 0.5 gives 50.0.
    const auto fixed1 = [] (float v)
    {
        char buffer[32];
        std::snprintf (buffer, sizeof (buffer), "%.1f", (double) v * 100.0);
        return juce::String (buffer);
    };
    ccField.setText (juce::String (m.cc), juce::dontSendNotification);
    channelField.setText (juce::String (m.channel), juce::dontSendNotification);
    rangeStartField.setText (fixed1 (m.min), juce::dontSendNotification);
    rangeEndField.setText (fixed1 (m.max), juce::dontSendNotification);
    fourteenBitWord.setToggleState (m.highResolution, juce::dontSendNotification);
    toggleWord.setToggleState (m.toggle, juce::dontSendNotification);
}

// Arms the engine first, then syncs the sheet and selects the control, so the selection is made on
// rows that already know about the learn. The id is copied because the reference may point into
// data the sync replaces.
void ControllerSheet::learn (const juce::String& idIn)
{
    const juce::String id (idIn);
    auto self = safeThis();
    engine.beginLearn (id);
    if (self == nullptr)
        return;
    sheetMessage.clear();
    syncWithEngine (false);
    if (self != nullptr)
        selectControl (id);
}

// Writes the controller tree anew without this parameter and rebuilds the bindings from it. A
// learn running for another control stays armed and keeps its status text; the removal is reported
// only when nothing is armed.
void ControllerSheet::removeMapping (const juce::String& idIn)
{
    const juce::String id (idIn);
    auto self = safeThis();
    {
        // Held from reading the list to setting the status, so no other thread can change the
        // mappings in between. The engine's methods take the same lock again, which a JUCE
        // critical section allows on one thread. The block ends before the sheet syncs.
        const juce::ScopedLock sl (engine.getLock());
        auto remaining = engine.getMappings();
        remaining.erase (std::remove_if (remaining.begin(), remaining.end(), [&] (const Mapping& m) { return m.parameter == id; }),
                         remaining.end());
        // The true keeps the chosen device, which mappingsToTree does not write.
        engine.writeControllerTree (mappingsToTree (remaining), true);

        if (engine.getArmedParameter() == id)
            engine.cancelLearn(); // that learn ends with its mapping
        engine.syncFromTree();

        // The tree just written holds no mapping of id, so no binding of it is left.
        if (engine.getArmedParameter().isEmpty())
            engine.setStatus (sheetText::mappingRemoved);
    }

    if (self == nullptr)
        return;
    sheetMessage.clear();
    syncWithEngine (false);
}

//==============================================================================
ControllerSheet::Row::Row (ControllerSheet& s)
    : sheet (s),
      learnWord ("Learn", utf8 (sheetText::learnTip)),
      removeWord ("Remove", utf8 (sheetText::removeTip)),
      cancelWord ("Cancel", utf8 (sheetText::cancelTip))
{
    learnWord.justification = juce::Justification::centredLeft;
    removeWord.justification = juce::Justification::centredRight;
    removeWord.quiet = true;
    cancelWord.justification = juce::Justification::centredRight;
    cancelWord.quiet = true;

    // The words start out hidden; updateWords decides which of them show. The row also listens to
    // their mouse events, as the pointer over a word is still over the row.
    for (auto* w : { &learnWord, &removeWord, &cancelWord })
    {
        w->style = &sheet.style;
        addChildComponent (w);
        w->addMouseListener (this, false);
    }

    // The id is copied because the call may refill this row and so overwrite entry while it is in
    // use.
    learnWord.onClick = [this] { sheet.learn (juce::String (entry.parameterId)); };
    removeWord.onClick = [this] { sheet.removeMapping (juce::String (entry.parameterId)); };
    // The row may be gone once the learn is cancelled. The sheet is therefore held in a local
    // reference with its own guard, and nothing after the call goes through this.
    cancelWord.onClick = [this]
    {
        auto& owner = sheet;
        auto safe = owner.safeThis();
        owner.engine.cancelLearn();
        if (safe != nullptr)
            owner.syncWithEngine (false);
    };
}

// Takes the row out of the listener lists that its constructor added it to, while the words still
// exist.
ControllerSheet::Row::~Row()
{
    for (auto* w : { &learnWord, &removeWord, &cancelWord })
        w->removeMouseListener (this);
}

// Rows are reused for different controls while scrolling, so every piece of state is set here,
// including the ones that are off. The flags come before updateWords, which reads them.
void ControllerSheet::Row::fill (const RowEntry& e, bool isSelected, bool isListening, bool hasNoDevice, bool isGroupEnd)
{
    entry = e;
    selected = isSelected;
    listening = isListening;
    noDevice = hasNoDevice;
    groupEnd = isGroupEnd;

    learnWord.setToggleState (listening, juce::dontSendNotification);
    learnWord.setButtonText (! listening ? "Learn" : noDevice ? "Waiting" : "Listening");

    // These titles name the control as well as the action, so that a screen reader can tell the
    // Learn of one row from that of another.
    learnWord.setTitle ("Learn " + entry.name);
    removeWord.setTitle ("Remove mapping for " + entry.name);
    cancelWord.setTitle ("Cancel learn for " + entry.name);
    setTitle (entry.name);

    removeWord.setEnabled (entry.mapped);

    // A 14-bit mapping on CC 1 reads "14-bit: CC 1 coarse with CC 33 fine; select to edit".
    juce::String hint;
    if (entry.mapped && entry.mapping.highResolution)
        hint = "14-bit: CC " + juce::String (entry.mapping.cc) + " coarse with CC " + juce::String (entry.mapping.cc + 32)
             + " fine; select to edit";
    else if (entry.mapped)
        hint = "select to edit its mapping";
    else
        hint = "choose Learn, then move a hardware control";
    setTooltip (entry.name + utf8 (" — ") + hint);

    updateWords();
    resized();
    repaint();
}

// Learn and Remove show while the row is selected, hovered or focused, but give way to Cancel
// during a learn. Focus and hover include the children, so moving onto a word does not hide it.
void ControllerSheet::Row::updateWords()
{
    const bool active = selected || listening || hasKeyboardFocus (true) || isMouseOver (true);
    learnWord.setVisible (active && ! listening);
    removeWord.setVisible (active && entry.mapped && ! listening);
    cancelWord.setVisible (listening);
    repaint();
}

// Clicks on the words arrive here too, through the listener added in the constructor. They belong
// to the buttons and must not change the selection.
void ControllerSheet::Row::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        sheet.selectControl (juce::String (entry.parameterId));
}

// Columns come from the sheet's layout so that all rows line up. Cancel shares the place of
// Remove, and updateWords does not show the two together.
void ControllerSheet::Row::resized()
{
    const auto& c = sheet.layout.columns;
    const int h = getHeight();
    learnWord.setBounds (c.learnX, 0, c.learnWidth, h);
    removeWord.setBounds (c.learnX + c.learnWidth, 0, c.removeWidth, h);
    cancelWord.setBounds (removeWord.getBounds());
}

void ControllerSheet::Row::paint (juce::Graphics& g)
{
    const auto& s = sheet.style;
    const auto& t = s.theme;
    const auto& c = sheet.layout.columns;
    // The background and the separator end where the search field ends, or at the row's own edge
    // if that comes first.
    const int w = juce::jmax (1, juce::jmin (sheet.searchField.getWidth(), getWidth()));
    const int h = getHeight();
    const bool hover = isMouseOver (true);

    if (selected)
    {
        g.setColour (t.field);
        g.fillRect (0, 0, w, h);
        g.setColour (t.mark);
        g.fillRect (0, s.px (7), juce::jmax (2, s.px (2)), juce::jmax (1, h - 2 * s.px (7)));
    }
    else if (hover)
    {
        g.setColour (withAlphaTimes (t.field, 0.55f));
        g.fillRect (0, 0, w, h);
    }

    // An idle unmapped name is drawn 55 percent of the way from the soft to the muted colour, so
    // mapped controls stand out.
    const auto nameColour = (selected || entry.mapped || listening) ? t.text
                          : hover                                   ? t.textSoft
                                                                    : t.textSoft.interpolatedWith (t.textMuted, 0.55f);
    s.drawText (g, SheetTheme::Role::text, entry.name, { c.nameX, 0, c.nameWidth, h }, nameColour, juce::Justification::centredLeft);

    if (listening)
    {
        const int d = juce::jmax (4, s.px (6));
        g.setColour (noDevice ? t.textDim : t.accent);
        g.fillEllipse ((float) c.ccX, (float) h / 2.0f - (float) d / 2.0f, (float) d, (float) d);

        const int x = c.ccX + d + s.px (10);
        // The room left between the text start and the Cancel word. With text starting at 216,
        // Cancel at 400 and a gap of 8 that is 176; a longer sentence is replaced by its short
        // form.
        const int u = cancelWord.getX() - x - s.px (8);
        juce::String text = noDevice ? "Choose a device first" : "Move a control on your device";
        if (s.textWidth (SheetTheme::Role::note, text) > (float) u)
            text = noDevice ? "Choose a device" : "Move a control";
        s.drawText (g, SheetTheme::Role::note, text, { x, 0, juce::jmax (0, u), h }, noDevice ? t.textMuted : t.textSoft,
                    juce::Justification::centredLeft);
    }
    else if (entry.mapped)
    {
        const auto& m = entry.mapping;
        const auto colour = selected ? t.text : t.textSoft;
        // A 14-bit pair shows both controllers, so CC 1 reads 1+33.
        const auto cc = m.highResolution ? juce::String (m.cc) + "+" + juce::String (m.cc + 32) : juce::String (m.cc);
        s.drawText (g, SheetTheme::Role::number, cc, { c.ccX, 0, c.channelX - c.ccX - s.px (6), h }, colour,
                    juce::Justification::centredLeft);
        s.drawText (g, SheetTheme::Role::number, m.channel == 0 ? juce::String ("Any") : juce::String (m.channel),
                    { c.channelX, 0, c.rangeX - c.channelX - s.px (6), h }, colour, juce::Justification::centredLeft);

        // A layout without room for the range sets its width to 0, and the column is left out.
        if (c.rangeWidth > 0)
        {
            const auto range = m.toggle ? juce::String ("Toggle")
                                        : percentText (m.min) + utf8 (" – ") + percentText (m.max);
            s.drawText (g, SheetTheme::Role::number, range, { c.rangeX, 0, c.rangeWidth, h }, colour,
                        juce::Justification::centredLeft);
            if (! m.toggle)
            {
                // The percent sign follows the measured end of the number, rounded up so that the
                // two do not touch.
                const int x = c.rangeX + roundHalfEven (std::ceil (s.textWidth (SheetTheme::Role::number, range))) + s.px (4);
                s.drawText (g, SheetTheme::Role::note, "%", { x, 0, s.px (14), h }, t.textMuted, juce::Justification::centredLeft);
            }
        }
    }

    if (groupEnd)
    {
        g.setColour (t.outline);
        g.fillRect (0, h - 1, w, 1);
    }
}

} // namespace orvane::midi
