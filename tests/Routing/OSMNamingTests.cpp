// OpenStreetMap naming against a loopback server standing for the four
// Overpass endpoints and Nominatim: the exact requests, the fall-through from
// one endpoint to the next, and what is read from the answers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CorvelCore/Routing/OSMNaming.h"
#include "tests/Platform/LoopbackServer.h"

namespace corvel {
namespace {

// One request as the server received it. The entries keep their order of arrival, so an index
// stands for the first, second or later endpoint that was asked.
struct Seen {
    std::string path;
    std::string body;
    std::string query;
    std::string contentType;
    std::string userAgent;
};

class OSMNamingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // httplib runs handlers on its own threads, so the handler and the test thread share seen_
        // and replies_ and must hold mutex_ to touch either.
        const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            // The query is cut from the raw target, which keeps the escapes and the order of the
            // parameters as sent, so a test can compare the whole string.
            const auto query = req.target.find('?');
            seen_.push_back({req.path, req.body, query == std::string::npos ? "" : req.target.substr(query + 1),
                             req.get_header_value("Content-Type"), req.get_header_value("User-Agent")});
            const auto reply = replies_.find(req.path);
            // A path without a prepared reply is still recorded, then answered with 404. A test
            // can thus leave an endpoint out to make it fail.
            if (reply == replies_.end()) {
                res.status = 404;
                return;
            }
            res.status = reply->second.first;
            res.set_content(reply->second.second, "application/json");
        };
        // The pattern takes any path, so a request to an unexpected address also lands in seen_
        // and shows up in the counts.
        server_.http.Get(".*", handler);
        server_.http.Post(".*", handler);
        server_.start();
    }

    // A second call for the same path replaces the first reply, which lets one test try several
    // answers in turn.
    void reply(const std::string& path, int status, std::string body)
    {
        std::lock_guard lock(mutex_);
        replies_[path] = {status, std::move(body)};
    }
    // Returns a copy made under the lock, so the caller can read it without holding mutex_.
    std::vector<Seen> seen()
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // Needs the server started by SetUp, since the addresses are built from its base. The four
    // Overpass entries keep the order of endpoints, the order in which the tests expect them to be
    // tried.
    OSMNaming naming()
    {
        OSMNaming::Configuration c;
        c.overpassEndpoints = {server_.base() + endpoints[0], server_.base() + endpoints[1],
                               server_.base() + endpoints[2], server_.base() + endpoints[3]};
        c.nominatim = server_.base();
        return OSMNaming(c);
    }

    // The endpoints share one server and differ by path alone, so the recorded path tells which of
    // them was asked.
    const std::array<std::string, 4> endpoints{"/api/interpreter", "/osm/tools/overpass/api/interpreter",
                                               "/mirror3/api/interpreter", "/mirror4/api/interpreter"};

private:
    test::LoopbackServer server_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
    std::map<std::string, std::pair<int, std::string>> replies_;
};

