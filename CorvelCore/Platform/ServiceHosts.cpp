/*
 * Ties each service's configuration name to the struct member holding its address, and leaves
 * parsing, merging and error reporting to the shared host-configuration code. The hosts in force
 * for the whole process sit in one local static, which the last two functions read and replace.
 */
#include "CorvelCore/Platform/ServiceHosts.h"

#include <array>

#include "CorvelCore/Platform/HostConfiguration.h"

namespace corvel {

namespace {

// The quoted names are the keys of the JSON form. A service added to the struct needs a row here
// too, or `allAt` leaves it at its public default.
constexpr std::array<HostField<ServiceHosts>, 9> hostFields{{
    {{"osrm"}, &ServiceHosts::osrm},
    {{"ign"}, &ServiceHosts::ign},
    {{"openRouteService"}, &ServiceHosts::openRouteService},
    {{"graphHopper"}, &ServiceHosts::graphHopper},
    {{"brouter"}, &ServiceHosts::brouter},
    {{"photon"}, &ServiceHosts::photon},
    {{"nominatim"}, &ServiceHosts::nominatim},
    {{"openTopoData"}, &ServiceHosts::openTopoData},
    {{"overpass"}, &ServiceHosts::overpass},
}};

const HostKind<ServiceHosts> serviceHostKind{hostFields, "serviceHosts", serviceHostsVariable, "service host"};

// Built at the first call, which C++ makes safe when several threads arrive together.
ConfiguredHosts<ServiceHosts>& configured()
{
    static ConfiguredHosts<ServiceHosts> hosts(serviceHostKind);
    return hosts;
}

} // namespace

ServiceHosts ServiceHosts::allAt(const std::string& base)
{
    ServiceHosts all;
    for (const auto& field : hostFields)
        all.*(field.member) = base;
    return all;
}

std::optional<ServiceHosts> serviceHostsFrom(std::string_view text, const ServiceHosts& base)
{
    return serviceHostKind.from(text, base);
}

ServiceHosts serviceHostsFromConfiguration(const std::optional<std::string>& setting)
{
    return serviceHostKind.fromConfiguration(setting);
}

ServiceHosts configuredServiceHosts() { return configured().get(); }

void setConfiguredServiceHosts(ServiceHosts hosts) { configured().set(std::move(hosts)); }

} // namespace corvel
