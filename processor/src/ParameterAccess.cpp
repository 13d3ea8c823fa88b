// Parameter reads and writes shared by every other part of the processor:
// the raw values the audio thread reads (non-finite ones replaced by the
// defaults), plain-value writes inside a host gesture, the listen mode, and
// the flush of pending values into the parameter tree.

#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <cmath>

namespace
{
// In the order of RawIndex.
constexpr const char* parameterIDs[] = {
    "style", "drive", "ceiling", "release", "attack", "punch", "curve", "link",
    "contain", "codec_margin_auto", "listen", "target_kind", "target_value", "dither",
    "noise_shaping", "quality", "bypass"
};
} // namespace

void BrimvaultAudioProcessor::bindRawParameters()
{
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = parameters.getRawParameterValue (parameterIDs[i]);
}

float BrimvaultAudioProcessor::readRaw (int index, float fallback) const noexcept
{
    const auto* p = raw[(size_t) index];

    if (p == nullptr)
        return fallback;

    const float v = p->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : fallback;
}

void BrimvaultAudioProcessor::readControls (ControlSnapshot& s) const noexcept
{
    s.style = juce::jlimit (0, 2, (int) std::lround (readRaw (rawStyle, 1.0f)));
    s.drive = readRaw (rawDrive, 0.0f);
    s.ceiling = readRaw (rawCeiling, -1.0f);
    s.release = readRaw (rawRelease, 50.0f);
    s.attack = readRaw (rawAttack, 0.3f);
    s.punch = readRaw (rawPunch, 50.0f);
    s.curve = readRaw (rawCurve, 1.0f) > 0.5f;
    s.link = readRaw (rawLink, 75.0f);
    s.contain = readRaw (rawContain, 1.0f) > 0.5f;
    s.live = preparedLive;
    s.codecMargin = readRaw (rawCodecMargin, 0.0f) > 0.5f;
}

void BrimvaultAudioProcessor::setPlainParameterValue (const juce::String& parameterID, float plainValue)
{
    auto* p = parameters.getParameter (parameterID);

    if (p == nullptr)
        return;

    const float normalised = p->convertTo0to1 (p->getNormalisableRange().snapToLegalValue (plainValue));
    p->beginChangeGesture();
    p->setValueNotifyingHost (normalised);
    p->endChangeGesture();
}

void BrimvaultAudioProcessor::setParameterInTransaction (const juce::String& parameterID, float plainValue,
                                                         const juce::String& transactionName)
{
    // Checked first, so that nothing records an empty transaction.
    if (parameters.getParameter (parameterID) == nullptr || ! std::isfinite (plainValue))
        return;

    guardedUndo().beginNewTransaction (transactionName);
    setPlainParameterValue (parameterID, plainValue);
}

int BrimvaultAudioProcessor::getListenMode() const noexcept
{
    return juce::jlimit (0, 3, (int) std::lround (readRaw (rawListen, 0.0f)));
}

void BrimvaultAudioProcessor::setListenMode (int mode)
{
    const juce::ScopedLock sl (stateLock);
    setPlainParameterValue ("listen", (float) mode);

    // Write the tree node directly so the change never becomes an undo step.
    auto node = parameters.state.getChildWithProperty ("id", "listen");
    if (node.isValid())
        node.setProperty ("value", (float) mode, nullptr);
}

//==============================================================================
void BrimvaultAudioProcessor::flushParametersToTree()
{
    // copyState is the parameter tree's only public way to write the pending
    // values now; the copy itself is thrown away.
    const juce::ScopedLock sl (stateLock);
    parameters.copyState();
}
