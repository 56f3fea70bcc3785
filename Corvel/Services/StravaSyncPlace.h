#pragma once
// What a stopped Strava run keeps in the settings (the listing's place, the
// activities to try again) and the sentence of its stop, for the Strava files.

#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/DateFormatting.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "strava/StravaAPI.h"

namespace corvel {

inline QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The activities to try again, in the API's own form so that they read back
// through the same decoder.
inline std::string encodeRetries(const std::vector<StravaActivitySummary>& summaries)
{
    Json list = Json::array();
    for (const StravaActivitySummary& s : summaries)
        list.push_back({{"id", s.id},
                        {"name", s.name},
                        {"sport_type", s.sportType},
                        {"start_date", UtcCalendar::formatRfc3339(s.startDate)},
                        {"distance", s.distanceMeters},
                        {"start_latlng", s.hasGPS ? Json::array({0, 0}) : Json::array()}});
    return JsonText::dump(list).value_or("[]");
}

inline std::vector<StravaActivitySummary> decodeRetries(const std::optional<std::string>& text)
{
    std::vector<StravaActivitySummary> summaries;
    const auto list = text ? JsonText::parse(*text) : std::nullopt;
    if (!list || !list->is_array())
        return summaries;
    for (const Json& element : *list)
        if (auto s = StravaActivitySummary::parse(element))
            summaries.push_back(std::move(*s));
    return summaries;
}

// Where the listing has got to, stored as JSON; times in seconds since 1970.
struct StravaListingPlace {
    /// The walk back through the history: the next page lists what started
    /// before this (none: from the newest). It is one second past the oldest
    /// start listed, so that an activity starting in the same second as the
    /// last one of a page is listed by the next; what was listed already is
    /// known by `lastPage`.
    std::optional<double> before;
    /// The identifiers the walk's last page listed.
    std::set<std::int64_t> lastPage;
    bool historyListed = false;
    /// The newest and the oldest start listed.
    std::optional<double> newest;
    std::optional<double> oldest;
    /// A listing of what started after `forwardAfter`, at `forwardPage`.
    std::optional<double> forwardAfter;
    std::int64_t forwardPage = 1;
    std::optional<double> forwardNewest;
    /// When Strava takes requests again, after a stop at its limit, or when
    /// the next run is planned after a service that stayed away.
    std::optional<double> resumeAt;
    /// Why a run is planned at `resumeAt` when it is not a limit: the API
    /// ("unavailable") or the token endpoint ("unreachable") stayed away.
    std::optional<std::string> plannedAfter;
    /// Activities Strava no longer had when their streams were asked for:
    /// never waited for again, whatever a later listing says.
    std::set<std::int64_t> gone;

    static StravaListingPlace read(const std::optional<std::string>& text)
    {
        StravaListingPlace place;
        const auto json = text ? JsonText::parse(*text) : std::nullopt;
        if (!json || !json->is_object())
            return place;
        place.before = JsonText::number(*json, "before");
        place.historyListed = JsonText::boolean(*json, "historyListed").value_or(false);
        if (const auto ids = json->find("lastPage"); ids != json->end() && ids->is_array())
            for (const Json& id : *ids)
                if (id.is_number_integer())
                    place.lastPage.insert(id.get<std::int64_t>());
        place.newest = JsonText::number(*json, "newest");
        place.oldest = JsonText::number(*json, "oldest");
        place.forwardAfter = JsonText::number(*json, "forwardAfter");
        place.forwardPage = std::max<std::int64_t>(1, JsonText::integer(*json, "forwardPage").value_or(1));
        place.forwardNewest = JsonText::number(*json, "forwardNewest");
        place.resumeAt = JsonText::number(*json, "resumeAt");
        place.plannedAfter = JsonText::string(*json, "plannedAfter");
        if (const auto ids = json->find("gone"); ids != json->end() && ids->is_array())
            for (const Json& id : *ids)
                if (id.is_number_integer())
                    place.gone.insert(id.get<std::int64_t>());
        return place;
    }

    std::string write() const
    {
        Json json = Json::object();
        const auto put = [&](const char* key, const std::optional<double>& value) {
            if (value)
                json[key] = *value;
        };
        put("before", before);
        json["historyListed"] = historyListed;
        if (!lastPage.empty())
            json["lastPage"] = lastPage;
        put("newest", newest);
        put("oldest", oldest);
        put("forwardAfter", forwardAfter);
        json["forwardPage"] = forwardPage;
        put("forwardNewest", forwardNewest);
        put("resumeAt", resumeAt);
        if (plannedAfter)
            json["plannedAfter"] = *plannedAfter;
        if (!gone.empty())
            json["gone"] = gone;
        return JsonText::dump(json).value_or("{}");
    }
};

// "à 14:45", "le 18 décembre à 01:00", "le 1 janvier 2027 à 01:00": the
// day named when it is not today's, the year when it is not this year's.
inline QString stravaWhenText(Date at, Date current)
{
    const std::string time = DateFormatting::formatPattern(at, "HH:mm");
    const auto same = [&](const char* pattern) {
        return DateFormatting::formatPattern(at, pattern) == DateFormatting::formatPattern(current, pattern);
    };
    if (same("yyyyMMdd"))
        return fromUtf8("à " + time);
    return fromUtf8("le " + DateFormatting::formatPattern(at, same("yyyy") ? "d MMMM" : "d MMMM y") + " à " + time);
}

// `sentence` (which ends on the next synchronisation), then when it comes:
// "…, prévue à 20:08."
inline QString stravaPlannedSentence(QString sentence, Date at, Date current)
{
    if (sentence.endsWith(QLatin1Char('.')))
        sentence.chop(1);
    return sentence + QStringLiteral(", prévue ") + stravaWhenText(at, current) + QStringLiteral(".");
}

// A set of Strava identifiers as a JSON list, and back (what is not an
// identifier is passed over).
inline std::set<std::int64_t> decodeStravaIds(const std::optional<std::string>& text)
{
    std::set<std::int64_t> ids;
    const auto list = text ? JsonText::parse(*text) : std::nullopt;
    if (list && list->is_array())
        for (const Json& id : *list)
            if (id.is_number_integer())
                ids.insert(id.get<std::int64_t>());
    return ids;
}

inline std::string encodeStravaIds(const std::set<std::int64_t>& ids)
{
    return JsonText::dump(Json(ids)).value_or("[]");
}

// "Limite de requêtes Strava atteinte : reprise à 14:45."
inline QString stravaLimitSentence(Date resume, Date current)
{
    return QStringLiteral("Limite de requêtes Strava atteinte : reprise ") + stravaWhenText(resume, current)
        + QStringLiteral(".");
}

} // namespace corvel
