#pragma once
// A fake Strava web site on 127.0.0.1 for the tests: the activity list, the
// streams of each activity, the token endpoint and the authorisation page,
// which sends the browser back to the redirect address as Strava does. It
// records what it was asked; the tests set what it answers. As Strava, it
// answers 401 to an API call without the bearer token of a grant it made
// (or one of `acceptedTokens`), and 400 to a token request that is not a
// complete form. It counts the API calls as Strava does, in windows of
// `window` (fifteen minutes) and of a day, both on the clock of `clock`
// (the tests' own, so that no test waits); with `quarterLimit` or
// `dayLimit` set, every API answer carries X-RateLimit-Limit and
// X-RateLimit-Usage, and a call past a limit is refused with 429. It can be
// taught to misbehave as a slow or broken line does: a stream answer sent a
// little at a time, stalled or cut partway through its body, list answers
// cut mid-body, a token endpoint that answers 503 (a number of times, or
// until a time), a refusal whose Retry-After is far away.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "CorvelCore/Platform/UtcCalendar.h"
#include "tests/Platform/LoopbackServer.h"

namespace corvel::test {

class FakeStrava {
public:
    struct Answer {
        int status = 200;
        std::string body;
    };
    struct Request {
        std::string target;        ///< path and query, as sent
        std::string authorization; ///< the Authorization header
        std::string body;
        int remotePort = 0; ///< the client's end of the connection it came on
    };

    /// How the body of an answer comes: `chunk` bytes every `every`, until
    /// `stallAfter` bytes (then nothing more until the fake closes) or
    /// `cutAfter` bytes (then the connection is closed).
    struct Pace {
        std::size_t chunk = 1024;
        std::chrono::milliseconds every{1000};
        std::optional<std::size_t> stallAfter;
        std::optional<std::size_t> cutAfter;
    };

    ~FakeStrava() { closing = true; }

