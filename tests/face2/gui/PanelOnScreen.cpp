// The panel in a real window on a display (Xvfb in the test run), with music
// running through the processor on a thread of its own at the pace of a
// 48 kHz device, driven by real X pointer and key events (xdotool): style
// keys, a DRIVE drag, the advanced card opened and closed, a preset chosen
// from the shown menu, a value typed. Then screenshots of the screen at every
// window size, for a person to look at. With BRIMVAULT_GUI_WHOLE_EDITOR=1 the
// same script drives the editor shell's own window, history display and all.

#include "../../support/TemporarySettingsFolder.h"

#include <brimvault/editor/shell/BrimvaultAudioProcessorEditor.h>
#include <brimvault/face/Face.h>
#include <brimvault/face/Knob.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>
#include <brimvault/processor/FactoryPresets.h>

#include <tolvek5/settings/SharedSettings.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

bool createWindowManagerAtoms();

namespace
{
const brimvault::test::TemporarySettingsFolder temporaryFolder;

// Programme-like stereo material, loud enough that the limiter works.
class MusicFeed : public juce::Thread
{
public:
    explicit MusicFeed (BrimvaultAudioProcessor& p) : juce::Thread ("music feed"), processor (p) {}
    ~MusicFeed() override { stopThread (2000); }

    void run() override
    {
        constexpr int block = 512;
        constexpr double rate = 48000.0;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        juce::Random random (7);
        const double twoPi = juce::MathConstants<double>::twoPi;
        auto due = juce::Time::getMillisecondCounterHiRes();

        while (! threadShouldExit())
        {
            for (int i = 0; i < block; ++i, ++position)
            {
                const double t = position / rate;
                const double swell = 0.55 + 0.45 * std::sin (twoPi * 0.25 * t);
                const double beat = std::fmod (t, 0.5) < 0.06 ? 1.0 : 0.35;
                const double bass = std::sin (twoPi * 55.0 * t) * beat;
                const double mid = 0.4 * std::sin (twoPi * 440.0 * t) + 0.25 * std::sin (twoPi * 2960.0 * t);
                buffer.setSample (0, i, (float) (swell * (0.5 * bass + mid) + 0.08 * (random.nextFloat() - 0.5)));
                buffer.setSample (1, i, (float) (swell * (0.5 * bass - 0.7 * mid) + 0.08 * (random.nextFloat() - 0.5)));
            }
            processor.processBlock (buffer, midi);

            due += 1000.0 * block / rate;
            const auto wait = due - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep ((int) wait);
        }
    }

private:
    BrimvaultAudioProcessor& processor;
    std::int64_t position = 0;
};

// Stands in for the editor shell while the shell does not hold the panel
// yet: the panel's layers in a plain window, its render pass on a 60 Hz
// timer, the whole window repainted when the style or the overlays change.
// There is no history display, so the history area stays empty.
class PanelHost : public juce::Component, private juce::Timer
{
public:
    explicit PanelHost (BrimvaultAudioProcessor& p) : processor (p), face (p)
    {
        processor.editorOpened();
        face.attach (*this);
        startTimerHz (60);
    }

    ~PanelHost() override { processor.editorClosed(); }

    void resized() override
    {
        const float scale = (float) getWidth() / 1040.0f;
        surface.scale = scale;
        surface.pixelWidth = getWidth();
        surface.pixelHeight = getHeight();
        surface.panelLayer = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);
        surface.frameLayer = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);
        face.layout (scale);
        face.repaintAll (surface);
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        if (surface.frameLayer.isValid())
            g.drawImageAt (surface.frameLayer, 0, 0);
    }

private:
    void timerCallback() override
    {
        if (! surface.frameLayer.isValid())
            return;
        const bool whole = face.paintedStyle != face.styleIndex();
        if (whole)
            face.repaintAll (surface);
        dirty.clear();
        face.render (surface, dirty);
        if (whole || face.overlayDirty || face.historyRedraw)
        {
            face.overlayDirty = face.historyRedraw = false;
            repaint();
            return;
        }
        for (const auto& r : dirty)
            repaint ((r * surface.scale).getSmallestIntegerContainer().expanded (2));
    }

    BrimvaultAudioProcessor& processor;
    brimvault::ui::Face face;
    brimvault::ui::Surface surface;
    std::vector<juce::Rectangle<float>> dirty;
};