/// The query text of a form body, unescaped.
std::string unescape(std::string_view body)
{
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A percent sign with fewer than two characters after it is copied as it is. Otherwise the
        // two hex digits become one byte: "%2C" gives a comma, and the loop's own step then passes
        // the third character.
        if (body[i] == '%' && i + 2 < body.size()) {
            out += static_cast<char>(std::stoi(std::string(body.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += body[i];
        }
    }
    return out;
}

// Puts the process locale back however the test ends.
struct FrenchLocale {
    // The current name is copied into a string before the second call, because setlocale may reuse
    // the buffer it returned.
    FrenchLocale() : previous(std::setlocale(LC_ALL, nullptr)) { std::setlocale(LC_ALL, "fr_FR.UTF-8"); }
    ~FrenchLocale() { std::setlocale(LC_ALL, previous.c_str()); }
    std::string previous;
};

TEST_F(OSMNamingTest, OverpassBodyAndQueryAreExactUnderAFrenchLocale)
{
    const FrenchLocale french;
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.5f", 45.5);
    // When the French locale is not installed, setlocale changes nothing and the test would pass
    // without proving anything. This check stops it instead.
    ASSERT_STREQ(printed, "45,50000") << "the machine's French locale writes a decimal comma";

    reply(endpoints[0], 200, R"({"elements":[]})");
    // The values exercise rounding, padding and sign at five decimals: 45.923456789 becomes
    // 45.92346, 46.0 becomes 46.00000 and -0.5 becomes -0.50000.
    const std::vector<Coordinate> points{{45.923456789, 6.8691234}, {46.0, -0.5}, {45.1, 7.25}};
    EXPECT_TRUE(naming().namedPoints(points).empty());

    const auto requests = seen();
    ASSERT_EQ(requests.size(), 1u);
    // Three points give six numbers, latitude before longitude, and the same list is repeated in
    // the three filters.
    const std::string list = "45.92346,6.86912,46.00000,-0.50000,45.10000,7.25000";
    const std::string query = "[out:json][timeout:25];(node(around:800," + list + ")[mountain_pass];node(around:800,"
        + list + ")[natural=saddle];node(around:600," + list + ")[natural=peak][name];);out tags;";
    EXPECT_EQ(requests[0].path, endpoints[0]);
    EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
    ASSERT_EQ(requests[0].body.rfind("data=", 0), 0u);
    EXPECT_EQ(unescape(requests[0].body.substr(5)), query);
    // Every character but letters and digits is escaped, the dots and commas included.
    for (const char c : requests[0].body.substr(5))
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '%') << c;
    // The unescape helper reads "%2e" as readily as "%2E", so only a look at the raw body fixes
    // the upper-case digits.
    EXPECT_NE(requests[0].body.find("45%2E92346%2C6%2E86912"), std::string::npos);
}

TEST_F(OSMNamingTest, OnePointGivesTwoNumbersInEachFilter)
{
    EXPECT_EQ(OSMNaming::overpassQuery(std::vector<Coordinate>{{45.0, 6.0}}),
              "[out:json][timeout:25];(node(around:800,45.00000,6.00000)[mountain_pass];"
              "node(around:800,45.00000,6.00000)[natural=saddle];"
              "node(around:600,45.00000,6.00000)[natural=peak][name];);out tags;");
}

// A well-formed answer without elements counts as a success. The second endpoint holds a name that
// would appear in the result if it were asked.
TEST_F(OSMNamingTest, AnEmptyAnswerStopsAtTheFirstEndpoint)
{
    reply(endpoints[0], 200, R"({"elements":[]})");
    reply(endpoints[1], 200, R"({"elements":[{"lat":45,"lon":6,"tags":{"name":"Col"}}]})");
    EXPECT_TRUE(naming().namedPoints(std::vector<Coordinate>{{45, 6}}).empty());
    EXPECT_EQ(seen().size(), 1u);
}

TEST_F(OSMNamingTest, TooManyRequestsAndGatewayTimeoutMoveOn)
{
    reply(endpoints[0], 429, "Too Many Requests");
    reply(endpoints[1], 504, "Gateway Timeout");
    // Of the six elements two survive. The others lack a latitude, have no name tag or have an
    // empty name; neither the type nor the kind of feature is needed to be kept.
    reply(endpoints[2], 200,
          R"({"elements":[
               {"type":"node","lat":45.1,"lon":6.2,"tags":{"name":"Col de la Madeleine","mountain_pass":"yes"}},
               {"lat":45.2,"lon":6.3,"tags":{"natural":"saddle"}},
               {"lat":45.3,"lon":6.4,"tags":{"name":""}},
               {"lon":6.5,"tags":{"name":"Sans latitude"}},
               {"lat":45.5,"lon":6.6,"tags":{}},
               {"lat":45.6,"lon":6.7,"tags":{"name":"Pointe Percée","natural":"peak"}}]})");
    const auto found = naming().namedPoints(std::vector<Coordinate>{{45, 6}, {45.5, 6.5}});
    EXPECT_EQ(found, (std::vector<OSMNaming::NamedPoint>{{{45.1, 6.2}, "Col de la Madeleine"},
                                                         {{45.6, 6.7}, "Pointe Percée"}}));
    const auto requests = seen();
    // The fourth endpoint is not asked once the third has answered.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, endpoints[1]);
    EXPECT_EQ(requests[2].path, endpoints[2]);
    // Moving on sends the same body again, byte for byte.
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(requests[2].body, requests[0].body);
}

