/*
 * Checks when a tooltip card appears, what it says and how the stored settings switch it.
 * CardTiming is tested alone first: each update() gets a time, a position, a button state and a
 * key, and answers whether the card is up. CardWindowTest then passes controls to tipFor() on a
 * clock of its own, so the waits take no real time, and reads the parts back with parseTip().
 * HostTest joins windows to the shared settings, where one change must reach each open host and
 * new hosts must pick up the stored values.
 */
#include "../support/TemporarySettingsFolder.h"

#include <tolvek5/ui/TooltipCardWindow.h>

#include <gtest/gtest.h>

using namespace tolvek5::ui;
using namespace tolvek5::settings;

namespace
{
// At namespace scope it is constructed before main() starts the tests and lives until the program
// ends, so it is in place whenever HostTest opens the settings.
const brimvault::test::TemporarySettingsFolder temporaryFolder;

// One call of CardTiming::update() and its expected answer. Times are in milliseconds and must not
// go backwards within a scenario; y is fixed at 50, so x alone makes the travel.
struct Step
{
    juce::uint32 at;
    float x;
    bool button;
    const char* key;
    bool shown;
};

struct Scenario
{
    const char* name;
    std::vector<Step> steps;
};

// Starts from a card of A shown at 850 ms, then left for B at 1000 ms.
std::vector<Step> afterACardThen (std::vector<Step> more)
{
    // These steps leave A's card up with the pointer at x = 100, so a later x of 110 means 10 px
    // of travel. They also make A a seen tip, which waits longer the next time.
    std::vector<Step> steps { { 0, 100, false, "A", false }, { 850, 100, false, "A", true } };
    steps.insert (steps.end(), more.begin(), more.end());
    return steps;
}
} // namespace

TEST (CardTimingTest, WaitsQuickFollowsSeenTipsAndTouches)
{
    // The wait runs from the moment the pointer settles on a key: 850 ms normally, 400 ms if a
    // card was up within the last 900 ms, and 1800 ms for a seen tip, which wins over the quick
    // wait (1500 + 1800 = 3300). A click holds back cards for 1200 ms, so B, rested on since 100,
    // is due at 950 but appears at 1200. The clicked A was never shown, so on return it waits the
    // normal time: 1300 + 850 = 2150.
    const Scenario scenarios[] = {
        { "resting 850 ms shows the card", { { 0, 100, false, "A", false }, { 849, 100, false, "A", false }, { 850, 100, false, "A", true } } },
        { "4 px of travel restarts the wait",
          { { 0, 100, false, "A", false }, { 500, 104, false, "A", false }, { 1349, 104, false, "A", false }, { 1350, 104, false, "A", true } } },
        { "3 px of travel does not", { { 0, 100, false, "A", false }, { 500, 103, false, "A", false }, { 850, 103, false, "A", true } } },
        { "10 px after showing keeps the card, 11 px hides it",
          afterACardThen ({ { 900, 110, false, "A", true }, { 950, 111, false, "A", false } }) },
        { "the next control within 900 ms: 400 ms",
          afterACardThen ({ { 1000, 300, false, "B", false }, { 1399, 300, false, "B", false }, { 1400, 300, false, "B", true } }) },
        { "after the quick window: the full delay",
          afterACardThen ({ { 1000, 300, false, "", false }, { 1950, 300, false, "B", false },
                            { 2799, 300, false, "B", false }, { 2800, 300, false, "B", true } }) },
        { "a tip seen before: 1800 ms, even when quick",
          afterACardThen ({ { 1000, 300, false, "B", false }, { 1400, 300, false, "B", true },
                            { 1500, 100, false, "A", false }, { 3299, 100, false, "A", false }, { 3300, 100, false, "A", true } }) },
        { "a click keeps its own card away until the pointer was elsewhere",
          { { 0, 100, true, "A", false }, { 10, 100, false, "A", false }, { 5000, 100, false, "A", false } } },
        { "and every card away for 1200 ms",
          { { 0, 100, true, "A", false }, { 100, 300, false, "B", false }, { 1199, 300, false, "B", false },
            { 1200, 300, false, "B", true } } },
        { "back on the clicked control after another tip",
          { { 0, 100, true, "A", false }, { 100, 300, false, "B", false }, { 1300, 100, false, "A", false },
            { 2150, 100, false, "A", true } } },
        { "a button held over a shown card hides it",
          afterACardThen ({ { 900, 100, true, "A", false }, { 950, 100, false, "A", false }, { 3000, 100, false, "A", false } }) },
        { "no tip, no card", { { 0, 100, false, "", false }, { 5000, 100, false, "", false } } },
    };

    for (const auto& s : scenarios)
    {
        // A new object for each scenario, since seen tips, clicks and the quick window would
        // otherwise carry over into the next one.
        CardTiming timing (850);
        for (const auto& step : s.steps)
            EXPECT_EQ (timing.update (step.at, { step.x, 50.0f }, step.button, step.key), step.shown)
                << s.name << " at " << step.at;
    }
}

