#include <orvane/updates/Addresses.h>

namespace orvane::updates
{

namespace
{
    struct Parts
    {
        juce::String scheme; // lower case
        juce::String host;   // lower case; an IPv6 address keeps its brackets
        bool valid = false;
    };

    bool isAllowedCharacter (juce::juce_wchar c) noexcept
    {
        if (c <= 0x20 || c >= 0x7f)
            return false; // control characters, white space, anything beyond ASCII

        switch (c)
        {
            case '"': case '\'': case '`': case '\\': case '<': case '>':
                return false;
            default:
                return true;
        }
    }

    bool isHostNameCharacter (juce::juce_wchar c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    bool isAllDigits (const juce::String& text) noexcept
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789");
    }

    // Splits "scheme://host[:port][/...|?...|#...]" with strict rules for the
    // authority: no user part, a host name of letters, digits, '-' and '.',
    // or a bracketed IPv6 address, and a port of digits.
    Parts split (const juce::String& address)
    {
        Parts parts;

        if (address.isEmpty() || address.length() > maxWebAddressLength)
            return parts;

        for (auto p = address.getCharPointer(); ! p.isEmpty(); )
            if (! isAllowedCharacter (p.getAndAdvance()))
                return parts;

        const int schemeEnd = address.indexOf ("://");
        if (schemeEnd <= 0)
            return parts;

        parts.scheme = address.substring (0, schemeEnd).toLowerCase();
        const auto rest = address.substring (schemeEnd + 3);
        const int authorityEnd = rest.indexOfAnyOf ("/?#");
        const auto authority = (authorityEnd < 0 ? rest : rest.substring (0, authorityEnd)).toLowerCase();

        juce::String host, port;

        if (authority.startsWithChar ('['))
        {
            const int close = authority.indexOfChar (']');
            if (close < 2)
                return parts;

            host = authority.substring (0, close + 1);
            if (! host.substring (1, host.length() - 1).containsOnly ("0123456789abcdef:."))
                return parts;

            const auto after = authority.substring (close + 1);
            if (after.isNotEmpty())
            {
                if (! after.startsWithChar (':'))
                    return parts;
                port = after.substring (1);
                if (! isAllDigits (port))
                    return parts;
            }
        }
        else
        {
            const int colon = authority.indexOfChar (':');
            host = colon < 0 ? authority : authority.substring (0, colon);

            if (colon >= 0)
            {
                port = authority.substring (colon + 1);
                if (! isAllDigits (port))
                    return parts;
            }

            if (host.isEmpty() || host.startsWithChar ('.') || host.startsWithChar ('-'))
                return parts;

            for (auto p = host.getCharPointer(); ! p.isEmpty(); )
                if (! isHostNameCharacter (p.getAndAdvance()))
                    return parts;
        }

        if (port.isNotEmpty() && (port.length() > 5 || port.getIntValue() < 1 || port.getIntValue() > 65535))
            return parts;

        parts.host = host;
        parts.valid = true;
        return parts;
    }

    // Characters a shell acts on. On Linux the framework opens a web address
    // through /bin/sh -c with the address in double quotes, where `$(...)` and
    // backticks still run; the rest are refused too, so that no quoting on any
    // platform has to be trusted with an address from the network.
    bool hasShellCharacter (const juce::String& address)
    {
        return address.containsAnyOf ("$();|&~`");
    }

    bool isLoopbackHost (const juce::String& host)
    {
        return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
    }
}

bool isSafeWebAddress (const juce::String& address)
{
    const auto parts = split (address);
    return parts.valid && parts.scheme == "https" && ! hasShellCharacter (address);
}

bool isPermittedRequestAddress (const juce::String& address)
{
    const auto parts = split (address);
    if (! parts.valid)
        return false;

    return parts.scheme == "https" || (parts.scheme == "http" && isLoopbackHost (parts.host));
}

bool isPermittedRedirect (const juce::String& from, const juce::String& to)
{
    if (! isPermittedRequestAddress (to))
        return false;

    return split (from).scheme != "https" || split (to).scheme == "https";
}

} // namespace orvane::updates