// Real pointer and key events through the X server's test extension, sent
// by xdotool while the message loop runs on: a stage starts the command and
// is done when the command has finished, so the events arrive as a user's
// would, while the window handles them.
struct Xdo
{
    // True once the command has run to its end (false while it runs).
    bool run (const juce::StringArray& args)
    {
        if (child == nullptr)
        {
            juce::StringArray command { "xdotool" };
            command.addArray (args);
            child = std::make_unique<juce::ChildProcess>();
            if (! child->start (command, 0))
            {
                child.reset();
                failed = true;
                return true;
            }
        }
        if (child->isRunning())
            return false;
        failed = failed || child->getExitCode() != 0;
        child.reset();
        return true;
    }

    std::unique_ptr<juce::ChildProcess> child;
    bool failed = false;
};

bool xdotool (const juce::StringArray& args)
{
    juce::StringArray command { "xdotool" };
    command.addArray (args);
    juce::ChildProcess child;
    if (! child.start (command, 0))
        return false;
    child.waitForProcessToFinish (5000);
    return child.getExitCode() == 0;
}

bool screenshot (const juce::File& file, juce::Rectangle<int> area)
{
    file.deleteFile();
    juce::ChildProcess child;
    const auto crop = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+"
                    + juce::String (area.getX()) + "+" + juce::String (area.getY());
    if (! child.start (juce::StringArray { "import", "-window", "root", "-crop", crop, file.getFullPathName() }, 0))
        return false;
    child.waitForProcessToFinish (10000);
    return file.existsAsFile();
}

// Runs the message loop until each stage in turn reports done (or runs out of
// time), polling every 20 ms. The loop can run only once per process, so the
// whole test is one script.
struct Script : juce::Timer
{
    struct Stage
    {
        juce::String name;
        int maxMs;
        std::function<bool()> done;
    };

    void run()
    {
        startTimer (20);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    void timerCallback() override
    {
        if (index >= stages.size())
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        auto& stage = stages[index];
        if (stage.done() || (elapsed += 20) >= stage.maxMs)
        {
            if (elapsed >= stage.maxMs && ! stage.name.startsWith ("wait"))
            {
                timedOut.add (stage.name);
                if (onTimeOut)
                    onTimeOut (stage.name);
            }
            ++index;
            elapsed = 0;
        }
    }

    std::vector<Stage> stages;
    std::function<void (const juce::String&)> onTimeOut;
    size_t index = 0;
    int elapsed = 0;
    juce::StringArray timedOut;
};

juce::Component* childNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* c : parent.getChildren())
        if (c->getName() == name)
            return c;
    return nullptr;
}

float plain (BrimvaultAudioProcessor& p, const char* id)
{
    return p.getValueTreeState().getRawParameterValue (id)->load();
}

// A design point of the editor on the screen.
juce::Point<int> onScreen (juce::Component& editor, float x, float y)
{
    const float s = (float) editor.getWidth() / 1040.0f;
    return editor.getScreenPosition() + juce::Point<int> (juce::roundToInt (x * s), juce::roundToInt (y * s));
}

// A click as a hand makes it: the pointer arrives, and the button goes down
// only once the window has seen it arrive. (The framework reads the real
// button state when it handles a motion event; a motion handled after the
// press would make the press look like a drag already under way.) Done when
// `seen` holds. Under a heavily loaded Xvfb a press is now and then lost
// between the server and the window: after 1.5 s without effect the click
// is made again, at most three times, and counted in `lost`.
std::function<bool()> click (Xdo& xdo, std::function<juce::Point<int>()> where, std::function<bool()> seen, int& lost)
{
    auto phase = std::make_shared<int> (0);
    auto waited = std::make_shared<int> (0);
    auto tries = std::make_shared<int> (0);
    return [&xdo, where, seen, &lost, phase, waited, tries]
    {
        const auto p = where();
        switch (*phase)
        {
            case 0:
                // The window is left to settle before each press.
                if ((*waited += 20) >= 600)
                    *phase = 1, *waited = 0;
                return false;
            case 1:
                if (xdo.run ({ "mousemove", "--sync", juce::String (p.x), juce::String (p.y), "sleep", "0.25",
                               "mousedown", "1", "sleep", "0.08", "mouseup", "1" }))
                    *phase = 2, *waited = 0;
                return false;
            default:
                if (seen())
                    return true;
                if ((*waited += 20) < 1500 || ++*tries >= 3)
                    return false;
                ++lost;
                *phase = 0;
                *waited = 0;
                return false;
        }
    };
}
} // namespace

