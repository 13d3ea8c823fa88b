// The learn feed: what the audio thread measures for drive learning.

#include <brimvault/processor/LearnFeed.h>

#include <brimvault/engine/LoudnessMeter.h>

#include <limits>

namespace brimvault::processor
{

namespace
{
// The meters report an undefined loudness as a huge negative number.
float reading (double v) noexcept
{
    // Converting a double outside float's range is undefined, hence the explicit infinity.
    // LearnState's loudness check then fails and the window is measured again.
    return v < -1.0e299 ? -std::numeric_limits<float>::infinity() : (float) v;
}
} // namespace

// Only the integrated loudness of the input is read, so its meter can skip the true peak.
LearnFeed::LearnFeed()
    : input (std::make_unique<engine::LoudnessMeter> (engine::LoudnessMeter::TruePeak::skip)),
      output (std::make_unique<engine::LoudnessMeter>())
{
}

// unique_ptr needs the complete LoudnessMeter type to delete it, which this file includes.
LearnFeed::~LearnFeed() = default;

void LearnFeed::prepare (double sampleRate)
{
    input->prepare (sampleRate);
    output->prepare (sampleRate);
}

void LearnFeed::restart() noexcept
{
    input->reset();
    output->reset();
    // Lies far below real loudness yet within float's range, so reading() passes it on as a finite
    // number.
    outputShortTermMax = -1.0e9;
}

void LearnFeed::pushInput (const float* left, const float* right, int n) noexcept
{
    input->push (left, right, n);
}

void LearnFeed::pushOutput (const float* left, const float* right, int n, bool countShortTerm) noexcept
{
    output->push (left, right, n);

    if (countShortTerm)
    {
        // Sampled once per push, after the new samples are in. An undefined loudness is lower than
        // the start value and cannot raise the maximum.
        const double shortTerm = output->getShortTerm();
        if (outputShortTermMax < shortTerm)
            outputShortTermMax = shortTerm;
    }
}

float LearnFeed::getInputIntegrated() const noexcept       { return reading (input->getIntegrated()); }
float LearnFeed::getOutputIntegrated() const noexcept      { return reading (output->getIntegrated()); }
float LearnFeed::getOutputShortTermMax() const noexcept    { return reading (outputShortTermMax); }
float LearnFeed::getOutputMaxTruePeak() const noexcept     { return reading (output->getMaxTruePeakDb()); }

} // namespace brimvault::processor
