#include "strava/StravaOAuth.h"

#include <cstdlib>

#include "CorvelCore/Platform/Text.h"

namespace corvel {

namespace {

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

StravaOAuth StravaOAuth::fromConfiguration()
{
    return {environmentValue("CORVEL_STRAVA_CLIENT_ID"), environmentValue("CORVEL_STRAVA_CLIENT_SECRET")};
}

bool StravaOAuth::isConfigured() const
{
    const std::string id = Text::trimmed(clientId);
    return !id.empty() && id != "TODO";
}

} // namespace corvel
