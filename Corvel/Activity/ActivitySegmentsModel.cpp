/*
 * Holds the segments cut from the activity's track, with their figures, selection and storage. A
 * load must succeed before edits are stored: it sets the track, the cumulative distances and the
 * list, then loaded_, which store checks. Edits change the list in memory and signal the views
 * first, and the write follows; renameSegment leaves that write to saveSegments. Segments refer to
 * the track by index, so a changed list resolves the selection again, and selectSegment passes the
 * resulting range to the session's focus.
 */
#include "Corvel/Activity/ActivitySegmentsModel.h"

#include <QPointer>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <algorithm>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityMapModel.h"
#include "Corvel/Shell/WindowListModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ColumnWriter.h"
#include "Corvel/Services/FailureText.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/SegmentRules.h"
#include "CorvelCore/Track/TrackSegmentBuilder.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"

namespace corvel {

namespace SR = SegmentRules;

namespace {

const QString readFailurePrefix = QStringLiteral("Échec de la lecture des segments : ");
const QString saveFailurePrefix = QStringLiteral("Échec de l'enregistrement des segments : ");

} // namespace

// activityChanged may come with the id unchanged, and shownId_ tells a real switch from that. No
// load starts here; the first one must be asked for from outside the constructor.
ActivitySegmentsModel::ActivitySegmentsModel(ActivityDetailModel& screen)
    : QObject(nullptr), screen_(screen), shownId_(screen.activity().id)
{
    connect(&screen_, &ActivityDetailModel::activityChanged, this, [this] {
        if (screen_.activity().id == shownId_)
            return;
        // Another activity: nothing of the previous one stays highlighted or editable.
        shownId_ = screen_.activity().id;
        selectSegment(std::nullopt);
        loadSegments();
    });
}

ActivitySegmentsModel::~ActivitySegmentsModel() = default;

const std::vector<SegmentCutItem>& ActivitySegmentsModel::cutMenu()
{
    using K = SegmentCutItem::Kind;
    // The value is in the unit of its kind, metres or seconds: 5 km is 5000 and 30 minutes is
    // 1800. The custom and phase entries carry 0, which cut does not read.
    static const std::vector<SegmentCutItem> items = {
        {QStringLiteral("Par distance"), QStringLiteral("Tous les 1 km"), K::distance, 1000},
        {QStringLiteral("Par distance"), QStringLiteral("Tous les 5 km"), K::distance, 5000},
        {QStringLiteral("Par distance"), QStringLiteral("Tous les 10 km"), K::distance, 10000},
        {QStringLiteral("Par distance"), QStringLiteral("Distance personnalisée…"), K::customDistance, 0},
        {QStringLiteral("Par dénivelé +"), QStringLiteral("Tous les 250 m D+"), K::gain, 250},
        {QStringLiteral("Par dénivelé +"), QStringLiteral("Tous les 500 m D+"), K::gain, 500},
        {QStringLiteral("Par dénivelé +"), QStringLiteral("Tous les 1000 m D+"), K::gain, 1000},
        {QStringLiteral("Par dénivelé +"), QStringLiteral("Dénivelé personnalisé…"), K::customGain, 0},
        {QStringLiteral("Par temps"), QStringLiteral("Toutes les 30 min"), K::duration, 1800},
        {QStringLiteral("Par temps"), QStringLiteral("Toutes les heures"), K::duration, 3600},
        {QStringLiteral("Par temps"), QStringLiteral("Toutes les 2 heures"), K::duration, 7200},
        {QStringLiteral("Par phase"), QStringLiteral("Montées, descentes, pauses"), K::phase, 0},
    };
    return items;
}

const Track& ActivitySegmentsModel::segmentPoints() const
{
    // A static empty track lets the function return a reference before a load has finished.
    static const Track none;
    return track_ ? track_->points : none;
}

std::span<const std::size_t> ActivitySegmentsModel::segmentParts() const
{
    return track_ ? std::span<const std::size_t>(track_->partStarts) : std::span<const std::size_t>();
}

ActivityStats ActivitySegmentsModel::statsOf(const Uuid& id) const
{
    const auto it = stats_.find(id);
    return it == stats_.end() ? ActivityStats::zero() : it->second;
}

const TrackSegment* ActivitySegmentsModel::find(const Uuid& id) const
{
    // The pointer leads into segments_, so it must not be kept across a change of the list.
    const auto it = std::find_if(segments_.begin(), segments_.end(), [&](const TrackSegment& s) { return s.id == id; });
    return it == segments_.end() ? nullptr : &*it;
}

std::shared_ptr<ColumnWriter> ActivitySegmentsModel::writer(const Uuid& id) const
{
    return ColumnWriter::forItem(screen_.environment().services->repository(), "segmentsData", id);
}

// ---- Loading

QCoro::Task<> ActivitySegmentsModel::loadSegments()
{
    QPointer<ActivitySegmentsModel> self(this);
    // Each run takes a new number, so one that resumes after a later call sees that it is out of
    // date: run 1 stops once loadGeneration_ is 2.
    const std::uint64_t run = ++loadGeneration_;
    const Uuid id = screen_.activity().id;
    shownId_ = id;
    loading_ = true;
    // Cleared before the first wait, so the views drop the former list and store refuses to write
    // during the load.
    loaded_ = false;
    segments_.clear();
    stats_.clear();
    track_.reset();
    cumulative_.clear();
    emit segmentsChanged();
    // self is tested first, since the model may be gone after a wait and its members must not be
    // read then. A run that is out of date leaves without finish, because loading_ then belongs to
    // the newer run.
    const auto current = [&] { return self && run == loadGeneration_ && screen_.activity().id == id; };
    const auto finish = [&] {
        loading_ = false;
        emit loadFinished();
    };

    // A write still running (a rename committed as the screen went fullscreen) lands first.
    QFuture<void> idle = writer(id)->whenIdle();
    co_await idle;
    if (!current())
        co_return;
    std::shared_ptr<const LoadedTrack> track = co_await screen_.ensureTrack();
    if (!current())
        co_return;
    // With fewer than two points there is no stretch to cut; loaded_ stays false, so later edits
    // are not stored.
    if (!track || track->points.size() < 2) {
        finish();
        co_return;
    }
    struct Read {
        std::vector<double> cumulative;
        std::optional<std::vector<std::uint8_t>> data;
    };
    SqliteActivityRepository& repository = screen_.environment().services->repository();
    // The worker holds the shared track, so the points live until it ends even if the screen lets
    // go of them.
    auto reading = offMainThread([&repository, id, track] {
        Read r;
        r.cumulative = ElevationProfileBuilder::trackDistances(track->points, track->partStarts);
        r.data = repository.fetchSegmentsData(id);
        return r;
    });
    auto outcome = co_await reading;
    if (!current())
        co_return;
    if (!outcome.value) {
        // Not read is not empty: the stored list stays as it is, and nothing here writes over it.
        reportFailure(readFailurePrefix, outcome.error);
        finish();
        co_return;
    }
    // No stored data counts as an empty list that was read, so editing may start; only readList
    // can turn this into nullopt.
    std::optional<std::vector<TrackSegment>> read = std::vector<TrackSegment>{};
    if (outcome.value->data)
        read = TrackSegment::readList(std::span<const std::uint8_t>(*outcome.value->data));
    if (!read) {
        // A stored list that does not decode is not an empty one either: kept as it is.
        report(readFailurePrefix
               + QStringLiteral("la liste enregistrée est illisible ; elle est gardée telle quelle et les "
                                "modifications ne sont pas enregistrées."));
        finish();
        co_return;
    }
    // The order matters: the figures need track_ and segments_, and refreshSelection needs
    // cumulative_ too. loaded_ and loadedId_ are set before the signal, so an edit made in answer
    // to it can be stored.
    track_ = std::move(track);
    cumulative_ = std::move(outcome.value->cumulative);
    segments_ = std::move(*read);
    loaded_ = true;
    loadedId_ = id;
    recomputeSegmentStats();
    emit segmentsChanged();
    refreshSelection();
    finish();
}

// ---- Changes

// A segment's figures follow the rule of its activity's.
ActivityStatsCalculator::FigureRule ActivitySegmentsModel::figureRule() const
{
    return {PauseRule::read(screen_.defaults()), screen_.activity().activityType};
}

void ActivitySegmentsModel::recomputeSegmentStats()
{
    // try_emplace keeps the first entry for a repeated id, the same one find returns. Building the
    // map aside leaves the old figures in place if a calculation throws.
    std::unordered_map<Uuid, ActivityStats> stats;
    const Track& points = segmentPoints();
    for (const TrackSegment& s : segments_)
        stats.try_emplace(s.id, s.stats(points, segmentParts(), figureRule()));
    stats_ = std::move(stats);
}

void ActivitySegmentsModel::replaceAll(std::vector<TrackSegment> segments)
{
    // The new list replaces the old one whole, so segments from an earlier cut or a dragged range
    // do not remain. Figures are computed before the signal, since a view may call statsOf in
    // answer to it.
    segments_ = std::move(segments);
    recomputeSegmentStats();
    emit segmentsChanged();
    refreshSelection();
}

std::optional<TrackSegment> ActivitySegmentsModel::appendFromRange(double fromMetres, double toMetres)
{
    // When the range gives no segment, nothing is changed or signalled. Otherwise only the new
    // segment's figures are computed, as the others keep their points.
    std::optional<TrackSegment> segment = SR::segmentForRange(cumulative_, fromMetres, toMetres);
    if (!segment)
        return std::nullopt;
    segments_.push_back(*segment);
    stats_[segment->id] = segment->stats(segmentPoints(), segmentParts(), figureRule());
    emit segmentsChanged();
    return segment;
}

QCoro::Task<std::optional<TrackSegment>> ActivitySegmentsModel::addSegment(double fromMetres, double toMetres)
{
    // Unlike createSegmentFromRange, this leaves the selection alone.
    std::optional<TrackSegment> segment = appendFromRange(fromMetres, toMetres);
    if (segment)
        co_await store();
    co_return segment;
}

QCoro::Task<> ActivitySegmentsModel::splitByDistance(double metres)
{
    replaceAll(TrackSegmentBuilder::splitByDistance(segmentPoints(), metres, segmentParts()));
    co_await store();
}

QCoro::Task<> ActivitySegmentsModel::splitByElevationGain(double metres)
{
    replaceAll(TrackSegmentBuilder::splitByElevationGain(segmentPoints(), metres));
    co_await store();
}

QCoro::Task<> ActivitySegmentsModel::splitByDuration(double seconds)
{
    replaceAll(TrackSegmentBuilder::splitByDuration(segmentPoints(), seconds));
    co_await store();
}

QCoro::Task<> ActivitySegmentsModel::splitByPhase(double pauseSeconds, double pauseRadiusMeters)
{
    replaceAll(TrackSegmentBuilder::splitByPhase(segmentPoints(), pauseSeconds, pauseRadiusMeters, 1.0, 90.0,
                                                   segmentParts()));
    co_await store();
}

QCoro::Task<> ActivitySegmentsModel::deleteSegment(Uuid id)
{
    std::erase_if(segments_, [&](const TrackSegment& s) { return s.id == id; });
    stats_.erase(id);
    emit segmentsChanged();
    refreshSelection();
    co_await store();
}

QCoro::Task<> ActivitySegmentsModel::clearSegments()
{
    segments_.clear();
    stats_.clear();
    emit segmentsChanged();
    refreshSelection();
    co_await store();
}

void ActivitySegmentsModel::renameSegment(const Uuid& id, const QString& name)
{
    const auto it = std::find_if(segments_.begin(), segments_.end(), [&](const TrackSegment& s) { return s.id == id; });
    if (it == segments_.end())
        return;
    // Figures and highlight do not depend on the name, so the narrower segmentRenamed carries just
    // the row, and nothing is stored until saveSegments runs.
    const std::string text = name.toStdString();
    if (it->name == text)
        return;
    it->name = text;
    emit segmentRenamed(static_cast<int>(it - segments_.begin()));
}

QCoro::Task<> ActivitySegmentsModel::saveSegments() { co_await store(); }

QCoro::Task<> ActivitySegmentsModel::store()
{
    QPointer<ActivitySegmentsModel> self(this);
    // A list that was never read for the activity shown is not written: it would replace the stored one.
    if (!loaded_ || loadedId_ != screen_.activity().id)
        co_return;
    const Uuid id = loadedId_;
    std::optional<std::vector<std::uint8_t>> data;
    try {
        // Encoding before the wait fixes the content of this write, so later edits do not alter
        // it. If encoding fails, the stored list stays as it was.
        data = TrackSegment::encodeList(segments_);
    } catch (...) {
        reportFailure(saveFailurePrefix, std::current_exception());
        co_return;
    }
    // The promise turns the writer's callback into something to await. Shared ownership keeps it
    // alive until the callback finishes it, after a success and a failure alike.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> written = promise->future();
    // The write has its own copy of the id and bytes and does not touch the model. The callback
    // may run after the model is gone, hence self. The error text is cleared only when the write
    // neither failed nor was replaced, since a replaced write does not show that the list was
    // stored.
    writer(id)->write({[id, data](SqliteActivityRepository& repository) { repository.updateSegmentsData(id, data); },
                       [self, promise](std::exception_ptr failure, bool replaced) {
                           if (self && failure)
                               self->reportFailure(saveFailurePrefix, failure);
                           else if (self && !replaced)
                               self->setErrorText({});
                           promise->finish();
                       }});
    co_await written;
}

QCoro::Task<> ActivitySegmentsModel::whenSaved()
{
    // The writer is chosen from the activity shown at the call, so writes for one left earlier are
    // not waited for.
    QFuture<void> idle = writer(screen_.activity().id)->whenIdle();
    co_await idle;
}

// ---- Reads

std::vector<Coordinate> ActivitySegmentsModel::segmentCoordinates(const Uuid& id) const
{
    std::vector<Coordinate> out;
    if (const TrackSegment* s = find(id))
        for (const TrackPoint& p : s->trackSlice(segmentPoints()))
            out.push_back({p.latitude, p.longitude});
    return out;
}

std::optional<ClosedRange> ActivitySegmentsModel::segmentDistanceRange(const Uuid& id) const
{
    const TrackSegment* s = find(id);
    if (!s)
        return std::nullopt;
    const auto range = SR::distanceRange(cumulative_, *s);
    if (!range)
        return std::nullopt;
    return ClosedRange{range->first, range->second};
}

std::optional<std::size_t> ActivitySegmentsModel::nearestPointIndex(double metres) const
{
    return SR::nearestPointIndex(cumulative_, metres);
}

// ---- Selection

void ActivitySegmentsModel::selectSegment(std::optional<Uuid> id)
{
    std::vector<Coordinate> coords = id ? segmentCoordinates(*id) : std::vector<Coordinate>{};
    std::optional<ClosedRange> range = id ? segmentDistanceRange(*id) : std::nullopt;
    // Comparing points and range as well as the id lets a refresh with the same id through when
    // the stretch has changed, and stops it when nothing did.
    if (id == selectedId_ && coords == selectedCoords_ && range == selectedRange_)
        return;
    selectedId_ = id;
    selectedCoords_ = std::move(coords);
    selectedRange_ = range;
    // The views draw the stretch from the screen's focus, in the indices of the track they were given.
    std::optional<TrackFocus::Range> focused;
    const TrackSegment* segment = id ? find(*id) : nullptr;
    if (segment && !selectedCoords_.empty()) {
        const auto last = static_cast<std::int64_t>(segmentPoints().size()) - 1;
        // An index past the track's end is clamped to the last point: with 100 points, 95 to 120
        // becomes 95 to 99. An end before the start is raised to the start, so the range is never
        // reversed.
        const std::int64_t first = std::max<std::int64_t>(0, std::min(segment->startIndex, last));
        const std::int64_t end = std::max(first, std::min(segment->endIndex, last));
        focused = TrackFocus::Range{static_cast<std::size_t>(first), static_cast<std::size_t>(end)};
    }
    screen_.session().focus().setSelectedRange(focused);
    emit selectionChanged();
}

void ActivitySegmentsModel::refreshSelection()
{
    // The highlight follows its segment's points; a segment gone leaves an identifier that draws nothing.
    if (selectedId_)
        selectSegment(selectedId_);
}

void ActivitySegmentsModel::toggleRow(const Uuid& id)
{
    if (selectedId_ == id)
        selectSegment(std::nullopt);
    else
        selectSegment(id);
}

QCoro::Task<> ActivitySegmentsModel::cut(SegmentCutItem item)
{
    using K = SegmentCutItem::Kind;
    // Cleared first because the cut replaces the list, and the old id would then name no segment.
    selectSegment(std::nullopt);
    switch (item.kind) {
    case K::distance: co_await splitByDistance(item.value); break;
    case K::gain: co_await splitByElevationGain(item.value); break;
    case K::duration: co_await splitByDuration(item.value); break;
    case K::phase: {
        // Read at each cut, so a changed setting counts at once; the segments' figures read the
        // same rule.
        const PauseRule pauses = PauseRule::read(screen_.defaults());
        co_await splitByPhase(pauses.thresholdSeconds(), pauses.radiusMeters);
        break;
    }
    // These need a typed value and come through applyCustomCut, which turns them into a distance
    // or gain cut.
    case K::customDistance:
    case K::customGain: break;
    }
}

bool ActivitySegmentsModel::applyCustomCut(SegmentCutItem::Kind kind, const QString& text)
{
    const std::optional<double> value = SR::parseCutValue(text.toStdString());
    if (!value)
        return false;
    SegmentCutItem item;
    item.kind = kind == SegmentCutItem::Kind::customDistance ? SegmentCutItem::Kind::distance
                                                             : SegmentCutItem::Kind::gain;
    // Distance is typed in kilometres and gain in metres: 2.5 becomes 2500 for the first and stays
    // 2.5 for the second. The cut is started but not awaited, so true means the text was accepted,
    // not that the segments are stored.
    item.value = kind == SegmentCutItem::Kind::customDistance ? *value * 1000 : *value;
    cut(item);
    return true;
}

QCoro::Task<> ActivitySegmentsModel::clearAll()
{
    selectSegment(std::nullopt);
    co_await clearSegments();
}

QCoro::Task<> ActivitySegmentsModel::deleteRow(Uuid id)
{
    if (selectedId_ == id)
        selectSegment(std::nullopt);
    co_await deleteSegment(id);
}

void ActivitySegmentsModel::showOnMap(const Uuid& id)
{
    // Selected first, so the focus holds the segment's range by the time the map goes fullscreen.
    selectSegment(id);
    screen_.mapModel().setFullscreenMap(true);
}

QCoro::Task<> ActivitySegmentsModel::createSegmentFromRange(double fromMetres, double toMetres)
{
    std::optional<TrackSegment> segment = appendFromRange(fromMetres, toMetres);
    // The new segment is highlighted at once, before its write is awaited.
    selectSegment(segment ? std::optional<Uuid>(segment->id) : std::nullopt);
    if (segment)
        co_await store();
}

// ---- Errors

void ActivitySegmentsModel::setErrorText(QString text)
{
    if (text == errorText_)
        return;
    errorText_ = std::move(text);
    emit errorTextChanged();
}

void ActivitySegmentsModel::reportFailure(const QString& prefix, const std::exception_ptr& failure)
{
    report(prefix + QString::fromStdString(describeFailure(failure).description));
}

void ActivitySegmentsModel::report(const QString& text)
{
    setErrorText(text);
    // The list may be absent, in which case the text stays with this model alone.
    if (WindowListModel* list = screen_.environment().listVM)
        list->setError(text);
}

} // namespace corvel
