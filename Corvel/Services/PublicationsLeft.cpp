/*
 * Keeps a list of online pages in the settings, one key per page: the address is the end of the
 * key, and a small JSON object is the value. Reading merges these keys with the older single-key
 * list in memory and writes nothing. Noting and forgetting first convert that older list, so that
 * they then work on the per-page keys alone. A separate lookup builds entries of the same form
 * from the store, ready to be noted.
 */
#include "Corvel/Services/PublicationsLeft.h"

#include <algorithm>
#include <chrono>
#include <tuple>

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelRender/Publishing/BunnyStorageService.h"

namespace corvel {

namespace {

namespace keys = PreferenceKeys;

/// A page listed, with when it was noted (milliseconds since 1970; an earlier
/// version's list counts its entries 0, 1, 2… so that they come first).
struct Listed {
    PublicationLeft page;
    std::int64_t noted = 0;
};

/// The list as earlier versions kept it, under one key.
std::vector<PublicationLeft> readOldList(const Settings& defaults)
{
    std::vector<PublicationLeft> list;
    const auto text = defaults.value(keys::publicationsLeftOnline);
    // A missing key, text that does not parse and JSON other than an array all give an empty list.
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

void writeEntry(Settings& defaults, const Listed& listed)
{
    // The address is left out of the value, since `publicationsLeft` reads it back from the key.
    const Json entry = {{"title", listed.page.title}, {"prefix", listed.page.prefix}, {"noted", listed.noted}};
    defaults.set(keys::publicationLeftOnline(listed.page.address), JsonText::dump(entry).value_or("{}"));
}

/// The pages of the old key get a key each, and the old key goes: from then
/// on each page merges on its own.
void takeInOldList(Settings& defaults)
{
    if (!defaults.contains(keys::publicationsLeftOnline))
        return;
    std::int64_t order = 0;
    // A page that already has its own key keeps it, but still uses up a number: of old entries A,
    // B, C with B already converted, A gets 0 and C gets 2.
    for (PublicationLeft& page : readOldList(defaults)) {
        if (!defaults.contains(keys::publicationLeftOnline(page.address)))
            writeEntry(defaults, {std::move(page), order});
        ++order;
    }
    // Removed last: if the loop stops midway the old list is still there, and a second pass skips
    // the pages already written.
    defaults.remove(keys::publicationsLeftOnline);
}

} // namespace

bool isPublicationsLeftKey(std::string_view key)
{
    return key == keys::publicationsLeftOnline.name || key.starts_with(keys::publicationLeftOnlinePrefix);
}

std::vector<PublicationLeft> publicationsLeft(const Settings& defaults)
{
    std::vector<Listed> listed;
    for (const std::string& key : defaults.keysStartingWith(keys::publicationLeftOnlinePrefix)) {
        const auto text = defaults.string(key);
        const auto entry = text ? JsonText::parse(*text) : std::nullopt;
        // A key that is the bare prefix leaves an empty address and is passed over below.
        std::string address = key.substr(keys::publicationLeftOnlinePrefix.size());
        if (!entry || !entry->is_object() || address.empty())
            continue;
        listed.push_back({{std::move(address), JsonText::string(*entry, "title").value_or(""),
                           JsonText::string(*entry, "prefix").value_or("")},
                          JsonText::integer(*entry, "noted").value_or(0)});
    }
    std::int64_t order = 0;
    // Numbered as `takeInOldList` does, so the order is the same before and after conversion; an
    // address already collected is not added twice.
    for (PublicationLeft& page : readOldList(defaults)) {
        if (std::none_of(listed.begin(), listed.end(), [&](const Listed& l) { return l.page.address == page.address; }))
            listed.push_back({std::move(page), order});
        ++order;
    }
    // Equal times fall back to the address, which keeps the order the same from one read to the
    // next.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        return std::tie(a.noted, a.page.address) < std::tie(b.noted, b.page.address);
    });
    std::vector<PublicationLeft> list;
    list.reserve(listed.size());
    for (Listed& l : listed)
        list.push_back(std::move(l.page));
    return list;
}

void notePublicationsLeft(Settings& defaults, const std::vector<PublicationLeft>& left)
{
    if (left.empty())
        return;
    // Must come before the `contains` test below: an address held only in the old list would
    // otherwise be noted anew and move to the end.
    takeInOldList(defaults);
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Adding the index keeps the batch in order: at 5000, three new pages get 5000, 5001 and 5002.
    // An address already listed keeps its title and time.
    for (std::size_t k = 0; k < left.size(); ++k)
        if (!left[k].address.empty() && !defaults.contains(keys::publicationLeftOnline(left[k].address)))
            writeEntry(defaults, {left[k], now + static_cast<std::int64_t>(k)});
}

void forgetPublicationsLeft(Settings& defaults, const std::vector<std::string>& addresses)
{
    // Looks through both forms of the list, so that a call matching nothing leaves the settings
    // untouched.
    const std::vector<PublicationLeft> listed = publicationsLeft(defaults);
    const bool concerned = std::any_of(listed.begin(), listed.end(), [&](const PublicationLeft& p) {
        return std::find(addresses.begin(), addresses.end(), p.address) != addresses.end();
    });
    if (!concerned)
        return;
    // Without this an address still in the old list would have no key to remove, and would show up
    // again at the next read.
    takeInOldList(defaults);
    for (const std::string& address : addresses)
        if (defaults.contains(keys::publicationLeftOnline(address)))
            defaults.remove(keys::publicationLeftOnline(address));
}

std::vector<PublicationLeft> pagesOnline(SqliteActivityRepository& repository, const ActivitySummary& item)
{
    std::vector<PublicationLeft> pages;
    if (!item.isPublished)
        return pages;
    if (auto web = repository.fetchWebPublishedURL(item.id); web && !web->empty())
        pages.push_back({std::move(*web), item.title,
                         std::string(item.isCourse ? BunnyStorageService::routePrefix
                                                   : BunnyStorageService::activityPrefix)});
    if (auto film = repository.fetchFilmPublishedURL(item.id); film && !film->empty())
        pages.push_back({std::move(*film), item.title, std::string(BunnyStorageService::filmPrefix)});
    return pages;
}

} // namespace corvel
