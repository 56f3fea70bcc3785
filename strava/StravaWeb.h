#pragma once
// What the web API client and the OAuth client share: the Strava web site's
// address from the configuration, the encoding of query and form values, the
// reading of a JSON body and of the API's dates.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Json.h"

namespace corvel {

class HttpClient;
struct HttpResponse;
class Settings;

namespace StravaWeb {

inline constexpr const char* defaultBaseURL = "https://www.strava.com";

/// The Strava web site's base address: the environment variable
/// CORVEL_STRAVA_URL, else the settings' "stravaBaseURL", else Strava's own.
/// Only https is taken, or http to the loopback interface (a local test
/// server), with no user information, query or fragment; anything else gives
/// Strava's own address.
std::string baseURL(const Settings* settings);
/// True for an address `baseURL` accepts.
bool isAcceptedBaseURL(std::string_view url);

/// The largest answer Strava is expected to send: the streams of a day-long
/// activity are a few megabytes.
inline constexpr std::size_t maximumAnswerSize = 16u << 20;
/// How long a Strava request may stay silent (nothing sent or received)
/// before it is given up. A request that keeps moving is never cut, however
/// long it takes in all: a long ride's streams over a slow line.
inline constexpr std::chrono::seconds idleTimeLimit{30};
/// The longest a token request may take in all (a small form and answer).
inline constexpr std::chrono::seconds tokenTimeLimit{60};
/// The client of the Strava requests: the shared options, with answers
/// over `maximumAnswerSize` refused and the idle time-out `idleTimeLimit`
/// instead of a total one.
const HttpClient& client();

/// Percent-encodes every byte but the ASCII letters and digits and
/// - . _ ~ ! $ ' ( ) * , ; : @ / ? (what a query keeps, less & = +), as
/// %XX with upper-case digits.
std::string encodeValue(std::string_view value);
/// `base` + `path` + "?" + name=encoded value items joined by "&", in order.
std::string url(std::string_view base, std::string_view path,
                const std::vector<std::pair<std::string, std::string>>& query);

/// The whole body as JSON; the top level must be an array or an object.
/// Invalid JSON throws the reader's parse error; a top-level scalar throws
/// StravaError decoding.
Json parseBody(const std::string& body);

/// An answer that is a web page (a front's or a portal's HTML) rather than
/// Strava's JSON: by its Content-Type or a body that opens with "<".
bool isWebPage(const HttpResponse& response);

/// An internet date-time without fractions: YYYY-MM-DDTHH:MM:SS then "Z" or
/// ±HH:MM. Anything else gives nothing.
std::optional<Date> parseDate(std::string_view text);

/// A whole number of the JSON value (integer, or a float without fraction
/// inside the 64-bit range).
std::optional<std::int64_t> wholeNumber(const Json& value);

} // namespace StravaWeb
} // namespace corvel
