#pragma once
// The choices a web page is built with (map and profile as pictures or drawn
// in the browser, folder or publication, photos, notes), their stored values
// and French labels, their JSON form, and the failure of the page builders.

#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "CorvelCore/Track/EnumTraits.h"

namespace corvel {

struct WebExportOptions {
    enum class MapRendering { staticImage, interactive };
    enum class ProfileRendering { staticImage, interactive };
    enum class Output { folder, publishBunny };

    MapRendering map = MapRendering::interactive;
    ProfileRendering profile = ProfileRendering::interactive;
    Output output = Output::folder;
    bool includePhotos = true;
    bool includeNotes = true;

    /// Compact JSON with the five members.
    std::string toJson() const;
    /// Nothing when a member is missing, of another type, not a stored value,
    /// or the text is no JSON; other members are ignored.
    static std::optional<WebExportOptions> fromJson(std::string_view text);

    friend bool operator==(const WebExportOptions&, const WebExportOptions&) = default;
};

std::string_view rawValue(WebExportOptions::MapRendering v) noexcept;
std::string_view rawValue(WebExportOptions::ProfileRendering v) noexcept;
std::string_view rawValue(WebExportOptions::Output v) noexcept;
template <> std::optional<WebExportOptions::MapRendering> fromRawValue<WebExportOptions::MapRendering>(std::string_view);
template <> std::optional<WebExportOptions::ProfileRendering> fromRawValue<WebExportOptions::ProfileRendering>(std::string_view);
template <> std::optional<WebExportOptions::Output> fromRawValue<WebExportOptions::Output>(std::string_view);
template <> std::span<const WebExportOptions::MapRendering> allCases<WebExportOptions::MapRendering>();
template <> std::span<const WebExportOptions::ProfileRendering> allCases<WebExportOptions::ProfileRendering>();
template <> std::span<const WebExportOptions::Output> allCases<WebExportOptions::Output>();

std::string label(WebExportOptions::MapRendering v);
std::string label(WebExportOptions::ProfileRendering v);
/// "Dossier", or the product web site's name (`siteName`) for a publication.
std::string label(WebExportOptions::Output v, std::string_view siteName);

enum class HTMLReportErrorKind { noTrackData, renderFailed };
std::string_view errorKindName(HTMLReportErrorKind kind) noexcept;

/// What a page builder throws; `what()` is the French message shown unchanged.
class HTMLReportError : public std::exception {
public:
    explicit HTMLReportError(HTMLReportErrorKind kind) : kind_(kind) {}
    HTMLReportErrorKind kind() const noexcept { return kind_; }
    /// "Cette activité ne contient pas de trace." / "Échec de la génération de la page web."
    std::string errorDescription() const { return what(); }
    const char* what() const noexcept override;

    friend bool operator==(const HTMLReportError& a, const HTMLReportError& b) noexcept { return a.kind_ == b.kind_; }

private:
    HTMLReportErrorKind kind_;
};

} // namespace corvel
