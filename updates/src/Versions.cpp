/*
 * Orders dotted version texts and screens text for the shape of one. Both versions are split at
 * the dots and compared part by part from the left, first by leading number and then by suffix,
 * and the first difference decides. The shape check is separate: comparison never calls it and
 * gives an order for any text.
 */
#include <orvane/updates/Versions.h>

namespace orvane::updates
{

namespace
{
    bool isAsciiDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }
    bool isAsciiLetter (juce::juce_wchar c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    struct Part
    {
        juce::String digits; // without leading zeros; empty means 0
        juce::String suffix; // what follows the number
    };

    Part splitPart (const juce::String& text)
    {
        int end = 0;
        while (end < text.length() && isAsciiDigit (text[end]))
            ++end;

        int first = 0;
        while (first < end && text[first] == '0')
            ++first;

        return { text.substring (first, end), text.substring (end) };
    }

    // Numbers of any length, compared as digit strings so nothing overflows.
    int compareNumbers (const juce::String& a, const juce::String& b)
    {
        // Works only because splitPart has stripped leading zeros: more digits then means a larger
        // number, so "10" beats "9".
        if (a.length() != b.length())
            return a.length() < b.length() ? -1 : 1;
        return a.compare (b);
    }

    int compareParts (const juce::String& a, const juce::String& b)
    {
        const auto pa = splitPart (a), pb = splitPart (b);

        if (const int n = compareNumbers (pa.digits, pb.digits); n != 0)
            return n;

        // With equal numbers, a bare part ranks above one with a suffix, so 1.0 is newer than
        // 1.0beta.
        if (pa.suffix.isEmpty() || pb.suffix.isEmpty())
            return pa.suffix.isEmpty() == pb.suffix.isEmpty() ? 0 : (pa.suffix.isEmpty() ? 1 : -1);

        // Suffixes compare as text, digits included, so "rc10" sorts before "rc9".
        return pa.suffix.compareIgnoreCase (pb.suffix);
    }
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto partsA = juce::StringArray::fromTokens (a.trim(), ".", {});
    const auto partsB = juce::StringArray::fromTokens (b.trim(), ".", {});
    const int count = juce::jmax (partsA.size(), partsB.size());

    for (int i = 0; i < count; ++i)
    {
        // A missing part counts as 0, which makes 1.2 equal to 1.2.0 and newer than 1.2.0beta.
        const auto pa = i < partsA.size() ? partsA[i] : juce::String ("0");
        const auto pb = i < partsB.size() ? partsB[i] : juce::String ("0");

        if (const int c = compareParts (pa, pb); c != 0)
            return c < 0 ? -1 : 1;
    }

    return 0;
}

bool isNewerVersion (const juce::String& candidate, const juce::String& current)
{
    return compareVersions (candidate, current) > 0;
}

bool isPlausibleVersionText (const juce::String& text)
{
    constexpr int maxLength = 24;
    constexpr int maxLetters = 8;

    if (text.isEmpty() || text.length() > maxLength || ! isAsciiDigit (text[0]))
        return false;

    // Counts letters over the whole text, not per part.
    int letters = 0;
    juce::juce_wchar previous = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); )
    {
        const auto c = p.getAndAdvance();

        if (c == '.')
        {
            if (previous == '.')
                return false;
        }
        else if (isAsciiLetter (c))
        {
            if (++letters > maxLetters)
                return false;
        }
        else if (! isAsciiDigit (c))
        {
            return false;
        }

        previous = c;
    }

    // A closing dot is refused here; the first-digit test has already ruled out a leading one.
    return previous != '.';
}

} // namespace orvane::updates
