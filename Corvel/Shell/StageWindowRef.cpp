/*
 * Turns a stage window reference into a JSON object of two identifier texts and back, giving
 * nothing unless both can be read.
 */
#include "Corvel/Shell/StageWindowRef.h"

namespace corvel {

Json StageWindowRef::toJson() const
{
    Json json = Json::object();
    json["activityId"] = activityId.toString();
    json["stageId"] = stageId.toString();
    return json;
}

std::optional<StageWindowRef> StageWindowRef::fromJson(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    // An absent key, a value that is not a string and a text that does not parse all end the same
    // way.
    const auto read = [&json](const char* key) -> std::optional<Uuid> {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string())
            return std::nullopt;
        return Uuid::parse(found->get<std::string>());
    };
    const auto activity = read("activityId");
    const auto stage = read("stageId");
    if (!activity || !stage)
        return std::nullopt;
    return StageWindowRef{*activity, *stage};
}

} // namespace corvel
