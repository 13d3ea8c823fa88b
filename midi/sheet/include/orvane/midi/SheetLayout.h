#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace orvane::midi
{

// What the sheet's layout depends on besides its size: the words' preferred
// widths at the layout's scale, the counts of controls, rows and devices, and
// which optional parts are shown.
struct SheetLayoutInput
{
    int width = 0, height = 0; // the sheet's, which is the editor's
    float scale = 1.0f;

    int closeWord = 0, rescanWord = 0;
    int sevenBitWord = 0, fourteenBitWord = 0, followWord = 0, toggleWord = 0, applyWord = 0;
    int saveDefaultWord = 0, clearDefaultWord = 0;
    std::vector<int> sizeWords;

    int deviceWords = 1;         // "Off" and one per device
    bool noDevices = true;       // the engine lists no device
    int controls = 0;            // automatable controls
    int rows = 0;                // rows the filter lets through
    bool hasDefault = false;     // per-user defaults exist (Clear default shows)
    bool canSaveDefault = false; // the sheet holds mappings (Save as default is enabled)
    bool mappingShown = false;   // a mapped control is selected and no learn is armed
    bool buttonRow = false;      // the Toggle word is enabled or on
    bool sizeNotice = false;     // the size keeper has a status text
    bool fieldNote = false;      // the mapping section has a note to show
};

// The list's columns, x positions relative to the list.
struct SheetListColumns
{
    int nameX = 0, nameWidth = 0, ccX = 0, channelX = 0, rangeX = 0, rangeWidth = 0;
    int learnX = 0, learnWidth = 0, removeWidth = 0;
};

// Every rectangle of the sheet in pixels: the first four in sheet
// coordinates, the device words in the device list's, the rest in the body's.
// An absent part has an empty rectangle.
struct SheetLayout
{
    using Rect = juce::Rectangle<int>;

    float scale = 1.0f;
    Rect panel, title, closeWord, bodyViewport;
    int bodyWidth = 0, bodyHeight = 0;
    int scrollBarThickness = 6, rowHeight = 32;
    bool wide = false;
    int dividerX = -1;

    bool searchShown = false, clearDefaultShown = false;
    Rect searchField, listHeader, list, listFooter, status, saveDefaultWord, clearDefaultWord;
    SheetListColumns columns;

    Rect deviceHeader, rescanWord, deviceViewport, noDevice;
    std::vector<Rect> deviceWords;
    int deviceListWidth = 1, deviceListHeight = 1;

    Rect sizeHeader, percent, sizeNotice;
    std::vector<Rect> sizeWords;

    Rect mappingHeader, controlName, fieldBlock, ccField, channelField, rangeStartField, rangeEndField;
    Rect bitsLabel, sevenBitWord, fourteenBitWord, buttonLabel, followWord, toggleWord, applyWord, note;

    // The sheet's scale for an editor size: the smaller of the two ratios to
    // the design size, within the theme's bounds.
    static float scaleFor (int width, int height, int designWidth, int designHeight, float minScale, float maxScale) noexcept;

    // Two columns when the panel's inner area is at least 640 x 400 design
    // units, else one column that scrolls as a whole.
    static SheetLayout compute (const SheetLayoutInput& input);
};

} // namespace orvane::midi
