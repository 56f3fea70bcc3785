/*
 * Loads the tracks to merge, lets the list be reordered and reversed, and hands the result to the
 * hub. Reading happens once per activity, in chronological order, and the items appear together
 * when the last one is done. Moves and reversals change only the order and a flag, never the
 * stored points, so the preview and the merge both work from the same untouched tracks.
 */
#include "Corvel/TrackOperations/MergeTracksModel.h"

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/TrackEdits.h"
#include "CorvelCore/Track/TrackOperationPreview.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

MergeTracksModel::MergeTracksModel(AppServices& hub, std::vector<ActivitySummary> activities, QObject* parent)
    : TrackOperationModel(hub, parent), activities_(std::move(activities))
{
}

std::vector<Coordinate> MergeTracksModel::Item::coordinates() const
{
    // Reverses a copy: the points are shared and constant.
    std::vector<Coordinate> out = coordinatesOf(*points);
    if (reversed)
        std::reverse(out.begin(), out.end());
    return out;
}

QString MergeTracksModel::title() const
{
    return QStringLiteral("Fusionner %1 traces").arg(activities_.size());
}

QString MergeTracksModel::refusedText()
{
    return QStringLiteral("Échec de la fusion : la trace jointe compte moins de deux points.");
}

void MergeTracksModel::toggleReversed(std::size_t index)
{
    if (index >= items_.size())
        return;
    items_[index].reversed = !items_[index].reversed;
    emit itemsChanged();
    emit previewChanged();
}

void MergeTracksModel::move(std::size_t index, int delta)
{
    // Signed, so that moving item 0 by -1 gives -1 and is refused, instead of wrapping to a huge
    // index.
    const auto target = static_cast<std::ptrdiff_t>(index) + delta;
    if (index >= items_.size() || target < 0 || target >= static_cast<std::ptrdiff_t>(items_.size()))
        return;
    std::swap(items_[index], items_[static_cast<std::size_t>(target)]);
    emit itemsChanged();
    emit previewChanged();
}

// The parts point into `items_` and own nothing: use them before the list is moved, reversed or
// reloaded.
std::vector<TrackOperationPreview::JoinPart> MergeTracksModel::joinParts() const
{
    std::vector<TrackOperationPreview::JoinPart> parts;
    parts.reserve(items_.size());
    for (const Item& item : items_)
        parts.push_back({item.points.get(), item.reversed, &item.partStarts});
    return parts;
}

Track MergeTracksModel::joinedPoints() const { return TrackOperationPreview::join(joinParts()); }

QCoro::Task<> MergeTracksModel::loadTracks()
{
    // The sheet can close while a track is being read, which destroys the model; this pointer then
    // turns null.
    QPointer<MergeTracksModel> self(this);
    std::vector<ActivitySummary> ordered;
    for (std::size_t i : TrackOperationPreview::chronologicalOrder(activities_))
        ordered.push_back(activities_[i]);
    std::vector<Item> loaded;
    // One track after another, each off the main thread.
    for (const ActivitySummary& activity : ordered) {
        AppServices* hub = &hub_;
        // The hub's pointer and the id are captured by value, so the work on the other thread
        // never touches the model.
        auto reading = offMainThread([hub, id = activity.id] { return readStoredPartedTrack(*hub, id); });
        auto read = co_await reading;
        // Tested before any member is used again after the wait.
        if (!self)
            co_return;
        // Two levels: the reading itself may have failed, or it may have ended without a track.
        // Either way the activity is passed over and the others still load.
        if (!read || !*read.value)
            continue;
        loaded.push_back({activity.id, activity, std::make_shared<const Track>(std::move((*read.value)->points)), false,
                          std::move((*read.value)->partStarts)});
    }
    // Replaced in one go, so the list never shows a half loaded state.
    items_ = std::move(loaded);
    emit itemsChanged();
}

QCoro::Task<bool> MergeTracksModel::runOperation()
{
    AppServices& hub = hub_;
    // Each activity joined is a part of the merged track, as are its own parts.
    std::vector<TrackEdits::MergePiece> pieces;
    // The points go over in recorded order with the flag beside them; reversing them here as well
    // would apply the direction twice.
    for (const Item& item : items_)
        pieces.push_back({item.summary, item.points, item.partStarts, item.reversed});
    auto merging = hub.trackEdits().mergeActivities(std::move(pieces));
    co_return co_await merging;
}

void MergeTracksModel::operationFailed(const QString& hubErrorBefore)
{
    // The hub's own text when it gave one, else why it refused.
    const QString hubError = hub_.importError();
    // A text equal to the one present before the run is taken as left over from an earlier
    // failure, so the refusal text is shown instead.
    setErrorText(!hubError.isEmpty() && hubError != hubErrorBefore ? hubError : refusedText());
}

} // namespace corvel