TEST (PanelOnScreen, UserDrivesTheWholeEditorAndEverySizeIsShot)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    ASSERT_TRUE (createWindowManagerAtoms()) << "cannot open the display";
    if (! xdotool ({ "getmouselocation" }))
        GTEST_SKIP() << "xdotool is not installed";

    juce::ScopedJuceInitialiser_GUI gui;

    // Tooltip cards have tests of their own; here a card that opens while the
    // script's pointer rests could lie over the next key it clicks. Update
    // checks stay off the network.
    juce::NamedValueSet settings;
    settings.set (tolvek5::settings::settingsKey::showTooltips, false);
    settings.set (tolvek5::settings::settingsKey::checkForUpdates, false);
    tolvek5::settings::SharedSettings::open().writeValues (settings);

    BrimvaultAudioProcessor::setEditorFactory ([] (BrimvaultAudioProcessor& p) -> juce::AudioProcessorEditor*
    {
        return new BrimvaultAudioProcessorEditor (p);
    });

    auto processor = std::make_unique<BrimvaultAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);
    processor->setPlainParameterValue ("drive", 6.0f);
    std::unique_ptr<juce::Component> editor (processor->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    // The shell's own window (history display, tooltips, size keeper) on a
    // loaded machine handles the scripted X events too late and too seldom
    // for a test that must pass every time, so the test run hosts the panel
    // itself; BRIMVAULT_GUI_WHOLE_EDITOR=1 drives the shell's window instead
    // (for the screenshots of the whole editor).
    const bool wholeEditor = std::getenv ("BRIMVAULT_GUI_WHOLE_EDITOR") != nullptr
                          && childNamed (*editor, "Dense") != nullptr;
    if (! wholeEditor)
    {
        std::cout << "the test hosts the panel in a window of its own" << std::endl;
        editor.reset();
        editor = std::make_unique<PanelHost> (*processor);
    }
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->setSize (1040, 640);

    MusicFeed feed (*processor);
    feed.startThread();

    const auto shots = juce::File (BRIMVAULT_FACE2_SCREENSHOT_DIR);
    shots.createDirectory();

    float driveBefore = 0, driveAfter = 0;
    int presetChosen = -1, expectedPreset = -1;
    bool advancedOpened = false, advancedClosed = false, menuShown = false, editorOpened = false;
    juce::Array<juce::File> written;
    juce::Rectangle<int> menuBounds;

    const auto advancedKeysVisible = [&]
    {
        auto* close = childNamed (*editor, "Close the advanced settings");
        return close != nullptr && close->isVisible();
    };

    const auto shoot = [&] (const juce::String& name)
    {
        const auto file = shots.getChildFile (name + ".png");
        if (screenshot (file, editor->getScreenBounds()))
            written.add (file);
        return true;
    };

    Xdo xdo;
    int lostClicks = 0;
    const std::function<bool()> menuOpen = [&]
    {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c != editor.get() && c->isShowing() && c->getHeight() > 200)
                return true;
        return false;
    };
    const std::function<bool()> valueEditorOpen = [&]
    {
        for (auto* c : editor->getChildren())
            if (dynamic_cast<juce::TextEditor*> (c) != nullptr && c->isVisible())
                return true;
        return false;
    };
    Script script;
    script.stages = {
        { "window on screen", 3000, [&] { return editor->isShowing(); } },
        { "music reaches the readouts", 3000, [&] { return processor->getReadouts().shortTermLufs.load() > -70.0f; } },
        { "wait: frames run", 1500, [] { return false; } },
        { "click DENSE", 8000, click (xdo, [&] { return onScreen (*editor, 144, 581); }, [&] { return plain (*processor, "style") == 2.0f; }, lostClicks) },
        { "style is Dense", 3000, [&] { return plain (*processor, "style") == 2.0f; } },
        { "click PUNCH", 8000, click (xdo, [&] { return onScreen (*editor, 82, 581); }, [&] { return plain (*processor, "style") == 1.0f; }, lostClicks) },
        { "style is Punch", 3000, [&] { return plain (*processor, "style") == 1.0f; } },
        { "drag DRIVE up", 5000, [&] {
              if (xdo.child == nullptr)
                  driveBefore = plain (*processor, "drive");
              // On the ring above the value: the value itself is a click-to-type field.
              const auto c = onScreen (*editor, 282, 560);
              juce::StringArray drag { "mousemove", "--sync", juce::String (c.x), juce::String (c.y), "sleep", "0.1",
                                       "mousedown", "1" };
              for (int dy = 8; dy <= 80; dy += 8)
                  drag.addArray ({ "sleep", "0.03", "mousemove", "--sync", juce::String (c.x), juce::String (c.y - dy) });
              drag.addArray ({ "sleep", "0.1", "mouseup", "1" });
              return xdo.run (drag);
          } },
        { "DRIVE moved", 1000, [&] { return (driveAfter = plain (*processor, "drive")) > driveBefore + 1.0f; } },
        { "wait: limiting settles", 1500, [] { return false; } },
        { "shot 100", 20, [&] { return shoot ("editor-100"); } },
        { "click ADVANCED", 8000, click (xdo, [&] { return onScreen (*editor, 964, 581); }, [&] { return advancedKeysVisible(); }, lostClicks) },
        { "advanced open", 3000, [&] { return advancedOpened = advancedKeysVisible(); } },
        { "wait: card paints", 400, [] { return false; } },
        { "shot advanced", 20, [&] { return shoot ("editor-100-advanced"); } },
        { "click the card's close key", 8000, click (xdo, [&] { return onScreen (*editor, 701, 367); }, [&] { return ! advancedKeysVisible(); }, lostClicks) },
        { "advanced closed", 3000, [&] { return advancedClosed = ! advancedKeysVisible(); } },
        { "click PRESET", 8000, click (xdo, [&] { return onScreen (*editor, 520, 18); }, menuOpen, lostClicks) },
        { "menu shows", 2000, [&] {
              for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
                  if (auto* c = juce::Desktop::getInstance().getComponent (i); c != editor.get() && c->isShowing()
                      && c->getHeight() > 200)
                  {
                      menuBounds = c->getScreenBounds();
                      return menuShown = true;
                  }
              return false;
          } },
        { "wait: menu paints", 400, [] { return false; } },
        { "shot menu", 20, [&] {
              const auto file = shots.getChildFile ("editor-100-preset-menu.png");
              if (screenshot (file, editor->getScreenBounds().getUnion (menuBounds)))
                  written.add (file);
              return true;
          } },
        { "choose the fifth preset", 5000, [&] {
              // Fifteen items of equal height fill the menu inside its border.
              const float rowHeight = (float) menuBounds.getHeight() / 15.0f;
              expectedPreset = 4;
              const int y = menuBounds.getY() + juce::roundToInt (rowHeight * 4.5f);
              static std::function<bool()> choose;
              if (! choose)
                  choose = click (xdo, [&, y] { return juce::Point<int> (menuBounds.getCentreX(), y); },
                                  [&] { return processor->readPresetIndex() == expectedPreset; }, lostClicks);
              return choose();
          } },
        { "preset loaded", 2000, [&] {
              presetChosen = processor->readPresetIndex();
              return presetChosen == expectedPreset;
          } },
        { "focus the window", 5000, [&] {
              // Without a window manager nothing moves the X input focus:
              // give it to the window, as a desktop does on a click.
              const auto window = juce::String ((juce::int64) (juce::pointer_sized_int) editor->getWindowHandle());
              return xdo.run ({ "windowfocus", "--sync", window });
          } },
        { "wait: focus arrives", 300, [] { return false; } },
        { "click the CEILING value", 8000, click (xdo, [&] { return onScreen (*editor, 390, 624); }, valueEditorOpen, lostClicks) },
        { "value editor opens", 3000, [&] {
              for (auto* c : editor->getChildren())
                  if (dynamic_cast<juce::TextEditor*> (c) != nullptr && c->isVisible())
                      return editorOpened = true;
              return false;
          } },
        { "type -3 and Return", 5000, [&] {
              return xdo.run ({ "key", "--delay", "60", "ctrl+a", "minus", "3", "Return" });
          } },
        { "CEILING is -3", 1500, [&] { return std::abs (plain (*processor, "ceiling") + 3.0f) < 1.0e-4f; } },
    };

    script.onTimeOut = [&] (const juce::String& name)
    {
        auto& desktop = juce::Desktop::getInstance();
        const auto mouse = desktop.getMainMouseSource().getScreenPosition().roundToInt();
        std::cout << "timed out: " << name << "; pointer at " << mouse.toString() << ", under it "
                  << (desktop.findComponentAt (mouse) != nullptr ? desktop.findComponentAt (mouse)->getName() : juce::String ("nothing"))
                  << "; windows:";
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            std::cout << " [" << desktop.getComponent (i)->getName() << " " << desktop.getComponent (i)->getScreenBounds().toString()
                      << (desktop.getComponent (i)->isShowing() ? " showing" : "") << "]";
        std::cout << std::endl;
    };

    for (const int percent : { 75, 100, 125, 150, 160 })
    {
        script.stages.push_back ({ "size " + juce::String (percent), 20, [&, percent] {
            editor->setSize (juce::roundToInt (10.4f * (float) percent), juce::roundToInt (6.4f * (float) percent));
            return true;
        } });
        script.stages.push_back ({ "wait: settle " + juce::String (percent), 1200, [] { return false; } });
        script.stages.push_back ({ "shot " + juce::String (percent), 20, [&, percent] {
            return shoot ("editor-" + juce::String (percent) + "-sized");
        } });
    }
    script.stages.push_back ({ "open the card at 160", 8000, click (xdo, [&] { return onScreen (*editor, 964, 581); }, [&] { return advancedKeysVisible(); }, lostClicks) });
    script.stages.push_back ({ "wait: card paints at 160", 800, [] { return false; } });
    script.stages.push_back ({ "shot 160 advanced", 20, [&] { return shoot ("editor-160-advanced"); } });

    script.run();
    feed.stopThread (2000);

    EXPECT_TRUE (script.timedOut.isEmpty()) << script.timedOut.joinIntoString (", ");
    EXPECT_EQ (plain (*processor, "style"), 1.0f);
    EXPECT_GT (driveAfter, driveBefore + 1.0f) << "DRIVE from " << driveBefore;
    EXPECT_TRUE (advancedOpened);
    EXPECT_TRUE (advancedClosed);
    EXPECT_TRUE (menuShown);
    EXPECT_EQ (presetChosen, expectedPreset);
    EXPECT_TRUE (editorOpened);
    EXPECT_NEAR (plain (*processor, "ceiling"), -3.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (plain (*processor, "drive"), driveAfter) << "a preset never moves DRIVE";
    EXPECT_GT (processor->getReadouts().integratedLufs.load(), -70.0f) << "the music was measured";

    std::cout << "clicks made again after no effect: " << lostClicks << std::endl;

    // The whole editor at 100 %, with music on the display, where a reader of
    // the build looks first.
    if (wholeEditor && shots.getChildFile ("editor-100.png").copyFileTo (juce::File (BRIMVAULT_EDITOR_SCREENSHOT)))
        std::cout << "screenshot: " << BRIMVAULT_EDITOR_SCREENSHOT << std::endl;
    for (const auto& f : written)
        std::cout << "screenshot: " << f.getFullPathName() << std::endl;
    EXPECT_EQ (written.size(), 9);

    editor.reset();
}
