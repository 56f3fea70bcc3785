#include "CorvelRender/Pages/PageConfiguration.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace corvel {

namespace {

// http or https, a host, an optional port, and no path.
bool isBaseAddress(std::string_view text)
{
    std::string_view rest;
    if (text.starts_with("https://"))
        rest = text.substr(8);
    else if (text.starts_with("http://"))
        rest = text.substr(7);
    else
        return false;
    return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
            || c == ':' || c == '[' || c == ']';
    });
}

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

} // namespace

bool isUsableIgnBrowserKey(const std::string& key)
{
    // The key the documentation shows as an example is no one's key.
    if (key.size() != 11 || key == "tpo_vrel_qz")
        return false;
    return std::all_of(key.begin(), key.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

PageConfiguration pageConfigurationFromEnvironment()
{
    PageConfiguration config;
    if (auto v = variable(leafletBaseVariable); v && isBaseAddress(*v))
        config.leafletBase = *v;
    if (auto v = variable(ignBaseVariable); v && isBaseAddress(*v))
        config.ignBase = *v;
    if (auto v = variable(ignBrowserKeyVariable); v && isUsableIgnBrowserKey(*v))
        config.ignBrowserKey = *v;
    return config;
}

} // namespace corvel
