// Feeds arbitrary bytes to the processor as a host's saved state. A blob is
// either refused, leaving every parameter as it was, or loaded whole: every
// parameter finite and in its range, listening back in Normal. Anything
// else, and any crash or sanitiser report, is a finding.

#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
struct Instance
{
    juce::ScopedJuceInitialiser_GUI juce;
    BrimvaultAudioProcessor processor;

    Instance() { processor.prepareToPlay (48000.0, 512); }
};

std::vector<float> valuesOf (BrimvaultAudioProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (param->getValue());
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static Instance instance;
    auto& p = instance.processor;

    p.setListenMode (2);
    const auto before = valuesOf (p);

    p.setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    const auto after = valuesOf (p);
    if (after == before)
        return 0;

    for (auto* param : p.getParameters())
    {
        const float v = param->getValue();
        if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
            std::abort();
    }

    if (p.getListenMode() != 0)
        std::abort();

    return 0;
}
