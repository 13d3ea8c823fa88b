#pragma once

#include <brimvault/editor/Surface.h>
#include <brimvault/editor/shell/EditorSizes.h>
#include <brimvault/editor/shell/SnapConstrainer.h>
#include <brimvault/editor/shell/UpdateWatch.h>
#include <brimvault/face/Face.h>
#include <brimvault/face/history/HistoryView.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <orvane/midi/ControllerSheet.h>

#include <tolvek5/glass/GlassLookAndFeel.h>
#include <tolvek5/ui/EditorSize.h>
#include <tolvek5/ui/FeelSlider.h>
#include <tolvek5/ui/FrameWatchdog.h>
#include <tolvek5/ui/TooltipCardWindow.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// The plug-in's editor window. It draws nothing with components of its own:
// the panel and the history display paint into the two pixel layers of
// `surface`, which paint() shows. Frames come from the display's vertical
// blank, or from the watchdog when the blank stalls, both on one clock
// (tolvek5::ui::FrameWatchdog::nowSeconds). Message thread only; the
// processor outlives every editor of it.
class BrimvaultAudioProcessorEditor : public juce::AudioProcessorEditor,
                                      public tolvek5::ui::ControllerContext
{
public:
    using SnapConstrainer = brimvault::editor::SnapConstrainer;
    using UpdateWatch = brimvault::editor::UpdateWatch;

    // The glass look with an invisible corner resizer that still takes drags.
    class LnF : public tolvek5::glass::GlassLookAndFeel
    {
    public:
        void drawCornerResizer (juce::Graphics&, int, int, bool, bool) override {}
    };

    static constexpr double normalFrameInterval = 0.0125;  // seconds: at most 80 ticks a second
    static constexpr double reducedFrameInterval = 0.03;   // with reduced visual effects
    static constexpr int meterScratchFrames = 2048;        // more than the meter ring can hold
    static constexpr int tooltipDelayMs = 850;
    static constexpr juce::uint32 emptyColour = 0xff04060b;

    // The history display and its meters, and the advanced panel's area over it (design units).
    static constexpr float historyX = 0.0f, historyY = 36.0f, historyW = 890.0f, historyH = 484.0f;

    explicit BrimvaultAudioProcessorEditor (BrimvaultAudioProcessor&);
    ~BrimvaultAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    // One frame at the time now, in seconds of FrameWatchdog::nowSeconds().
    void tickFrame (double now);

    // Marks the window region under a design rectangle for repainting,
    // grown by 2 pixels on every side and clipped to the editor.
    void repaintDesignRect (juce::Rectangle<float> design);
    static juce::Rectangle<int> repaintAreaFor (juce::Rectangle<float> design, int width, int height);

    // The panel's options key calls this: the options menu, shown
    // asynchronously at the key (OptionsMenu.h).
    void showOptionsMenu();

    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, Escape closes the advanced
    // panel; every other key goes on to the host.
    bool keyPressed (const juce::KeyPress& key) override;

    // While the controller sheet is open, focus that comes back to the window
    // (when a menu's own window closes) goes on to the sheet.
    void focusGained (FocusChangeType cause) override;

    // Opens the controller sheet (made on first use, then kept) and arms
    // learning for the parameter.
    void learnController (const juce::String& parameterID) override;
    void openControllerSheet();

    // Read by the tests and the options menu.
    double getFrameInterval() const noexcept { return frameInterval; }
    void setFrameInterval (double seconds) noexcept { frameInterval = seconds; }
    const brimvault::ui::Surface& getSurface() const noexcept { return surface; }
    const std::vector<MeterFrame>& getMeterScratch() const noexcept { return meterScratch; }
    int getLastTakenFrames() const noexcept { return lastTakenFrames; }
    int getTicksRun() const noexcept { return ticksRun; }
    int getRepaintsAsked() const noexcept { return repaintsAsked; }
    double getLastDt() const noexcept { return lastDt; }
    const brimvault::ui::HistoryView& getHistory() const noexcept { return history; }
    brimvault::ui::Face& getFace() noexcept { return face; }
    tolvek5::ui::FrameWatchdog& getWatchdog() noexcept { return watchdog; }
    tolvek5::ui::EditorSize& getEditorSize() noexcept { return editorSize; }
    UpdateWatch& getUpdateWatch() noexcept { return updateWatch; }
    BrimvaultAudioProcessor& getProcessor() noexcept { return processor; }
    tolvek5::ui::TooltipHost& getTooltipHost() noexcept { return tooltips; }
    orvane::midi::ControllerSheet* getControllerSheet() noexcept { return controllerSheet.get(); }

private:
    void lookUpParameters();
    void applyLook();
    void applySizeLimits();
    void startWatchdog();
    void restoreWindowSize();
    void restoreWhenOnMessageThread();
    void rebuildLayers (int pixelWidth, int pixelHeight);
    void renderHistory();
    void feedHistory();
    void redrawChanged (double dt);
    void takeMeterFrames();
    brimvault::ui::HistoryView::Settings gatherHistorySettings() const;
    void invalidateOverlayItems();

    //==========================================================================
    // Members in the order of construction; destroyed in reverse.
    BrimvaultAudioProcessor& processor;
    SnapConstrainer snapConstrainer;
    brimvault::ui::Surface surface;
    brimvault::ui::HistoryView history;
    brimvault::ui::Face face;
    LnF lnf;
    tolvek5::ui::EditorSize editorSize;
    std::unique_ptr<orvane::midi::ControllerSheet> controllerSheet; // made on first use
    tolvek5::ui::TooltipHost tooltips;
    double frameInterval = normalFrameInterval;
    double lastRunTime = -1.0;
    tolvek5::ui::FrameWatchdog watchdog;
    std::vector<MeterFrame> meterScratch;
    std::vector<juce::Rectangle<float>> dirtyRects;
    int lastFrameLength = 0;
    juce::VBlankAttachment vblank;
    UpdateWatch updateWatch;

    // What the last ticks did, for tests and benchmarks.
    int lastTakenFrames = 0;
    int ticksRun = 0;
    int repaintsAsked = 0; // design rectangles repainted
    double lastDt = 0.0;

    // The parameters the tick reads each frame, looked up once.
    std::atomic<float>* styleValue = nullptr;
    std::atomic<float>* ceilingValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;

    bool restorePending = false; // built off the message thread (see the constructor)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrimvaultAudioProcessorEditor)
};
