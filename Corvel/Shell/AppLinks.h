#pragma once
// The three addresses of the product web site. Its base address (scheme and
// host, perhaps a port) is configuration: the environment variable
// CORVEL_WEBSITE_URL; with none the application has no site (the version
// feed is not read, the help and download pages do not open).

#include <QUrl>

#include <optional>
#include <string>

namespace corvel {

struct AppLinks {
    /// "https://corvel.example", without a trailing slash; none when not configured.
    std::optional<std::string> baseAddress;

    /// The configured site (CORVEL_WEBSITE_URL, blank or "TODO" meaning none).
    static AppLinks fromConfiguration();

    bool isConfigured() const noexcept { return baseAddress.has_value(); }
    /// base + "/download/"; an empty URL without a site.
    QUrl downloadPage() const;
    /// base + "/aide/".
    QUrl helpPage() const;
    /// base + "/version.json".
    QUrl versionFeed() const;
};

} // namespace corvel
