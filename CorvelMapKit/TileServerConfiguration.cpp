// The configuration of the tile servers: a settings entry and an environment
// variable, so that a mirror or a loopback server can stand in for the public ones.
#include "CorvelMapKit/TileServers.h"

#include <array>
#include <utility>

#include "CorvelCore/Platform/HostConfiguration.h"

namespace corvel {

namespace {

constexpr std::array<HostField<TileServers>, 10> serverFields{{
    {{"ign"}, &TileServers::ign},
    {{"ignScan25ApiKey", false}, &TileServers::ignScan25ApiKey},
    {{"openStreetMap"}, &TileServers::openStreetMap},
    {{"openTopoMap"}, &TileServers::openTopoMap},
    {{"cyclOSM"}, &TileServers::cyclOSM},
    {{"esri"}, &TileServers::esri},
    {{"ignEspana"}, &TileServers::ignEspana},
    {{"swisstopo"}, &TileServers::swisstopo},
    {{"ngi"}, &TileServers::ngi},
    {{"carto"}, &TileServers::carto},
}};

const HostKind<TileServers> tileServerKind{serverFields, "tileServers", tileServersVariable, "tile server"};

ConfiguredHosts<TileServers>& configured()
{
    static ConfiguredHosts<TileServers> servers(tileServerKind);
    return servers;
}

} // namespace

std::optional<TileServers> tileServersFrom(std::string_view text, const TileServers& base)
{
    return tileServerKind.from(text, base);
}

TileServers tileServersFromConfiguration(const std::optional<std::string>& setting)
{
    return tileServerKind.fromConfiguration(setting);
}

TileServers configuredTileServers() { return configured().get(); }

void setConfiguredTileServers(TileServers servers) { configured().set(std::move(servers)); }

} // namespace corvel
