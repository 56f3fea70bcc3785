#pragma once
// The saved smart filters in the library store (table SmartFilter). Each call
// runs in a transaction of its own on a connection of the controller and may be
// made from any thread; store failures are thrown unchanged as StoreError.

#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/SmartFilter.h"

namespace corvel {

class SmartFilterStore {
public:
    explicit SmartFilterStore(const PersistenceController& controller) : controller_(controller) {}

    /// Every filter, oldest first. A row without an identifier or a name is left
    /// out; a missing `matchAll` reads as true, unreadable rules as none and a
    /// missing date as the current time.
    std::vector<SmartFilter> fetchSmartFilters() const;
    /// Adds a row holding the filter as it is, dates included.
    void createSmartFilter(const SmartFilter& filter) const;
    /// Rewrites the filter's row, dates as the value carries them; nothing when
    /// no row has its identifier. Rules that cannot be encoded (a number that is
    /// not finite) leave the stored rules as they were.
    void updateSmartFilter(const SmartFilter& filter) const;
    /// Removes the filter's row; nothing when there is none.
    void deleteSmartFilter(const Uuid& id) const;

private:
    const PersistenceController& controller_;
};

} // namespace corvel
