#pragma once
// What the Strava operations throw while this build carries no Strava client:
// no request is ever sent.

#include <stdexcept>

namespace corvel {

class StravaNotConfiguredError : public std::runtime_error {
public:
    StravaNotConfiguredError() : std::runtime_error("Strava n'est pas configuré.") {}
};

} // namespace corvel
