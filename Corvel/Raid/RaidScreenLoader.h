#pragma once
// The raid screen's reads of the store, off the main thread: its raid's
// publication state and the map tracks of its stages. Every request carries
// the generation it was made in; showing another raid, or a newer request of
// the same kind, starts a new one, and a result that comes back for an older
// generation is dropped, so a slow read for raid B never lands on raid A's
// screen and an older track set never replaces a newer one. Main thread.

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelMapKit/TrackOverlayInput.h"

namespace corvel {

class RaidDetailViewModel;
class SqliteActivityRepository;

class RaidScreenLoader final : public QObject {
    Q_OBJECT
public:
    /// `repository` outlives the loader.
    RaidScreenLoader(SqliteActivityRepository& repository, QObject* parent = nullptr);

    /// Drops whatever is still on its way for the raid shown before.
    void showRaid(const Uuid& raidId);
    const Uuid& raidId() const noexcept { return raidId_; }

    /// Reads the three publication fields into `model`, each set as its own
    /// read returns; a failed read sets its field to none.
    QCoro::Task<> loadPublication(RaidDetailViewModel& model);
    /// The tracks of `stages` in their order (a stage without a readable track
    /// with coordinates left out), handed to `apply` once, unless a newer load
    /// or another raid came first.
    QCoro::Task<> loadTracks(std::vector<ActivitySummary> stages, TrackColorMode mode,
                             std::function<void(std::vector<TrackOverlayInput>)> apply);

    /// Results dropped because they came back too late, for the tests.
    int droppedResults() const noexcept { return dropped_; }

private:
    SqliteActivityRepository& repository_;
    Uuid raidId_;
    std::uint64_t raidGeneration_ = 0;
    std::uint64_t trackGeneration_ = 0;
    int dropped_ = 0;
};

} // namespace corvel