TEST (CardTimingTest, ATouchHidesTheCardAndHoldsItBack)
{
    CardTiming timing (850);
    timing.update (0, { 0, 0 }, false, "A");
    ASSERT_TRUE (timing.update (850, { 0, 0 }, false, "A"));
    // touch() changes the state at once, without waiting for the next update(). Afterwards A stays
    // hidden even at 3000, long past the usual wait, because the pointer has not been on anything
    // else since.
    timing.touch (900, "A");
    EXPECT_FALSE (timing.cardShown);
    EXPECT_TRUE (timing.recentlyHidden);
    EXPECT_FALSE (timing.update (3000, { 0, 0 }, false, "A"));
}

TEST (CardTimingTest, DelayIsAtLeast100AndTheSeenSetIsBounded)
{
    EXPECT_EQ (CardTiming (20).delay, 100);
    EXPECT_EQ (CardTiming (850).delay, 850);

    CardTiming timing (100);
    juce::uint32 now = 0;
    // Each new key is rested on for 2000 ms, so its card shows and the key is recorded as seen.
    // With 1100 different keys the set has to drop some to end at exactly maxSeenKeys; this needs
    // a limit of no more than 1100.
    for (int i = 0; i < 1100; ++i)
    {
        const auto key = juce::String (i);
        timing.update (now, { 0, 0 }, false, key);
        now += 2000; // long enough for a seen one too
        timing.update (now, { 0, 0 }, false, key);
        now += 1;
    }
    EXPECT_EQ (timing.seenKeys.size(), CardTiming::maxSeenKeys);
}

//==============================================================================
namespace
{
struct TipControl : juce::Component, juce::SettableTooltipClient
{
};

// Four controls with tips and a window over their owner. The tests call tipFor() themselves with
// the fixture's now and pointer; each helper moves now forward, so calls follow in time order.
struct CardWindowTest : ::testing::Test
{
    CardWindowTest()
    {
        owner.setSize (600, 400);
        owner.setVisible (true);
        for (auto* c : { &knobA, &knobB, &knobC, &knobD })
            owner.addAndMakeVisible (*c);
        knobA.setBounds (10, 10, 50, 50);
        knobB.setBounds (100, 10, 50, 50);
        knobC.setBounds (200, 10, 50, 50);
        knobD.setBounds (300, 10, 50, 50);
        knobA.setTooltip ("DRIVE\nPush harder. Drag, Shift for fine.");
        knobB.setTooltip ("CEILING\nThe highest peak. Drag to set.");
        knobC.setTooltip ("RELEASE\nHow slowly it recovers. Slower is calmer.");
        knobD.setTooltip ("LINK\nThe channels share. Lower splits.");
        window = std::make_unique<TooltipCardWindow> (&owner, 850);
        window->setCardsEnabled (true);
        window->offHintBudget = 3;
        window->onOffHintShown = [this] { ++hintsShown; };
    }

    // Rests on the control until its card shows; returns the card's parts.
    std::optional<CardParts> restOn (juce::Component& c, int ms = 2000)
    {
        // The first call starts the wait and the second, 2000 ms later, collects the card; that is
        // long enough for a seen tip's 1800 ms too. The control is passed in directly, so the
        // pointer can stay in one place for all of them.
        window->tipFor (c, now, pointer, false);
        now += (juce::uint32) ms;
        const auto text = window->tipFor (c, now, pointer, false);
        now += 50;
        if (text.isEmpty())
            return std::nullopt;
        return parseTip (text);
    }