    FakeStrava()
    {
        // Like Strava's front, a connection stays open for many requests.
        server.http.set_keep_alive_max_count(100000);
        server.http.Get("/api/v3/athlete/activities", [this](const httplib::Request& rq, httplib::Response& rs) {
            std::lock_guard lock(mutex);
            record(rq);
            if (!authorised(rq, rs) || !withinLimits(rs) || overloaded(listUnavailable, rs))
                return;
            if (listAnswer.status != 200 || !listAnswer.body.empty())
                return reply(rs, listAnswer);
            const int page = std::stoi(rq.get_param_value("page"));
            const int perPage = std::stoi(rq.get_param_value("per_page"));
            // Only what started between the bounds, as Strava lists it: the
            // newest first, or the oldest first when only `after` is given.
            std::vector<std::pair<double, const nlohmann::json*>> between;
            for (const nlohmann::json& a : activities) {
                const auto start = UtcCalendar::parseRfc3339(a.value("start_date", ""));
                const double at = start ? secondsSince1970(*start) : 0;
                if (rq.has_param("after") && start && at <= double(std::stoll(rq.get_param_value("after"))))
                    continue;
                if (rq.has_param("before") && start &&
                    (inclusiveBefore ? at > double(std::stoll(rq.get_param_value("before")))
                                     : at >= double(std::stoll(rq.get_param_value("before")))))
                    continue;
                between.emplace_back(at, &a);
            }
            const bool ascending = rq.has_param("after") && !rq.has_param("before");
            if (sortsByStart)
                std::stable_sort(between.begin(), between.end(), [ascending](const auto& a, const auto& b) {
                    return ascending ? a.first < b.first : a.first > b.first;
                });
            nlohmann::json list = nlohmann::json::array();
            for (std::size_t i = std::size_t(page - 1) * std::size_t(perPage);
                 i < between.size() && i < std::size_t(page * perPage); ++i)
                list.push_back(*between[i].second);
            std::string body = list.dump();
            if (listCut > 0) {
                --listCut;
                ++cutAnswers;
                const std::size_t half = body.size() / 2;
                return paced(rs, std::move(body), {.chunk = half, .every = {}, .cutAfter = half});
            }
            rs.set_content(body, "application/json");
        });
        server.http.Get(R"(/api/v3/activities/(\d+)/streams)",
                        [this](const httplib::Request& rq, httplib::Response& rs) {
                            std::lock_guard lock(mutex);
                            record(rq);
                            if (!authorised(rq, rs) || !withinLimits(rs) ||
                                overloaded(streamsUnavailable[rq.matches[1].str()], rs))
                                return;
                            const auto found = streams.find(rq.matches[1].str());
                            if (const auto pace = streamPace.find(rq.matches[1].str());
                                pace != streamPace.end() && found != streams.end() && found->second.status == 200)
                                return paced(rs, found->second.body, pace->second);
                            if (found != streams.end() && found->second.status == 429 && refusalRetryAfter)
                                rs.set_header("Retry-After", *refusalRetryAfter);
                            reply(rs, found == streams.end() ? Answer{404, R"({"message":"Record Not Found"})"}
                                                             : found->second);
                        });
        server.http.Post("/oauth/token", [this](const httplib::Request& rq, httplib::Response& rs) {
            ++tokenRequestsArrived;
            while (holdTokenAnswers && !closing)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard lock(mutex);
            record(rq);
            tokenForms.push_back(rq.body);
            tokenTimes.push_back(clock());
            if (!tokenRedirect.empty()) {
                rs.status = 307;
                rs.set_header("Location", tokenRedirect);
                return;
            }
            if (overloaded(tokenUnavailable, rs))
                return;
            if (tokenDownUntil && clock() < *tokenDownUntil) {
                int once = 1;
                overloaded(once, rs);
                return;
            }
            if (!isTokenForm(rq))
                return reply(rs, {400, R"({"message":"Bad Request","errors":[{"resource":"Application",)"
                                       R"("field":"client_id","code":"invalid"}]})"});
            if (rotatesRefreshTokens && rq.get_param_value("grant_type") == "refresh_token") {
                // As Strava: a refresh token is good for one refresh, which
                // gives the next one; used again, it is refused.
                if (liveRefreshTokens.erase(rq.get_param_value("refresh_token")) == 0)
                    return reply(rs, {400, R"({"message":"Bad Request","errors":[{"resource":"RefreshToken",)"
                                           R"("field":"refresh_token","code":"invalid"}]})"});
                const std::string n = std::to_string(++refreshesGranted);
                liveRefreshTokens.insert("r-" + n);
                acceptedTokens.insert("a-" + n);
                return reply(rs, {200, tokenBody("a-" + n, "r-" + n, clock() + 6 * 3600, false)});
            }
            reply(rs, tokenAnswer);
            // The access token of a grant is good for the API from now on.
            if (tokenAnswer.status == 200)
                if (const auto granted = nlohmann::json::parse(tokenAnswer.body, nullptr, false);
                    granted.is_object() && granted.contains("access_token") && granted["access_token"].is_string())
                    acceptedTokens.insert(granted["access_token"].get<std::string>());
        });
        // The user's browser on the authorisation page: granted, it goes back
        // to the redirect address with the state and a code.
        server.http.Get("/oauth/authorize", [this](const httplib::Request& rq, httplib::Response& rs) {
            std::lock_guard lock(mutex);
            record(rq);
            std::string location = rq.get_param_value("redirect_uri") + "/?state=" +
                                   (redirectState.empty() ? rq.get_param_value("state") : redirectState);
            location += redirectQuery;
            rs.status = 302;
            rs.set_header("Location", location);
        });
        server.start();
    }

    std::string base() const { return server.base(); }

