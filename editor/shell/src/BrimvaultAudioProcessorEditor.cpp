#include <brimvault/editor/shell/BrimvaultAudioProcessorEditor.h>
#include <brimvault/editor/shell/ControllerTheme.h>
#include <brimvault/editor/shell/OptionsMenu.h>
#include <brimvault/editor/shell/Version.h>

#include <brimvault/editor/Type.h>

#include <cmath>

using brimvault::editor::designHeight;
using brimvault::editor::designWidth;

BrimvaultAudioProcessorEditor::BrimvaultAudioProcessorEditor (BrimvaultAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      face (p),
      editorSize (*this, brimvault::productId, { designWidth, designHeight }),
      tooltips (*this, tooltipDelayMs),
      // The framework's blank on Linux is a timer of the window that keeps
      // running while the window is minimised; a hidden editor takes no frames.
      vblank (this, [this] { if (isShowing()) tickFrame (tolvek5::ui::FrameWatchdog::nowSeconds()); }),
      updateWatch (*this)
{
    lookUpParameters();
    watchdog.stallSeconds = 0.25;
    watchdog.fps = 30;

    applyLook();
    meterScratch.assign ((size_t) meterScratchFrames, MeterFrame::silent());

    face.attach (*this);
    face.optionsAction = [this] { showOptionsMenu(); };

    processor.editorOpened();
    setWantsKeyboardFocus (true);

    applySizeLimits();
    setSize (designWidth, designHeight);

    startWatchdog();

    // JUCE's VST3 wrapper on Linux builds the editor before the host's run
    // loop becomes the message thread; the size keeper restores (and so
    // later saves) only on the message thread, so the restore waits for it.
    if (juce::MessageManager::existsAndIsCurrentThread())
        restoreWindowSize();
    else
        restorePending = true;

    updateWatch.start();
}

void BrimvaultAudioProcessorEditor::lookUpParameters()
{
    auto& tree = processor.getValueTreeState();
    styleValue = tree.getRawParameterValue ("style");
    ceilingValue = tree.getRawParameterValue ("ceiling");
    bypassValue = tree.getRawParameterValue ("bypass");
}

void BrimvaultAudioProcessorEditor::applyLook()
{
    // The process-wide default look, with the embedded Archivo as its face.
    if (brimvault::ui::type::ArchivoDefault::getInstanceWithoutCreating() == nullptr)
        brimvault::ui::type::ArchivoDefault::getInstance();

    lnf.setAccent (juce::Colour (0xffe4eaff).darker (0.3f), juce::Colour (0xffe4eaff));
    setLookAndFeel (&lnf);
}

void BrimvaultAudioProcessorEditor::applySizeLimits()
{
    // What the framework and the host read; checkBounds snaps within them.
    snapConstrainer.setSizeLimits (brimvault::editor::minWidth, brimvault::editor::minHeight,
                                   brimvault::editor::maxWidth, brimvault::editor::maxHeight);
    snapConstrainer.setFixedAspectRatio (brimvault::editor::aspectRatio);
    setConstrainer (&snapConstrainer);
    setResizable (true, true);
}

void BrimvaultAudioProcessorEditor::startWatchdog()
{
    watchdog.canRun = [this] { return isShowing(); };
    watchdog.onFrame = [this] (float) { tickFrame (tolvek5::ui::FrameWatchdog::nowSeconds()); };
    watchdog.start();
}

BrimvaultAudioProcessorEditor::~BrimvaultAudioProcessorEditor()
{
    // The base and its corner resizer keep raw pointers to snapConstrainer,
    // which is destroyed before the base.
    setConstrainer (nullptr);

    watchdog.stopTimer();
    processor.editorClosed();
    setLookAndFeel (nullptr);
}

//==============================================================================
void BrimvaultAudioProcessorEditor::restoreWindowSize()
{
    // A saved size this editor could never have written (text that is no
    // number, or a size outside the limits) is ignored: the window opens at
    // the design size instead of at whichever limit the value ran into.
    const auto settings = tolvek5::settings::SharedSettings::open();
    settings.reload();

    const auto plausible = [&] (const juce::String& key, int low, int high)
    {
        const auto stored = settings.getFile().lookup (key);
        if (! stored.has_value())
            return true; // nothing saved
        const auto text = stored->trim();
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 6)
            return false;
        const int v = text.getIntValue();
        return v >= low && v <= high;
    };

    const bool saneWidth = plausible (tolvek5::settings::settingsKey::editorWidth (brimvault::productId),
                                      brimvault::editor::minWidth, brimvault::editor::maxWidth);
    const bool saneHeight = plausible (tolvek5::settings::settingsKey::editorHeight (brimvault::productId),
                                       brimvault::editor::minHeight, brimvault::editor::maxHeight);

    if (saneWidth && saneHeight)
        editorSize.restore();
    else
        editorSize.restore (tolvek5::ui::EditorSize::Size { designWidth, designHeight });
}

