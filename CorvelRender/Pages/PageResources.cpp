/*
 * Loads page assets from the program's Qt resources and fills their marks in one left-to-right
 * scan, copying the text between marks unchanged into a new string.
 */
#include "CorvelRender/Pages/PageResources.h"

#include <QFile>

namespace corvel::PageResources {

std::string text(std::string_view name)
{
    QFile file(QStringLiteral(":/corvel/pages/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

std::string filled(std::string_view text, const std::map<std::string, std::string>& values)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        auto open = text.find("@@", at);
        if (open == std::string_view::npos)
            break;
        auto close = text.find("@@", open + 2);
        if (close == std::string_view::npos)
            break;
        out.append(text.substr(at, open - at));
        auto it = values.find(std::string(text.substr(open + 2, close - open - 2)));
        if (it == values.end()) {
            out.append(text.substr(open, 2));
            // Steps over the opening pair only, so the closing pair can open the next mark: with
            // only B known, "@@A@@B@@" gives "@@A" followed by B's value.
            at = open + 2;
            continue;
        }
        out += it->second;
        at = close + 2;
    }
    out.append(text.substr(at));
    return out;
}

} // namespace corvel::PageResources
