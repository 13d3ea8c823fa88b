/*
 * Runs real audio through the processor and checks what the history view reads out and paints from
 * it. Audio goes through processBlock in 512-sample blocks; meter frames then leave the
 * processor's ring in one pop and are pushed to each open view along with a fresh set of settings.
 * A view advances by the audio time since the last tick, not by wall-clock time, and repaints when
 * that reports a change. One test compares readouts and pixels with computed levels, the other
 * writes a PNG for viewing.
 */
#include "HistoryFixture.h"
#include "../processor/ProcessorFixture.h"

#include <brimvault/editor/Type.h>
#include <brimvault/face/Palette.h>

using namespace brimvault::test;

namespace
{
// What the editor's frame tick gathers for the history from the processor.
HistoryView::Settings settingsOf (BrimvaultAudioProcessor& p)
{
    auto& tree = p.getValueTreeState();
    const auto& readouts = p.getReadouts();
    HistoryView::Settings s;
    s.style = juce::jlimit (0, 2, (int) std::lround (tree.getRawParameterValue ("style")->load()));
    s.effectiveCeilingDb = readouts.effectiveCeilingDb.load();
    s.ceilingDb = tree.getRawParameterValue ("ceiling")->load();
    s.targetLevel = p.getTargetDisplayValue();
    s.integratedLufs = readouts.integratedLufs.load();
    s.maxTruePeakDb = readouts.maxTruePeakDb.load();
    s.listenMode = readouts.effectiveListen.load();
    // A margin of 0.05 dB or less counts as inactive.
    s.codecMarginActive = readouts.codecMarginDb.load() > 0.05f;
    s.bypassed = tree.getRawParameterValue ("bypass")->load() > 0.5f || readouts.hostBypassed.load();
    return s;
}

// A processor playing a programme to open history views at 60 ticks a second
// of audio time, each tick draining the meter ring as the editor does.
struct LiveHistory
{
    std::unique_ptr<BrimvaultAudioProcessor> processor = ProcessorTest::makeProcessor (48000.0, 512);
    std::vector<std::pair<HistoryView, brimvault::ui::Surface>> views;
    // As large as the ring, so a single pop has room for everything waiting in it.
    std::vector<MeterFrame> drained = std::vector<MeterFrame> (MeterFifo::capacity);
    double audioTime = 0.0, lastTick = 0.0;

    explicit LiveHistory (std::initializer_list<float> scales)
    {
        for (float scale : scales)
            views.emplace_back (HistoryView(), makeSurface (scale));
        // Each view needs a layout before the first tick, since the frames per column follow from
        // the surface's scale.
        for (auto& [view, surface] : views)
            view.redrawAll (surface);
        processor->editorOpened();
    }

    // Takes the buffer by value because processBlock overwrites it in place. Time carries over
    // between calls, so frames left after the last tick of one call are drained in the next.
    void play (juce::AudioBuffer<float> audio)
    {
        juce::MidiBuffer midi;
        for (int offset = 0; offset < audio.getNumSamples(); offset += 512)
        {
            // Refers to the samples in audio without copying them. The last block may be short: 5
            // s is 240000 samples, 468 full blocks and one of 384.
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, offset, juce::jmin (512, audio.getNumSamples() - offset));
            processor->processBlock (block, midi);
            audioTime += block.getNumSamples() / 48000.0;
            // Tested once per block of 10.67 ms, so with full blocks a tick falls on every second
            // one, 21.33 ms apart.
            if (audioTime - lastTick >= 1.0 / 60.0)
                frameTick();
        }
    }

    void frameTick()
    {
        // Popped once for all views: a pop per view would leave the later ones without these
        // frames.
        const int n = processor->getMeterFifo().pop (drained.data(), MeterFifo::capacity);
        const auto settings = settingsOf (*processor);
        for (auto& [view, surface] : views)
        {
            view.push (drained.data(), n);
            view.settingsChanged (settings);
            if (view.advance (audioTime - lastTick))
                view.draw (surface);
        }
        // Set after the loop, as every view's time step is measured from the previous tick.
        lastTick = audioTime;
    }
};

juce::AudioBuffer<float> sine (double seconds, double db, double hz = 1000.0)
{
    juce::AudioBuffer<float> b (2, (int) (seconds * 48000.0));
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, amplitude (db) * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 48000.0));
    b.copyFrom (1, 0, b, 0, 0, b.getNumSamples());
    return b;
}
} // namespace

