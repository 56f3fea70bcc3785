#pragma once
// The web pages and films still online for items no longer in the library
// (deleted while the user kept them published, or whose removal failed), and
// those a publication that did not end may have left: kept in the user
// defaults with their address, so that the settings list them and the user
// can still take them down. One key per page, so that two machines (or two
// programs) writing one settings file merge their lists as a set, a page
// taken down on one gone from both. Any thread (`Settings` is).

#include <string>
#include <string_view>
#include <vector>

namespace corvel {

class Settings;
class SqliteActivityRepository;
struct ActivitySummary;

struct PublicationLeft {
    std::string address; ///< the public address, as it was stored on the item
    std::string title;   ///< the item's title when it was deleted
    std::string prefix;  ///< the zone's folder of its kind ("traces/", "films/"…)
    friend bool operator==(const PublicationLeft&, const PublicationLeft&) = default;
};

/// Whether `key` is one of the list's (a watch of the list follows these).
bool isPublicationsLeftKey(std::string_view key);
/// What is listed, in the order it was noted (an earlier version's list first).
std::vector<PublicationLeft> publicationsLeft(const Settings& defaults);
/// Adds these (an address already listed is listed once).
void notePublicationsLeft(Settings& defaults, const std::vector<PublicationLeft>& left);
/// Takes these addresses off the list (taken down, or their item is back).
void forgetPublicationsLeft(Settings& defaults, const std::vector<std::string>& addresses);

/// The page and the film online of `item` (an activity or a route), as the
/// list holds them; none when it has neither. Reads the store (a worker's).
std::vector<PublicationLeft> pagesOnline(SqliteActivityRepository& repository, const ActivitySummary& item);

} // namespace corvel
