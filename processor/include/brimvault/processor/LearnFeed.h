#pragma once

#include <memory>

namespace brimvault::engine { class LoudnessMeter; }

namespace brimvault::processor
{

// The audio side of drive learning: loudness meters on the input and on the
// limited output over the current analysis window (the input's without
// true-peak detection, which nothing reads), and the four readings the learn
// timer evaluates. The meters are allocated at construction; prepare
// and the rest run on the audio thread and allocate nothing.
class LearnFeed
{
public:
    LearnFeed();
    ~LearnFeed();

    void prepare (double sampleRate);

    // A new window: both meters and the short-term maximum start again.
    void restart() noexcept;

    void pushInput (const float* left, const float* right, int n) noexcept;

    // countShortTerm: the window has run long enough (3 s) for the output's
    // short-term loudness to count towards its maximum.
    void pushOutput (const float* left, const float* right, int n, bool countShortTerm) noexcept;

    // LUFS, or dBTP for the true peak; minus infinity while undefined.
    float getInputIntegrated() const noexcept;
    float getOutputIntegrated() const noexcept;
    float getOutputShortTermMax() const noexcept;
    float getOutputMaxTruePeak() const noexcept;

private:
    std::unique_ptr<engine::LoudnessMeter> input, output;
    double outputShortTermMax = -1.0e9;
};

} // namespace brimvault::processor
