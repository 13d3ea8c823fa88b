#pragma once

#include <brimvault/editor/Surface.h>
#include <brimvault/processor/MeterFeed.h>

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace brimvault::ui
{
// One entry of the history ring, derived from one MeterFrame (about 5.3 ms).
// Levels in dB (-200 for silence or an undefined reading), mean squares linear.
struct HistoryFrame
{
    float outPeakDb = -200.0f;
    float leftPeakDb = -200.0f;
    float rightPeakDb = -200.0f;
    float meanSquare = 0.0f;      // both channels
    float leftMeanSquare = 0.0f;
    float rightMeanSquare = 0.0f;
    float grA = 0.0f;             // gain reduction, dB, never below 0
    float grB = 0.0f;             // the slow release path's depth, never above grA
    float shortTermLufs = -200.0f;
    float momentaryLufs = -200.0f;
    float truePeakDb = -200.0f;   // output true-peak hold
    float peakHoldDb = -200.0f;   // largest outPeakDb of this frame and its two neighbours
    float rmsDb = -200.0f;        // mean of meanSquare over this frame and the eight before it
};

// The scrolling history of the last five seconds of output beside its level,
// loudness and gain-reduction meters (design rectangle (0, 36, 890, 484); the
// plot is (0, 36, 736, 484)).
//
// Message thread only; nothing here is shared with another thread. Per frame
// tick the owner calls, in this order: clear() when the meter-frame length
// changed (and on the first tick), push() with the frames drained from the
// processor's ring, settingsChanged(), then, once the layers exist, advance(dt)
// and draw() when advance returned true (or the panel repainted its layer).
// After building new layers the owner calls redrawAll() and then draw().
//
// push, settingsChanged, advance and clear allocate nothing; only redrawAll
// sizes buffers. Levels map to design y through y = 40 - 27 × dB.
class HistoryView
{
public:
    static constexpr int capacity = 4096;      // frames in the ring, about 22 s
    static constexpr int glowCellCount = 1024; // glow cells kept in their ring

    // The display settings the frame tick gathers from the processor.
    struct Settings
    {
        int style = 1;                      // 0 Clear, 1 Punch, 2 Dense
        float effectiveCeilingDb = -1.0f;   // after the codec margin
        float ceilingDb = -1.0f;            // the CEILING parameter
        float targetLevel = -8.0f;          // NaN when no target is shown
        float integratedLufs = -200.0f;
        float maxTruePeakDb = -200.0f;
        int listenMode = 0;                 // 0 Normal, 1 Unity, 2 Delta
        bool reducedEffects = false;        // no glow
        bool codecMarginActive = false;
        bool bypassed = false;
    };

    // What one pixel column shows: the largest values over its frames.
    struct Column
    {
        bool hasData = false;
        float grA = 0.0f;
        float grB = 0.0f;
        float peak = -200.0f;
        float rms = -200.0f;
        float shortTerm = -200.0f;
    };

    HistoryView();

    // Empties the ring and the scroll; the layout stays.
    void clear() noexcept;

    // Appends consecutive frames in order; returns how many were taken.
    int push (const MeterFrame* frames, int count) noexcept;

    // Compares with the settings handed in last and raises the change flags.
    void settingsChanged (const Settings& settings) noexcept;

    // One tick of the readouts' ballistics and of the scroll; dt is the time
    // since the previous tick in seconds (limited to 0 .. 0.1). Returns whether
    // the history must be drawn.
    bool advance (double dt) noexcept;

    // Lays the view out for the surface's current scale and marks everything
    // for repainting. Allocates the column and glow buffers.
    void redrawAll (const Surface& surface);

    // Renders what changed and composes the history into the frame layer
    // (the scales into the panel layer when they changed). Nothing before the
    // first redrawAll.
    void draw (Surface& surface);

    // The owner repainted the panel layer over the history area (new style).
    void markScalesDirty() noexcept             { scalesDirty = true; }

    // The gain-reduction readout and its hold for the panel, dB.
    float getGrReadout() const noexcept         { return grReadout; }
    float getGrHold() const noexcept            { return grHold; }

    //==========================================================================
    // Introspection, for the owner and for tests.
    std::int64_t getWriteIndex() const noexcept     { return writeIndex; }
    std::int64_t getOldestIndex() const noexcept    { return oldestIndex; }
    const HistoryFrame& frameAt (std::int64_t index) const noexcept { return frames[(size_t) (index & (capacity - 1))]; }
    const Settings& getSettings() const noexcept    { return settings; }
    bool areScalesDirty() const noexcept            { return scalesDirty; }
    bool areColumnsDirty() const noexcept           { return columnsDirty; }
    bool areReadoutsDirty() const noexcept          { return readoutsDirty; }

    double getScrollPosition() const noexcept       { return scrollPosition; }
    double getLag() const noexcept                  { return lag; }
    std::int64_t getRightColumn() const noexcept    { return rightColumn; }
    std::int64_t getFirstValidColumn() const noexcept { return firstValidColumn; }
    std::int64_t getNextColumn() const noexcept     { return nextColumn; }

    float getScale() const noexcept                 { return scale; }
    double getFramesPerColumn() const noexcept      { return framesPerColumn; }
    juce::Rectangle<int> getPlotRect() const noexcept { return plotRect; }
    juce::Rectangle<int> getAreaRect() const noexcept { return areaRect; }
    int getRingWidth() const noexcept               { return ringWidth; }
    int getGlowStep() const noexcept                { return glowStep; }
    int getGlowRows() const noexcept                { return glowRows; }
    int getGlowRadius() const noexcept              { return glowRadius; }
    const std::vector<float>& getGlowKernel() const noexcept { return glowKernel; }

    float getPeakLeft() const noexcept              { return peakLeft; }
    float getPeakRight() const noexcept             { return peakRight; }
    float getMeanLeft() const noexcept              { return meanLeft; }
    float getMeanRight() const noexcept             { return meanRight; }
    float getShortTermNow() const noexcept          { return shortTermNow; }
    float getMomentaryNow() const noexcept          { return momentaryNow; }

    // The largest values over the frames of pixel column c (any c).
    Column sampleColumn (std::int64_t c) const noexcept;

    // The newest column that draw renders, for the current frames and layout.
    std::int64_t newestRenderableColumn() const noexcept;

private:
    // Store and scroll (HistoryStore.cpp).
    void appendFrame (const MeterFrame& f) noexcept;
    void updateReadouts (double dt) noexcept;
    void keepWindowInRing() noexcept;

    // Columns and glow (HistoryColumns.cpp).
    struct ColumnPaint; // one column's colours, heights and lines
    void renderColumn (std::int64_t c, int rows) noexcept;
    ColumnPaint paintFor (std::int64_t c, const Column& col) const noexcept;
    std::uint32_t shadeRow (const ColumnPaint& paint, int row) const noexcept;
    void layOutRows();
    int glowRowsToRender (std::int64_t fromColumn, int limit) const noexcept;
    float heatAround (std::int64_t c, const Column& col) const noexcept;
    void buildGlowCell (std::int64_t k) noexcept;
    void blurGlowCell (std::int64_t k) noexcept;

    // Draw pass (HistoryDraw.cpp).
    void updateColumns() noexcept;
    void composePlot (Surface& surface) const;

    // Scales, overlay, meters and notices (HistoryScales.cpp).
    void paintScales (Surface& surface);
    void paintOverlay (Surface& surface);
    void paintMeters (Surface& surface) const;
    void paintNoticeCard (Surface& surface, float dim);

    // Store.
    std::array<HistoryFrame, capacity> frames;
    std::int64_t writeIndex = -1;
    std::int64_t oldestIndex = 0;

    Settings settings;

    bool scalesDirty = true;
    bool columnsDirty = true;
    bool readoutsDirty = true;

    // Scroll, in frames.
    double scrollPosition = 0.0;
    double lag = 2.0;
    double arrivalPeak = 1.0;    // frames per tick
    int framesSinceTick = 0;
    std::int64_t rightColumn = 0;

    // Geometry.
    float scale = 0.0f;
    double framesPerColumn = 1.0;
    juce::Rectangle<int> plotRect, areaRect;
    int ringWidth = 0;
    std::vector<std::uint32_t> columnPixels; // premultiplied ARGB, ringWidth wide, plotRect high
    std::int64_t firstValidColumn = 0, nextColumn = 0;

    std::array<juce::Colour, 256> heatMap;   // 0 .. 15 dB of gain reduction

    // Glow: cells of glowStep columns, glowRows rows of premultiplied RGBA floats.
    int glowStep = 2;
    int glowRows = 0;
    int glowRadius = 14;
    float glowRowHeight = 2.0f;
    float glowTop = 0.0f;
    std::vector<float> glowKernel;
    std::vector<float> glowSource, glowBlurred;
    // Rows of a cell below which it is all 0, of the source and the blurred cells.
    std::array<int, glowCellCount> glowSourceExtent {}, glowBlurredExtent {};
    std::int64_t firstGlowCell = 0, lastGlowCell = -1;

    // What every column's pixel row shares, set by redrawAll: the row's span in
    // design units and the parts of the layers that depend on the height alone.
    struct RowGeometry
    {
        float top, bottom, mid;
        float peakBodyAlpha;
        float meanMix, meanAlpha;  // the mean body's tint (top to deep) and alpha
        bool glow;                 // the row lies in the glow's rows
        int glowRow0, glowRow1;
        float glowFraction, glowCoverage;
    };
    std::vector<RowGeometry> rowGeometry;

    // Readouts, dB and LUFS.
    float peakLeft = -200.0f, peakRight = -200.0f;
    float meanLeft = -200.0f, meanRight = -200.0f;
    float grReadout = 0.0f, grHold = 0.0f;
    double holdTime = 0.0;
    float shortTermNow = -200.0f, momentaryNow = -200.0f;
    std::int64_t newestReadoutIndex = -1;
    bool readoutsMoving = false;

    // The notice card's shadow, blurred once per scale.
    struct ShadowCache
    {
        float scale = 0.0f;
        juce::Rectangle<int> bounds;   // pixels
        std::vector<float> mask;
    };
    ShadowCache noticeShadow;
};
} // namespace brimvault::ui
