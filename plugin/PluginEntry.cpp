#include <brimvault/processor/BrimvaultAudioProcessor.h>

// The wrappers' factory: one processor per plug-in instance, owned and
// deleted by the wrapper. The class's own operator new gives it 64-byte
// alignment.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrimvaultAudioProcessor();
}
