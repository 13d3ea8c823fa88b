/*
 * Covers the sheet's two rows of choice words, one for MIDI devices and one for window sizes.
 * Device tests add or remove fake devices, choose one and let the engine's pump run, then compare
 * the open device, the saved state and the lit word. Size tests replace the display area or the
 * editor's constrainer and check which sizes are offered and which is lit. The sheet's timer
 * callback is called by hand, so no test waits for real time.
 */
#include "SheetFixture.h"

using namespace brimvault::test;
using orvane::midi::ControllerWord;
using DisplayArea = tolvek5::ui::EditorSize::DisplayArea;

namespace
{
const TemporarySettingsFolder temporaryFolder;

struct DevicesAndSizesTest : SheetFixture
{
    // Returns a borrowed pointer that lasts only as long as the sheet keeps that word, or null
    // when no word has the name.
    ControllerWord* word (const juce::String& name)
    {
        for (auto& w : sheet->deviceWords)
            if (w->getButtonText() == name)
                return w.get();
        return nullptr;
    }

    // Collects all the lit words rather than the first, so comparing with a single name also
    // proves that no second word is lit.
    juce::StringArray toggledDevices()
    {
        juce::StringArray on;
        for (auto& w : sheet->deviceWords)
            if (w->getToggleState())
                on.add (w->getButtonText());
        return on;
    }

    std::vector<int> toggledSizes()
    {
        std::vector<int> on;
        for (auto& s : sheet->sizeWords)
            if (s.word->getToggleState())
                on.push_back (s.percent);
        return on;
    }
};
} // namespace

// A device choice survives the engine's pump: both its identifier and its
// name go into the state, so the engine does not find the previous device
// again by its name.
TEST_F (DevicesAndSizesTest, ChosenDeviceStaysOpenAcrossPumpTicks)
{
    addDevice ("Keys", "20:0");
    addDevice ("Pads", "24:0");
    {
        // A project saved with Keys.
        const juce::ScopedLock sl (stateLock);
        // An empty mapping list still gives a tree that can carry the device. The tree is written
        // under the state lock, which the closing brace releases before the pump runs.
        auto tree = orvane::midi::mappingsToTree ({});
        tree.setProperty ("device", "20:0", nullptr);
        tree.setProperty ("deviceName", "Keys", nullptr);
        learn->writeControllerTree (tree, false);
    }
    tick();
    ASSERT_EQ (openDevice(), "20:0");
    sheet->open();

    struct Step
    {
        const char* word;
        const char* identifier;
        const char* name;
    };
    // Off sits between two devices to show that both the identifier and the name are emptied, and
    // that a device can be chosen again afterwards.
    const Step steps[] = { { "Pads", "24:0", "Pads" }, { "Off", "", "" }, { "Keys", "20:0", "Keys" }, { "Pads", "24:0", "Pads" } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.word);
        ASSERT_NE (word (s.word), nullptr);
        word (s.word)->triggerClick();
        dispatch();
        // Several pump ticks give the engine every chance to go back to the previous device if the
        // state still pointed to it.
        tick (5);
        sheet->timerCallback();

        EXPECT_EQ (openDevice(), s.identifier);
        EXPECT_EQ (controllerTree()["device"].toString(), s.identifier);
        EXPECT_EQ (controllerTree()["deviceName"].toString(), s.name);
        EXPECT_EQ (toggledDevices(), juce::StringArray (s.word));
    }
    // One opening for the project's device and one for each later choice of a device. Off opens
    // nothing, and the extra ticks reopen nothing.
    EXPECT_EQ (devices->opened, juce::StringArray ({ "20:0", "24:0", "20:0", "24:0" }));
}

TEST_F (DevicesAndSizesTest, WithoutDevicesOnlyOffShows)
{
    ASSERT_TRUE (learn->setMapping ({ "drive", 12, 0, 0.0f, 1.0f, false, false }));
    sheet->open();
    ASSERT_EQ (sheet->deviceWords.size(), 1u);
    EXPECT_EQ (sheet->deviceWords[0]->getButtonText(), "Off");
    EXPECT_TRUE (sheet->deviceWords[0]->getToggleState());
    EXPECT_FALSE (sheet->getLayout().noDevice.isEmpty());
    EXPECT_EQ (sheet->statusLine(), "Device off.");
    EXPECT_EQ (sheet->footerText(), "") << "the input section already says so";

    addDevice ("Keys", "20:0");
    sheet->rescan();
    EXPECT_EQ (sheet->deviceWords.size(), 2u);
    EXPECT_TRUE (sheet->getLayout().noDevice.isEmpty());
    // The new device is listed but not chosen. With the no-device note gone, the footer takes over
    // the hint.
    EXPECT_EQ (sheet->footerText(), "Device off. Choose a device to learn from it.");
}

