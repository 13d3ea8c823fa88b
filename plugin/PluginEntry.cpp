#include <brimvault/editor/shell/BrimvaultAudioProcessorEditor.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>

// The wrappers' factory: one processor per plug-in instance, owned and
// deleted by the wrapper. The class's own operator new gives it 64-byte
// alignment. The processor library knows no editor; the deliverables give
// it theirs here.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    BrimvaultAudioProcessor::setEditorFactory ([] (BrimvaultAudioProcessor& p) -> juce::AudioProcessorEditor*
    {
        return new BrimvaultAudioProcessorEditor (p);
    });

    return new BrimvaultAudioProcessor();
}