TEST_F(OSMNamingTest, EveryEndpointFailingGivesNothingAndNoPointAsksNothing)
{
    // Four different failures: an error status, a body that is not JSON, JSON without elements,
    // and the 404 of the fourth path, which has no reply prepared.
    reply(endpoints[0], 500, "");
    reply(endpoints[1], 200, "not json");
    reply(endpoints[2], 200, R"({"remark":"no elements"})");
    EXPECT_TRUE(naming().namedPoints(std::vector<Coordinate>{{45, 6}}).empty());
    EXPECT_EQ(seen().size(), 4u);
    // The count stays at four, so an empty list of points returns before any request.
    EXPECT_TRUE(naming().namedPoints({}).empty());
    EXPECT_EQ(seen().size(), 4u);
}

TEST_F(OSMNamingTest, NominatimRequestIsExact)
{
    const FrenchLocale french;
    reply("/reverse", 200, R"({"address":{"village":"Vallorcine"}})");
    EXPECT_EQ(naming().reverseName({46.0325678, 6.93}), "Vallorcine");
    const auto requests = seen();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/reverse");
    // Coordinates have six decimals here, against five for Overpass: 46.0325678 becomes 46.032568,
    // with a dot in spite of the French locale.
    EXPECT_EQ(requests[0].query, "format=jsonv2&lat=46.032568&lon=6.930000&zoom=14&addressdetails=1");
    // The start and the closing parenthesis are fixed; the text between them is left open.
    EXPECT_EQ(requests[0].userAgent.rfind("Corvel/1.0 (", 0), 0u);
    EXPECT_EQ(requests[0].userAgent.back(), ')');
}

TEST_F(OSMNamingTest, NominatimPrecedence)
{
    struct Case {
        const char* answer;
        std::optional<std::string> name;
    };
    // Neighbouring fields are set against each other, giving the order village, town, city,
    // hamlet, municipality, suburb, locality, name, county. An empty village gives way to the
    // city, but when name and county are both empty the result is an empty string, not none.
    const std::vector<Case> cases{
        {R"({"address":{"town":"Chamonix","village":"Argentière","city":"Annecy"}})", "Argentière"},
        {R"({"address":{"city":"Annecy","town":"Chamonix"}})", "Chamonix"},
        {R"({"address":{"hamlet":"Le Tour","city":"Annecy"}})", "Annecy"},
        {R"({"address":{"municipality":"Vallée","hamlet":"Le Tour"}})", "Le Tour"},
        {R"({"address":{"suburb":"Les Praz","municipality":"Vallée"}})", "Vallée"},
        {R"({"address":{"locality":"Le Lavancher","suburb":"Les Praz"}})", "Les Praz"},
        {R"({"name":"Aiguille du Midi","address":{"locality":"Le Lavancher"}})", "Le Lavancher"},
        {R"({"name":"Aiguille du Midi","address":{"county":"Haute-Savoie"}})", "Aiguille du Midi"},
        {R"({"address":{"suburb":"Les Praz","county":"Haute-Savoie"}})", "Les Praz"},
        {R"({"address":{"county":"Haute-Savoie"}})", "Haute-Savoie"},
        {R"({"address":{"village":"","city":"Annecy"}})", "Annecy"},
        {R"({"name":"","address":{"county":""}})", ""},
        {R"({"address":{}})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OSMNaming::parseReverse(c.answer), c.name) << c.answer;

    // The body holds a usable name, so the missing result comes from the status alone.
    reply("/reverse", 404, R"({"address":{"village":"Vallorcine"}})");
    EXPECT_FALSE(naming().reverseName({46, 7}));
    reply("/reverse", 200, "<html>");
    EXPECT_FALSE(naming().reverseName({46, 7}));
}

} // namespace
} // namespace corvel
