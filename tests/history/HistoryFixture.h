#pragma once

#include <brimvault/face/history/HistoryView.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace brimvault::test
{
using brimvault::ui::HistoryView;

// Linear amplitude of a level in dB.
inline float amplitude (double db)              { return (float) std::pow (10.0, db / 20.0); }

// A meter frame of a steady signal: peaks and mean squares on both channels,
// a gain reduction (A and B) and a short-term loudness.
inline MeterFrame steadyFrame (double peakDb, double meanSquareDb, float reductionDb = 0.0f, float shortTerm = -200.0f)
{
    auto f = MeterFrame::silent();
    const float peak = peakDb <= -200.0 ? 0.0f : amplitude (peakDb);
    const float ms = meanSquareDb <= -200.0 ? 0.0f : (float) std::pow (10.0, meanSquareDb / 10.0);
    f[MeterFrame::outputPeak] = f[MeterFrame::leftPeak] = f[MeterFrame::rightPeak] = peak;
    f[MeterFrame::leftMeanSquare] = f[MeterFrame::rightMeanSquare] = f[MeterFrame::meanSquareBoth] = ms;
    f[MeterFrame::reductionMaxA] = f[MeterFrame::reductionMaxB] = reductionDb;
    f[MeterFrame::shortTermLufs] = f[MeterFrame::momentaryLufs] = shortTerm;
    return f;
}

// The editor's two layers at a scale, the panel layer in the panel's colour.
inline ui::Surface makeSurface (float scale)
{
    ui::Surface s;
    s.pixelWidth = (int) std::lround (1040.0 * scale);
    s.pixelHeight = (int) std::lround (640.0 * scale);
    s.scale = (float) s.pixelWidth / 1040.0f;
    s.panelLayer = juce::Image (juce::Image::ARGB, s.pixelWidth, s.pixelHeight, false, juce::SoftwareImageType());
    s.panelLayer.clear (s.panelLayer.getBounds(), juce::Colour (0xff1a1e25u));
    s.frameLayer = s.panelLayer.createCopy();
    return s;
}

// Pushes frames as a tick would and advances the view.
inline bool tick (HistoryView& view, const std::vector<MeterFrame>& batch, double dt)
{
    view.push (batch.data(), (int) batch.size());
    return view.advance (dt);
}

inline juce::PixelARGB pixelAt (juce::Image image, int x, int y)
{
    const juce::Image::BitmapData data (image, x, y, 1, 1, juce::Image::BitmapData::readOnly);
    return *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (0, 0));
}

inline int brightness (juce::PixelARGB p)     { return p.getRed() + p.getGreen() + p.getBlue(); }
} // namespace brimvault::test