void BrimvaultAudioProcessorEditor::restoreWhenOnMessageThread()
{
    if (restorePending && juce::MessageManager::existsAndIsCurrentThread())
    {
        restorePending = false;
        restoreWindowSize();
    }
}

void BrimvaultAudioProcessorEditor::parentHierarchyChanged()
{
    restoreWhenOnMessageThread();
}

void BrimvaultAudioProcessorEditor::resized()
{
    const float scale = (float) getWidth() / (float) designWidth;
    face.layout (scale);
    updateWatch.layout (scale);
    repaint();
}

//==============================================================================
void BrimvaultAudioProcessorEditor::tickFrame (double now)
{
    // Both frame sources land here; the watchdog stays quiet while either
    // delivers, including calls that the throttle turns away.
    watchdog.lastFrameTime = now;
    restoreWhenOnMessageThread();

    if (lastRunTime >= 0.0 && now - lastRunTime < frameInterval)
        return;

    const double dt = lastRunTime < 0.0 ? 1.0 / 60.0 : now - lastRunTime;
    lastRunTime = now;
    lastDt = dt;
    ++ticksRun;

    feedHistory();

    if (! surface.frameLayer.isValid())
    {
        repaint(); // the first paint builds the layers and draws everything
        return;
    }

    redrawChanged (dt);
}

void BrimvaultAudioProcessorEditor::feedHistory()
{
    // The readout, not the processor's plain field: prepare writes that on
    // the host's thread.
    const int frameLength = processor.getReadouts().frameLength.load();
    if (frameLength != lastFrameLength)
    {
        lastFrameLength = frameLength;
        history.clear();
    }

    takeMeterFrames();
    history.push (meterScratch.data(), lastTakenFrames);
    history.settingsChanged (gatherHistorySettings());
}

void BrimvaultAudioProcessorEditor::redrawChanged (double dt)
{
    bool needsHistory = history.advance (dt);
    face.maxGrReadout = history.getGrHold();
    face.grReadout = history.getGrReadout();

    dirtyRects.clear();

    if (face.overlayDirty)
    {
        face.overlayDirty = false;
        invalidateOverlayItems();
        needsHistory = true;
    }

    // The background's colours follow the style.
    if (face.styleIndex() != face.paintedStyle)
    {
        face.repaintAll (surface);
        history.markScalesDirty();
        repaint();
        needsHistory = true;
    }

    face.render (surface, dirtyRects);

    if (face.historyRedraw || needsHistory)
    {
        face.historyRedraw = false;
        renderHistory();
        repaintDesignRect ({ historyX, historyY, historyW, historyH });
    }

    for (const auto& r : dirtyRects)
        repaintDesignRect (r);
}

brimvault::ui::HistoryView::Settings BrimvaultAudioProcessorEditor::gatherHistorySettings() const
{
    const auto& r = processor.getReadouts();
    brimvault::ui::HistoryView::Settings s;
    s.style = juce::roundToInt (styleValue != nullptr ? styleValue->load() : 1.0f);
    s.effectiveCeilingDb = r.effectiveCeilingDb.load();
    s.ceilingDb = ceilingValue != nullptr ? ceilingValue->load() : -1.0f;
    s.targetLevel = processor.getTargetDisplayValue();
    s.integratedLufs = r.integratedLufs.load();
    s.maxTruePeakDb = r.maxTruePeakDb.load();
    s.listenMode = r.effectiveListen.load();
    s.reducedEffects = frameInterval > 0.02;
    s.codecMarginActive = r.codecMarginDb.load() > 0.05f;
    s.bypassed = (bypassValue != nullptr && bypassValue->load() > 0.5f) || r.hostBypassed.load();
    return s;
}

void BrimvaultAudioProcessorEditor::invalidateOverlayItems()
{
    // Every item under the advanced panel's area redraws in this tick's pass.
    for (auto& item : face.items)
    {
        const auto& b = item.bounds;
        if (b.getRight() > 70.0f && b.getBottom() > 284.0f && b.getX() < 786.0f && b.getY() < 592.0f
            && b.getWidth() > 0.0f && b.getHeight() > 0.0f)
            item.valid = false;
    }
}

void BrimvaultAudioProcessorEditor::takeMeterFrames()
{
    // The only reader of the ring; at most 2048 frames, so one tick takes
    // everything the ring can hold (2047) and the rest waits in order.
    lastTakenFrames = processor.getMeterFifo().pop (meterScratch.data(), (int) meterScratch.size());
}

void BrimvaultAudioProcessorEditor::renderHistory()
{
    history.draw (surface);
    face.paintOverlays (surface, surface.pixelRect ({ historyX, historyY, historyW, historyH }));
}

