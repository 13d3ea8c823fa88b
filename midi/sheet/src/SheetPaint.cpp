// Painting the body: list header and footer, status line, divider and the
// section texts. The words, fields and rows paint themselves.

#include <orvane/midi/ControllerSheet.h>

#include "SheetTexts.h"

namespace orvane::midi
{

using sheetText::utf8;

namespace
{
    const auto left = juce::Justification::centredLeft;
}

// Draws into the rectangles of the last layout, so a change of state that moves anything needs a
// new layout before the repaint.
void ControllerSheet::paintBody (juce::Graphics& g)
{
    paintListHeader (g);
    paintStatus (g);

    if (layout.dividerX >= 0)
    {
        g.setColour (style.theme.line);
        // Starts px (20) down and is px (32) shorter than the body, so it ends about px (12) above
        // the bottom.
        g.fillRect (layout.dividerX, style.px (20), 1, juce::jmax (0, body->getHeight() - style.px (32)));
    }

    paintDeviceAndSizeSections (g);
    paintMappingSection (g);
}

// Text fills the top px (18), the same height as the rescan word beside it, and the rule follows
// at px (25). The header rectangles are px (36) high, which leaves a space under the rule. An
// empty rectangle draws nothing.
void ControllerSheet::paintSectionHeader (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& text) const
{
    if (r.getWidth() < 1 || r.getHeight() < 1)
        return;
    style.drawText (g, SheetTheme::Role::label, text, r.withHeight (juce::jmax (0, style.px (18))), style.theme.textMuted, left);
    g.setColour (style.theme.line);
    g.fillRect (r.getX(), r.getY() + style.px (25), r.getWidth(), 1);
}

void ControllerSheet::paintListHeader (juce::Graphics& g) const
{
    const auto& t = style.theme;
    const auto& c = layout.columns;
    const auto& header = layout.listHeader;
    // Column positions are relative to the list, so its left edge is added to each of them.
    const int x0 = layout.list.getX();
    const int y = header.getY(), h = header.getHeight();

    style.drawText (g, SheetTheme::Role::label, "Control", { x0 + c.nameX, y, c.nameWidth, h }, t.textMuted, left);
    // Without a mapping or an armed control these columns have no content, so their headings are
    // left out.
    if (! mappings.empty() || armedId.isNotEmpty())
    {
        style.drawText (g, SheetTheme::Role::label, "CC", { x0 + c.ccX, y, c.channelX - c.ccX, h }, t.textMuted, left);
        style.drawText (g, SheetTheme::Role::label, "Ch", { x0 + c.channelX, y, c.rangeX - c.channelX, h }, t.textMuted, left);
        if (c.rangeWidth > 0)
            style.drawText (g, SheetTheme::Role::label, "Range", { x0 + c.rangeX, y, c.rangeWidth, h }, t.textMuted, left);
    }
    g.setColour (t.line);
    g.fillRect (header.getX(), y + h - 1, header.getWidth(), 1);

    // The text takes the place of the first row.
    if (rows.empty())
        style.drawText (g, SheetTheme::Role::text, emptyListText(),
                        { x0 + c.nameX, layout.list.getY(), juce::jmax (0, layout.list.getWidth() - c.nameX),
                          juce::jmax (0, layout.rowHeight) },
                        t.textMuted, left);

    const auto& footer = layout.listFooter;
    g.setColour (t.line);
    g.fillRect (footer.getX(), footer.getY(), footer.getWidth(), 1);
}

// Tells a search without a match from a sheet that has no controls at all.
juce::String ControllerSheet::emptyListText() const
{
    if (! rows.empty())
        return {};
    return searchField.getText().isNotEmpty() ? sheetText::noMatch : sheetText::noControls;
}

void ControllerSheet::paintStatus (juce::Graphics& g) const
{
    const auto& t = style.theme;
    const auto text = footerText();
    if (text.isEmpty())
        return;

    const auto& r = layout.status;
    const int nameX = layout.columns.nameX;
    // Indented to the name column, which lines the text up with the rows and leaves space for the
    // dot.
    const juce::Rectangle<int> area { r.getX() + nameX, r.getY(), juce::jmax (0, r.getWidth() - nameX), r.getHeight() };

    // The hint is advice rather than a state, so it gets no dot.
    if (text == sheetText::hint)
    {
        style.drawText (g, SheetTheme::Role::note, text, area, t.textMuted, left);
        return;
    }

    // The accent colour depends on how the engine's status text begins, so rewording "Receiving"
    // or "Bound" there would leave the dot dim. The armed case counts only beside a sheet message,
    // because footerText is otherwise empty then.
    const bool active = deviceId.isNotEmpty()
                     && (armedId.isNotEmpty() || engineStatus.startsWith ("Receiving") || engineStatus.startsWith ("Bound"));
    const int d = juce::jmax (4, style.px (6));
    g.setColour (active ? t.accent : t.textDim);
    // Centred in floating point, so half pixels survive: height 39 and d = 6 give an offset of
    // 16.5.
    g.fillEllipse ((float) (r.getX() + style.px (2)), (float) r.getY() + (float) r.getHeight() / 2.0f - (float) d / 2.0f,
                   (float) d, (float) d);
    style.drawText (g, SheetTheme::Role::note, text, area, active ? t.textSoft : t.textMuted, left);
}

void ControllerSheet::paintDeviceAndSizeSections (juce::Graphics& g) const
{
    const auto& t = style.theme;
    paintSectionHeader (g, layout.deviceHeader, "Input");
    // The layout gives this line no height while a device exists, so the rectangle itself is the
    // condition.
    if (! layout.noDevice.isEmpty())
        style.drawText (g, SheetTheme::Role::note, sheetText::noDevice, layout.noDevice, t.textMuted, left);

    paintSectionHeader (g, layout.sizeHeader, "Window size");
    if (! sizeWords.empty())
        style.drawText (g, SheetTheme::Role::note, "%", layout.percent, t.textMuted, left);
    if (sizeNotice.isNotEmpty())
        style.drawText (g, SheetTheme::Role::note, sizeNotice, layout.sizeNotice, t.textMuted, left);
}

void ControllerSheet::paintMappingSection (juce::Graphics& g)
{
    // An empty header is the layout's sign that the section is hidden.
    if (layout.mappingHeader.isEmpty())
        return;

    const auto& t = style.theme;
    paintSectionHeader (g, layout.mappingHeader, "Mapping");

    // Stays empty if no row carries the selected id.
    juce::String name;
    for (const auto& r : rows)
        if (r.parameterId == selectedId)
            name = r.name;
    style.drawText (g, SheetTheme::Role::text, name, layout.controlName, t.text, left);

    const bool toggle = toggleWord.getToggleState();
    const auto& block = layout.fieldBlock;
    // The block is exactly three rows high, so this gives back the row height used for the fields.
    // The label width of px (76) below must also match layoutMapping, where the fields begin after
    // it.
    const int p = block.getHeight() / 3;
    const char* labels[] = { "CC", "Channel", "Range" };
    for (int i = 0; i < 3; ++i)
        style.drawText (g, SheetTheme::Role::label, labels[i], { block.getX(), block.getY() + i * p, style.px (76), p },
                        i == 2 && toggle ? t.textDim : t.textMuted, left);

    // The mirrored words are brought in line here too, which is why this method is not const.
    syncModeWords();
    if (layout.bitsLabel.getWidth() >= 1 && layout.bitsLabel.getHeight() >= 1)
        style.drawText (g, SheetTheme::Role::label, "Bits", layout.bitsLabel, t.textMuted, left);
    if (layout.buttonLabel.getWidth() >= 1 && layout.buttonLabel.getHeight() >= 1)
        style.drawText (g, SheetTheme::Role::label, "Button", layout.buttonLabel, t.textMuted, left);

    const auto cc = ccField.getText();
    const auto& ccBox = layout.ccField;
    // A 14-bit controller sends its fine part 32 numbers higher, so "7" shows "fine: CC 39". Text
    // that is not purely digits shows nothing.
    if (fourteenBitWord.getToggleState() && cc.isNotEmpty() && cc.containsOnly ("0123456789"))
        style.drawText (g, SheetTheme::Role::note, "fine: CC " + juce::String (cc.getIntValue() + 32),
                        { ccBox.getRight() + style.px (10), ccBox.getY(), juce::jmax (0, style.px (100)), ccBox.getHeight() },
                        t.textMuted, left);

    const auto& ch = layout.channelField;
    style.drawText (g, SheetTheme::Role::note, "0 = any",
                    { ch.getRight() + style.px (10), ch.getY(), juce::jmax (0, style.px (80)), ch.getHeight() }, t.textMuted, left);

    const auto& from = layout.rangeStartField;
    const auto& to = layout.rangeEndField;
    const auto rangeColour = toggle ? t.textDim : t.textMuted;
    // The dash is centred in the gap between the two range fields.
    style.drawText (g, SheetTheme::Role::number, utf8 ("–"),
                    { from.getRight(), from.getY(), to.getX() - from.getRight(), from.getHeight() }, rangeColour,
                    juce::Justification::centred);
    style.drawText (g, SheetTheme::Role::note, "%", { to.getRight() + style.px (6), to.getY(), juce::jmax (0, style.px (16)), to.getHeight() },
                    rangeColour, left);

    // The note has height only if fieldNote gave text at the last layout. It may wrap to two
    // lines, and the confirmation is drawn quieter than other notes.
    if (! layout.note.isEmpty())
    {
        g.setColour (fieldMessage == sheetText::mappingUpdated ? t.textMuted : t.textSoft);
        g.setFont (style.font (SheetTheme::Role::note));
        g.drawFittedText (fieldNote(), layout.note, left, 2, 1.0f);
    }
}

} // namespace orvane::midi
