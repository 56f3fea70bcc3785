#pragma once
// The placements of one activity's photos and videos as a value, and every
// rule that reads or changes them: which placement is an item's, the fold of
// this computer's older records (settings lists of local identifiers written
// before placements were stored), the choices that follow their item under a
// new key, the show or hide toggle, attaching and detaching by hand, the
// copies made by the application and a position set by hand.
//
// Two items of the activity may share a file name and a capture second (two
// cameras' IMG_0001.JPG): each then has a key of its own holding its size,
// and a placement stored before they were told apart is given to each.
// Pure: any thread.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CorvelCore/Track/MediaPlacement.h"

namespace corvel {

/// This computer's records from before the placements, by local identifier.
struct OlderMediaRecords {
    std::set<std::string> shown;      ///< shown on the map by choice
    std::set<std::string> hidden;     ///< hidden from the map by choice
    std::set<std::string> appCreated; ///< made by the application

    friend bool operator==(const OlderMediaRecords&, const OlderMediaRecords&) = default;
};

/// The items of an activity by local identifier.
using MediaItems = std::map<std::string, MediaIdentity>;

class MediaPlacements {
public:
    MediaPlacements() = default;
    explicit MediaPlacements(MediaState state) : state_(std::move(state)) {}

    /// The dictionary as it is stored.
    const MediaState& state() const noexcept { return state_; }

    /// Gives each item that shares its name and second with another item of
    /// another size a key holding its size; the others keep name and second.
    static void distinguish(MediaItems& items);

    // ---- Reading

    /// The item's placement: the one of its own size, else the one of its
    /// name and second; none when it has no decision.
    const MediaPlacement* find(const MediaIdentity& item) const;
    /// The placements attached by hand, by key.
    std::vector<MediaPlacement> attached() const;
    /// The placements no item reaches (their file renamed, its time read
    /// anew), under their keys: what a search looks up again in the library.
    std::vector<std::pair<std::string, MediaPlacement>> strays(const MediaItems& items) const;
    /// Shown on the map: the placement's choice, else the older records', else `byDefault`.
    bool isShown(const std::string& id, const MediaItems& items, const OlderMediaRecords& older,
                 bool byDefault) const;
    /// Made by the application: the placement says, else the older records.
    bool isAppCreated(const std::string& id, const MediaItems& items, const OlderMediaRecords& older) const;

    // ---- The rules; each is true when the value changed

    /// A placement shared by items now told apart is given to each; then the
    /// older records of the items become their placements' choices where
    /// those have none.
    bool fold(const MediaItems& items, const OlderMediaRecords& older);
    /// Each stored choice (by its key) follows its item's new key, unless the
    /// item has a placement already or is another file of the same name and second.
    bool rekey(const std::vector<std::pair<std::string, MediaIdentity>>& moves);
    bool setShown(const MediaIdentity& item, bool shown);
    /// Attached by hand, and shown.
    bool attach(const MediaIdentity& item);
    /// The item's choices go, except that the application made it.
    bool detach(const MediaIdentity& item);
    /// The item is gone from the library: its placement goes too.
    bool forget(const MediaIdentity& item);
    /// `attached`: the copy of an item attached by hand is attached as its source was.
    bool markAppCreated(const MediaIdentity& item, bool attached);
    /// None: back to where its time and place put it.
    bool setManualPosition(const MediaIdentity& item, std::optional<double> meters);

    friend bool operator==(const MediaPlacements&, const MediaPlacements&) = default;

private:
    /// The key of the placement `find` gives.
    std::optional<std::string> reached(const MediaIdentity& item) const;
    /// The item's placement, or a new one without decisions.
    MediaPlacement current(const MediaIdentity& item) const;
    /// Stores the item's placement where `find` reads it; one without decisions is removed.
    bool put(const MediaIdentity& item, MediaPlacement placement);

    MediaState state_;
};

} // namespace corvel
