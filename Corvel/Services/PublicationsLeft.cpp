#include "Corvel/Services/PublicationsLeft.h"

#include <algorithm>

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"

namespace corvel {

namespace {

void store(Settings& defaults, const std::vector<PublicationLeft>& list)
{
    if (list.empty()) {
        defaults.remove(PreferenceKeys::publicationsLeftOnline);
        return;
    }
    Json entries = Json::array();
    for (const PublicationLeft& p : list)
        entries.push_back({{"address", p.address}, {"title", p.title}, {"prefix", p.prefix}});
    defaults.set(PreferenceKeys::publicationsLeftOnline, JsonText::dump(entries).value_or("[]"));
}

} // namespace

std::vector<PublicationLeft> publicationsLeft(const Settings& defaults)
{
    std::vector<PublicationLeft> list;
    const auto text = defaults.value(PreferenceKeys::publicationsLeftOnline);
    const auto entries = text ? JsonText::parse(*text) : std::nullopt;
    if (!entries || !entries->is_array())
        return list;
    for (const Json& entry : *entries) {
        auto address = JsonText::string(entry, "address");
        if (!address || address->empty())
            continue;
        list.push_back({std::move(*address), JsonText::string(entry, "title").value_or(""),
                        JsonText::string(entry, "prefix").value_or("")});
    }
    return list;
}

void notePublicationsLeft(Settings& defaults, const std::vector<PublicationLeft>& left)
{
    if (left.empty())
        return;
    std::vector<PublicationLeft> list = publicationsLeft(defaults);
    for (const PublicationLeft& p : left)
        if (std::none_of(list.begin(), list.end(), [&](const PublicationLeft& q) { return q.address == p.address; }))
            list.push_back(p);
    store(defaults, list);
}

void forgetPublicationsLeft(Settings& defaults, const std::vector<std::string>& addresses)
{
    std::vector<PublicationLeft> list = publicationsLeft(defaults);
    const auto before = list.size();
    std::erase_if(list, [&](const PublicationLeft& p) {
        return std::find(addresses.begin(), addresses.end(), p.address) != addresses.end();
    });
    if (list.size() != before)
        store(defaults, list);
}

} // namespace corvel
