/*
 * Defines the built-in templates and converts templates to and from JSON, then uses that
 * conversion to edit the user's stored list. `rewritten` is the whole save path: it checks the
 * stored text, reads it into entries, puts the new list in and writes the result. An entry holds
 * either a template or the raw JSON that did not read as one, and its position is kept throughout.
 */
#include "video/Film/VideoTemplate.h"

namespace corvel {

const std::vector<VideoTemplate>& VideoTemplate::builtins()
{
    static const std::vector<VideoTemplate> list = [] {
        // Sets only what differs between the built-in templates; transition, title and end cards
        // and map layer keep the defaults of `VideoTemplate`.
        auto make = [](std::string identifier, std::string title, VideoQuality q, VideoFormat f, VideoLayout zones,
                       bool heart) {
            VideoTemplate t;
            t.id = std::move(identifier);
            t.name = std::move(title);
            t.quality = q;
            t.format = f;
            t.layout = zones;
            t.builtin = true;
            t.showHeartRate = heart;
            return t;
        };
        // Used for both map and media in the full-screen template, so inserts cover the map
        // entirely.
        const LayoutZone whole{0, 0, 1, 1};
        return std::vector<VideoTemplate>{
            make("builtin.sidebyside", "16:9 côte à côte", VideoQuality::hd720, VideoFormat::landscape,
                 VideoLayout::defaultLayout(VideoFormat::landscape), true),
            make("builtin.fullscreen", "16:9 plein écran", VideoQuality::hd720, VideoFormat::landscape,
                 VideoLayout{whole, whole, std::nullopt}, false),
            make("builtin.square", "Carré réseaux", VideoQuality::fullHD1080, VideoFormat::square,
                 VideoLayout{whole, {0.06, 0.06, 0.88, 0.72}, std::nullopt}, false),
            make("builtin.story", "Story portrait", VideoQuality::fullHD1080, VideoFormat::portrait,
                 VideoLayout::defaultLayout(VideoFormat::portrait), true),
        };
    }();
    return list;
}

Json toJson(const VideoTemplate& t)
{
    Json j = Json::object();
    j["id"] = t.id;
    j["name"] = t.name;
    j["quality"] = std::string(rawValue(t.quality));
    j["format"] = std::string(rawValue(t.format));
    j["layout"] = toJson(t.layout);
    j["builtin"] = t.builtin;
    j["transition"] = std::string(rawValue(t.transition));
    j["showHeartRate"] = t.showHeartRate;
    j["showIntro"] = t.showIntro;
    j["showOutro"] = t.showOutro;
    j["mapLayerRaw"] = t.mapLayerRaw;
    return j;
}

// A failure in any required member rejects the whole template; `UserTemplates::read` then keeps
// the element raw. Members not known here are not carried over, so a readable template loses them
// when it is written again.
std::optional<VideoTemplate> videoTemplateFromJson(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto id = JsonText::string(json, "id");
    const auto name = JsonText::string(json, "name");
    const auto qualityText = JsonText::string(json, "quality");
    const auto formatText = JsonText::string(json, "format");
    if (!id || !name || !qualityText || !formatText || !json.contains("layout"))
        return std::nullopt;
    // The text must match a raw value exactly as `toJson` writes it; there is no fallback for
    // quality or format, as there is for the transition.
    const auto quality = fromRawValue<VideoQuality>(*qualityText);
    const auto format = fromRawValue<VideoFormat>(*formatText);
    const auto layout = videoLayoutFromJson(json["layout"]);
    if (!quality || !format || !layout)
        return std::nullopt;
    VideoTemplate t;
    t.id = *id;
    t.name = *name;
    t.quality = *quality;
    t.format = *format;
    t.layout = *layout;
    t.builtin = JsonText::boolean(json, "builtin").value_or(false);
    // An unknown transition is read as a fade and will be stored as one at the next write.
    if (const auto text = JsonText::string(json, "transition"))
        t.transition = fromRawValue<MediaTransition>(*text).value_or(MediaTransition::fade);
    t.showHeartRate = JsonText::boolean(json, "showHeartRate").value_or(true);
    t.showIntro = JsonText::boolean(json, "showIntro").value_or(true);
    t.showOutro = JsonText::boolean(json, "showOutro").value_or(true);
    // Not checked against the known layers, so an unknown name passes through reading and writing.
    t.mapLayerRaw = JsonText::string(json, "mapLayerRaw").value_or("ign_scan25");
    return t;
}

// Unreadable text and an empty list give the same empty result here, so a caller about to
// overwrite the text cannot tell them apart; `rewritten` makes that check itself.
UserTemplates UserTemplates::read(std::string_view storedText)
{
    UserTemplates result;
    const auto json = JsonText::parse(storedText);
    if (!json || !json->is_array())
        return result;
    for (const Json& element : *json) {
        if (auto t = videoTemplateFromJson(element))
            result.entries_.emplace_back(std::move(*t));
        else
            result.entries_.emplace_back(element);
    }
    return result;
}

std::vector<VideoTemplate> UserTemplates::templates() const
{
    std::vector<VideoTemplate> list;
    for (const Entry& e : entries_)
        if (const auto* t = std::get_if<VideoTemplate>(&e))
            list.push_back(*t);
    return list;
}

std::size_t UserTemplates::unreadableCount() const
{
    std::size_t n = 0;
    for (const Entry& e : entries_)
        n += std::holds_alternative<Json>(e) ? 1 : 0;
    return n;
}

// Matches by position, not by `id`. With entries A, raw, B, C, the list X, Y gives X, raw, Y; the
// list X, Y, Z, W gives X, raw, Y, Z, W.
void UserTemplates::setTemplates(const std::vector<VideoTemplate>& list)
{
    std::vector<Entry> updated;
    std::size_t next = 0;
    for (const Entry& e : entries_) {
        // Raw entries do not advance `next`, so they take no template from the list.
        if (std::holds_alternative<Json>(e))
            updated.push_back(e);
        else if (next < list.size())
            updated.emplace_back(list[next++]);
    }
    // Runs only when the list is longer than the readable entries were.
    for (; next < list.size(); ++next)
        updated.emplace_back(list[next]);
    entries_ = std::move(updated);
}

// Templates are serialized afresh while raw elements go back as they were read, in entry order.
std::optional<std::string> UserTemplates::write() const
{
    Json array = Json::array();
    for (const Entry& e : entries_) {
        if (const auto* t = std::get_if<VideoTemplate>(&e))
            array.push_back(toJson(*t));
        else
            array.push_back(std::get<Json>(e));
    }
    return JsonText::dump(array);
}

std::optional<std::string> UserTemplates::rewritten(std::string_view storedText,
                                                    const std::vector<VideoTemplate>& list)
{
    // Empty text is a first save and passes. Anything else must parse as an array before `read` is
    // called, because `read` would turn damaged text into no entries and the save would then
    // replace it.
    if (!storedText.empty()) {
        const std::optional<Json> parsed = JsonText::parse(storedText);
        if (!parsed || !parsed->is_array())
            return std::nullopt;
    }
    UserTemplates entries = read(storedText);
    entries.setTemplates(list);
    return entries.write();
}

} // namespace corvel
