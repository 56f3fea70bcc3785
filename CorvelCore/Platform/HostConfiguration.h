#pragma once
// The configuration of a set of hosts (the web services', the tile servers'):
// a settings entry and an environment variable that each give one base address
// for every host or a JSON object of some of them by name, so that a mirror,
// one's own server or a loopback test server stands in for the public ones.
// One parser and one configured value per set; the sets differ only by their
// fields and their names (`HostKind`).

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvel {

/// "http(s)://host[:port]" (a bracketed IPv6 literal too), kept without a
/// trailing slash; none for anything else, a path, a query or a user included.
std::optional<std::string> hostBaseAddress(std::string_view text);

/// One configurable field's name, and whether it holds an address (else a text kept as given).
struct HostFieldName {
    std::string_view name;
    bool isAddress = true;
};

/// What a configuration text sets, as (field index, value): every address
/// field for one address, the named fields of a JSON object, nothing for a
/// blank text. None when the text is neither, names an unknown field, gives a
/// value that is no text, or an address that is not a base address.
std::optional<std::vector<std::pair<std::size_t, std::string>>> hostEntries(std::string_view text,
                                                                           std::span<const HostFieldName> fields);

/// The environment variable's text, if set.
std::optional<std::string> hostVariable(const char* variable);
/// Says on the console that `source` (the settings' entry or the variable) was left out.
void reportIgnoredHosts(std::string_view source, std::string_view what);

template <class Hosts>
struct HostField {
    HostFieldName name;
    std::string Hosts::*member;
};

/// A set of hosts: its fields and the names of its configuration.
template <class Hosts>
struct HostKind {
    std::span<const HostField<Hosts>> fields;
    std::string_view settingName; ///< the settings file's entry
    const char* variable;         ///< the environment variable
    std::string_view what;        ///< what the console calls one ("service host")

    /// `base` changed by a configuration text; none when the text is refused.
    std::optional<Hosts> from(std::string_view text, const Hosts& base) const
    {
        std::vector<HostFieldName> names;
        names.reserve(fields.size());
        for (const HostField<Hosts>& f : fields)
            names.push_back(f.name);
        const auto entries = hostEntries(text, names);
        if (!entries)
            return std::nullopt;
        Hosts result = base;
        for (const auto& [index, value] : *entries)
            result.*(fields[index].member) = value;
        return result;
    }

    /// `hosts` changed by the environment variable when it is set and valid.
    Hosts withEnvironment(Hosts hosts) const
    {
        const auto text = hostVariable(variable);
        if (!text)
            return hosts;
        if (auto changed = from(*text, hosts))
            return std::move(*changed);
        reportIgnoredHosts(variable, what);
        return hosts;
    }

    /// The public hosts, then the settings entry, then the environment
    /// variable (each when given and valid; one that is not is said once on
    /// the console and left out).
    Hosts fromConfiguration(const std::optional<std::string>& setting) const
    {
        Hosts hosts;
        if (setting) {
            if (auto changed = from(*setting, hosts))
                hosts = std::move(*changed);
            else
                reportIgnoredHosts(std::string("the settings' ") + std::string(settingName) + " entry", what);
        }
        return withEnvironment(std::move(hosts));
    }
};

/// The hosts of the running program: what `set` gave, else the public hosts
/// changed by the environment variable. Any thread.
template <class Hosts>
class ConfiguredHosts {
public:
    explicit ConfiguredHosts(const HostKind<Hosts>& kind) : kind_(kind) {}

    Hosts get()
    {
        std::lock_guard lock(mutex_);
        if (!hosts_)
            hosts_ = kind_.withEnvironment(Hosts{});
        return *hosts_;
    }
    void set(Hosts hosts)
    {
        std::lock_guard lock(mutex_);
        hosts_ = std::move(hosts);
    }

private:
    const HostKind<Hosts>& kind_;
    std::mutex mutex_;
    std::optional<Hosts> hosts_;
};

} // namespace corvel
