#include "SheetFixture.h"

#include <orvane/midi/SheetLayout.h>

using namespace brimvault::test;
using orvane::midi::SheetLayout;
using orvane::midi::SheetLayoutInput;

namespace
{
const TemporarySettingsFolder temporaryFolder;

using SheetLayoutTest = SheetFixture;

juce::String str (juce::Rectangle<int> r) { return r.toString(); }
} // namespace

TEST (SheetRounding, HalvesGoToEven)
{
    struct Case { double x; int expected; };
    const Case cases[] = { { 10.5, 10 }, { 11.5, 12 }, { 169.5, 170 }, { 0.5, 0 }, { -0.5, 0 }, { -1.5, -2 }, { 10.4999, 10 },
                           { 10.5001, 11 }, { std::numeric_limits<double>::quiet_NaN(), 0 }, { 1.0e30, 1000000000 } };
    for (const auto& c : cases)
        EXPECT_EQ (orvane::midi::roundHalfEven (c.x), c.expected) << c.x;

    orvane::midi::SheetStyle style;
    style.scale = 0.75f;
    EXPECT_EQ (style.px (14), 10);   // 10.5
    EXPECT_EQ (style.px (226), 170); // 169.5
    EXPECT_EQ (style.px (22), 16);   // 16.5
}

// The panel and its columns at the sizes the editor takes, on the real sheet.
TEST_F (SheetLayoutTest, PanelAndColumnsAtEditorSizes)
{
    struct Case
    {
        int width, height;
        float scale;
        juce::Rectangle<int> panel;
        bool wide;
        int rightColumn;
    };
    const Case cases[] = {
        { 1040, 640, 1.0f, { 80, 40, 880, 560 }, true, 232 },
        { 780, 480, 0.75f, { 60, 30, 660, 420 }, true, 174 },
        { 1300, 800, 1.25f, { 100, 50, 1100, 700 }, true, 290 },
        { 1664, 1024, 1.6f, { 128, 64, 1408, 896 }, true, 371 }, // margins of [51.2]
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        editor->setSize (c.width, c.height);
        sheet->open();
        const auto& l = sheet->getLayout();

        EXPECT_FLOAT_EQ (l.scale, c.scale);
        EXPECT_EQ (str (l.panel), str (c.panel));
        EXPECT_EQ (l.wide, c.wide);
        // The right column: from the body's right edge back by its width.
        EXPECT_EQ (l.deviceHeader.getWidth(), c.rightColumn);
        EXPECT_EQ (l.deviceHeader.getRight(), l.bodyWidth);
        EXPECT_EQ (l.sizeHeader.getWidth(), c.rightColumn);
        // The list is a whole number of rows tall; the rest stays blank above the footer.
        EXPECT_EQ (l.list.getHeight() % l.rowHeight, 0);
        EXPECT_LE (l.list.getBottom(), l.listFooter.getY());
        EXPECT_TRUE (l.searchShown);
        EXPECT_EQ (sheet->getBounds(), editor->getLocalBounds());
    }
}

TEST_F (SheetLayoutTest, DesignSizeFigures)
{
    sheet->open();
    const auto& l = sheet->getLayout();
    EXPECT_EQ (l.title.getHeight(), 52);                 // the header
    EXPECT_EQ (l.bodyViewport.getWidth(), 832);          // the inner width
    EXPECT_EQ (str (l.bodyViewport), str ({ 104, 92, 832, 500 }));
    EXPECT_EQ (l.closeWord.getRight(), 104 + 832);
    EXPECT_EQ (l.dividerX, 832 - 232 - 24 - 1);
    EXPECT_EQ (l.rowHeight, 32);
    EXPECT_EQ (l.scrollBarThickness, 6);
}

// A theme that will not scale below 1.0 at 780 x 480: the window margins limit
// the panel and the sheet falls back to one scrolling column.
TEST_F (SheetLayoutTest, OneColumnWhenTheScaleCannotShrink)
{
    orvane::midi::SheetTheme theme;
    theme.minScale = 1.0f;
    makeSheet (theme);
    editor->setSize (780, 480);
    sheet->open();

    const auto& l = sheet->getLayout();
    EXPECT_FLOAT_EQ (l.scale, 1.0f);
    EXPECT_EQ (l.panel.getWidth(), 780 - 2 * 32);
    EXPECT_EQ (l.panel.getHeight(), 480 - 2 * 30);
    EXPECT_FALSE (l.wide);
    EXPECT_EQ (l.dividerX, -1);
    EXPECT_TRUE (l.searchShown) << "more than 8 controls";
    // The list holds every row at once; the body scrolls instead.
    EXPECT_EQ (l.list.getHeight(), (int) sheet->getRows().size() * 32);
    EXPECT_GT (l.bodyHeight, l.bodyViewport.getHeight());
    EXPECT_EQ (l.bodyWidth, l.bodyViewport.getWidth() - 6 - 6) << "room for the body's scroll bar";
}

// The pure layout on inputs the product's editor never gives.
TEST (SheetLayoutPure, SearchRangeColumnAndButtons)
{
    SheetLayoutInput in;
    in.width = 700;
    in.height = 430;
    in.scale = 1.0f;
    in.closeWord = 40;
    in.rescanWord = 50;
    in.sizeWords = { 20, 28, 28, 28, 28 };
    in.controls = 6;
    in.rows = 6;
    const auto few = SheetLayout::compute (in);
    EXPECT_FALSE (few.wide);
    EXPECT_FALSE (few.searchShown) << "eight controls or fewer: no search field in one column";
    EXPECT_EQ (few.searchField.getHeight(), 0);

    EXPECT_EQ (few.columns.rangeWidth, 92);

    // A narrow list drops the range column; narrower still, the words shrink to 56.
    in.width = 560;
    const auto dropped = SheetLayout::compute (in);
    EXPECT_EQ (dropped.columns.rangeWidth, 0);
    EXPECT_EQ (dropped.columns.learnWidth, 64);

    in.width = 420;
    const auto narrow = SheetLayout::compute (in);
    EXPECT_EQ (narrow.columns.rangeWidth, 0);
    EXPECT_EQ (narrow.columns.learnWidth, 56);
    EXPECT_EQ (narrow.columns.removeWidth, 56);

    in.width = 1040;
    in.height = 640;
    in.controls = 4;
    const auto wide = SheetLayout::compute (in);
    EXPECT_TRUE (wide.wide);
    EXPECT_TRUE (wide.searchShown) << "two columns always show the search field";
    EXPECT_EQ (wide.columns.rangeWidth, 92);
}

TEST (SheetLayoutPure, DeviceRowsBetweenTwoAndSix)
{
    SheetLayoutInput in;
    in.width = 1040;
    in.height = 640;
    in.sizeWords = { 20, 28, 28, 28, 28 };
    for (int devices : { 0, 1, 3, 12 })
    {
        in.deviceWords = devices + 1;
        in.noDevices = devices == 0;
        const auto l = SheetLayout::compute (in);
        const int shown = l.deviceViewport.getHeight() / 28;
        EXPECT_GE (shown, 1);
        EXPECT_LE (shown, 6) << devices;
        EXPECT_EQ (shown, juce::jmin (devices + 1, juce::jlimit (2, 6, shown))) << devices;
        EXPECT_EQ (l.deviceListHeight, (devices + 1) * 28) << "a longer list scrolls in its own viewport";
        EXPECT_EQ (l.noDevice.getHeight(), devices == 0 ? 24 : 0);
    }
}
