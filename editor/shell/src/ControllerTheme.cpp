/*
 * Fills a SheetTheme with fixed colours, measures and a font callback and returns it by value; the
 * callback captures nothing, so it can be called long after this function has returned.
 */
#include <brimvault/editor/shell/ControllerTheme.h>

#include <brimvault/editor/Type.h>

orvane::midi::SheetTheme brimvaultControllerTheme()
{
    using Role = orvane::midi::SheetTheme::Role;
    using brimvault::ui::type::TextStyle;

    orvane::midi::SheetTheme t;
    t.font = [] (Role role, float scale)
    {
        TextStyle style; // weight, size, tracking, upper case, kind (1 = monospace)
        switch (role)
        {
            case Role::title:  style = { 600, 13.0f, 2.0f / 13.0f, false, 0 }; break;
            case Role::number: style = { 400, 11.0f, 0.0f, false, 1 }; break;
            case Role::label:  style = { 600, 10.0f, 0.08f, false, 0 }; break;
            case Role::note:   style = { 400, 11.0f, 0.0f, false, 0 }; break;
            case Role::text:
            case Role::word:
            // Text and word share the fallback, so a role without a case of its own still has its
            // style assigned before fontFor reads it.
            default:           style = { 400, 13.0f, 0.0f, false, 0 }; break;
        }
        return brimvault::ui::type::fontFor (style, scale);
    };
    t.panel = juce::Colour (0xff0b0d11);
    t.field = juce::Colour (0xff04060b);
    t.outline = juce::Colour (0xff272c35);
    t.line = juce::Colour (0xff1a1e25);
    t.text = juce::Colour (0xfff2f5f8);
    t.textSoft = juce::Colour (0xffc4cad3);
    t.textMuted = juce::Colour (0xff828a96);
    // Moves 35 % of the way from the muted text colour to the panel colour: red, for instance,
    // drops from 130 to about 88. The result stays opaque.
    t.textDim = juce::Colour (0xff828a96).interpolatedWith (juce::Colour (0xff0b0d11), 0.35f);
    t.title = juce::Colour (0xfff2f5f8);
    t.mark = juce::Colour (0xffe4eaff);
    t.accent = juce::Colour (0xff22ccff);
    t.cornerRadius = 8.0f;
    t.lineWidth = 1.0f;
    return t;
}
