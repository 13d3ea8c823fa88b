// The built VST3 bundle's editor in a host window on a display (Xvfb in the
// test run), opened and resized by JUCE's own VST3 hosting as a host would.
// The wrapper applies only the size limits and the aspect ratio to a host's
// resize, so sizes between the steps reach the editor: it must draw them and
// never save them. Skips itself without a display.

#include "../shell/screen/XSession.h"
#include "../support/TemporarySettingsFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace x = brimvault::test::x;

namespace
{
const brimvault::test::TemporarySettingsFolder temporaryFolder;
const bool noUpdateCheck = [] { ::setenv ("ORVANE_NO_UPDATE_CHECK", "", 1); return true; }();

juce::File bundleDirectory()
{
    return juce::File (BRIMVAULT_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

void dispatchFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// The saved window size as the settings file holds it ("" when missing).
juce::String savedSize()
{
    const auto file = brimvault::test::TemporarySettingsFolder::userFolder().getChildFile ("OrvaneUI.settings");
    const auto xml = juce::XmlDocument::parse (file);
    if (xml == nullptr)
        return {};
    juce::String w, h;
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
    {
        if (value->getStringAttribute ("name") == "editor.Brimvault.width")
            w = value->getStringAttribute ("val");
        if (value->getStringAttribute ("name") == "editor.Brimvault.height")
            h = value->getStringAttribute ("val");
    }
    return w.isEmpty() && h.isEmpty() ? juce::String() : w + " x " + h;
}

// The host's window: a top-level component holding the plug-in's editor.
struct HostWindow : juce::Component
{
    explicit HostWindow (juce::AudioProcessorEditor* e) : editor (e)
    {
        setName ("Brimvault VST3 host");
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        setTopLeftPosition (20, 20);
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
    }

    ~HostWindow() override { editor.reset(); }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child == editor.get())
            setSize (child->getWidth(), child->getHeight());
    }

    // What a host does when the user drags its frame.
    void resizeFromHost (int w, int h)
    {
        setSize (w, h);
        editor->setSize (w, h);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

void save (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File (BRIMVAULT_SHOT_DIR).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

TEST (VST3EditorOnScreen, TheHostResizesTheEditorBetweenStepsAndOnlySnappedSizesAreSaved)
{
    if (std::getenv ("DISPLAY") == nullptr || ! x::connect())
        GTEST_SKIP() << "no display (run under xvfb-run)";

    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundleDirectory().getFullPathName());
    ASSERT_EQ (types.size(), 1);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    ASSERT_TRUE (instance->hasEditor());

    auto open = [&] { return std::make_unique<HostWindow> (instance->createEditorIfNeeded()); };

    auto host = open();
    dispatchFor (1500);
    EXPECT_EQ (host->editor->getWidth(), 1040);
    EXPECT_EQ (host->editor->getHeight(), 640);
    EXPECT_TRUE (savedSize().isEmpty()) << savedSize();

    // A step: taken and saved once the size settles.
    host->resizeFromHost (1300, 800);
    dispatchFor (1500);
    EXPECT_EQ (host->editor->getWidth(), 1300);
    EXPECT_EQ (savedSize(), "1300 x 800");

    // Between the steps: drawn at that size, never saved.
    struct Case { int width, height; const char* shot; };
    const Case cases[] = { { 1404, 864, "shell-vst3-1404x864.png" }, { 1200, 738, "shell-vst3-1200x738.png" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        host->resizeFromHost (c.width, c.height);
        dispatchFor (1500);
        // The wrapper keeps the aspect ratio: at most a pixel off the request.
        EXPECT_NEAR (host->editor->getWidth(), c.width, 1);
        EXPECT_NEAR (host->editor->getHeight(), c.height, 1);

        const auto window = x::findWindow ("Brimvault VST3 host");
        ASSERT_NE (window, 0u);
        const auto shot = x::capture (window);
        ASSERT_TRUE (shot.isValid());
        EXPECT_NEAR (shot.getWidth(), c.width, 1);
        save (shot, c.shot);

        // The editor paints its whole area: its far corner is not left unpainted.
        const auto corner = shot.getPixelAt (shot.getWidth() - 3, shot.getHeight() - 3);
        EXPECT_LT (corner.getBrightness(), 0.2f) << corner.toDisplayString (true);

        EXPECT_EQ (savedSize(), "1300 x 800");
    }

    // Closing and reopening restores the last saved size.
    host.reset();
    dispatchFor (500);
    EXPECT_EQ (savedSize(), "1300 x 800");

    host = open();
    dispatchFor (1500);
    EXPECT_EQ (host->editor->getWidth(), 1300);
    EXPECT_EQ (host->editor->getHeight(), 800);

    host.reset();
    instance.reset();
    dispatchFor (200);
}
