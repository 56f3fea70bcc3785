// What the Strava web site answers: any bytes through the readers of the
// activity list, the streams, the token answers and the stored tokens. None
// may crash; what reads must give sound values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "strava/StravaAPI.h"
#include "strava/StravaOAuth.h"
#include "strava/StravaTokens.h"
#include "strava/StravaWeb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace corvel;
    const std::string body(reinterpret_cast<const char*>(data), size);
    if (const auto tokens = StravaTokens::fromJSON(body)) {
        // What is stored reads back as itself.
        if (const auto again = tokens->toJSON(); !again || StravaTokens::fromJSON(*again) != tokens)
            __builtin_trap();
    }
    Json value;
    try {
        value = StravaWeb::parseBody(body);
    } catch (const std::exception&) {
        return 0;
    }
    if (value.is_array())
        for (const Json& element : value)
            if (const auto summary = StravaActivitySummary::parse(element); summary && summary->name.empty()
                && !element.contains("name"))
                __builtin_trap();
    for (const StravaStreamPoint& point : StravaAPI::parseStreams(value))
        if (!std::isfinite(point.latitude) || !std::isfinite(point.longitude))
            __builtin_trap();
    try {
        const StravaTokens tokens = StravaOAuth::parseTokens(value, std::nullopt);
        if (tokens.accessToken.empty() && !value.contains("access_token"))
            __builtin_trap();
    } catch (const StravaError&) {
    }
    return 0;
}
