// The web services' hosts as configuration: one address for all, or some of
// them by name, from the settings entry and then the environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CorvelCore/Platform/ServiceHosts.h"

namespace corvel {
namespace {

TEST(ServiceHosts, ATextChangesAllOrSomeHostsAndAnythingElseIsRefused)
{
    // Only two hosts are changed; the others keep their defaults, as the JSON object naming just
    // these two must leave them.
    ServiceHosts custom;
    custom.osrm = "http://127.0.0.1:5000";
    custom.photon = "https://photon.lan";
    struct Case {
        const char* text;
        std::optional<ServiceHosts> expected;
    };
    // Blank text and an empty object both mean the defaults, whereas nullopt means refused. A
    // trailing slash is dropped, but a path, query, user name or non-numeric port refuses the
    // whole text, as does an unknown service name or a value that is not a string.
    const Case cases[] = {
        {"", ServiceHosts{}},
        {"  ", ServiceHosts{}},
        {"http://127.0.0.1:8080/", ServiceHosts::allAt("http://127.0.0.1:8080")},
        {"http://[::1]:8080", ServiceHosts::allAt("http://[::1]:8080")},
        {R"({"osrm": "http://127.0.0.1:5000", "photon": "https://photon.lan/"})", custom},
        {"{}", ServiceHosts{}},
        {"ftp://osrm.lan", std::nullopt},
        {"http://osrm.lan/route", std::nullopt},
        {"http://osrm.lan?x=1", std::nullopt},
        {"http://user@osrm.lan", std::nullopt},
        {"http://osrm.lan:port", std::nullopt},
        {"http://", std::nullopt},
        {"http://[zz]:80", std::nullopt},
        {R"({"tiles": "http://127.0.0.1"})", std::nullopt},
        {R"({"osrm": 5000})", std::nullopt},
        {R"(["http://127.0.0.1"])", std::nullopt},
        {"{ not json", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(serviceHostsFrom(c.text), c.expected);
    }
}

TEST(ServiceHosts, TheEnvironmentComesAfterTheSettingsEntryAndAnInvalidOneIsLeftOut)
{
    // Sets or clears the variable, reads the configuration, then clears it again so that no value
    // reaches a later case or test in this process.
    const auto configured = [](const char* environment, std::optional<std::string> setting) {
        if (environment)
            ::setenv(serviceHostsVariable, environment, 1);
        else
            ::unsetenv(serviceHostsVariable);
        auto hosts = serviceHostsFromConfiguration(setting);
        ::unsetenv(serviceHostsVariable);
        return hosts;
    };
    EXPECT_EQ(configured(nullptr, std::nullopt), ServiceHosts{});
    // The setting puts every host on port 1, then the environment moves osrm alone to port 2, so
    // the two sources merge host by host.
    ServiceHosts both = ServiceHosts::allAt("http://127.0.0.1:1");
    both.osrm = "http://127.0.0.1:2";
    EXPECT_EQ(configured(R"({"osrm": "http://127.0.0.1:2"})", "http://127.0.0.1:1"), both);
    // An invalid source is skipped whichever side it is on, and the other still applies.
    EXPECT_EQ(configured("nonsense", "http://127.0.0.1:1"), ServiceHosts::allAt("http://127.0.0.1:1"));
    EXPECT_EQ(configured("http://127.0.0.1:3", "nonsense"), ServiceHosts::allAt("http://127.0.0.1:3"));
}

} // namespace
} // namespace corvel
