/*
 * Builds the page configuration by laying three environment variables over the built-in defaults.
 * A variable that is unset, empty or fails its check leaves the default in place without an error.
 * Addresses go through baseAddress(), which also normalises them, and the browser key through its
 * own format check.
 */
#include "CorvelRender/Pages/PageConfiguration.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace corvel {

namespace {

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

} // namespace

std::optional<std::string> baseAddress(std::string_view text, bool withPath)
{
    while (text.ends_with('/'))
        text.remove_suffix(1);
    std::string_view rest;
    if (text.starts_with("https://"))
        rest = text.substr(8);
    else if (text.starts_with("http://"))
        rest = text.substr(7);
    else
        return std::nullopt;
    const std::string_view host = rest.substr(0, rest.find('/'));
    const std::string_view path = rest.substr(host.size());
    const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (host.empty() || !std::all_of(host.begin(), host.end(), [&](char c) {
            return alnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
        }))
        return std::nullopt;
    if (!path.empty()) {
        // A path a page and its security policy can carry as it stands.
        if (!withPath || path.find("//") != std::string_view::npos || path.find("/../") != std::string_view::npos
            || path.ends_with("/..") || path.find("/./") != std::string_view::npos || path.ends_with("/.")
            || !std::all_of(path.begin(), path.end(),
                            [&](char c) { return alnum(c) || c == '.' || c == '-' || c == '_' || c == '~' || c == '/'; }))
            return std::nullopt;
    }
    return std::string(text);
}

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
    if (auto v = variable(leafletBaseVariable))
        if (auto base = baseAddress(*v, true))
            config.leafletBase = *base;
    // Unlike the Leaflet address, this one may not have a path, so a value with one keeps the
    // default host.
    if (auto v = variable(ignBaseVariable))
        if (auto base = baseAddress(*v, false))
            config.ignBase = *base;
    if (auto v = variable(ignBrowserKeyVariable); v && isUsableIgnBrowserKey(*v))
        config.ignBrowserKey = *v;
    return config;
}

} // namespace corvel
