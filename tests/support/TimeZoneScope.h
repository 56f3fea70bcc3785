#pragma once
// Points the process time zone at a named zone for the life of the object,
// for tests of what the user's zone decides (days, midnights).
//
// Threads of earlier tests may still read the environment (Qt's as they
// start). Adding or removing a variable moves glibc's environment array under
// them, while setting one that is there swaps a single pointer: the test
// entries therefore give TZ a value before any thread starts
// (`keepTimeZoneVariable`), and a scope only ever sets it.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace corvel::test {

/// TZ set before any thread starts, to the zone it already means: unset, the
/// system's (glibc and Qt read ":/etc/localtime" as that zone too).
inline void keepTimeZoneVariable()
{
    ::setenv("TZ", ":/etc/localtime", 0);
}

class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZoneScope()
    {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    std::optional<std::string> previous_;
};

} // namespace corvel::test
