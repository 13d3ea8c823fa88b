/*
 * Tests the keeper of a plug-in editor's size against a scripted host window, with a clock and
 * mouse button that the tests set by hand. A size goes from applySize or a direct editor.setSize
 * to the editor, then through childBoundsChanged to the host, whose answer decides what the keeper
 * reports and saves. Tests call timerCallback or checkHostAnswer themselves, so time-outs need no
 * waiting. The tests write to one settings file, so startAfresh has to clear it before a case can
 * expect nothing saved.
 */
#include "../support/ParameterHost.h"
#include "../support/SnapConstrainer.h"
#include "../support/TemporarySettingsFolder.h"

#include <tolvek5/ui/EditorSize.h>

#include <gtest/gtest.h>

using tolvek5::ui::EditorSize;
using tolvek5::settings::SharedSettings;
using Size = EditorSize::Size;

namespace
{
// Built before main runs, so the settings folders are redirected before the fixture calls
// SharedSettings::open().
const brimvault::test::TemporarySettingsFolder temporaryFolder;

using TestEditor = brimvault::test::SnappingEditor;

// The host's window around the editor, answering its size requests.
struct HostWindow : juce::Component
{
    enum class Answer { follow, ignore, refuse, adjust, later };

    void childBoundsChanged (juce::Component* child) override
    {
        // Resizing the child from here calls this method again. Without the guard a refusal would
        // be taken for a new request, and asked would be overwritten with the host's own size.
        if (answering || child == nullptr)
            return;
        const juce::ScopedValueSetter<bool> guard (answering, true);
        asked = { child->getWidth(), child->getHeight() };
        switch (answer)
        {
            case Answer::follow: setSize (asked.width, asked.height); break;
            case Answer::ignore: break;
            // The host has not resized itself, so its size is still the one from before the
            // request: 1300 x 800 asked in a 1040 x 640 window ends at 1040 x 640.
            case Answer::refuse: child->setSize (getWidth(), getHeight()); break;
            case Answer::adjust:
                setSize (adjusted.width, adjusted.height);
                child->setSize (adjusted.width, adjusted.height);
                break;
            case Answer::later: break;
        }
    }

    // A host that answers a while later with its own size.
    void answerNow (Size s)
    {
        const juce::ScopedValueSetter<bool> guard (answering, true);
        setSize (s.width, s.height);
        getChildComponent (0)->setSize (s.width, s.height);
    }

    Answer answer = Answer::follow;
    Size adjusted { 1560, 960 };
    Size asked;
    bool answering = false;
};

// Members are destroyed in reverse order, so the keeper goes before the editor it watches, the
// editor before its host and processor, and the JUCE initialiser last.
struct EditorSizeTest : ::testing::Test
{
    EditorSizeTest()
    {
        host.addAndMakeVisible (editor);
        startAfresh();
    }

    // Nothing saved, host and editor at the design size, a new keeper.
    void startAfresh()
    {
        // The old keeper goes first: a save still pending is written as it is destroyed, which
        // would bring back the values removed below.
        keeper.reset();
        auto* file = settings.getUserSettings();
        file->removeValue (tolvek5::settings::settingsKey::editorWidth ("Brimvault"));
        file->removeValue (tolvek5::settings::settingsKey::editorHeight ("Brimvault"));
        file->saveIfNeeded();

        host.answer = HostWindow::Answer::follow;
        host.setSize (1040, 640);
        editor.setSize (1040, 640);
        keeper = std::make_unique<EditorSize> (editor, "Brimvault", Size { 1040, 640 });
        keeper->clockMs = [this] { return now; };
        keeper->mouseButtonHeld = [this] { return mouseHeld; };
    }

    Size editorSize() const { return { editor.getWidth(), editor.getHeight() }; }
    Size savedSize() const
    {
        // The fallback { 0, 0 } can't be mistaken for a saved size, as the smallest step is 780 x
        // 480.
        const auto s = settings.getEditorSize ("Brimvault", { 0, 0 });
        return { s.width, s.height };
    }

    juce::ScopedJuceInitialiser_GUI gui;
    SharedSettings settings = SharedSettings::open();
    brimvault::test::HostlessProcessor processor;
    HostWindow host;
    TestEditor editor { processor };
    std::unique_ptr<EditorSize> keeper;
    double now = 10000.0;
    bool mouseHeld = false;
};

void expectSize (Size actual, Size expected, const char* what)
{
    EXPECT_EQ (actual.width, expected.width) << what;
    EXPECT_EQ (actual.height, expected.height) << what;
}
} // namespace

