#pragma once
// The segments of the activity shown, without widgets: the list read from the
// activity's stored column, the statistics of each segment, the track they
// index and its cumulative distances, the highlighted segment (set as the
// stretch of the session's `TrackFocus`, which the maps and the profiles
// draw), the cuts of the "Découper" menu, and every change, each stored as
// the whole list.
//
// A list that could not be read is never written: until a read succeeds for
// the activity shown, changes stay in memory and nothing reaches the store.
// Writes go through the activity's one segments writer, so an older list never
// lands after a newer one; a failed write keeps the list in memory and says
// so in `errorText` (and in the window list's error text). A load waits for
// the writes still running, so it reads what was last saved.
//
// Main thread only. Changes apply in memory before their write is awaited.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <span>
#include <vector>

#include "CorvelCore/Profile/ProfileChartTypes.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/TrackSegment.h"

namespace corvel {

class ColumnWriter;
class ActivityDetailModel;
struct LoadedTrack;

/// One item of the "Découper" menu.
struct SegmentCutItem {
    enum class Kind { distance, gain, duration, phase, customDistance, customGain };
    QString section;
    QString label;
    Kind kind = Kind::distance;
    double value = 0; ///< metres or seconds; none for the phase and custom items
};

class ActivitySegmentsModel final : public QObject {
    Q_OBJECT

public:
    explicit ActivitySegmentsModel(ActivityDetailModel& screen);
    ~ActivitySegmentsModel() override;

    /// The menu's four sections in order: distance, gain, time, phase.
    static const std::vector<SegmentCutItem>& cutMenu();

    const std::vector<TrackSegment>& segments() const noexcept { return segments_; }
    const std::unordered_map<Uuid, ActivityStats>& segmentStats() const noexcept { return stats_; }
    /// The statistics of a segment; those of an empty track when it has none.
    ActivityStats statsOf(const Uuid& id) const;
    const Track& segmentPoints() const;
    /// Where the recording resumed in segmentPoints().
    std::span<const std::size_t> segmentParts() const;
    ActivityStatsCalculator::FigureRule figureRule() const;
    const std::vector<double>& cumulativeDistances() const noexcept { return cumulative_; }
    /// True once the stored list of the activity shown has been read.
    bool isLoaded() const noexcept { return loaded_; }
    bool isLoading() const noexcept { return loading_; }
    /// The last failed read or write, empty when none.
    const QString& errorText() const noexcept { return errorText_; }

    // ---- The operations on the list

    /// Empties everything, then reads the track and the stored list.
    QCoro::Task<> loadSegments();
    QCoro::Task<std::optional<TrackSegment>> addSegment(double fromMetres, double toMetres);
    QCoro::Task<> splitByDistance(double metres);
    QCoro::Task<> splitByElevationGain(double metres);
    QCoro::Task<> splitByDuration(double seconds);
    QCoro::Task<> splitByPhase(double pauseSeconds, double pauseRadiusMeters);
    QCoro::Task<> deleteSegment(Uuid id);
    QCoro::Task<> clearSegments();
    /// The first segment with that identifier takes the name; nothing is stored.
    void renameSegment(const Uuid& id, const QString& name);
    /// Writes the current list (a rename committed by Enter or by leaving the field).
    QCoro::Task<> saveSegments();
    std::vector<Coordinate> segmentCoordinates(const Uuid& id) const;
    std::optional<ClosedRange> segmentDistanceRange(const Uuid& id) const;
    std::optional<std::size_t> nearestPointIndex(double metres) const;
    void recomputeSegmentStats();

    // ---- The highlighted segment (screen state, never stored)

    const std::optional<Uuid>& selectedSegmentId() const noexcept { return selectedId_; }
    const std::vector<Coordinate>& selectedSegmentCoords() const noexcept { return selectedCoords_; }
    const std::optional<ClosedRange>& selectedSegmentRange() const noexcept { return selectedRange_; }
    /// Sets the three together (the identifier, its points and its stretch) and the focus's range.
    void selectSegment(std::optional<Uuid> id);

    // ---- What the section's controls start

    /// A click on a row: selects it, or clears the selection when it is the selected one.
    void toggleRow(const Uuid& id);
    /// A menu item: clears the selection, then cuts (the phase cut with the pause settings of now).
    QCoro::Task<> cut(SegmentCutItem item);
    /// "Découper" in a custom dialog: false, and nothing changes, for a text that is not a positive number.
    bool applyCustomCut(SegmentCutItem::Kind kind, const QString& text);
    /// "Tout supprimer".
    QCoro::Task<> clearAll();
    /// The row's delete button: clears the selection first when it is that segment.
    QCoro::Task<> deleteRow(Uuid id);
    /// The row's map button: selects it and opens the fullscreen map.
    void showOnMap(const Uuid& id);
    /// The range dragged across a profile: the new segment becomes the selection, else none.
    QCoro::Task<> createSegmentFromRange(double fromMetres, double toMetres);

    /// Ready once no write of this activity's segments runs or waits (tests).
    QCoro::Task<> whenSaved();

signals:
    /// The list was replaced, or a segment added or removed.
    void segmentsChanged();
    /// One segment's name changed (its row only).
    void segmentRenamed(int row);
    void selectionChanged();
    void errorTextChanged();
    void loadFinished();

private:
    QCoro::Task<> store();
    /// The segment of a profile range, appended with its statistics; none when the range makes none.
    std::optional<TrackSegment> appendFromRange(double fromMetres, double toMetres);
    void replaceAll(std::vector<TrackSegment> segments);
    void refreshSelection();
    void setErrorText(QString text);
    void reportFailure(const QString& prefix, const std::exception_ptr& failure);
    /// Shown in `errorText` and in the window list's error text.
    void report(const QString& text);
    std::shared_ptr<ColumnWriter> writer(const Uuid& id) const;
    const TrackSegment* find(const Uuid& id) const;

    ActivityDetailModel& screen_;
    Uuid shownId_;
    std::vector<TrackSegment> segments_;
    std::unordered_map<Uuid, ActivityStats> stats_;
    std::shared_ptr<const LoadedTrack> track_;
    std::vector<double> cumulative_;
    bool loaded_ = false;
    bool loading_ = false;
    /// The activity whose stored list was read: the only one ever written.
    Uuid loadedId_;
    std::uint64_t loadGeneration_ = 0;
    QString errorText_;
    std::optional<Uuid> selectedId_;
    std::vector<Coordinate> selectedCoords_;
    std::optional<ClosedRange> selectedRange_;
};

} // namespace corvel
