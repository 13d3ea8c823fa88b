#include <brimvault/face/Face.h>

#include <brimvault/face/Knob.h>
#include <brimvault/face/Palette.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <cmath>
#include <cstring>

// The render pass and the overlays: what a frame tick redraws.
namespace brimvault::ui
{
namespace
{
// Whether an item must be redrawn when the pixels of another are restored:
// its design rectangle overlaps that one strictly (positive sizes on both),
// or its pixels share one with them. At scales where design edges fall
// inside a pixel, two rectangles that only touch share a pixel column; the
// restore wipes the neighbour's part of it, so the neighbour draws again.
bool overlaps (juce::Rectangle<float> a, juce::Rectangle<float> b, juce::Rectangle<int> aPixels,
               juce::Rectangle<int> bPixels) noexcept
{
    if (! (a.getWidth() > 0.0f && a.getHeight() > 0.0f && b.getWidth() > 0.0f && b.getHeight() > 0.0f))
        return false;
    if (a.getX() < b.getRight() && b.getX() < a.getRight() && a.getY() < b.getBottom() && b.getY() < a.getBottom())
        return true;
    return aPixels.intersects (bPixels);
}

bool switchOn (const juce::RangedAudioParameter* p)
{
    return p != nullptr && p->getValue() > 0.5f;
}

int choiceIndex (const juce::RangedAudioParameter* p)
{
    return p == nullptr ? 0 : (int) std::lround (plainValueOf (*p));
}

float finiteOr (float v, float fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}

const juce::Rectangle<float> backToNormalArea { 570.0f, 457.0f, 148.0f, 46.0f };
} // namespace

void Face::render (Surface& surface, std::vector<juce::Rectangle<float>>& dirty)
{
    cancelStaleEdit();
    syncKnobs();

    auto& undo = processor.guardedUndo();
    if (const bool can = undo.canUndo(); keys[12].isEnabled() != can)
        keys[12].setEnabled (can);
    if (const bool can = undo.canRedo(); keys[13].isEnabled() != can)
        keys[13].setEnabled (can);

    syncBackToNormal();

    // The card's image is brought up to date before anything is drawn, so no
    // item is composited with the old one.
    refreshAdvancedImage (surface);

    const bool refresh = overlayRefresh;
    const auto refreshArea = overlayRefreshArea;
    const bool wholeRegion = refreshArea == overlayRegion();
    overlayRefresh = false;
    overlayRefreshArea = overlayRegion();
    if (refresh)
        restoreOverlayRegion (surface, dirty, refreshArea);

    changed.clear();
    for (size_t i = 0; i < items.size(); ++i)
    {
        auto& item = items[i];
        auto key = item.stateKey ? item.stateKey() : juce::String();
        if (! item.valid || key != item.cachedKey)
        {
            item.cachedKey = std::move (key);
            item.valid = true;
            changed.push_back (i);
        }
    }

    // Items outside a card-only refresh compose the overlays over themselves.
    drawChangedItems (surface, dirty, ! refresh || ! wholeRegion);

    // A refresh composes the overlays once over its area, after every item
    // under it has been drawn.
    if (refresh)
        paintOverlays (surface, surface.pixelRect (refreshArea));
}

void Face::syncKnobs()
{
    for (auto& ctl : knobs)
    {
        if (ctl == nullptr || ctl->param == nullptr || ctl->dragging || ctl->knob.isMouseButtonDown())
            continue;
        const float v = plainValueOf (*ctl->param);
        if (std::abs ((double) v - ctl->knob.getValue()) > 1e-6)
            ctl->knob.setValue (v, juce::dontSendNotification);
    }
}

void Face::syncBackToNormal()
{
    const auto& readouts = processor.getReadouts();
    const int listen = readouts.effectiveListen.load();
    const bool show = (listen == 2 || listen == 3) && ! switchOn (bypassParam) && ! readouts.hostBypassed.load()
                   && ! advancedShown;

    auto& key = keys[34];
    if (key.isVisible() != show)
        key.setVisible (show);

    auto state = show ? juce::String (key.stateBits (false)) : juce::String();
    if (state != backToNormalState)
    {
        backToNormalState = std::move (state);
        historyRedraw = true;
    }
}

juce::String Face::advancedStateKey()
{
    const auto& readouts = processor.getReadouts();
    const auto& attack = *knobs[5];

    juce::String key;
    key << editField << styleIndex() << (readouts.codecMarginDb.load() > 0.05f ? 1 : 0)
        << juce::String (finiteOr (readouts.effectiveCeilingDb.load(), 0.0f), 1) << (switchOn (codecMarginParam) ? 1 : 0)
        << (switchOn (noiseShapingParam) ? 1 : 0) << (switchOn (containParam) ? 1 : 0) << choiceIndex (ditherParam)
        << choiceIndex (curveParam) << (attack.knob.isMouseButtonDown() || attack.dragging ? 1 : 0)
        << juce::String (attack.param != nullptr ? finiteOr (attack.param->getValue(), 0.0f) : 0.0f, 5);
    for (int i = 25; i <= 33; ++i)
        key << keys[(size_t) i].stateBits (false);
    return key;
}

void Face::refreshAdvancedImage (const Surface& surface)
{
    if (! advancedShown)
        return;

    auto key = advancedStateKey();
    if (key == advancedKey && advancedImage.image.isValid() && std::abs (advancedImage.scale - surface.scale) <= 1.0e-4f)
        return;

    advancedKey = std::move (key);
    paintAdvancedPanel (surface.scale);
    historyRedraw = true;
    // A refresh already due for another reason keeps its whole region.
    overlayRefreshArea = advancedControlsOnly && ! overlayRefresh ? advancedCardArea() : overlayRegion();
    overlayRefresh = true;
}

void Face::restoreOverlayRegion (Surface& surface, std::vector<juce::Rectangle<float>>& dirty,
                                 juce::Rectangle<float> region)
{
    const auto pixels = surface.pixelRect (region);
    if (pixels.isEmpty())
        return;

    surface.copyPanelToFrame (pixels);
    for (auto& item : items)
        if (overlaps (item.bounds, region, surface.pixelRect (item.bounds), pixels))
            item.valid = false;
    dirty.push_back (region);
    historyRedraw = true;
}

void Face::drawChangedItems (Surface& surface, std::vector<juce::Rectangle<float>>& dirty, bool composeOverlays)
{
    for (const auto index : changed)
    {
        const auto r = items[index].bounds;
        const auto pixels = surface.pixelRect (r);
        // An empty clip would mean the whole layer to the items: skip instead.
        if (pixels.isEmpty())
            continue;

        surface.copyPanelToFrame (pixels);

        // The framework's anti-aliasing differs by a step in the last pixel
        // row and column of a clip region that cuts a path. So the items draw
        // through a clip a little larger than the restored pixels, and what
        // they draw into that border is put back afterwards: every restored
        // pixel comes out as a full repaint draws it.
        const auto wide = pixels.expanded (clipMargin).getIntersection (surface.frameLayer.getBounds());
        saveBorder (surface.frameLayer, wide);
        for (auto& other : items)
        {
            if (! other.draw || ! overlaps (other.bounds, r, surface.pixelRect (other.bounds), pixels))
                continue;
            Cv cv { &surface.frameLayer, surface.scale, 0.0f, 0.0f, wide, {} };
            other.draw (cv);
        }
        restoreBorder (surface.frameLayer, wide, pixels);
        dirty.push_back (r);

        if (composeOverlays && (advancedShown || keys[34].isVisible()) && meetsOverlay (r))
            paintOverlays (surface, pixels);
    }
}

void Face::saveBorder (juce::Image& layer, juce::Rectangle<int> wide)
{
    const juce::Image::BitmapData data (layer, wide.getX(), wide.getY(), wide.getWidth(), wide.getHeight(),
                                        juce::Image::BitmapData::readOnly);
    const auto rowBytes = (size_t) (wide.getWidth() * data.pixelStride);
    borderSave.resize (rowBytes * (size_t) wide.getHeight());
    for (int y = 0; y < wide.getHeight(); ++y)
        std::memcpy (borderSave.data() + rowBytes * (size_t) y, data.getLinePointer (y), rowBytes);
}

void Face::restoreBorder (juce::Image& layer, juce::Rectangle<int> wide, juce::Rectangle<int> inner)
{
    juce::Image::BitmapData data (layer, wide.getX(), wide.getY(), wide.getWidth(), wide.getHeight(),
                                  juce::Image::BitmapData::readWrite);
    const int stride = data.pixelStride;
    const auto rowBytes = (size_t) (wide.getWidth() * stride);
    const int left = inner.getX() - wide.getX(), right = inner.getRight() - wide.getX();
    for (int y = 0; y < wide.getHeight(); ++y)
    {
        const auto* saved = borderSave.data() + rowBytes * (size_t) y;
        auto* line = data.getLinePointer (y);
        const int row = wide.getY() + y;
        if (row < inner.getY() || row >= inner.getBottom())
        {
            std::memcpy (line, saved, rowBytes);
            continue;
        }
        std::memcpy (line, saved, (size_t) (left * stride));
        std::memcpy (line + right * stride, saved + right * stride, (size_t) ((wide.getWidth() - right) * stride));
    }
}

void Face::cancelStaleEdit()
{
    if (editField < 0)
        return;

    const auto* param = editField == 6 ? parameter ("target_value") : knobs[(size_t) editField]->param;
    if (param != nullptr && ! (std::abs (param->getValue() - editOpenedValue) <= 1.0e-6f))
        finishValueEdit (false);
}

//==============================================================================
void Face::repaintAll (Surface& surface)
{
    paintBackground (surface);
    surface.copyPanelToFrame (surface.frameLayer.getBounds());
    for (auto& item : items)
        item.valid = false;
    advancedKey = {};
    // The frame holds no overlays now: the card's next paint starts again
    // from its whole plate, so that its refresh covers the whole region.
    advancedImage.scale = 0.0f;
}

void Face::paintOverlays (Surface& surface, juce::Rectangle<int> clip)
{
    auto& frame = surface.frameLayer;

    if (keys[34].isVisible())
    {
        const auto pixels = surface.pixelRect (backToNormalArea).getIntersection (clip);
        if (! pixels.isEmpty())
        {
            Cv cv { &frame, surface.scale, 0.0f, 0.0f, pixels, {} };
            drawKey (cv, "notice.normal", { 580.0f, 467.0f, 128.0f, 26.0f }, 4, "BACK TO NORMAL", {}, true, palette::ice,
                     &keys[34]);
        }
    }

    if (advancedShown && advancedImage.image.isValid())
    {
        const auto at = advancedImage.pixels;
        const auto area = clip.getIntersection (at).getIntersection (frame.getBounds());
        if (! area.isEmpty())
        {
            juce::Graphics g (frame);
            g.reduceClipRegion (area);
            g.drawImageAt (advancedImage.image, at.getX(), at.getY());
        }
    }
}
} // namespace brimvault::ui
