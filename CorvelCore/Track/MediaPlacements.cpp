/*
 * Looks up, changes and migrates the placements held in one dictionary, state_. Readers find an
 * item's entry through reached, which tries the key with the size before the one without. Most
 * changes take a copy from current, alter it and hand it to put, which stores it, or removes it
 * when no decision is left. Items get their keys from distinguish first; fold then relies on those
 * keys to split shared entries and take in the older records.
 */
#include "CorvelCore/Track/MediaPlacements.h"

namespace corvel {

namespace {

std::string nameAndSecond(const MediaIdentity& item) { return MediaPlacement::key(item.file, item.date); }

// The key differs from the plain one only after distinguish has put the size into it.
bool isToldApart(const MediaIdentity& item) { return item.size && item.key != nameAndSecond(item); }

const MediaIdentity* itemOf(const MediaItems& items, const std::string& id)
{
    const auto found = items.find(id);
    return found == items.end() ? nullptr : &found->second;
}

} // namespace

void MediaPlacements::distinguish(MediaItems& items)
{
    // All sizes are gathered before a key is given, because whether an item needs its size depends
    // on the others. With sizes 100, 200 and none under "a.jpg|10", the keys become
    // "a.jpg|10/100", "a.jpg|10/200" and "a.jpg|10".
    std::map<std::string, std::set<std::int64_t>> sizes;
    for (const auto& [id, item] : items)
        if (item.size)
            sizes[nameAndSecond(item)].insert(*item.size);
    for (auto& [id, item] : items) {
        const auto shared = sizes.find(nameAndSecond(item));
        // The same bytes under the same name are one picture: nothing tells them apart.
        const bool apart = item.size && shared != sizes.end() && shared->second.size() > 1;
        item.key = MediaPlacement::key(item.file, item.date, apart ? item.size : std::nullopt);
    }
}

// ---- Reading

std::optional<std::string> MediaPlacements::reached(const MediaIdentity& item) const
{
    // The key is rebuilt from the fields rather than taken from item.key, so an entry stored with
    // a size is found even when the item is now keyed without one.
    if (item.size)
        if (std::string own = MediaPlacement::key(item.file, item.date, item.size); state_.count(own))
            return own;
    if (std::string shared = nameAndSecond(item); state_.count(shared))
        return shared;
    return std::nullopt;
}

const MediaPlacement* MediaPlacements::find(const MediaIdentity& item) const
{
    // The pointer leads into state_ and holds until that entry is erased.
    const std::optional<std::string> key = reached(item);
    return key ? &state_.at(*key) : nullptr;
}

std::vector<MediaPlacement> MediaPlacements::attached() const
{
    std::vector<MediaPlacement> list;
    for (const auto& [key, p] : state_)
        if (p.attached)
            list.push_back(p);
    return list;
}

std::vector<std::pair<std::string, MediaPlacement>> MediaPlacements::strays(const MediaItems& items) const
{
    // An item marks only the one entry it reaches. If both its sized and its plain key are stored,
    // the plain one is a stray unless another item reaches it.
    std::set<std::string> reachedKeys;
    for (const auto& [id, item] : items)
        if (std::optional<std::string> key = reached(item))
            reachedKeys.insert(std::move(*key));
    std::vector<std::pair<std::string, MediaPlacement>> list;
    for (const auto& [key, p] : state_)
        if (!reachedKeys.count(key))
            list.emplace_back(key, p);
    return list;
}

bool MediaPlacements::isShown(const std::string& id, const MediaItems& items, const OlderMediaRecords& older,
                              bool byDefault) const
{
    // A placement without an onMap choice, such as one that only sets a position, falls through to
    // the older records. There, shown wins over hidden for an id in both.
    if (const MediaIdentity* item = itemOf(items, id))
        if (const MediaPlacement* p = find(*item); p && p->onMap)
            return *p->onMap;
    if (older.shown.count(id))
        return true;
    if (older.hidden.count(id))
        return false;
    return byDefault;
}

bool MediaPlacements::isAppCreated(const std::string& id, const MediaItems& items,
                                   const OlderMediaRecords& older) const
{
    // Here a placement settles the answer even when its flag is false; the older records count
    // only for an item without one.
    if (const MediaIdentity* item = itemOf(items, id))
        if (const MediaPlacement* p = find(*item))
            return p->appCreated;
    return older.appCreated.count(id) > 0;
}

// ---- Rules

MediaPlacement MediaPlacements::current(const MediaIdentity& item) const
{
    const MediaPlacement* p = find(item);
    return p ? *p : item.placement();
}

bool MediaPlacements::put(const MediaIdentity& item, MediaPlacement placement)
{
    // An entry already reached is rewritten in place, even under the shared key. That is why fold
    // has to split shared entries before choices are made for items told apart.
    const std::string key = reached(item).value_or(item.key);
    const auto found = state_.find(key);
    if (placement.isDefault()) {
        if (found == state_.end())
            return false;
        state_.erase(found);
        return true;
    }
    if (found != state_.end() && found->second == placement)
        return false;
    state_[key] = std::move(placement);
    return true;
}

bool MediaPlacements::fold(const MediaItems& items, const OlderMediaRecords& older)
{
    bool changed = false;
    // A placement of a name and second that now names items told apart
    // becomes each one's, so that a choice made on one stays its own.
    std::map<std::string, std::vector<const MediaIdentity*>> apart;
    // Plain keys still used by an item not told apart; their entries must survive the split.
    std::set<std::string> stillShared;
    for (const auto& [id, item] : items) {
        if (isToldApart(item))
            apart[nameAndSecond(item)].push_back(&item);
        else
            stillShared.insert(item.key);
    }
    for (const auto& [shared, group] : apart) {
        const auto found = state_.find(shared);
        if (found == state_.end())
            continue;
        const MediaPlacement before = found->second;
        // An item with an entry under its own key keeps it. Otherwise a hidden "a.jpg|10" shared
        // by sizes 100 and 200 becomes two hidden entries, "a.jpg|10/100" and "a.jpg|10/200".
        for (const MediaIdentity* item : group)
            if (!state_.count(item->key)) {
                MediaPlacement own = before;
                own.size = item->size;
                state_[item->key] = std::move(own);
            }
        if (!stillShared.count(shared))
            state_.erase(shared);
        changed = true;
    }
    // Runs after the split, so that put writes an older record to the item's own entry and not to
    // the shared one.
    for (const auto& [id, item] : items) {
        MediaPlacement p = current(item);
        if (!p.onMap) {
            if (older.shown.count(id))
                p.onMap = true;
            else if (older.hidden.count(id))
                p.onMap = false;
        }
        if (!p.appCreated && older.appCreated.count(id))
            p.appCreated = true;
        // put stands first, since a change already noted would otherwise short-circuit it away.
        changed = put(item, std::move(p)) || changed;
    }
    return changed;
}

bool MediaPlacements::rekey(const std::vector<std::pair<std::string, MediaIdentity>>& moves)
{
    bool changed = false;
    for (const auto& [oldKey, item] : moves) {
        const auto found = state_.find(oldKey);
        // A placement the item already reaches is never overwritten, so of two moves to one item
        // the first wins.
        if (found == state_.end() || reached(item))
            continue;
        const MediaPlacement& stored = found->second;
        // Of the same name and second but of another size: another camera's file, not this one renamed.
        if (MediaPlacement::key(stored.file, stored.date) == nameAndSecond(item) && stored.size && item.size
            && *stored.size != *item.size)
            continue;
        // Copied before the erase, as stored refers into the entry being removed. The choices
        // travel along, while file, date and size come from the item to match the new key.
        MediaPlacement p = stored;
        const MediaPlacement named = item.placement();
        p.file = named.file;
        p.date = named.date;
        p.size = named.size;
        state_.erase(found);
        state_[item.key] = std::move(p);
        changed = true;
    }
    return changed;
}

bool MediaPlacements::setShown(const MediaIdentity& item, bool shown)
{
    MediaPlacement p = current(item);
    // Hiding stores false, which is a decision and keeps the entry, unlike an empty onMap.
    p.onMap = shown;
    return put(item, std::move(p));
}

bool MediaPlacements::attach(const MediaIdentity& item)
{
    MediaPlacement p = current(item);
    p.onMap = true;
    p.attached = true;
    return put(item, std::move(p));
}

bool MediaPlacements::detach(const MediaIdentity& item)
{
    const std::optional<std::string> key = reached(item);
    if (!key)
        return false;
    MediaPlacement& p = state_.at(*key);
    // Without the application's mark nothing is worth keeping, so the whole entry goes, position
    // included.
    if (!p.appCreated) {
        state_.erase(*key);
        return true;
    }
    MediaPlacement kept;
    kept.file = p.file;
    kept.date = p.date;
    kept.size = p.size;
    kept.appCreated = true;
    // An entry that held only the mark is left as it was and reports no change.
    if (kept == p)
        return false;
    p = std::move(kept);
    return true;
}

bool MediaPlacements::forget(const MediaIdentity& item)
{
    const std::optional<std::string> key = reached(item);
    if (!key)
        return false;
    // Unlike detach, this drops the application's mark as well.
    state_.erase(*key);
    return true;
}

bool MediaPlacements::markAppCreated(const MediaIdentity& item, bool attached)
{
    MediaPlacement p = current(item);
    p.appCreated = true;
    // The flag is only ever raised: passing false leaves an earlier attachment standing.
    p.attached = p.attached || attached;
    return put(item, std::move(p));
}

bool MediaPlacements::setManualPosition(const MediaIdentity& item, std::optional<double> meters)
{
    MediaPlacement p = current(item);
    // Clearing the position may leave no decision, and put then removes the entry.
    p.posMeters = meters;
    return put(item, std::move(p));
}

} // namespace corvel
