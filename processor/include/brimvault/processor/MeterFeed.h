#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

// What the audio thread hands to the editor: one record per meter frame
// (about 5.3 ms of audio) through a single-writer, single-reader ring, and a
// few published readings that the editor and the panel read without locks.

// Twelve floats per meter frame, measured on the limited signal before
// dither, listen processing and the bypass crossfade. Peaks and mean squares
// are linear, gain reductions in dB, loudness in LUFS (-200 when undefined).
struct MeterFrame
{
    enum Slot
    {
        outputPeak = 0,
        leftPeak,
        rightPeak,
        leftMeanSquare,
        rightMeanSquare,
        inputPeakAfterDrive,
        reductionMaxA,
        truePeakHold,
        meanSquareBoth,
        reductionMaxB,
        shortTermLufs,
        momentaryLufs,
        numSlots
    };

    std::array<float, numSlots> values {};

    float& operator[] (int slot) noexcept             { return values[(size_t) slot]; }
    float operator[] (int slot) const noexcept        { return values[(size_t) slot]; }

    static MeterFrame silent() noexcept
    {
        MeterFrame f;
        f[shortTermLufs] = -200.0f;
        f[momentaryLufs] = -200.0f;
        return f;
    }
};

// 2048 frames; one slot always stays free, so at most 2047 wait. The audio
// thread writes, the editor's frame tick reads; each owns one index.
struct MeterFifo
{
    static constexpr int capacity = 2048;

    MeterFifo() noexcept
    {
        frames.fill (MeterFrame::silent());
    }

    // Writer side: false when the ring is full (the frame is dropped).
    bool push (const MeterFrame& frame) noexcept
    {
        int start1, size1, start2, size2;
        fifo.prepareToWrite (1, start1, size1, start2, size2);

        if (size1 + size2 < 1)
            return false;

        frames[(size_t) (size1 > 0 ? start1 : start2)] = frame;
        fifo.finishedWrite (1);
        return true;
    }

    // Reader side: copies up to maxFrames into dest and returns how many.
    int pop (MeterFrame* dest, int maxFrames) noexcept
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (maxFrames, start1, size1, start2, size2);

        for (int i = 0; i < size1; ++i)
            dest[i] = frames[(size_t) (start1 + i)];
        for (int i = 0; i < size2; ++i)
            dest[size1 + i] = frames[(size_t) (start2 + i)];

        fifo.finishedRead (size1 + size2);
        return size1 + size2;
    }

    int getNumReady() const noexcept    { return fifo.getNumReady(); }

    // Only while no writer touches the ring (the open-editor count is 0).
    void clear() noexcept               { fifo.reset(); }

    juce::AbstractFifo fifo { capacity };
    std::array<MeterFrame, capacity> frames;
};

// Values the processor publishes for the editor, and the editor's flags to
// the processor. Each value has one writer and is stored and loaded whole.
struct MeterReadouts
{
    std::atomic<float> momentaryLufs { -1.0e9f };
    std::atomic<float> shortTermLufs { -1.0e9f };
    std::atomic<float> integratedLufs { -1.0e9f };
    std::atomic<float> loudnessRange { 0.0f };
    std::atomic<float> maxTruePeakDb { -1.0e9f };
    std::atomic<bool> resetLoudness { false };
    std::atomic<int> openEditorCount { 0 };
    std::atomic<int> frameLength { 373 };
    std::atomic<float> effectiveCeilingDb { -1.0f };
    std::atomic<float> codecMarginDb { 0.0f };
    std::atomic<bool> hostBypassed { false };
    std::atomic<int> effectiveListen { 0 };
    std::atomic<float> unityGainDb { 0.0f };
};