//==============================================================================
void BrimvaultAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float d = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int pw = (int) std::lround ((float) getWidth() * d);
    const int ph = (int) std::lround ((float) getHeight() * d);

    if (! surface.frameLayer.isValid() || pw != surface.pixelWidth || ph != surface.pixelHeight)
        rebuildLayers (pw, ph);

    if (! surface.frameLayer.isValid())
    {
        g.fillAll (juce::Colour (emptyColour));
        return;
    }

    if (g.getClipBounds().isEmpty())
        return;

    // One layer pixel per physical pixel.
    const float k = 1.0f / ((float) surface.pixelWidth / (float) getWidth());
    g.drawImageTransformed (surface.frameLayer, juce::AffineTransform::scale (k, k), false);
}

void BrimvaultAudioProcessorEditor::rebuildLayers (int pw, int ph)
{
    surface.pixelWidth = pw;
    surface.pixelHeight = ph;
    surface.scale = (float) pw / (float) designWidth;

    // Release the old pair first: at 1664 × 1024 on a 2x display they are 27 MB.
    surface.panelLayer = {};
    surface.frameLayer = {};
    surface.panelLayer = juce::Image (juce::Image::ARGB, juce::jmax (1, pw), juce::jmax (1, ph), true,
                                      juce::SoftwareImageType());
    surface.frameLayer = juce::Image (juce::Image::ARGB, juce::jmax (1, pw), juce::jmax (1, ph), true,
                                      juce::SoftwareImageType());

    face.repaintAll (surface);
    history.redrawAll (surface);

    // The whole window is painted now; the rectangles are not needed.
    dirtyRects.clear();
    face.render (surface, dirtyRects);
    renderHistory();
    dirtyRects.clear();
}

//==============================================================================
juce::Rectangle<int> BrimvaultAudioProcessorEditor::repaintAreaFor (juce::Rectangle<float> r, int width, int height)
{
    const float k = (float) width / (float) designWidth;
    const auto scaled = juce::Rectangle<float> (r.getX() * k, r.getY() * k, r.getWidth() * k, r.getHeight() * k);
    const auto area = scaled.getSmallestIntegerContainer();
    const auto grown = juce::Rectangle<int> (area.getX() - 2, area.getY() - 2,
                                             juce::jmax (0, area.getWidth() + 4),
                                             juce::jmax (0, area.getHeight() + 4));
    const auto clipped = grown.getIntersection ({ 0, 0, width, height });

    if (clipped.getWidth() < 1 || clipped.getHeight() < 1)
        return {};
    return clipped;
}

void BrimvaultAudioProcessorEditor::repaintDesignRect (juce::Rectangle<float> r)
{
    // The controller sheet covers the whole window: repainting under it would
    // draw its dimmed backdrop, panel and texts again at every frame. The
    // layers stay current, and hiding the sheet repaints everything it covered.
    if (controllerSheet != nullptr && controllerSheet->isVisible())
        return;

    const auto area = repaintAreaFor (r, getWidth(), getHeight());
    if (! area.isEmpty())
    {
        ++repaintsAsked;
        repaint (area);
    }
}

//==============================================================================
void BrimvaultAudioProcessorEditor::showOptionsMenu()
{
    const auto key = localAreaToGlobal (brimvault::editor::optionsKeyArea (getWidth()));
    brimvault::editor::buildOptionsMenu (*this).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (key));
}

bool BrimvaultAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    using brimvault::editor::Shortcut;
    switch (brimvault::editor::shortcutFor (key, face.advancedShown))
    {
        case Shortcut::undo:          processor.stepUndoHistory (false); return true;
        case Shortcut::redo:          processor.stepUndoHistory (true); return true;
        case Shortcut::closeAdvanced: face.setAdvancedShown (false); return true;
        case Shortcut::none:          break;
    }
    return false;
}

void BrimvaultAudioProcessorEditor::focusGained (FocusChangeType)
{
    // The knob's menu takes the X focus with its own window; when that
    // closes, the framework hands the focus back to this window after the
    // sheet opened from the menu took it. Keys would then reach the undo
    // shortcuts behind the sheet instead of the sheet.
    if (controllerSheet != nullptr && controllerSheet->isVisible())
        controllerSheet->grabKeyboardFocus();
}

void BrimvaultAudioProcessorEditor::learnController (const juce::String& parameterID)
{
    juce::Component::SafePointer<BrimvaultAudioProcessorEditor> self (this);
    openControllerSheet();
    // The sheet picks the armed parameter up on its next timer tick.
    if (self != nullptr)
        processor.getMidiLearn().beginLearn (parameterID);
}

void BrimvaultAudioProcessorEditor::openControllerSheet()
{
    if (controllerSheet == nullptr)
        controllerSheet = std::make_unique<orvane::midi::ControllerSheet> (processor.getMidiLearn(), *this, editorSize,
                                                                          brimvaultControllerTheme());
    controllerSheet->open();
}
