#pragma once
// What filling an activity's altitudes from the elevation services gave.

#include <string>
#include <utility>

namespace corvel {

struct ElevationEnrichmentResult {
    enum class Kind {
        updated,     ///< stored: `found` altitudes came back for `total` points
        failed,      ///< nothing stored; `message` says why
        noElevation, ///< fewer than 2 altitudes came back; nothing stored
    };
    Kind kind = Kind::failed;
    int found = 0;
    int total = 0;
    std::string message;

    static ElevationEnrichmentResult updated(int found, int total) { return {Kind::updated, found, total, {}}; }
    static ElevationEnrichmentResult failed(std::string message) { return {Kind::failed, 0, 0, std::move(message)}; }
    static ElevationEnrichmentResult noElevation() { return {Kind::noElevation, 0, 0, {}}; }

    friend bool operator==(const ElevationEnrichmentResult&, const ElevationEnrichmentResult&) = default;
};

} // namespace corvel
