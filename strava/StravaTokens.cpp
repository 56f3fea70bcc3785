/*
 * Turns tokens into JSON and back. Writing leaves out an absent name and an unset mark; reading
 * accepts those gaps but rejects the whole text when a value has the wrong kind, so a caller gets
 * complete tokens or none.
 */
#include "strava/StravaTokens.h"

#include "CorvelCore/Platform/Json.h"

namespace corvel {

namespace {

// 2001-01-01T00:00:00Z in seconds since 1970: the stored dates' origin.
constexpr double referenceDate = 978'307'200;

} // namespace

std::optional<std::string> StravaTokens::toJSON() const
{
    Json object = Json::object();
    object["accessToken"] = accessToken;
    object["refreshToken"] = refreshToken;
    // fromJSON adds the same origin back: 978307260 seconds since 1970 is stored as 60.
    object["expiresAt"] = secondsSince1970(expiresAt) - referenceDate;
    object["athleteId"] = athleteId;
    if (athleteName)
        object["athleteName"] = *athleteName;
    if (renewalNeeded)
        object["renewalNeeded"] = true;
    return JsonText::dump(object);
}

std::optional<StravaTokens> StravaTokens::fromJSON(std::string_view text)
{
    const auto value = JsonText::parse(text);
    if (!value || !value->is_object())
        return std::nullopt;
    const auto access = JsonText::string(*value, "accessToken");
    const auto refresh = JsonText::string(*value, "refreshToken");
    const auto expires = JsonText::number(*value, "expiresAt");
    const auto athlete = value->find("athleteId");
    // A float is refused here, even 42.0: the identifier must be stored as a JSON integer.
    if (!access || !refresh || !expires || athlete == value->end() || !athlete->is_number_integer())
        return std::nullopt;
    StravaTokens tokens{*access, *refresh, dateFromSeconds(*expires + referenceDate), athlete->get<std::int64_t>(),
                        std::nullopt};
    if (const auto name = value->find("athleteName"); name != value->end() && !name->is_null()) {
        if (!name->is_string())
            return std::nullopt;
        tokens.athleteName = name->get<std::string>();
    }
    // Text without the mark, as toJSON writes it for unmarked tokens, keeps the default of false.
    if (const auto renewal = value->find("renewalNeeded"); renewal != value->end()) {
        if (!renewal->is_boolean())
            return std::nullopt;
        tokens.renewalNeeded = renewal->get<bool>();
    }
    return tokens;
}

} // namespace corvel
