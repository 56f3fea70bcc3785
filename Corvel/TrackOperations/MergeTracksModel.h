#pragma once
// The merge sheet's state: the tracks of the given activities in joining
// order (chronological at first, equal start dates in the order given), each
// with its direction, the moves and reversals of the list, and the joined
// points handed to the hub. A track that cannot be read is left out without a
// message, but still counts in the title. A merge the hub refuses without a
// text of its own (fewer than two joined points) sets the sheet's error text.

#include <QString>

#include "Corvel/TrackOperations/TrackOperationModel.h"
#include "CorvelCore/Track/TrackOperationPreview.h"

namespace corvel {

class MergeTracksModel final : public TrackOperationModel {
    Q_OBJECT

public:
    struct Item {
        Uuid id;
        ActivitySummary summary;
        std::shared_ptr<const Track> points;
        bool reversed = false;
        std::vector<std::size_t> partStarts; ///< where the recording resumed in `points`
        /// The coordinates in joining direction.
        std::vector<Coordinate> coordinates() const;
    };

    MergeTracksModel(AppServices& hub, std::vector<ActivitySummary> activities, QObject* parent = nullptr);

    const std::vector<ActivitySummary>& activities() const noexcept { return activities_; }
    const std::vector<Item>& items() const noexcept { return items_; }
    /// "Fusionner 3 traces", counting every activity given.
    QString title() const;
    void toggleReversed(std::size_t index);
    /// Exchanges the item with its neighbour `delta` (−1 or +1) places away; nothing past either end.
    void move(std::size_t index, int delta);
    /// The items' points in list order, reversed ones through the reversal of the track operations.
    Track joinedPoints() const;
    std::vector<TrackOperationPreview::JoinPart> joinParts() const;

    static QString refusedText();

signals:
    void itemsChanged();

protected:
    QCoro::Task<> loadTracks() override;
    QCoro::Task<bool> runOperation() override;
    void operationFailed(const QString& hubErrorBefore) override;
    bool readyToApply() const override { return items_.size() >= 2; }

private:
    std::vector<ActivitySummary> activities_;
    std::vector<Item> items_;
};

} // namespace corvel
