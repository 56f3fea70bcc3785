#pragma once
// The store operations the import pipeline needs. Each may throw the
// store's error (StoreError).

#include <optional>
#include <string>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Store/ActivityCreationPayload.h"

namespace corvel {

class ActivityRepository {
public:
    virtual ~ActivityRepository() = default;

    /// An activity starting within 2 s of `startDate` whose distance is within
    /// 1 % of `distance` (both ends included), if any.
    virtual std::optional<Uuid> findDuplicate(Date startDate, double distance) = 0;
    /// An activity whose stored file has that SHA-256 (lower-case hexadecimal),
    /// if any. A store that keeps no digests finds none.
    virtual std::optional<Uuid> findActivityBySourceDigest(const std::string& digest)
    {
        (void)digest;
        return std::nullopt;
    }
    /// The activity with that Strava identifier, if any.
    virtual std::optional<Uuid> findActivityByStravaId(const std::string& stravaId) = 0;
    /// Inserts one activity row from the payload, its title kept within the
    /// title limit (`limitedTitle`) whoever made it.
    virtual void createActivity(const ActivityCreationPayload& payload) = 0;
    /// Whether an activity names the stored file (its relative path in the
    /// synced folder). A store that cannot tell says yes: such a file is kept.
    virtual bool isSourceFileNamed(const std::string& relativePath)
    {
        (void)relativePath;
        return true;
    }
};

} // namespace corvel
