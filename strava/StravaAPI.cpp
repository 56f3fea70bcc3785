/*
 * Reads a Strava account's activity list and an activity's streams over HTTP and turns the JSON
 * into plain values. Both calls go through getJSON(), which sorts failed answers into StravaError
 * kinds before a body is parsed. The parsers then differ in strictness: a list that is no array of
 * objects throws, an object without a usable id or start date is left out, and coordinates of an
 * unexpected shape give no points.
 */
#include "strava/StravaAPI.h"

#include <cmath>
#include <utility>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/Text.h"

namespace corvel {

namespace {

std::optional<double> numberOf(const Json& value)
{
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

// The "data" of a stream entry when every element is a number.
std::optional<std::vector<double>> numberStream(const Json& streams, const char* key)
{
    const auto entry = streams.find(key);
    if (entry == streams.end() || !entry->is_object())
        return std::nullopt;
    const auto data = entry->find("data");
    if (data == entry->end() || !data->is_array())
        return std::nullopt;
    std::vector<double> values;
    values.reserve(data->size());
    for (const Json& v : *data) {
        // One element that is no number drops the whole stream, since skipping it would shift the
        // later values against the points they belong to.
        if (!v.is_number())
            return std::nullopt;
        values.push_back(v.get<double>());
    }
    return values;
}

// Nothing for a stream that is absent or shorter than the positions, so a point keeps its place
// and lacks just that value.
std::optional<double> at(const std::optional<std::vector<double>>& stream, std::size_t i)
{
    if (!stream || i >= stream->size())
        return std::nullopt;
    return (*stream)[i];
}

} // namespace

// The id and the start date are required, and without them the result is nothing; the other fields
// fall back to a default, so a missing name or distance does not lose the activity.
std::optional<StravaActivitySummary> StravaActivitySummary::parse(const Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    StravaActivitySummary summary;
    const auto id = object.find("id");
    if (id == object.end())
        return std::nullopt;
    const auto whole = StravaWeb::wholeNumber(*id);
    if (!whole)
        return std::nullopt;
    summary.id = *whole;
    const auto start = object.find("start_date");
    if (start == object.end() || !start->is_string())
        return std::nullopt;
    const auto date = StravaWeb::parseDate(start->get_ref<const std::string&>());
    if (!date)
        return std::nullopt;
    summary.startDate = *date;
    summary.name = JsonText::string(object, "name").value_or("Activité Strava");
    if (auto sport = JsonText::string(object, "sport_type"))
        summary.sportType = std::move(*sport);
    else
        summary.sportType = JsonText::string(object, "type").value_or("");
    summary.distanceMeters = JsonText::number(object, "distance").value_or(0);
    // Judged from the array alone: [48.8, 2.3] gives true, [] gives false, and a missing or null
    // entry leaves the member as it was initialised.
    if (const auto latlng = object.find("start_latlng"); latlng != object.end() && latlng->is_array()) {
        bool numbers = true;
        for (const Json& v : *latlng)
            numbers = numbers && v.is_number();
        summary.hasGPS = numbers && !latlng->empty();
    }
    return summary;
}

// Without a client the shared one of StravaWeb is used. The client is held by pointer and must
// outlive this object and its copies.
StravaAPI::StravaAPI(std::string baseURL, const HttpClient* client)
    : baseURL_(std::move(baseURL)), client_(client ? client : &StravaWeb::client())
{
}

// Returns a copy, leaving this object as it was. The session is made by make_shared, so copies of
// the returned object send over the same one.
StravaAPI StravaAPI::keepingConnection() const
{
    StravaAPI kept = *this;
    kept.session_ = std::make_shared<HttpClient::Session>(*client_);
    return kept;
}

Json StravaAPI::getJSON(const std::string& url, const std::string& accessToken, StravaRateLimit* limits) const
{
    const std::vector<HttpHeader> headers{{"Authorization", "Bearer " + accessToken}};
    // No total time-out: a long activity's streams over a slow line take
    // what they take while they keep coming; a silent one ends at the
    // client's idle time.
    const HttpResponse response = session_ ? session_->send("GET", url, headers) : client_->get(url, headers);
    // Filled in before the status checks, so that the caller has the limits even when a 429 or
    // another failure throws.
    if (limits)
        *limits = StravaRateLimit::fromHeaders(response);
    if (response.status < 100)
        throw StravaError(StravaErrorKind::invalidResponse);
    if (response.status == 429)
        throw StravaError(StravaErrorKind::rateLimited);
    if (response.status == 401)
        throw StravaError(StravaErrorKind::unauthorized, response.status);
    // A gateway or an overloaded service says "not now", not "never".
    if (response.status == 502 || response.status == 503 || response.status == 504)
        throw StravaError(StravaErrorKind::unavailable, response.status);
    // A server error that is a web page (a front's HTML), not Strava's
    // answer, says the service is in trouble for now, not that this call is wrong.
    // So is a page where JSON was due, even under 200: a portal, a front's
    // maintenance page, never the activity's data.
    if (((response.status >= 500 && response.status <= 599) || response.status == 200)
        && StravaWeb::isWebPage(response))
        throw StravaError(StravaErrorKind::unavailable, response.status);
    // Must follow the checks above, which single out the failures that have their own kind; what
    // remains is built from the status and the body.
    if (response.status != 200)
        throw StravaError::fromAnswer(response.status, response.body);
    return StravaWeb::parseBody(response.body);
}

std::vector<StravaActivitySummary> StravaAPI::listActivities(const std::string& accessToken, std::optional<Date> after,
                                                             int page, int perPage, std::optional<Date> before,
                                                             StravaRateLimit* limits) const
{
    std::vector<std::pair<std::string, std::string>> query{{"page", std::to_string(page)},
                                                           {"per_page", std::to_string(perPage)}};
    // Rounded outwards to whole seconds: an `after` of 1000.7 becomes 1000 and a `before` of
    // 1000.2 becomes 1001, so the window asked for is not narrowed.
    if (after)
        query.emplace_back("after", std::to_string(static_cast<std::int64_t>(std::trunc(secondsSince1970(*after)))));
    if (before)
        query.emplace_back("before", std::to_string(static_cast<std::int64_t>(std::ceil(secondsSince1970(*before)))));
    const Json value = getJSON(StravaWeb::url(baseURL_, "/api/v3/athlete/activities", query), accessToken, limits);
    if (!value.is_array())
        throw StravaError(StravaErrorKind::decoding);
    // Checked before an element is parsed, so the page is refused as a whole. An object that
    // merely does not parse is skipped further down, so fewer than `perPage` summaries do not show
    // that this was the last page.
    for (const Json& element : value)
        if (!element.is_object())
            throw StravaError(StravaErrorKind::decoding);
    std::vector<StravaActivitySummary> summaries;
    summaries.reserve(value.size());
    for (const Json& element : value)
        if (auto summary = StravaActivitySummary::parse(element))
            summaries.push_back(std::move(*summary));
    return summaries;
}

std::vector<StravaStreamPoint> StravaAPI::streams(const std::string& accessToken, std::int64_t activityId,
                                                  StravaRateLimit* limits) const
{
    const std::string path = "/api/v3/activities/" + std::to_string(activityId) + "/streams";
    Json value;
    try {
        value = getJSON(StravaWeb::url(baseURL_, path,
                                       {{"keys", "latlng,altitude,time,heartrate,cadence,watts"}, {"key_by_type", "true"}}),
                        accessToken, limits);
    } catch (const StravaError& error) {
        // The activity was listed and is no longer there: deleted on Strava meanwhile.
        if (error.kind() == StravaErrorKind::http && error.status() == 404)
            throw StravaError(StravaErrorKind::notFound, error.status());
        throw;
    }
    return parseStreams(value);
}

std::vector<StravaStreamPoint> StravaAPI::parseStreams(const Json& value)
{
    if (!value.is_object())
        return {};
    const auto latlng = value.find("latlng");
    if (latlng == value.end() || !latlng->is_object())
        return {};
    const auto data = latlng->find("data");
    if (data == latlng->end() || !data->is_array())
        return {};
    // Validated in full first, because the loop below dereferences numberOf() without a test. A
    // null among the coordinates empties the result.
    for (const Json& pair : *data) {
        if (!pair.is_array())
            return {};
        for (const Json& v : pair)
            if (!v.is_number())
                return {};
    }
    const auto altitude = numberStream(value, "altitude");
    const auto time = numberStream(value, "time");
    const auto heartRate = numberStream(value, "heartrate");
    const auto cadence = numberStream(value, "cadence");
    const auto watts = numberStream(value, "watts");

    std::vector<StravaStreamPoint> points;
    points.reserve(data->size());
    // i is the position in the other streams too, so a pair skipped below must not move it: when
    // pair 1 is [] and its neighbours are valid, the second point takes altitude[2], not
    // altitude[1].
    for (std::size_t i = 0; i < data->size(); ++i) {
        const Json& pair = (*data)[i];
        if (pair.size() != 2)
            continue;
        points.push_back({*numberOf(pair[0]), *numberOf(pair[1]), at(altitude, i), at(time, i), at(heartRate, i),
                          at(cadence, i), at(watts, i)});
    }
    return points;
}

} // namespace corvel