TEST_F (DevicesAndSizesTest, RescanKeepsTheWordsOfDevicesStillThere)
{
    addDevice ("Keys", "20:0");
    addDevice ("Pads", "24:0");
    sheet->open();
    // These addresses are kept to tell a word that survives a rescan from a new one with the same
    // text.
    auto* keys = word ("Keys");
    auto* off = word ("Off");

    removeDevices();
    addDevice ("Keys", "20:0");
    sheet->rescan();
    EXPECT_EQ (word ("Keys"), keys);
    EXPECT_EQ (word ("Off"), off);
    EXPECT_EQ (word ("Pads"), nullptr);

    // Same list again: nothing is rebuilt.
    sheet->rescan();
    EXPECT_EQ (word ("Keys"), keys);
    ASSERT_EQ (sheet->deviceWords.size(), 2u);
    EXPECT_EQ (keys->getProperties()["orvane.controller.device"].toString(), "20:0");
}

TEST_F (DevicesAndSizesTest, SizeWordsThroughTheSnapConstrainerAndTheDisplay)
{
    struct Case
    {
        DisplayArea display;
        std::vector<int> offered;
    };
    // 100% is 1040 x 640, so 150% is 1560 x 960 and 160% is 1664 x 1024. An area of 1888 x 1016 is
    // wide enough for 160% but 8 short in height, so the list ends at 150. The last area is below
    // even the 780 x 480 of 75%, which leaves nothing to offer.
    const Case cases[] = {
        { {}, { 75, 100, 125, 150, 160 } },                          // no display found: 135 is never offered
        { { 1920 - 32, 1080 - 64, true }, { 75, 100, 125, 150 } },   // 1664 x 1024 does not fit
        { { 2560, 1440, true }, { 75, 100, 125, 150, 160 } },
        { { 1100, 700, true }, { 75, 100 } },
        { { 700, 400, true }, {} },
    };
    sheet->open();
    for (const auto& c : cases)
    {
        keeper->displayOverride = [d = c.display] { return d; };
        sheet->timerCallback(); // the words follow within one 100 ms tick
        EXPECT_EQ (sheet->getSizeChoices(), c.offered) << c.display.width;
        for (const auto& s : sheet->sizeWords)
        {
            EXPECT_EQ (s.word->getButtonText(), juce::String (s.percent) + "%");
            EXPECT_EQ (s.word->shownText, juce::String (s.percent));
        }
    }
}

TEST_F (DevicesAndSizesTest, ChoosingASizeFitsItToTheDisplay)
{
    keeper->displayOverride = [] { return DisplayArea { 1300, 800, true }; };
    sheet->open();
    EXPECT_EQ (toggledSizes(), std::vector<int> { 100 });

    sheet->chooseSize (75);
    EXPECT_EQ (editor->getWidth(), 780);
    EXPECT_EQ (keeper->statusText, "");
    EXPECT_EQ (toggledSizes(), std::vector<int> { 75 });
    // 780 / 1040 = 0.75.
    EXPECT_FLOAT_EQ (sheet->getLayout().scale, 0.75f) << "the sheet follows its parent's size";

    sheet->chooseSize (150); // not offered here, but a stale click fits it
    // 150% asks for 1560 x 960 and is cut to 1300 x 800. That is exactly 125%, so 125 is the word
    // that lights.
    EXPECT_EQ (editor->getWidth(), 1300);
    EXPECT_EQ (keeper->statusText, "Window fitted to this display");
    EXPECT_FALSE (sheet->getLayout().sizeNotice.isEmpty());
    EXPECT_EQ (toggledSizes(), std::vector<int> { 125 });

    // Smaller than the 780 x 480 minimum, so no fitting can help and the message differs.
    keeper->displayOverride = [] { return DisplayArea { 700, 400, true }; };
    sheet->chooseSize (75);
    EXPECT_EQ (keeper->statusText, "Minimum window size exceeds this display");
}

TEST_F (DevicesAndSizesTest, NoSizeWordIsOnAtAnUnsnappedSize)
{
    // Has the same limits but no snapping, which is why 135 joins the list below.
    juce::ComponentBoundsConstrainer plain;
    plain.setSizeLimits (780, 480, 1664, 1024);
    editor->setConstrainer (&plain);
    sheet->open();
    EXPECT_EQ (sheet->getSizeChoices(), (std::vector<int> { 75, 100, 125, 135, 150, 160 }));

    editor->setSize (1300, 800);
    sheet->timerCallback();
    EXPECT_EQ (toggledSizes(), std::vector<int> { 125 });

    // 1200 / 1040 is about 115%, between the 100 and 125 words. The nearest word must not light.
    editor->setSize (1200, 738);
    sheet->timerCallback();
    EXPECT_TRUE (toggledSizes().empty());
    // plain is a local and is destroyed at the end of this test, before TearDown, so the editor
    // must stop pointing to it here.
    editor->setConstrainer (&editor->constrainer);
}
