#include "CorvelCore/Platform/ServiceHosts.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Text.h"

namespace corvel {

namespace {

bool isHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
        || c == '_';
}

// "http(s)://host[:port]" (a bracketed IPv6 literal too), kept without a
// trailing slash; anything after the authority but that slash is refused.
std::optional<std::string> baseAddress(const std::string& text)
{
    std::string trimmed = Text::trimmed(text);
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    std::string_view rest(trimmed);
    if (rest.starts_with("https://"))
        rest.remove_prefix(8);
    else if (rest.starts_with("http://"))
        rest.remove_prefix(7);
    else
        return std::nullopt;
    std::string_view port;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close == 1)
            return std::nullopt;
        const auto literal = rest.substr(1, close - 1);
        if (!std::all_of(literal.begin(), literal.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':'
                    || c == '.';
            }))
            return std::nullopt;
        rest.remove_prefix(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return std::nullopt;
        port = rest;
    } else {
        const auto colon = rest.find(':');
        const std::string_view host = rest.substr(0, colon);
        if (colon != std::string_view::npos)
            port = rest.substr(colon);
        if (host.empty() || !std::all_of(host.begin(), host.end(), isHostCharacter))
            return std::nullopt;
    }
    if (!port.empty()) {
        port.remove_prefix(1);
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
    }
    return trimmed;
}

using Field = std::string ServiceHosts::*;
constexpr std::array<std::pair<std::string_view, Field>, 9> hostFields{{
    {"osrm", &ServiceHosts::osrm},
    {"ign", &ServiceHosts::ign},
    {"openRouteService", &ServiceHosts::openRouteService},
    {"graphHopper", &ServiceHosts::graphHopper},
    {"brouter", &ServiceHosts::brouter},
    {"photon", &ServiceHosts::photon},
    {"nominatim", &ServiceHosts::nominatim},
    {"openTopoData", &ServiceHosts::openTopoData},
    {"overpass", &ServiceHosts::overpass},
}};

std::mutex configuredLock;
std::optional<ServiceHosts> configured;

ServiceHosts withEnvironment(ServiceHosts hosts)
{
    const char* value = std::getenv(serviceHostsVariable);
    if (value == nullptr)
        return hosts;
    if (auto changed = serviceHostsFrom(value, hosts))
        return std::move(*changed);
    consoleLine(std::string("Corvel: ") + serviceHostsVariable + " is not a service host configuration; left out");
    return hosts;
}

} // namespace

ServiceHosts ServiceHosts::allAt(const std::string& base)
{
    ServiceHosts all;
    for (const auto& field : hostFields)
        all.*(field.second) = base;
    return all;
}

std::optional<ServiceHosts> serviceHostsFrom(std::string_view text, const ServiceHosts& base)
{
    const std::string trimmed = Text::trimmed(std::string(text));
    if (trimmed.empty())
        return base;
    if (trimmed.front() != '{') {
        const auto address = baseAddress(trimmed);
        if (!address)
            return std::nullopt;
        return ServiceHosts::allAt(*address);
    }
    const auto json = JsonText::parse(trimmed);
    if (!json || !json->is_object())
        return std::nullopt;
    ServiceHosts result = base;
    for (const auto& [name, value] : json->items()) {
        const auto* field = std::find_if(hostFields.begin(), hostFields.end(), [&](const auto& f) { return f.first == name; });
        if (field == hostFields.end() || !value.is_string())
            return std::nullopt;
        const auto address = baseAddress(value.get<std::string>());
        if (!address)
            return std::nullopt;
        result.*(field->second) = *address;
    }
    return result;
}

ServiceHosts serviceHostsFromConfiguration(const std::optional<std::string>& setting)
{
    ServiceHosts hosts;
    if (setting) {
        if (auto changed = serviceHostsFrom(*setting, hosts))
            hosts = std::move(*changed);
        else
            consoleLine("Corvel: the settings' serviceHosts entry is not a service host configuration; left out");
    }
    return withEnvironment(std::move(hosts));
}

ServiceHosts configuredServiceHosts()
{
    std::lock_guard lock(configuredLock);
    if (!configured)
        configured = withEnvironment(ServiceHosts{});
    return *configured;
}

void setConfiguredServiceHosts(ServiceHosts hosts)
{
    std::lock_guard lock(configuredLock);
    configured = std::move(hosts);
}

} // namespace corvel