    /// The requests made to `path` (no query), in order.
    std::vector<Request> requestsTo(const std::string& path)
    {
        std::lock_guard lock(mutex);
        std::vector<Request> found;
        for (const Request& r : requests)
            if (r.target.substr(0, r.target.find('?')) == path)
                found.push_back(r);
        return found;
    }
    std::size_t count(const std::string& prefix)
    {
        std::lock_guard lock(mutex);
        std::size_t n = 0;
        for (const Request& r : requests)
            n += r.target.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    /// A summary object as the list gives it, with a start position.
    static nlohmann::json activity(std::int64_t id, const std::string& start, const std::string& name = "Sortie",
                                   bool gps = true)
    {
        return {{"id", id},
                {"name", name},
                {"sport_type", "Ride"},
                {"start_date", start},
                {"distance", 1234.5},
                {"start_latlng", gps ? nlohmann::json::array({45.1, 6.0}) : nlohmann::json::array()}};
    }
    /// A streams answer of `count` points along a line, timed one second apart.
    static std::string streamsOf(int count, double latitude = 45.0)
    {
        nlohmann::json latlng = nlohmann::json::array();
        nlohmann::json altitude = nlohmann::json::array();
        nlohmann::json time = nlohmann::json::array();
        for (int i = 0; i < count; ++i) {
            latlng.push_back({latitude + i * 0.0001, 6.0 + i * 0.0001});
            altitude.push_back(200 + i);
            time.push_back(i);
        }
        return nlohmann::json{{"latlng", {{"data", latlng}}}, {"altitude", {{"data", altitude}}}, {"time", {{"data", time}}}}
            .dump();
    }
    static std::string tokenBody(const std::string& access, const std::string& refresh, double expiresAt,
                                 bool withAthlete = true)
    {
        nlohmann::json body{{"token_type", "Bearer"}, {"access_token", access}, {"refresh_token", refresh},
                            {"expires_at", expiresAt}};
        if (withAthlete)
            body["athlete"] = {{"id", 4242}, {"firstname", "Marie"}, {"lastname", "Curie"}};
        return body.dump();
    }

    std::mutex mutex;
    std::vector<nlohmann::json> activities;
    Answer listAnswer{200, ""};
    std::map<std::string, Answer> streams;
    Answer tokenAnswer;
    /// Refreshes answered as Strava does (`rotatesRefreshTokens`): each of
    /// `liveRefreshTokens` once, for a new pair "a-N", "r-N"; any other 400.
    bool rotatesRefreshTokens = false;
    std::set<std::string> liveRefreshTokens;
    int refreshesGranted = 0;
    /// While set, token requests wait before they are answered.
    std::atomic<bool> holdTokenAnswers{false};
    std::atomic<int> tokenRequestsArrived{0};
    std::vector<std::string> tokenForms;
    /// When set, the token endpoint answers 307 to this address.
    std::string tokenRedirect;
    /// What the authorisation page adds after the state ("&code=C").
    std::string redirectQuery = "&code=granted-code&scope=read,activity:read_all";
    /// A state of the page's own instead of the one it was given.
    std::string redirectState;
    std::vector<Request> requests;
    /// Whether the list is sorted as Strava sorts it, rather than given in
    /// the order of `activities`.
    bool sortsByStart = true;
    /// Whether `before` lists what started in its second too (Strava's
    /// lists only what started earlier).
    bool inclusiveBefore = false;
    /// The access tokens the API takes.
    std::set<std::string> acceptedTokens{"tok"};
    /// API calls refused for their token.
    std::size_t refusedTokens = 0;

    /// The time, in seconds since 1970; the system's unless a test sets its own.
    std::function<double()> clock = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    /// The calls taken in a window and in a day (0: no limit, no headers).
    long quarterLimit = 0;
    long dayLimit = 0;
    std::chrono::seconds window{15 * 60};
    /// Whether a refusal says how long to wait (Strava's own does not).
    bool sendRetryAfter = false;
    /// What a refusal (429) says in Retry-After instead, as given ("2592000",
    /// an HTTP date), also a stream answer set to 429.
    std::optional<std::string> refusalRetryAfter;
    /// How many of the next list calls, and of the next stream calls of an
    /// activity (by its identifier), answer 503 as an overloaded service does,
    /// with Retry-After when `unavailableRetryAfter` is set.
    int listUnavailable = 0;
    std::map<std::string, int> streamsUnavailable;
    std::optional<int> unavailableRetryAfter;
    /// Whether that Retry-After is the moment itself, an HTTP date on
    /// `clock`, the answer's Date header saying the time on that clock.
    bool retryAfterAsDate = false;
    /// How many of the next token requests answer 503, as `listUnavailable`.
    int tokenUnavailable = 0;
    /// Until then on `clock`, every token request answers 503 so.
    std::optional<double> tokenDownUntil;
    /// When each token request came, on `clock`.
    std::vector<double> tokenTimes;
    /// Calls answered 503.
    std::size_t unavailableAnswers = 0;
    /// The streams of these activities come at their pace.
    std::map<std::string, Pace> streamPace;
    /// How many of the next list answers are cut halfway through their body.
    int listCut = 0;
    /// List answers cut so far.
    std::size_t cutAnswers = 0;
    /// Set when the fake goes: a stalled answer ends then.
    std::atomic<bool> closing{false};
    /// API calls refused for the rate limit.
    std::size_t refusedForLimit = 0;
    /// The calls counted per window and per day, by window number.
    std::map<long long, long> quarterUsage;
    std::map<long long, long> dayUsage;

private:
    bool authorised(const httplib::Request& rq, httplib::Response& rs)
    {
        const std::string header = rq.get_header_value("Authorization");
        constexpr std::string_view bearer = "Bearer ";
        if (header.rfind(bearer, 0) == 0 && acceptedTokens.contains(header.substr(bearer.size())))
            return true;
        ++refusedTokens;
        reply(rs, {401, R"({"message":"Authorization Error","errors":[{"resource":"Athlete",)"
                        R"("field":"access_token","code":"invalid"}]})"});
        return false;
    }
    // Counts the call in its windows and says so in the headers; past a
    // limit the call is refused (and not counted).
    bool withinLimits(httplib::Response& rs)
    {
        if (quarterLimit <= 0 && dayLimit <= 0)
            return true;
        const double at = clock();
        const double span = double(window.count());
        const auto quarter = static_cast<long long>(std::floor(at / span));
        const auto day = static_cast<long long>(std::floor(at / 86400.0));
        long& inQuarter = quarterUsage[quarter];
        long& inDay = dayUsage[day];
        const long quarterCap = quarterLimit > 0 ? quarterLimit : 1'000'000;
        const long dayCap = dayLimit > 0 ? dayLimit : 1'000'000;
        const bool over = inQuarter >= quarterCap || inDay >= dayCap;
        if (!over) {
            ++inQuarter;
            ++inDay;
        }
        rs.set_header("X-RateLimit-Limit", std::to_string(quarterCap) + "," + std::to_string(dayCap));
        rs.set_header("X-RateLimit-Usage", std::to_string(inQuarter) + "," + std::to_string(inDay));
        if (!over)
            return true;
        ++refusedForLimit;
        if (refusalRetryAfter)
            rs.set_header("Retry-After", *refusalRetryAfter);
        else if (sendRetryAfter)
            rs.set_header("Retry-After",
                          std::to_string(static_cast<long long>(std::ceil(double(quarter + 1) * span - at))));
        reply(rs, {429, R"({"message":"Rate Limit Exceeded","errors":[{"resource":"Application",)"
                        R"("field":"rate limit","code":"exceeded"}]})"});
        return false;
    }
    bool overloaded(int& left, httplib::Response& rs)
    {
        if (left <= 0)
            return false;
        --left;
        ++unavailableAnswers;
        if (unavailableRetryAfter && retryAfterAsDate) {
            const double at = clock();
            rs.set_header("Date", httpDate(at));
            rs.set_header("Retry-After", httpDate(at + *unavailableRetryAfter));
        } else if (unavailableRetryAfter) {
            rs.set_header("Retry-After", std::to_string(*unavailableRetryAfter));
        }
        rs.status = 503;
        rs.set_content("<html><body><h1>503 Service Unavailable</h1></body></html>", "text/html");
        return true;
    }
    /// "Thu, 17 Dec 2026 14:31:20 GMT", whatever the process locale.
    static std::string httpDate(double seconds)
    {
        static constexpr const char* days[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
        static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const auto whole = static_cast<long long>(std::floor(seconds));
        const long long day = whole / 86400;
        const CalendarComponents c = UtcCalendar::components(dateFromSeconds(double(whole)));
        return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT", days[day % 7], c.day, months[c.month - 1],
                           c.year, c.hour, c.minute, c.second);
    }
    static bool isTokenForm(const httplib::Request& rq)
    {
        if (rq.get_header_value("Content-Type") != "application/x-www-form-urlencoded")
            return false;
        const auto has = [&](const char* name) { return rq.has_param(name) && !rq.get_param_value(name).empty(); };
        if (!has("client_id") || !has("client_secret"))
            return false;
        const std::string grant = rq.get_param_value("grant_type");
        return (grant == "authorization_code" && has("code")) || (grant == "refresh_token" && has("refresh_token"));
    }

    void record(const httplib::Request& rq)
    {
        // The path and query as sent, in order.
        requests.push_back({rq.target, rq.get_header_value("Authorization"), rq.body, rq.remote_port});
    }
    void paced(httplib::Response& rs, std::string body, Pace pace)
    {
        rs.status = 200;
        const std::size_t size = body.size();
        rs.set_content_provider(
            size, "application/json",
            [this, body = std::move(body), pace](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (pace.cutAfter && offset >= *pace.cutAfter)
                    return false;
                if (pace.stallAfter && offset >= *pace.stallAfter) {
                    // The line goes silent; the client gives up in its own time.
                    while (!closing)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return false;
                }
                if (offset > 0)
                    std::this_thread::sleep_for(pace.every);
                std::size_t n = std::min(pace.chunk, body.size() - offset);
                for (const auto& bound : {pace.cutAfter, pace.stallAfter})
                    if (bound)
                        n = std::min(n, *bound - offset);
                return sink.write(body.data() + offset, n);
            });
    }
    static void reply(httplib::Response& rs, const Answer& answer)
    {
        rs.status = answer.status;
        rs.set_content(answer.body, "application/json");
    }

    LoopbackServer server;
};

} // namespace corvel::test
