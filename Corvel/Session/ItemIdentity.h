#pragma once
// Which library item an open screen shows, and how its stored track is read.
// Kept apart from the session itself so that the shell's screen context and
// the window registry name them without the session's dependencies.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"

namespace corvel {

/// The kinds of item that have a screen.
enum class ItemKind {
    activity, ///< a recorded activity
    route,    ///< a route or a staged route
    raid,     ///< a raid
    stage,    ///< one stage of a route
};

/// The item an open screen shows.
struct ItemIdentity {
    ItemKind kind = ItemKind::activity;
    /// The activity, route or raid; for a stage, its route.
    Uuid id;
    /// The stage (set for a stage only).
    std::optional<Uuid> stageId;

    friend bool operator==(const ItemIdentity&, const ItemIdentity&) = default;
};

/// Reads an item's stored track blob (none: no stored track); called on a
/// worker thread, may throw. None given: the hub's store is read.
using TrackReader = std::function<std::optional<std::vector<std::uint8_t>>(const Uuid&)>;

} // namespace corvel
