// Applying the pure layout of SheetLayout to the sheet's components.

#include <orvane/midi/ControllerSheet.h>

namespace orvane::midi
{

// Gathers everything the layout depends on, so that SheetLayout needs no access to components. A
// new condition that moves something has to be passed through here.
SheetLayoutInput ControllerSheet::layoutInput (float scale) const
{
    SheetLayoutInput in;
    in.width = getWidth();
    in.height = getHeight();
    in.scale = scale;

    in.closeWord = closeWord.getPreferredWidth();
    in.rescanWord = rescanWord.getPreferredWidth();
    in.sevenBitWord = sevenBitWord.getPreferredWidth();
    in.fourteenBitWord = fourteenBitWord.getPreferredWidth();
    in.followWord = followWord.getPreferredWidth();
    in.toggleWord = toggleWord.getPreferredWidth();
    in.applyWord = applyWord.getPreferredWidth();
    in.saveDefaultWord = saveDefaultWord.getPreferredWidth();
    in.clearDefaultWord = clearDefaultWord.getPreferredWidth();
    for (const auto& s : sizeWords)
        in.sizeWords.push_back (s.word->getPreferredWidth());

    in.deviceWords = (int) deviceWords.size();
    in.noDevices = devices.isEmpty();
    // The number of controls decides on the search field and the number of rows on the list
    // height, so a search that leaves few rows does not remove its own field.
    in.controls = (int) controls.size();
    in.rows = (int) rows.size();
    in.hasDefault = hasDefault;
    in.canSaveDefault = ! mappings.empty();
    // The section gives way while a control is armed, even if its fields are enabled.
    in.mappingShown = applyWord.isEnabled() && armedId.isEmpty();
    // The row stays while toggle is on, even if it is no longer offered, so the current mode
    // remains visible.
    in.buttonRow = toggleWord.isEnabled() || toggleWord.getToggleState();
    in.sizeNotice = sizeNotice.isNotEmpty();
    in.fieldNote = fieldNote().isNotEmpty();
    return in;
}

// The order matters: the scale comes first because fonts and distances use it, then the mode
// words, then the layout, and the components last.
void ControllerSheet::resized()
{
    const auto& t = style.theme;
    const auto previous = style.scale;
    style.scale = SheetLayout::scaleFor (getWidth(), getHeight(), sizeKeeper.defaultSize.width,
                                         sizeKeeper.defaultSize.height, t.minScale, t.maxScale);
    // The first pass counts as a change even if the scale is the same, since the fields have not
    // had their fonts yet.
    const bool fontsChanged = ! fontsApplied || ! juce::approximatelyEqual (style.scale, previous);

    syncModeWords();
    layout = SheetLayout::compute (layoutInput (style.scale));

    closeWord.setBounds (layout.closeWord);
    bodyViewport.setBounds (layout.bodyViewport);

    const int thickness = layout.scrollBarThickness;
    // Set only when different, which avoids needless work in the viewports; the row height below
    // is treated alike.
    for (auto* v : { &bodyViewport, &deviceViewport, list.getViewport() })
        if (v->getScrollBarThickness() != thickness)
            v->setScrollBarThickness (thickness);
    if (list.getRowHeight() != layout.rowHeight)
        list.setRowHeight (layout.rowHeight);

    applyFieldLook (fontsChanged);
    applyLayout();

    body->repaint();
    repaint();
}

// Colours are set on every pass, while border, indents and fonts are touched only when they
// differ.
void ControllerSheet::applyFieldLook (bool fontsChanged)
{
    const auto& t = style.theme;
    for (auto* f : { &searchField, &ccField, &channelField, &rangeStartField, &rangeEndField })
    {
        f->setColour (juce::TextEditor::textColourId, t.text);
        f->setColour (juce::TextEditor::backgroundColourId, t.field);
        f->setColour (juce::TextEditor::outlineColourId, t.line);
        f->setColour (juce::TextEditor::focusedOutlineColourId, t.textMuted);
        f->setColour (juce::TextEditor::highlightColourId, t.textDim.withAlpha ((juce::uint8) 0x73));
        f->setColour (juce::TextEditor::highlightedTextColourId, t.text);
        f->setColour (juce::CaretComponent::caretColourId, t.text);
        if (f->getBorder() != juce::BorderSize<int> (1))
            f->setBorder (juce::BorderSize<int> (1));

        const int left = style.px (f == &searchField ? 12.0 : 8.0);
        if (f->getLeftIndent() != left || f->getTopIndent() != 0)
        {
            f->setIndents (left, 0);
            f->repaint();
        }

        if (fontsChanged)
        {
            const auto font = style.font (f == &searchField ? SheetTheme::Role::text : SheetTheme::Role::number);
            f->setFont (font);
            // setFont affects text entered later; text already in the field needs this call.
            f->applyFontToAllText (font);
        }
    }

    searchField.setTextToShowWhenEmpty ("Search " + juce::String ((int) controls.size()) + " controls", t.textMuted);
    fontsApplied = true;
}

// Copies the computed rectangles to the components and hides what has no place. The body gets its
// size first, as the parent of the sections.
void ControllerSheet::applyLayout()
{
    const auto& l = layout;
    body->setSize (l.bodyWidth, l.bodyHeight);

    searchField.setBounds (l.searchField);
    searchField.setVisible (l.searchShown);
    list.setBounds (l.list);
    // The columns can move while a row keeps its size, so the rows are told explicitly.
    layoutRows();

    clearDefaultWord.setVisible (l.clearDefaultShown);
    clearDefaultWord.setBounds (l.clearDefaultWord);
    saveDefaultWord.setEnabled (! mappings.empty());
    saveDefaultWord.setBounds (l.saveDefaultWord);

    rescanWord.setBounds (l.rescanWord);
    deviceViewport.setBounds (l.deviceViewport);
    // Both lengths are checked, so words and rectangles that differ in number cannot be read past
    // their end; the size words are handled the same way.
    for (size_t i = 0; i < deviceWords.size() && i < l.deviceWords.size(); ++i)
        deviceWords[i]->setBounds (l.deviceWords[i]);
    deviceList.setSize (l.deviceListWidth, l.deviceListHeight);

    for (size_t i = 0; i < sizeWords.size() && i < l.sizeWords.size(); ++i)
        sizeWords[i].word->setBounds (l.sizeWords[i]);

    // The mapping section's controls are hidden while it is laid out empty,
    // so that Tab never lands on them.
    const std::pair<juce::Component*, juce::Rectangle<int>> mappingParts[] = {
        { &ccField, l.ccField }, { &channelField, l.channelField }, { &rangeStartField, l.rangeStartField },
        { &rangeEndField, l.rangeEndField }, { &sevenBitWord, l.sevenBitWord }, { &fourteenBitWord, l.fourteenBitWord },
        { &followWord, l.followWord }, { &toggleWord, l.toggleWord }, { &applyWord, l.applyWord },
    };
    for (const auto& [component, bounds] : mappingParts)
    {
        component->setBounds (bounds);
        component->setVisible (! bounds.isEmpty());
    }

    // Disabled fields are dimmed, as the range fields are in toggle mode.
    for (auto* f : { &ccField, &channelField, &rangeStartField, &rangeEndField })
        f->setAlpha (f->isEnabled() ? 1.0f : 0.35f);
}

// The list has components only for rows in view, so the cast gives null for the others and they
// are skipped.
void ControllerSheet::layoutRows()
{
    for (int i = 0; i < (int) rows.size(); ++i)
        if (auto* row = dynamic_cast<Row*> (list.getComponentForRowNumber (i)))
            row->resized();
}

} // namespace orvane::midi
