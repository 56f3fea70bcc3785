#pragma once
// What the four track-operation sheets share, without widgets: the loading and
// working flags, the error text, the apply sequence (working, the hub's
// operation, then a close request on success; a failure leaves the sheet open
// with its parameters as they were) and the loading of a stored track off the
// main thread. The sheets never write to the store: the hub makes the new
// activity. A coroutine that outlives its model (the sheet closed while the
// hub works) lets the hub finish and then stops.

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/TrackCoordinates.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {

class AppServices;

class TrackOperationModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    ~TrackOperationModel() override;

    AppServices& services() const noexcept { return hub_; }
    bool isLoading() const noexcept { return isLoading_; }
    bool isWorking() const noexcept { return isWorking_; }
    /// The last failure the sheet shows itself; null for none.
    const QString& errorText() const noexcept { return errorText_; }

    /// Reads the stored track(s) once; later calls do nothing.
    QCoro::Task<> load();
    /// The apply sequence with the parameters as they are now; true when the
    /// hub succeeded, after `dismissRequested`.
    QCoro::Task<bool> apply();
    /// Loaded, not working, and the sheet's own condition.
    bool canApply() const { return !isLoading_ && !isWorking_ && readyToApply(); }

signals:
    void isLoadingChanged();
    void isWorkingChanged();
    void errorTextChanged();
    /// The parameters, or what the preview shows, changed.
    void previewChanged();
    /// The hub succeeded: the sheet closes.
    void dismissRequested();

protected:
    explicit TrackOperationModel(AppServices& hub, QObject* parent = nullptr);

    virtual QCoro::Task<> loadTracks() = 0;
    /// The hub's operation for the current parameters.
    virtual QCoro::Task<bool> runOperation() = 0;
    /// Called after the hub answered false (the model still lives).
    virtual void operationFailed(const QString& hubErrorBefore) { (void)hubErrorBefore; }
    virtual bool readyToApply() const { return true; }
    void setErrorText(QString text);

    AppServices& hub_;

private:
    bool loadStarted_ = false;
    bool isLoading_ = true;
    bool isWorking_ = false;
    QString errorText_;
};

/// A stored track as read for a sheet: none when it is missing or does not decode.
std::optional<Track> readStoredTrack(AppServices& hub, const Uuid& id);
/// The same with where its recording resumed.
std::optional<TrackPointCodec::PartedTrack> readStoredPartedTrack(AppServices& hub, const Uuid& id);

/// The frame of the split, simplify and clean sheets: one activity's track.
class SingleTrackModel : public TrackOperationModel {
    Q_OBJECT

public:
    const ActivitySummary& activity() const noexcept { return activity_; }
    const Track& points() const noexcept { return *points_; }
    /// The track's geometry, parts and the lines a map draws included: the
    /// preview draws those lines as the activity's map does.
    const TrackGeometry& geometry() const noexcept { return *geometry_; }
    /// The preview's coordinates of every point, shared with the map.
    const std::shared_ptr<const std::vector<Coordinate>>& coordinates() const noexcept { return coordinates_; }
    /// Fewer points than the sheet needs (also a track that could not be read).
    bool isTooShort() const { return points_->size() < minimumPoints_; }

protected:
    SingleTrackModel(AppServices& hub, ActivitySummary activity, std::size_t minimumPoints, QObject* parent);

    QCoro::Task<> loadTracks() override;
    /// What a sheet derives once from its track: a function run on the pool
    /// (it must not reach the model), whose result is applied to the model on
    /// the main thread before loading ends.
    using Commit = std::function<void(SingleTrackModel&)>;
    /// Given the track with where its recording resumed.
    using Deriver = std::function<Commit(const TrackPointCodec::PartedTrack&)>;
    virtual Deriver deriver() const { return {}; }

    ActivitySummary activity_;
    std::shared_ptr<const TrackGeometry> geometry_;
    std::shared_ptr<const Track> points_; ///< the geometry's
    std::shared_ptr<const std::vector<Coordinate>> coordinates_;

private:
    std::size_t minimumPoints_;
};

} // namespace corvel
