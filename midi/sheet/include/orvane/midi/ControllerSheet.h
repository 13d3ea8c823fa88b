#pragma once

#include <orvane/midi/ControllerWord.h>
#include <orvane/midi/MidiLearn.h>
#include <orvane/midi/SheetLayout.h>
#include <orvane/midi/SheetTheme.h>

#include <tolvek5/ui/EditorSize.h>

#include <memory>
#include <vector>

namespace orvane::midi
{

// The overlay in which the user maps hardware controllers to the plug-in's
// automatable controls, chooses the MIDI input device and the window size.
// It covers the whole editor with a dimmed backdrop and holds a centred
// panel with a scrolling body: the control list (left, or on top in one
// column), the input devices, the window sizes and the mapping fields.
//
// The editor creates it once, calls `open` whenever it is wanted and deletes
// it with itself. Message thread only. Any call out of the sheet (the engine,
// the size keeper, a focus change) may delete it; every such path checks a
// safe pointer before it goes on.
class ControllerSheet : public juce::Component,
                        public juce::SettableTooltipClient,
                        public juce::ListBoxModel,
                        public juce::Timer
{
public:
    ControllerSheet (MidiLearn& engine, juce::AudioProcessorEditor& editor, tolvek5::ui::EditorSize& sizeKeeper,
                     SheetTheme theme);
    ~ControllerSheet() override;

    void open();
    void close();

    // Component
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void parentSizeChanged() override;

    // ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool isSelected, juce::Component* existing) override;
    juce::String getNameForRow (int row) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;

    void timerCallback() override;

    struct Control
    {
        juce::String parameterId, name;
    };

    struct RowEntry
    {
        juce::String parameterId, name;
        bool mapped = false;
        Mapping mapping { {}, 0, 0, 0.0f, 1.0f, false, false }; // neutral when unmapped
    };

    class Row;
    class Body;

    // Read by the tests and the editor's own checks.
    const SheetLayout& getLayout() const noexcept { return layout; }
    const SheetStyle& getStyle() const noexcept { return style; }
    const std::vector<RowEntry>& getRows() const noexcept { return rows; }
    const juce::String& getSelectedId() const noexcept { return selectedId; }
    const juce::String& getFieldMessage() const noexcept { return fieldMessage; }
    juce::String fieldNote() const;
    juce::String statusLine() const;
    juce::String footerText() const;    // what the footer shows: the status line, the hint or nothing
    juce::String emptyListText() const; // what an empty list shows; empty while it has rows
    std::vector<int> getSizeChoices() const;
    juce::Component& getBody() noexcept;

    // The sheet's operations, public so that tests can drive them directly.
    void rebuildRows();
    void selectControl (const juce::String& parameterId);
    void learn (const juce::String& parameterId);
    void removeMapping (const juce::String& parameterId);
    void apply();
    void saveDefault();
    void clearDefault();
    void chooseDevice (const juce::String& identifier);
    void rescan();
    void chooseSize (int percent);
    void syncWithEngine (bool rebuild, bool waitForLock = false);

    static bool isNumberText (const juce::String& text);

    static constexpr const char* devicePropertyName = "orvane.controller.device";
    static constexpr int sizeCandidates[] = { 75, 100, 125, 135, 150, 160 };

    // The fixed words and fields, in construction order.
    ControllerWord closeWord, rescanWord, fourteenBitWord, sevenBitWord, followWord, toggleWord, applyWord,
        saveDefaultWord, clearDefaultWord;
    juce::TextEditor searchField, ccField, channelField, rangeStartField, rangeEndField;
    juce::ListBox list;

    struct SizeWord
    {
        int percent = 0;
        std::unique_ptr<ControllerWord> word;
    };
    std::vector<SizeWord> sizeWords;
    std::vector<std::unique_ptr<ControllerWord>> deviceWords;

private:
    void initialiseField (juce::TextEditor& field, const juce::String& name, const juce::String& help);
    void setUpWords();
    void setUpFields();
    void setUpList();
    void styleScrollBar (juce::ScrollBar& bar);
    bool endPendingSliderGestures();
    void rebuildControls();

    // Layout.
    SheetLayoutInput layoutInput (float scale) const;
    void applyLayout();
    void applyFieldLook (bool fontsChanged);
    void layoutRows();
    void layoutAgain() { if (getWidth() > 0) resized(); }

    // Body painting.
    friend class Body;
    friend class Row;
    void paintBody (juce::Graphics& g);
    void paintSectionHeader (juce::Graphics& g, juce::Rectangle<int> header, const juce::String& text) const;
    void paintListHeader (juce::Graphics& g) const;
    void paintStatus (juce::Graphics& g) const;
    void paintDeviceAndSizeSections (juce::Graphics& g) const;
    void paintMappingSection (juce::Graphics& g);
    void keepVisible (juce::Component* target);

    // Mapping fields.
    void setFieldsEnabled (bool enabled);
    bool updateRangeEnablement();
    void syncModeWords();
    void fillFields (const Mapping& mapping);
    void onFourteenBit();
    void onSevenBit();
    void onToggle();
    void onFollow();
    bool isToggleOffered() const;
    void scrollBodyToRow (int index);

    // Devices and sizes.
    void reconcileDeviceWords();
    void updateSizeChoices();
    void syncSizeWords();
    void toggleDeviceWords();
    bool moveFocusTo (juce::Component& target); // false when the sheet went away

    juce::Component::SafePointer<ControllerSheet> safeThis() { return { this }; }

    MidiLearn& engine;
    juce::AudioProcessorEditor& editor;
    tolvek5::ui::EditorSize& sizeKeeper;

    std::vector<Control> controls;
    MappingList mappings;
    std::vector<RowEntry> rows;
    juce::String selectedId, armedId, engineStatus, sheetMessage, fieldMessage, deviceId, sizeNotice;

    SheetLayout layout;
    SheetStyle style;
    bool hasDefault = false, fontsApplied = false;

    std::unique_ptr<Body> body;
    juce::Viewport bodyViewport;
    juce::Component deviceList;
    juce::Viewport deviceViewport;
    juce::Array<juce::MidiDeviceInfo> devices;
    bool devicesBuilt = false;

    JUCE_DECLARE_NON_COPYABLE (ControllerSheet)
};

// The scrolling content of the sheet: everything except the Close word.
class ControllerSheet::Body : public juce::Component
{
public:
    explicit Body (ControllerSheet& s) : sheet (s) {}
    void paint (juce::Graphics& g) override { sheet.paintBody (g); }
    void focusOfChildComponentChanged (FocusChangeType) override;

private:
    ControllerSheet& sheet;
};

// One control of the list: its name, its mapping and the Learn, Remove and
// Cancel words.
class ControllerSheet::Row : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Row (ControllerSheet& sheet);
    ~Row() override;

    void mouseEnter (const juce::MouseEvent&) override { updateWords(); }
    void mouseExit (const juce::MouseEvent&) override { updateWords(); }
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void fill (const RowEntry& entry, bool isSelected, bool isListening, bool hasNoDevice, bool isGroupEnd);
    void updateWords();

    ControllerSheet& sheet;
    RowEntry entry;
    bool selected = false, listening = false, noDevice = false, groupEnd = false;
    ControllerWord learnWord, removeWord, cancelWord;
};

} // namespace orvane::midi