    void leave()
    {
        // The owner has no tip of its own, so this takes the card down. The 5000 ms after it
        // outlast the 900 ms quick window, so the next control gets a normal wait.
        window->tipFor (owner, now, pointer, false);
        now += 5000;
    }

    // Members are destroyed in reverse order: the window goes first, then the controls and the
    // owner it points to, and JUCE is shut down last.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component owner;
    TipControl knobA, knobB, knobC, knobD;
    std::unique_ptr<TooltipCardWindow> window;
    juce::uint32 now = 1000;
    juce::Point<float> pointer { 30, 30 };
    int hintsShown = 0;
};
} // namespace

TEST_F (CardWindowTest, TheFirstThreeCardsCarryTheOffHintAndASeenCardDropsItsDetail)
{
    const auto hint = TooltipCardWindow::defaultOffHint();
    struct Case
    {
        juce::Component* control;
        juce::String expectedHint, expectedDetail;
    };
    // The order of the rows matters, as they share one window. A, B and C use up the budget of
    // three hints, so D gets none, and the second visit to A finds its tip already seen.
    const Case cases[] = {
        { &knobA, hint, "Drag, Shift for fine." },
        { &knobB, hint, "Drag to set." },
        { &knobC, hint, "Slower is calmer." },
        { &knobD, "", "Lower splits." },
        { &knobA, "", "" }, // seen before: a shorter card
    };
    for (const auto& c : cases)
    {
        const auto parts = restOn (*c.control);
        ASSERT_TRUE (parts.has_value());
        EXPECT_EQ (parts->hint, c.expectedHint) << parts->heading;
        EXPECT_EQ (parts->detail, c.expectedDetail) << parts->heading;
        leave();
    }
    EXPECT_EQ (hintsShown, 3);
    EXPECT_EQ (window->offHintBudget, 0);
}

TEST_F (CardWindowTest, TheOffHintNamesAVisibleTooltipKey)
{
    juce::TextButton tips ("  TIPS ");
    owner.addAndMakeVisible (tips);
    tips.setBounds (500, 350, 60, 30);
    window->alwaysOnComponent = &tips;

    auto parts = restOn (knobA);
    ASSERT_TRUE (parts.has_value());
    // The key's name comes from the button text with its surrounding spaces trimmed.
    EXPECT_EQ (parts->hint, "The TIPS key turns these off.");
    leave();

    tips.setVisible (false);
    window->offHintText = "Switch them off with the Tips key.";
    parts = restOn (knobB);
    ASSERT_TRUE (parts.has_value());
    EXPECT_EQ (parts->hint, "Switch them off with the Tips key.") << "a hidden key is not named";
}

TEST_F (CardWindowTest, SwitchedOffCardsShowOnlyTheAlwaysOnControlWithoutAHint)
{
    TipControl toggle;
    owner.addAndMakeVisible (toggle);
    toggle.setBounds (400, 300, 40, 40);
    toggle.setTooltip (juce::String::fromUTF8 ("Tooltips off \xe2\x80\x94 click to turn them on"));
    window->alwaysOnComponent = &toggle;
    window->setCardsEnabled (false);

    EXPECT_FALSE (restOn (knobA).has_value());
    const auto parts = restOn (toggle);
    ASSERT_TRUE (parts.has_value());
    // An em dash makes a heading without capitals before it, so the mixed-case words count as one.
    EXPECT_EQ (parts->heading, "Tooltips off");
    EXPECT_EQ (parts->hint, "");
    EXPECT_EQ (hintsShown, 0);
}

TEST_F (CardWindowTest, AChangingReadoutUpdatesItsCardInPlace)
{
    auto parts = restOn (knobA);
    ASSERT_TRUE (parts.has_value());
    // The timing key is made from the control and the heading. Both are unchanged, so the card
    // stays up and just its body is new. The hint belongs to the card being shown and is counted
    // once, not at each text change.
    knobA.setTooltip ("DRIVE\nPushed 3 dB. Drag, Shift for fine.");
    const auto text = window->tipFor (knobA, now, pointer, false);
    ASSERT_TRUE (text.isNotEmpty()) << "no new wait";
    EXPECT_EQ (parseTip (text).body, "Pushed 3 dB.");
    EXPECT_EQ (parseTip (text).hint, TooltipCardWindow::defaultOffHint()) << "the hint stays";
    EXPECT_EQ (hintsShown, 1);
}

