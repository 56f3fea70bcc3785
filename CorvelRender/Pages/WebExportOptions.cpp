/*
 * Turns the web export choices and the page failure into text and back. Writing goes through the
 * rawValue overloads, and reading looks for the enumerator whose rawValue equals the text, so each
 * stored spelling is written in one place and the two directions cannot drift apart. The JSON
 * reader builds on that lookup and accepts only a complete set of choices, while the French labels
 * are for display and are never parsed.
 */
#include "CorvelRender/Pages/WebExportOptions.h"

#include <array>

#include <nlohmann/json.hpp>

namespace corvel {

namespace {

// These arrays are both what caseOf searches and what allCases hands out as a span, which stays
// valid because they have static storage. An enumerator left out of its array could be written but
// not read back.
constexpr std::array mapCases{WebExportOptions::MapRendering::staticImage, WebExportOptions::MapRendering::interactive};
constexpr std::array profileCases{WebExportOptions::ProfileRendering::staticImage,
                                  WebExportOptions::ProfileRendering::interactive};
constexpr std::array outputCases{WebExportOptions::Output::folder, WebExportOptions::Output::publishBunny};

// Compares exactly, case included: "folder" gives Output::folder, while "Folder" or an empty text
// gives nothing.
template <class E, std::size_t N>
std::optional<E> caseOf(const std::array<E, N>& cases, std::string_view text)
{
    for (E c : cases)
        if (rawValue(c) == text)
            return c;
    return std::nullopt;
}

// A string member that is one of the enumeration's stored values, else nothing.
template <class E>
std::optional<E> enumMember(const nlohmann::json& object, const char* name)
{
    auto it = object.find(name);
    // The type is checked first because get_ref throws on a value that is not a string.
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return fromRawValue<E>(it->get_ref<const std::string&>());
}

std::optional<bool> boolMember(const nlohmann::json& object, const char* name)
{
    auto it = object.find(name);
    // No conversion is made: 1 or "true" counts as no boolean, and fromJson then gives nothing.
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

} // namespace

std::string_view rawValue(WebExportOptions::MapRendering v) noexcept
{
    // Any value but the first falls to the second text, so a third enumerator would need its own
    // branch here and in label.
    return v == WebExportOptions::MapRendering::staticImage ? "staticImage" : "interactive";
}
std::string_view rawValue(WebExportOptions::ProfileRendering v) noexcept
{
    return v == WebExportOptions::ProfileRendering::staticImage ? "staticImage" : "interactive";
}
std::string_view rawValue(WebExportOptions::Output v) noexcept
{
    return v == WebExportOptions::Output::folder ? "folder" : "publishBunny";
}

template <>
std::optional<WebExportOptions::MapRendering> fromRawValue<WebExportOptions::MapRendering>(std::string_view text)
{
    return caseOf(mapCases, text);
}
template <>
std::optional<WebExportOptions::ProfileRendering> fromRawValue<WebExportOptions::ProfileRendering>(std::string_view text)
{
    return caseOf(profileCases, text);
}
template <>
std::optional<WebExportOptions::Output> fromRawValue<WebExportOptions::Output>(std::string_view text)
{
    return caseOf(outputCases, text);
}
template <>
std::span<const WebExportOptions::MapRendering> allCases<WebExportOptions::MapRendering>()
{
    return mapCases;
}
template <>
std::span<const WebExportOptions::ProfileRendering> allCases<WebExportOptions::ProfileRendering>()
{
    return profileCases;
}
template <>
std::span<const WebExportOptions::Output> allCases<WebExportOptions::Output>()
{
    return outputCases;
}

std::string label(WebExportOptions::MapRendering v)
{
    return v == WebExportOptions::MapRendering::staticImage ? "Image statique" : "Carte interactive";
}
std::string label(WebExportOptions::ProfileRendering v)
{
    return v == WebExportOptions::ProfileRendering::staticImage ? "Image statique" : "Graphique interactif";
}
std::string label(WebExportOptions::Output v, std::string_view siteName)
{
    return v == WebExportOptions::Output::folder ? std::string("Dossier") : std::string(siteName);
}

std::string WebExportOptions::toJson() const
{
    nlohmann::json j;
    j["map"] = rawValue(map);
    j["profile"] = rawValue(profile);
    j["output"] = rawValue(output);
    j["includePhotos"] = includePhotos;
    j["includeNotes"] = includeNotes;
    // The library's default object sorts its keys, so the text begins with includeNotes whatever
    // the order of the assignments above.
    return j.dump();
}

std::optional<WebExportOptions> WebExportOptions::fromJson(std::string_view text)
{
    // With false as the third argument, malformed text gives a discarded value instead of an
    // exception.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    auto map = enumMember<MapRendering>(j, "map");
    auto profile = enumMember<ProfileRendering>(j, "profile");
    auto output = enumMember<Output>(j, "output");
    auto photos = boolMember(j, "includePhotos");
    auto notes = boolMember(j, "includeNotes");
    if (!map || !profile || !output || !photos || !notes)
        return std::nullopt;
    // Filled by position in the order the members are declared; the last two are both bool, so
    // swapping them would still compile.
    return WebExportOptions{*map, *profile, *output, *photos, *notes};
}

std::string_view errorKindName(HTMLReportErrorKind kind) noexcept
{
    return kind == HTMLReportErrorKind::noTrackData ? "noTrackData" : "renderFailed";
}

const char* HTMLReportError::what() const noexcept
{
    // String literals outlive the exception, and returning them allocates nothing, as noexcept
    // requires here.
    return kind_ == HTMLReportErrorKind::noTrackData ? "Cette activité ne contient pas de trace."
                                                     : "Échec de la génération de la page web.";
}

} // namespace corvel
