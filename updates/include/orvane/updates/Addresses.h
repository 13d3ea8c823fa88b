#pragma once

#include <juce_core/juce_core.h>

namespace orvane::updates
{

// Longest web address taken from the update service.
inline constexpr int maxWebAddressLength = 2048;

// A web address that may be shown to the user or handed to a browser: an
// https address of at most maxWebAddressLength characters whose host is a
// plain name or IP address (optionally with a port; no user part), made only
// of printable ASCII without white space, quotes, backslashes or angle
// brackets.
bool isSafeWebAddress (const juce::String& address);

// An address the checker may send its request to: an https address as above,
// or plain http when the host is this machine's loopback address
// (127.0.0.1, [::1] or localhost), which no one else can listen on.
bool isPermittedRequestAddress (const juce::String& address);

// Whether a redirect from `from` to `to` may be followed: the target must be
// a permitted request address, and a request that is on https stays on it.
bool isPermittedRedirect (const juce::String& from, const juce::String& to);

} // namespace orvane::updates