TEST_F (CardWindowTest, AnchorsAndAvoidsComeFromTheOwnersControls)
{
    juce::Slider slider;
    slider.setTooltip ("KNOB\nA slider");
    owner.addAndMakeVisible (slider);
    slider.setBounds (100, 200, 60, 60);

    const auto anchor = window->findAnchor ("KNOB\nA slider", { 130, 230 });
    ASSERT_TRUE (anchor.has_value());
    EXPECT_EQ (anchor->bounds, juce::Rectangle<int> (100, 200, 60, 60));
    EXPECT_TRUE (anchor->control);
    EXPECT_FLOAT_EQ (anchor->gap, 20.0f);
    // The point is inside the 600 by 400 owner but over no control with a tip, so there is nothing
    // to anchor to.
    EXPECT_FALSE (window->findAnchor ("x", { 590, 390 }).has_value()) << "nothing with a tip there";

    const auto avoids = window->avoidOnFace (anchor->bounds);
    EXPECT_EQ (avoids.size(), 4u) << "the four tip controls; the anchor itself is skipped";
    for (const auto& a : avoids)
        EXPECT_FALSE (a.area.intersects (anchor->bounds.toFloat()));
}

//==============================================================================
namespace
{
struct HostTest : ::testing::Test
{
    HostTest()
    {
        // The settings member is already open when this body runs. Stored values outlast a single
        // test, so both are put back to a known start here.
        settings.setValue (settingsKey::showTooltips, true);
        settings.setValue (settingsKey::tooltipsOffHintShown, 0);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    SharedSettings settings = SharedSettings::open();
};
} // namespace

TEST_F (HostTest, SwitchingTooltipsOffReachesEveryEditorOfTheProcess)
{
    juce::Component editorA, editorB;
    TooltipHost hostA (editorA, 850), hostB (editorB, 850);
    ASSERT_TRUE (hostA.getWindow().areCardsEnabled());
    ASSERT_TRUE (hostB.getWindow().areCardsEnabled());

    juce::TextButton toggle;
    std::vector<bool> told;
    hostB.toggleButton = &toggle;
    hostB.onChange = [&] (bool on) { told.push_back (on); };

    // No message loop runs between this call and the checks, so both hosts must have reacted by
    // the time it returns. The button and the callback are attached to hostB alone, and the
    // callback must fire exactly once.
    settings.setShowTooltips (false);
    EXPECT_FALSE (hostA.getWindow().areCardsEnabled());
    EXPECT_FALSE (hostB.getWindow().areCardsEnabled());
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_EQ (toggle.getTooltip(), juce::String::fromUTF8 ("Tooltips off \xe2\x80\x94 click to turn them on"));
    EXPECT_EQ (told, std::vector<bool> { false });

    settings.setShowTooltips (true);
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_EQ (toggle.getTooltip(), juce::String::fromUTF8 ("Tooltips on \xe2\x80\x94 click to turn them off"));
}

TEST_F (HostTest, NewEditorsFollowTheSettingAndCountOffHints)
{
    // Written before any host exists, so what is tested is the value a host reads when it is
    // constructed, not a change it is told about.
    settings.setValue (settingsKey::showTooltips, false);
    {
        juce::Component editor;
        TooltipHost host (editor, 850);
        EXPECT_FALSE (host.getWindow().areCardsEnabled());
    }

    settings.setValue (settingsKey::showTooltips, true);
    settings.setValue (settingsKey::tooltipsOffHintShown, 2);
    juce::Component editor;
    TooltipHost host (editor, 850);
    EXPECT_TRUE (host.getWindow().areCardsEnabled());
    // Three hints are allowed over all editors: 3 - 2 already shown leaves 1. Calling the callback
    // stores the third, so the next host starts with a budget of 0.
    EXPECT_EQ (host.getWindow().offHintBudget, 1);
    host.getWindow().onOffHintShown();
    EXPECT_EQ (settings.getTooltipsOffHintShown(), 3);

    juce::Component later;
    TooltipHost third (later, 850);
    EXPECT_EQ (third.getWindow().offHintBudget, 0);
}
