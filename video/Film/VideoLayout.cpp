/*
 * Gives each film format its default zones and carries layouts to and from JSON text. The layout
 * functions build on the zone ones, and the byte functions wrap the layout ones. Reading checks
 * shape only: zones are not tested against the 0 to 1 range.
 */
#include "video/Film/VideoLayout.h"

namespace corvel {

VideoLayout VideoLayout::defaultLayout(VideoFormat format)
{
    switch (format) {
    case VideoFormat::landscape:
        // The zones stand side by side: in a 1280-pixel frame the map ends at about 742 and the
        // media start at 768. In the square and portrait layouts the media zone lies within the
        // map's instead.
        return {{0, 0, 0.58, 1.0}, {0.60, 0.04, 0.38, 0.62}, LayoutZone{0.60, 0.74, 0.38, 0.22}};
    case VideoFormat::square:
        return {{0, 0, 1.0, 0.80}, {0.08, 0.06, 0.84, 0.62}, LayoutZone{0.04, 0.83, 0.92, 0.14}};
    case VideoFormat::portrait:
        return {{0, 0, 1.0, 0.74}, {0.06, 0.05, 0.88, 0.55}, LayoutZone{0.04, 0.78, 0.92, 0.12}};
    }
    // Reached only by a value outside the enumeration.
    return defaultLayout(VideoFormat::landscape);
}

Json toJson(const LayoutZone& zone)
{
    Json j = Json::object();
    j["x"] = zone.x;
    j["y"] = zone.y;
    j["w"] = zone.w;
    j["h"] = zone.h;
    return j;
}

std::optional<LayoutZone> layoutZoneFromJson(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto x = JsonText::number(json, "x");
    const auto y = JsonText::number(json, "y");
    const auto w = JsonText::number(json, "w");
    const auto h = JsonText::number(json, "h");
    // One missing number rejects the whole zone; none is replaced by 0.
    if (!x || !y || !w || !h)
        return std::nullopt;
    return LayoutZone{*x, *y, *w, *h};
}

Json toJson(const VideoLayout& layout)
{
    Json j = Json::object();
    j["trace"] = toJson(layout.trace);
    j["media"] = toJson(layout.media);
    if (layout.profile)
        j["profile"] = toJson(*layout.profile);
    return j;
}

std::optional<VideoLayout> videoLayoutFromJson(const Json& json)
{
    if (!json.is_object() || !json.contains("trace") || !json.contains("media"))
        return std::nullopt;
    const auto trace = layoutZoneFromJson(json["trace"]);
    const auto media = layoutZoneFromJson(json["media"]);
    if (!trace || !media)
        return std::nullopt;
    VideoLayout layout{*trace, *media, std::nullopt};
    // A profile that fails to read leaves none and does not reject the layout, unlike the two
    // zones above.
    if (const auto it = json.find("profile"); it != json.end() && !it->is_null())
        layout.profile = layoutZoneFromJson(*it);
    return layout;
}

std::optional<std::vector<std::uint8_t>> videoLayoutBytes(const VideoLayout& layout)
{
    return JsonText::dumpBytes(toJson(layout));
}

std::optional<VideoLayout> videoLayoutFromBytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return std::nullopt;
    const std::optional<Json> json = JsonText::parse(bytes);
    return json ? videoLayoutFromJson(*json) : std::nullopt;
}

} // namespace corvel
