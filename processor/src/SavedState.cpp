// The host's project keeps each instance's state as the framework's binary
// XML blob: root BRIMVAULT (stateVersion 1) holding a copy of PARAMETERS.

#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <orvane/midi/MidiLearn.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr int stateVersion = 1;
const juce::Identifier rootType { "BRIMVAULT" };
const juce::Identifier versionProperty { "stateVersion" };

// The framework's XML reader is not safe with every text, so two kinds are
// refused before it sees them:
// - Nesting. Our own state nests four elements deep; the reader, the tree
//   conversion and the tree copy all recurse once per level, so a few
//   megabytes of opening tags would run them out of stack. The count errs on
//   the deep side (a '<' inside a comment counts), which only refuses text
//   our writer never produces.
// - A processing instruction ("<?...?>") inside the root element followed by
//   text: the reader's text scanner rolls back to it, makes no progress and
//   loops for ever, adding an empty text element each time. Our writer puts
//   the XML declaration only in front of the root.
constexpr int maxNesting = 64;

bool isSafeForXmlReader (const char* text, size_t length) noexcept
{
    int depth = 0;
    bool insideRoot = false;

    for (size_t i = 0; i < length; ++i)
    {
        if (text[i] == '<')
        {
            const char next = i + 1 < length ? text[i + 1] : '\0';

            if (next == '/')
            {
                depth = juce::jmax (0, depth - 1);
            }
            else if (next == '?')
            {
                if (insideRoot)
                    return false;
            }
            else if (next != '!')
            {
                insideRoot = true;

                if (++depth > maxNesting)
                    return false;
            }
        }
        else if (text[i] == '/' && i + 1 < length && text[i + 1] == '>')
        {
            depth = juce::jmax (0, depth - 1);
        }
    }

    return true;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
// The framework's XML reader trusts its text: a stray lead byte near the end
// makes it read past the string, so undecodable text is refused up front.
bool isWellFormedUtf8 (const char* text, size_t length) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    size_t i = 0;

    while (i < length)
    {
        const unsigned c = s[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        int extra;
        unsigned low = 0x80, high = 0xbf;

        if (c >= 0xc2 && c <= 0xdf)       extra = 1;
        else if (c == 0xe0)               { extra = 2; low = 0xa0; }
        else if (c == 0xed)               { extra = 2; high = 0x9f; }
        else if (c >= 0xe1 && c <= 0xef)  extra = 2;
        else if (c == 0xf0)               { extra = 3; low = 0x90; }
        else if (c >= 0xf1 && c <= 0xf3)  extra = 3;
        else if (c == 0xf4)               { extra = 3; high = 0x8f; }
        else                              return false;

        if (length - i <= (size_t) extra)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const unsigned next = s[i + (size_t) k];
            const unsigned lo = k == 1 ? low : 0x80u;
            const unsigned hi = k == 1 ? high : 0xbfu;

            if (next < lo || next > hi)
                return false;
        }

        i += (size_t) extra + 1;
    }

    return true;
}
} // namespace

void BrimvaultAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl (stateLock);

    juce::ValueTree root (rootType);
    root.setProperty (versionProperty, stateVersion, nullptr);
    root.appendChild (parameters.copyState(), nullptr);

    if (auto xml = root.createXml())
        copyXmlToBinary (*xml, destData);
}

void BrimvaultAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock sl (stateLock);

    // The framework's layout: "VC2!", a 32-bit little-endian length, the
    // UTF-8 text and a zero byte. Read it by hand so that a truncated or
    // hostile blob is refused instead of read past its end.
    if (data == nullptr || sizeInBytes < 9)
        return;

    const auto* bytes = static_cast<const char*> (data);
    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return;

    const auto storedLength = (std::int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (storedLength <= 0)
        return;

    const auto textLength = (size_t) juce::jmin ((std::int64_t) storedLength, (std::int64_t) sizeInBytes - 8);
    if (! isWellFormedUtf8 (bytes + 8, textLength) || ! isSafeForXmlReader (bytes + 8, textLength))
        return;

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) textLength);

    auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->hasTagName (rootType.toString()))
        return;

    const auto root = juce::ValueTree::fromXml (*xml);
    if (! root.isValid() || (int) root.getProperty (versionProperty) != stateVersion)
        return;

    const auto stored = root.getChildWithName (parameters.state.getType());
    if (! stored.isValid())
        return;

    auto tree = stored.createCopy();

    // A loaded state always starts in Normal listening. Every node of the ID
    // is set: with two of them the parameter would follow the last one.
    for (auto child : tree)
        if (child.getProperty ("id").toString() == "listen")
            child.setProperty ("value", 0.0f, nullptr);

    // A state from before the bypass parameter loads unbypassed.
    if (! tree.getChildWithProperty ("id", "bypass").isValid())
    {
        juce::ValueTree node ("PARAM");
        node.setProperty ("id", "bypass", nullptr);
        node.setProperty ("value", 0.0f, nullptr);
        tree.appendChild (node, nullptr);
    }

    for (auto child : tree)
    {
        if (! child.hasProperty ("id") || ! child.hasProperty ("value"))
            continue;

        auto* p = parameters.getParameter (child.getProperty ("id").toString());
        if (p == nullptr)
            continue;

        const double v = child.getProperty ("value");
        if (! std::isfinite (v))
        {
            const float plainDefault = p->getNormalisableRange().snapToLegalValue (p->convertFrom0to1 (p->getDefaultValue()));
            child.setProperty ("value", plainDefault, nullptr);
        }
    }

    parameters.replaceState (tree);
    midiLearn->stateLoaded();
    guardedUndoRecord.clearFlags();
    settingsChanged.store (true);
    reprepare();
}