TEST_F (EditorSizeTest, ConstrainLandsOnTheSnappedSizes)
{
    struct Case
    {
        Size asked, expected;
    };
    // For a width of 1200 the distance is 160 to 1040 and 100 to 1300, so 1300 x 800 wins and the
    // height of 10 plays no part. At 1430 both 1300 and 1560 are 130 away. Widths beyond the ends,
    // such as 0 and 2000, land on the end steps.
    const Case cases[] = {
        { { 1200, 10 }, { 1300, 800 } },
        { { 700, 700 }, { 780, 480 } },
        { { 2000, 300 }, { 1664, 1024 } },
        { { 1040, 2000 }, { 1040, 640 } },
        { { 1430, 880 }, { 1300, 800 } }, // a tie keeps the earlier step
        { { 1404, 864 }, { 1300, 800 } },
        { { 0, 0 }, { 780, 480 } },
    };
    for (const auto& c : cases)
        expectSize (keeper->constrain (c.asked), c.expected, "constrain");
}

TEST_F (EditorSizeTest, FitToAreaTakesTheLargestSnappedSizeThatFits)
{
    struct Case
    {
        const char* name;
        Size wanted, area, expected;
    };
    // 1560 held to an area 1400 wide snaps to 1300, and 800 fits under 900. Snapping alone is not
    // enough for 1300 x 700: it gives 1300 x 800, too tall, so smaller steps are tried until 1040
    // x 640 fits. When nothing fits, the smallest step is still returned.
    const Case cases[] = {
        { "fits as it is", { 1300, 800 }, { 1900, 1000 }, { 1300, 800 } },
        { "clamped to the area", { 1560, 960 }, { 1400, 900 }, { 1300, 800 } },
        { "the height decides: searched", { 1664, 1024 }, { 1300, 700 }, { 1040, 640 } },
        { "searched down to the smallest", { 1664, 1024 }, { 1000, 600 }, { 780, 480 } },
        { "even the smallest is too large", { 1040, 640 }, { 700, 400 }, { 780, 480 } },
    };
    for (const auto& c : cases)
        expectSize (keeper->fitToArea (c.wanted, c.area), c.expected, c.name);
}

TEST_F (EditorSizeTest, RestoreAppliesTheSavedSizeConstrained)
{
    juce::NamedValueSet saved;
    saved.set (tolvek5::settings::settingsKey::editorWidth ("Brimvault"), 1500);
    saved.set (tolvek5::settings::settingsKey::editorHeight ("Brimvault"), 900);
    ASSERT_TRUE (settings.writeValues (saved));

    // 1500 is 60 from 1560 and 200 from 1300, so the saved pair snaps up. The last saved size is
    // then the snapped one, and no new save is started.
    keeper->restore();
    expectSize (editorSize(), { 1560, 960 }, "restored, snapped");
    expectSize (keeper->getLastSavedSize(), { 1560, 960 }, "last saved");
    EXPECT_EQ (keeper->statusText, "") << "no display: nothing fitted";
    EXPECT_FALSE (keeper->isSavePending());
}

