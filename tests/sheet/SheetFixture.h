#pragma once

#include "../support/MidiLearnFixture.h"
#include "../support/SnapConstrainer.h"

#include <orvane/midi/ControllerSheet.h>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace brimvault::test
{

// A sheet on the real MIDI-learn engine with fake devices, over the snapping
// test editor and its size keeper. Nothing is on a display: the size keeper
// finds no display unless a test gives it one.
struct SheetFixture : MidiLearnFixture
{
    void SetUp() override
    {
        MidiLearnFixture::SetUp();
        editor = std::make_unique<SnappingEditor> (host.processor);
        keeper = std::make_unique<tolvek5::ui::EditorSize> (*editor, "Brimvault", tolvek5::ui::EditorSize::Size { 1040, 640 });
        makeSheet ({});
    }

    void TearDown() override
    {
        sheet.reset();
        keeper.reset();
        editor.reset();
    }

    void makeSheet (orvane::midi::SheetTheme theme)
    {
        sheet.reset();
        sheet = std::make_unique<orvane::midi::ControllerSheet> (*learn, *editor, *keeper, std::move (theme));
    }

    // Text changes, Return and Escape of a text field arrive as posted messages.
    static void dispatch()
    {
        for (int i = 0; i < 100; ++i)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                break;
    }

    void type (juce::TextEditor& field, const juce::String& text)
    {
        field.setText (text, true);
        dispatch();
    }

    const orvane::midi::ControllerSheet::RowEntry* row (const juce::String& id) const
    {
        for (const auto& r : sheet->getRows())
            if (r.parameterId == id)
                return &r;
        return nullptr;
    }

    juce::StringArray rowNames() const
    {
        juce::StringArray names;
        for (const auto& r : sheet->getRows())
            names.add (r.name);
        return names;
    }

    std::unique_ptr<SnappingEditor> editor;
    std::unique_ptr<tolvek5::ui::EditorSize> keeper;
    std::unique_ptr<orvane::midi::ControllerSheet> sheet;
};

} // namespace brimvault::test
