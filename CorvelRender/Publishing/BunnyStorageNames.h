#pragma once
// The names the storage zone may be asked for, and how long a busy zone (or
// one whose transfer was cut) is waited for, for the zone client's files.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "CorvelCore/Platform/HttpClient.h"

namespace corvel {

inline bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

/// A folder or file name the zone may be asked for: letters, digits, ".",
/// "_" and "-", and not a step out of its folder.
inline bool isSafeName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
            || c == '-';
    });
}

/// Every "/"-separated component of `folder` is a safe name, and there are
/// two at least (a prefix alone, "traces", names every item's folder at once).
bool isSafeFolder(std::string_view folder);
/// An address formed as text, with spaces, non-ASCII letters and the other
/// characters a URL may not hold percent-encoded in UTF-8; nothing when it
/// cannot be used: control characters, no host, or a "." or ".." path
/// component (the transfer library would fold it and reach another folder).
std::optional<std::string> buildAddress(std::string_view text);

/// Tries of one upload the zone answers as busy (429, 502, 503, 504) or whose
/// transfer is cut, the first included.
inline constexpr int zoneUploadTries = 4;
/// A "Retry-After" is obeyed up to this long.
inline constexpr std::chrono::seconds longestZoneWait{30};

/// How long to wait before trying again an upload answered `response` after
/// `tries` tries: nothing when the answer is not a busy one or the tries are
/// spent; else its "Retry-After" in seconds (within `longestZoneWait`), or
/// 1 s, then 2 s, then 4 s.
std::optional<std::chrono::milliseconds> zoneRetryWait(const HttpResponse& response, int tries);
/// The same for an upload that ended in `error`: a transfer cut on the way
/// (the connection broke, the answer was not HTTP) is tried again as a busy
/// answer without "Retry-After" is; nothing else is (a cancel, a time-out,
/// a zone that cannot be reached or not trusted).
std::optional<std::chrono::milliseconds> zoneRetryWait(const HttpError& error, int tries);

} // namespace corvel