TEST_F (EditorSizeTest, HostAnswersAreFollowedAndReported)
{
    struct Case
    {
        const char* name;
        HostWindow::Answer answer;
        Size finalSize;
        const char* status;
        Size saved; // {0,0}: nothing saved
        bool awaitingAfterRequest;
    };
    // With ignore the editor stands at 1300 x 800 while the window stays at 1040 x 640, so the
    // request stays open and has no status yet. A refusal leaves the old size and thus nothing to
    // save.
    const Case cases[] = {
        { "host follows", HostWindow::Answer::follow, { 1300, 800 }, "", { 1300, 800 }, false },
        { "host refuses at once", HostWindow::Answer::refuse, { 1040, 640 }, EditorSize::statusHostKept, { 0, 0 }, false },
        { "host adjusts", HostWindow::Answer::adjust, { 1560, 960 }, EditorSize::statusHostAdjusted, { 1560, 960 }, false },
        { "host never answers", HostWindow::Answer::ignore, { 1300, 800 }, "", { 0, 0 }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startAfresh();
        keeper->restore();
        ASSERT_FALSE (keeper->isAwaitingHost());

        host.answer = c.answer;
        ASSERT_TRUE (keeper->applySize ({ 1300, 800 }, true));
        EXPECT_EQ (keeper->isAwaitingHost(), c.awaitingAfterRequest);
        expectSize (editorSize(), c.finalSize, "size after the request");
        EXPECT_EQ (keeper->statusText, juce::String (c.status));
        expectSize (savedSize(), c.saved, "saved size");
    }
}

TEST_F (EditorSizeTest, AHostThatIgnoresTheRequestGetsTheOldSizeBackAfter1000ms)
{
    keeper->restore();
    host.answer = HostWindow::Answer::ignore;
    ASSERT_TRUE (keeper->applySize ({ 1300, 800 }, true));
    ASSERT_TRUE (keeper->isAwaitingHost());
    EXPECT_EQ (keeper->getTimerInterval(), 100);

    // The time is passed in and now itself stays put: 999 ms is still inside the wait, 1000 ms
    // ends it.
    ASSERT_TRUE (keeper->checkHostAnswer (now + 999.0));
    EXPECT_TRUE (keeper->isAwaitingHost());
    expectSize (editorSize(), { 1300, 800 }, "still waiting");

    ASSERT_TRUE (keeper->checkHostAnswer (now + 1000.0));
    EXPECT_FALSE (keeper->isAwaitingHost());
    expectSize (editorSize(), { 1040, 640 }, "back to the size before");
    EXPECT_EQ (keeper->statusText, EditorSize::statusHostKept);
    expectSize (savedSize(), { 0, 0 }, "nothing saved");
}

TEST_F (EditorSizeTest, AHostThatAnswersLaterWithItsOwnSizeIsSavedWithIt)
{
    keeper->restore();
    host.answer = HostWindow::Answer::later;
    ASSERT_TRUE (keeper->applySize ({ 1560, 960 }, true));
    ASSERT_TRUE (keeper->isAwaitingHost());

    now += 300.0;
    host.answerNow ({ 1300, 800 });
    keeper->timerCallback();
    EXPECT_FALSE (keeper->isAwaitingHost());
    EXPECT_EQ (keeper->statusText, EditorSize::statusHostAdjusted);
    expectSize (savedSize(), { 1300, 800 }, "the host's size is saved");
}

TEST_F (EditorSizeTest, AUserResizeIsSavedOnlyOnceTheMouseIsReleased)
{
    keeper->restore();
    expectSize (editorSize(), { 1040, 640 }, "nothing saved: the design size");

    host.answer = HostWindow::Answer::follow;
    // A resize that did not come from applySize counts as the user's. It just starts the 300 ms
    // timer and leaves the writing to timerCallback.
    editor.setSize (1300, 800); // the user drags the corner
    EXPECT_TRUE (keeper->isSavePending());
    EXPECT_EQ (keeper->getTimerInterval(), 300);

    mouseHeld = true;
    keeper->timerCallback();
    expectSize (savedSize(), { 0, 0 }, "mouse still held");

    mouseHeld = false;
    keeper->timerCallback();
    expectSize (savedSize(), { 1300, 800 }, "saved after release");
    EXPECT_FALSE (keeper->isSavePending());
}

TEST_F (EditorSizeTest, AFailedSaveIsRetriedASecondLaterButNotAtDestruction)
{
    keeper->restore();
    editor.setSize (1300, 800);

    // A settings file that cannot be read or written: every batch fails.
    const auto file = settings.getFile().getUserFile();
    // A directory at the file's path makes the write fail even for a privileged user, which taking
    // away permissions would not.
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory());

    keeper->timerCallback();
    EXPECT_TRUE (keeper->isSavePending());
    EXPECT_EQ (keeper->getTimerInterval(), 1000);

    ASSERT_TRUE (file.deleteRecursively());
    keeper->timerCallback();
    EXPECT_FALSE (keeper->isSavePending());
    expectSize (savedSize(), { 1300, 800 }, "saved on the retry");

    // The keeper's last save, at destruction, fails once and is not retried.
    editor.setSize (1560, 960);
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory());
    // The resize above left a save pending, so destruction tries it once.
    keeper.reset();
    EXPECT_TRUE (file.isDirectory()) << "the failed save changed nothing";
    ASSERT_TRUE (file.deleteRecursively());
}

TEST_F (EditorSizeTest, TheKeepersOwnSizesAreNotSavedAsTheUsersChoice)
{
    keeper->restore();
    // The second argument is false here: the size changes in the same way, but it is not written
    // even after the host has followed.
    ASSERT_TRUE (keeper->applySize ({ 1300, 800 }, false)); // a display fitting, say
    keeper->timerCallback();
    expectSize (savedSize(), { 0, 0 }, "an own size is not the user's");
}

TEST_F (EditorSizeTest, DestroyingTheKeeperInsideTheResizeStopsItThere)
{
    keeper->restore();
    struct Closer : juce::ComponentListener
    {
        void componentMovedOrResized (juce::Component&, bool, bool) override { owner.reset(); }
        std::unique_ptr<EditorSize>& owner;
        explicit Closer (std::unique_ptr<EditorSize>& o) : owner (o) {}
    } closer { keeper };

    host.answer = HostWindow::Answer::ignore;
    editor.addComponentListener (&closer);
    // The listener empties keeper while applySize is still running, so the call goes through a raw
    // pointer that must not be used afterwards. The false result tells the caller that the keeper
    // is gone.
    auto* raw = keeper.get();
    EXPECT_FALSE (raw->applySize ({ 1300, 800 }, true));
    // closer is local but the editor belongs to the fixture, so it has to be unregistered before
    // it goes out of scope.
    editor.removeComponentListener (&closer);
    EXPECT_EQ (keeper, nullptr);
}
