#pragma once
// The raid screen's reads of the store, off the main thread, through the
// screen's item session: its raid's publication state, the stored film
// layouts of its stages and the map tracks of its stages. Every read goes
// through the session's `load`, so that a result for a raid no longer shown
// lands nowhere. The tracks are read side by side and handed over one by
// one in the stages' order, the first one as soon as it is read; a newer
// track request stops the older one where it stands, so an older stage set
// never lands after a newer one. Main thread.

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelMapKit/TrackOverlayInput.h"
#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "video/Film/VideoLayout.h"

namespace corvel {

class ItemSession;
class RaidDetailViewModel;

class RaidScreenLoader final : public QObject {
    Q_OBJECT
public:
    /// `session` (the raid screen's) outlives the loader.
    explicit RaidScreenLoader(ItemSession& session, QObject* parent = nullptr);

    /// Reads the three publication fields into `model`, each set as its own
    /// read returns; a failed read sets its field to none.
    QCoro::Task<> loadPublication(RaidDetailViewModel& model);

    /// The tracks of `stages`: `arrived` gets each readable one (a stage
    /// whose track cannot be read is left out; one without positions comes
    /// with no coordinates) in the stages' order, with the figures its page
    /// shows under `pauses` (worked out on the pool with the reading), then
    /// `finished` is called, unless a newer
    /// request or another raid came first: then nothing more of this request
    /// is handed over.
    QCoro::Task<> loadTracks(std::vector<ActivitySummary> stages, TrackColorMode mode, PauseRule pauses,
                             std::function<void(TrackOverlayInput, Pages::PageFigures)> arrived,
                             std::function<void()> finished);
    /// Stops the track request under way (its later stages are dropped).
    void cancelTracks() { ++trackRequest_; }

    using StageLayouts = std::map<Uuid, VideoLayout>;
    /// The stored film layout of each stage that has a readable one, handed to
    /// `apply` at once when all are read, unless another raid came first.
    QCoro::Task<> loadStageLayouts(std::vector<Uuid> stages, std::function<void(StageLayouts)> apply);

    /// Results dropped because they came back too late, for the tests.
    int droppedResults() const noexcept { return dropped_; }

private:
    ItemSession& session_;
    std::uint64_t trackRequest_ = 0;
    int dropped_ = 0;
};

} // namespace corvel
