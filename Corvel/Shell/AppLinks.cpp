/*
 * Reads the site's base address from the environment and appends fixed paths to it, giving empty
 * URLs without one.
 */
#include "Corvel/Shell/AppLinks.h"

#include <cstdlib>

#include "CorvelCore/Platform/Text.h"

namespace corvel {

namespace {

QUrl under(const std::optional<std::string>& base, const char* path)
{
    if (!base)
        return {};
    return QUrl(QString::fromStdString(*base + path));
}

} // namespace

AppLinks AppLinks::fromConfiguration()
{
    const char* value = std::getenv("CORVEL_WEBSITE_URL");
    std::string base = value ? Text::trimmed(value) : std::string();
    // The paths begin with a slash, so "host//" is cut to "host"; a value of slashes alone ends as
    // no site.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (base.empty() || base == "TODO")
        return {};
    return {base};
}

QUrl AppLinks::downloadPage() const { return under(baseAddress, "/download/"); }
QUrl AppLinks::helpPage() const { return under(baseAddress, "/aide/"); }
QUrl AppLinks::versionFeed() const { return under(baseAddress, "/version.json"); }

} // namespace corvel
