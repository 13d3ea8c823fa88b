// The editor as a user meets it on a display (Xvfb in the test run): the
// standalone program's window resized by dragging the editor's corner with
// real pointer events, screenshots at the five sizes, and the frame tick's
// pace with the window shown and minimised. Skips itself without a display.

#include "XSession.h"

#include "../../support/TemporarySettingsFolder.h"

#include <brimvault/editor/shell/BrimvaultAudioProcessorEditor.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace x = brimvault::test::x;

namespace
{
const brimvault::test::TemporarySettingsFolder temporaryFolder;
const bool noUpdateCheck = [] { ::setenv ("ORVANE_NO_UPDATE_CHECK", "", 1); return true; }();

template <typename Done>
bool waitFor (Done done, int timeoutMs)
{
    for (int waited = 0; ! done(); waited += 50)
    {
        if (waited > timeoutMs)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return true;
}

// Distinct colours on a grid over the editor's part of a window shot: a
// painted face has many, an unpainted or stretched one very few.
int coloursIn (const juce::Image& shot, juce::Rectangle<int> editorArea)
{
    std::set<juce::uint32> colours;
    for (int y = editorArea.getY(); y < editorArea.getBottom(); y += 7)
        for (int x = editorArea.getX(); x < editorArea.getRight(); x += 7)
            colours.insert (shot.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

void save (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File (BRIMVAULT_SHELL_SHOT_DIR).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// The standalone program, started with this test's settings folder and the
// update check off (both through the environment it inherits).
struct Standalone
{
    Standalone()
    {
        if (! process.start (juce::StringArray { BRIMVAULT_STANDALONE }, 0))
            return;
        waitFor ([this] { return (window = x::findWindow ("Brimvault Limiter")) != 0 || ! process.isRunning(); }, 20000);
        // Time to lay out and paint.
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    }

    ~Standalone()
    {
        process.kill();
        process.waitForProcessToFinish (5000);
    }

    x::Geometry geometry() const { return x::geometry (window); }

    juce::ChildProcess process;
    unsigned long window = 0;
};

bool hasDisplay()
{
    return std::getenv ("DISPLAY") != nullptr && x::connect();
}
} // namespace

TEST (StandaloneOnScreen, DraggingTheCornerLandsOnTheNextSizeAndEverySizeIsDrawn)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";

    Standalone app;
    ASSERT_NE (app.window, 0u) << "the standalone program's window did not appear";

    // The window around the editor: a frame on every side, the title bar and
    // the audio notice above. The editor opens at the design size.
    // Move the window to the screen's top left by its title bar, so that
    // the largest size fits below and beside it.
    // Room for the largest window (about 1672 x 1088) on the 1920 x 1200 screen.
    const auto roomy = [&] { const auto g = app.geometry(); return g.x < 200 && g.y < 100; };
    for (int attempt = 0; attempt < 3 && ! roomy(); ++attempt)
    {
        const auto g = app.geometry();
        x::drag (g.x + 300, g.y + 12, 310, 22, 8);
        waitFor (roomy, 2000);
    }
    ASSERT_TRUE (roomy()) << app.geometry().x << ", " << app.geometry().y;

    const auto start = app.geometry();
    const int border = (start.width - 1040) / 2;
    ASSERT_GE (border, 0);
    ASSERT_LT (border, 20);
    const int chrome = start.height - 640;

    save (x::capture (app.window), "shell-standalone-100.png");

    // From each size, a drag of the corner by the width difference to the
    // next step (and beyond the smallest, back down).
    struct Step { int width; int height; const char* shot; };
    const Step steps[] = {
        { 1300, 800, "shell-standalone-125.png" },
        { 1560, 960, "shell-standalone-150.png" },
        { 1664, 1024, "shell-standalone-160.png" },
        { 780, 480, "shell-standalone-075.png" },
        { 1040, 640, nullptr },
    };

    int width = 1040, height = 640;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.width);
        const auto g = app.geometry();
        // Inside the invisible 18 x 18 corner at the editor's bottom right.
        const int cornerX = g.x + border + width - 6;
        const int cornerY = g.y + chrome - border + height - 6;
        const int dx = step.width - width;
        // A drag a little short of the step still lands on it.
        const int pull = dx > 0 ? dx - 20 : dx + 20;
        x::drag (cornerX, cornerY, cornerX + pull, cornerY + pull * 640 / 1040, 12);

        ASSERT_TRUE (waitFor ([&] { return app.geometry().width == step.width + 2 * border; }, 5000))
            << "window " << app.geometry().width << " x " << app.geometry().height;
        EXPECT_EQ (app.geometry().height, step.height + chrome);

        width = step.width;
        height = step.height;
        std::this_thread::sleep_for (std::chrono::milliseconds (800));
        const auto shot = x::capture (app.window);
        EXPECT_GT (coloursIn (shot, { border, chrome - border, width, height }), 40);
        if (step.shot != nullptr)
            save (shot, step.shot);
    }
}

namespace
{
template <typename Done>
void dispatchUntil (Done done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace

TEST (EditorOnScreen, TicksKeepThePaceWhileShownAndStopWhileMinimised)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";

    juce::ScopedJuceInitialiser_GUI gui;
    BrimvaultAudioProcessor processor;
    auto editor = std::make_unique<BrimvaultAudioProcessorEditor> (processor);
    editor->setName ("Brimvault editor on screen");
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible (true);

    unsigned long window = 0;
    dispatchUntil ([&] { return (window = x::findWindow ("Brimvault editor on screen")) != 0 && editor->isShowing(); },
                   10000);
    ASSERT_NE (window, 0u);
    dispatchUntil ([] { return false; }, 1000); // first paint, first ticks

    // Shown: the display's frames (100 Hz under Xvfb) paced by the 12.5 ms throttle.
    int ticks = editor->getTicksRun();
    const auto shownStart = juce::Time::getMillisecondCounterHiRes();
    std::vector<int> perSecond;
    for (int second = 0; second < 2; ++second)
    {
        dispatchUntil ([] { return false; }, 1000);
        perSecond.push_back (editor->getTicksRun() - ticks);
        ticks = editor->getTicksRun();
    }
    const double shownSeconds = (juce::Time::getMillisecondCounterHiRes() - shownStart) / 1000.0;
    const int shown = perSecond[0] + perSecond[1];
    std::cout << "frame ticks while shown: " << shown << " in " << shownSeconds << " s ("
              << perSecond[0] << " + " << perSecond[1] << ")" << std::endl;
    for (int n : perSecond)
    {
        EXPECT_LE (n, 81);
        EXPECT_GE (n, 20);
    }
    EXPECT_TRUE (editor->getSurface().frameLayer.isValid());
    EXPECT_EQ (editor->getSurface().pixelWidth, editor->getWidth());

    // Minimised: neither the display's frames nor the watchdog tick.
    x::iconify (window);
    dispatchUntil ([&] { return ! editor->isShowing(); }, 2000);
    ASSERT_FALSE (editor->isShowing());
    dispatchUntil ([] { return false; }, 100);
    const int hiddenStart = editor->getTicksRun();
    const int watchdogStart = editor->getWatchdog().frameCount;
    dispatchUntil ([] { return false; }, 2000);
    EXPECT_EQ (editor->getTicksRun() - hiddenStart, 0);
    EXPECT_EQ (editor->getWatchdog().frameCount - watchdogStart, 0);

    // Restored: the ticks come back.
    x::restore (window);
    dispatchUntil ([&] { return editor->isShowing(); }, 2000);
    const int restoredStart = editor->getTicksRun();
    dispatchUntil ([] { return false; }, 500);
    EXPECT_GT (editor->getTicksRun() - restoredStart, 5);

    editor.reset();
}
