// The configuration of the tile servers: a settings entry and an environment
// variable, so that a mirror or a loopback server can stand in for the public ones.
#include "CorvelMapKit/TileServers.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <QUrl>

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Text.h"

namespace corvel {

namespace {

// A base address: http(s), a host, no path beyond "/", no query; kept
// without its trailing slash.
std::optional<std::string> baseAddress(const std::string& text)
{
    std::string trimmed = Text::trimmed(text);
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    const QUrl url(QString::fromStdString(trimmed), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        url.host().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return std::nullopt;
    return trimmed;
}

using Field = std::string TileServers::*;
constexpr std::array<std::pair<std::string_view, Field>, 9> serverFields{{
    {"ign", &TileServers::ign},
    {"openStreetMap", &TileServers::openStreetMap},
    {"openTopoMap", &TileServers::openTopoMap},
    {"cyclOSM", &TileServers::cyclOSM},
    {"esri", &TileServers::esri},
    {"ignEspana", &TileServers::ignEspana},
    {"swisstopo", &TileServers::swisstopo},
    {"ngi", &TileServers::ngi},
    {"carto", &TileServers::carto},
}};

std::mutex configuredLock;
std::optional<TileServers> configured;

TileServers withEnvironment(TileServers servers)
{
    const char* value = std::getenv(tileServersVariable);
    if (value == nullptr)
        return servers;
    if (auto changed = tileServersFrom(value, servers))
        return std::move(*changed);
    consoleLine(std::string("Corvel: ") + tileServersVariable + " is not a tile server configuration; left out");
    return servers;
}

} // namespace

std::optional<TileServers> tileServersFrom(std::string_view text, const TileServers& base)
{
    const std::string trimmed = Text::trimmed(std::string(text));
    if (trimmed.empty())
        return base;
    if (trimmed.front() != '{') {
        const auto address = baseAddress(trimmed);
        if (!address)
            return std::nullopt;
        TileServers all = TileServers::allAt(*address);
        all.ignScan25ApiKey = base.ignScan25ApiKey;
        return all;
    }
    const auto json = JsonText::parse(trimmed);
    if (!json || !json->is_object())
        return std::nullopt;
    TileServers result = base;
    for (const auto& [name, value] : json->items()) {
        if (!value.is_string())
            return std::nullopt;
        if (name == "ignScan25ApiKey") {
            result.ignScan25ApiKey = value.get<std::string>();
            continue;
        }
        const auto* server = std::find_if(serverFields.begin(), serverFields.end(), [&](const auto& f) { return f.first == name; });
        if (server == serverFields.end())
            return std::nullopt;
        const auto address = baseAddress(value.get<std::string>());
        if (!address)
            return std::nullopt;
        result.*(server->second) = *address;
    }
    return result;
}

TileServers tileServersFromConfiguration(const std::optional<std::string>& setting)
{
    TileServers servers;
    if (setting) {
        if (auto changed = tileServersFrom(*setting, servers))
            servers = std::move(*changed);
        else
            consoleLine("Corvel: the settings' tileServers entry is not a tile server configuration; left out");
    }
    return withEnvironment(std::move(servers));
}

TileServers configuredTileServers()
{
    std::lock_guard lock(configuredLock);
    if (!configured)
        configured = withEnvironment(TileServers{});
    return *configured;
}

void setConfiguredTileServers(TileServers servers)
{
    std::lock_guard lock(configuredLock);
    configured = std::move(servers);
}

} // namespace corvel
