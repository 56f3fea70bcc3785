#pragma once
// The addresses a page refers to that are configuration, not literals: where
// the reader's browser loads Leaflet 1.9.4 from, the IGN WMTS host, and the
// IGN key meant for browsers. Tests point the Leaflet address at a loopback
// server that serves Debian's copy.

#include <optional>
#include <string>
#include <string_view>

namespace corvel {

struct PageConfiguration {
    /// Scheme and host of the CDN ("https://cdn.jsdelivr.net"); the page adds "/npm/leaflet@1.9.4/dist/…".
    std::string leafletBase = "https://cdn.jsdelivr.net";
    /// Scheme and host of the IGN WMTS endpoint.
    std::string ignBase = "https://data.geopf.fr";
    /// A key issued for use in browsers (11 characters, lower-case letters and
    /// underscores). Without one, an interactive SCAN 25 map falls back to the
    /// public Plan IGN layer: a key meant for the application's own tile
    /// requests is never put in a page.
    std::optional<std::string> ignBrowserKey;
    /// The product web site's name (the label of the publication choice).
    std::string siteName = "Site Corvel";

    friend bool operator==(const PageConfiguration&, const PageConfiguration&) = default;
};

/// Environment variables that change the defaults: CORVEL_LEAFLET_BASE (an
/// http(s) address, with a path where a mirror serves the release below one),
/// CORVEL_IGN_BASE (an http(s) address without path) and CORVEL_IGN_BROWSER_KEY.
inline constexpr const char* leafletBaseVariable = "CORVEL_LEAFLET_BASE";
inline constexpr const char* ignBaseVariable = "CORVEL_IGN_BASE";
inline constexpr const char* ignBrowserKeyVariable = "CORVEL_IGN_BROWSER_KEY";

/// The defaults changed by the environment; an invalid value is left out.
PageConfiguration pageConfigurationFromEnvironment();
/// "http(s)://host[:port]", with `withPath` a plain path after it (letters,
/// digits, ".", "-", "_", "~" and "/", no empty or ".." segment); the address
/// without its trailing "/", or nothing when it is not such an address.
std::optional<std::string> baseAddress(std::string_view text, bool withPath);
/// A key of 11 lower-case letters and underscores that is not the documented example key.
bool isUsableIgnBrowserKey(const std::string& key);

} // namespace corvel