// A -6 dBFS sine driven 12 dB into the ceiling: about 6 dB plus the ceiling
// of reduction, and a mean level 3 dB under the ceiling, read and drawn.
TEST (HistoryProcessorTest, SineDrivenIntoTheCeilingShowsItsReductionAndLevel)
{
    // Declared first so that it is destroyed last, after the processor and the images.
    juce::ScopedJuceInitialiser_GUI juce;
    LiveHistory live ({ 1.0f });
    live.processor->setPlainParameterValue ("drive", 12.0f);
    live.play (sine (3.0, -6.0));

    auto& [view, surface] = live.views.front();
    const float ceiling = live.processor->getReadouts().effectiveCeilingDb.load();
    ASSERT_LT (ceiling, -0.5f);
    // 3 s at 187.5 frames a second gives about 560 frames.
    ASSERT_GT (view.getWriteIndex(), 500);

    // The driven peak is -6 + 12 = +6 dB, so a ceiling of -1 dB would need 7 dB of reduction. A
    // sine's mean square is half its squared peak, hence the 3.01 dB below.
    const float reduction = 6.0f - ceiling;
    EXPECT_NEAR (view.getGrReadout(), reduction, 0.7f);
    EXPECT_NEAR (view.frameAt (view.getWriteIndex()).grA, reduction, 0.7f);
    EXPECT_NEAR (view.getMeanLeft(), ceiling - 3.01f, 0.3f);
    EXPECT_NEAR (view.getMeanRight(), ceiling - 3.01f, 0.3f);
    EXPECT_NEAR (view.frameAt (view.getWriteIndex()).rmsDb, ceiling - 3.01f, 0.3f);
    EXPECT_NEAR (view.getPeakLeft(), ceiling, 0.5f);

    // The fill reaches down to the reduction's row, in the plot and in the meter.
    const int row = (int) std::lround (40.0 + 27.0 * reduction);
    auto& frame = surface.frameLayer;
    // Row 40 is 0 dB and each dB takes 27 pixels: 7 dB ends at row 229. Column 600 lies in the
    // 736-pixel plot, column 778 to the right of it.
    const auto fill = pixelAt (frame, 600, row - 12);
    EXPECT_GT (fill.getRed(), fill.getBlue() + 80);
    EXPECT_GT (pixelAt (frame, 778, row - 4).getRed(), 200);
    EXPECT_LT (pixelAt (frame, 778, row + 4).getRed(), 100);
}

// The display after a few seconds of programme at 100 % and 160 %, then
// bypassed, then listening to Delta: one sheet for a person to look at.
TEST (HistoryProcessorTest, WritesTheHistorySheet)
{
    juce::ScopedJuceInitialiser_GUI juce;
    LiveHistory live ({ 1.0f, 1.6f });
    live.processor->setPlainParameterValue ("drive", 10.0f);
    live.processor->setPlainParameterValue ("target_kind", 1.0f);
    live.processor->setPlainParameterValue ("target_value", -9.0f);

    const int gap = 40, labelHeight = 36;
    // 890 and 1424 are the area widths at the two scales, 775 the taller area's height. Another
    // scale in the list above needs new numbers here.
    const int width = 890 + 1424 + 3 * gap, rowHeight = 775 + labelHeight + gap;
    juce::Image sheet (juce::Image::ARGB, width, 3 * rowHeight + gap, true, juce::SoftwareImageType());
    sheet.clear (sheet.getBounds(), brimvault::ui::palette::sheet);

    int row = 0;
    // Copies what each view last drew into the next row; the sheet has height for three calls.
    const auto snapshot = [&] (const juce::String& title) {
        int x = gap;
        const int y = gap + row * rowHeight;
        for (auto& [view, surface] : live.views)
        {
            const auto area = view.getAreaRect();
            juce::Graphics g (sheet);
            g.drawImageAt (surface.frameLayer.getClippedImage (area), x, y + labelHeight);
            brimvault::ui::type::drawText (sheet, 1.0f, { 600, 13.0f, 0.08f, false, 0 },
                                           title + "  " + juce::String (view.getScale(), 1) + "x",
                                           (float) x, (float) (y + 24), brimvault::ui::palette::text, {});
            x += area.getWidth() + gap;
        }
        ++row;
    };

    live.play (makeMusic (48000 * 5, 48000.0, 0.5f, 3));
    snapshot ("PROGRAMME");
    EXPECT_GT (live.views.front().first.getGrHold(), 2.0f);

    // The plot spans five seconds, so after this 1 s the sheet still shows about 4 s of the
    // programme beside the bypassed part.
    live.processor->setPlainParameterValue ("bypass", 1.0f);
    live.play (makeMusic (48000 * 1, 48000.0, 0.5f, 4));
    snapshot ("BYPASS");

    live.processor->setPlainParameterValue ("bypass", 0.0f);
    live.processor->setListenMode (2);
    live.play (makeMusic (48000 * 2, 48000.0, 0.5f, 5));
    snapshot ("DELTA");
    // Shows that the mode travelled from the processor's readouts through a tick into the view.
    EXPECT_EQ (live.views.front().first.getSettings().listenMode, 2);

    juce::File file (BRIMVAULT_HISTORY_SHEET);
    // FileOutputStream appends to an existing file, so an old sheet has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (sheet, out));
}
