#pragma once
// The web pages and films still online for items no longer in the library
// (deleted while the user kept them published, or whose removal failed):
// kept in the user defaults with their address, so that the settings list
// them and the user can still take them down. Any thread (`Settings` is).

#include <string>
#include <vector>

namespace corvel {

class Settings;

struct PublicationLeft {
    std::string address; ///< the public address, as it was stored on the item
    std::string title;   ///< the item's title when it was deleted
    std::string prefix;  ///< the zone's folder of its kind ("traces/", "films/"…)
    friend bool operator==(const PublicationLeft&, const PublicationLeft&) = default;
};

/// What is listed, in the order it was noted.
std::vector<PublicationLeft> publicationsLeft(const Settings& defaults);
/// Adds these (an address already listed is listed once).
void notePublicationsLeft(Settings& defaults, const std::vector<PublicationLeft>& left);
/// Takes these addresses off the list (taken down, or their item is back).
void forgetPublicationsLeft(Settings& defaults, const std::vector<std::string>& addresses);

} // namespace corvel
