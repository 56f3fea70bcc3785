#include "Corvel/Raid/RaidScreenModel.h"

#include <QCoreApplication>

#include <qcoro/qcorosignal.h>
#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <set>
#include <string>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Shell/FileManager.h"
#include "Corvel/Raid/RaidGpxExport.h"
#include "Corvel/Raid/RaidRules.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ColumnWriter.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Services/FailureText.h"
#include "Corvel/Session/ItemSession.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Style/CoverImage.h"
#include "Corvel/Style/Formatters.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SettingsWatch.h"

namespace corvel {

RaidScreenModel::RaidScreenModel(Inputs inputs, QObject* parent)
    : QObject(parent), services_(inputs.services), navigation_(inputs.navigation),
      window_(inputs.window), standalone_(inputs.isStandaloneWindow), calendarGetter_(std::move(inputs.calendar)),
      reveal_(std::move(inputs.reveal)),
      session_(inputs.session ? std::move(inputs.session)
                              : std::make_shared<ItemSession>(inputs.services,
                                                              ItemIdentity{ItemKind::raid, inputs.raidId, std::nullopt})),
      loader_(*session_), stageLayouts_(std::make_unique<RaidStageLayouts>(*session_))
{
    if (!calendarGetter_)
        calendarGetter_ = []() -> CalendarExportService& { return CalendarExportService::shared(); };
    if (!reveal_)
        reveal_ = revealInFileManager;
    // The raid and its members are the store's: read again at each revision and after an edit of an item.
    connect(&services_, &AppServices::libraryRevisionChanged, this, &RaidScreenModel::reload);
    connect(&ItemEdits::of(services_), &ItemEdits::edited, this, &RaidScreenModel::reload);
    watch_ = new SettingsWatch(services_.defaults(),
                               {PreferenceKeys::trackColorMode.name, PreferenceKeys::slopeOverlayEnabled.name,
                                PreferenceKeys::slopeOverlayOpacity.name, PreferenceKeys::raidSecInfo.name,
                                PreferenceKeys::raidSecParticipants.name, PreferenceKeys::raidSecMap.name,
                                PreferenceKeys::raidSecSteps.name, PreferenceKeys::raidSecNotes.name,
                                PreferenceKeys::raidVideoFormat.name, PreferenceKeys::pauseThresholdMinutes.name,
                                PreferenceKeys::pauseRadiusMeters.name},
                               [this] {
                                   emit settingsChanged();
                                   reloadTracksIfNeeded();
                               },
                               this);
    showRaid(inputs.raidId);
}

RaidScreenModel::~RaidScreenModel() { *alive_ = false; }

void RaidScreenModel::showRaid(const Uuid& raidId)
{
    raidId_ = raidId;
    // Whatever is still being read for the raid shown before lands nowhere.
    session_->show(ItemIdentity{ItemKind::raid, raidId, std::nullopt});
    writer_ = ColumnWriter::forItem(services_.repository(), "raid", raidId);
    Raid blank;
    blank.id = raidId;
    // The draft is the stored raid as soon as it is read; a blank one till then.
    raid_.reset();
    draftTaken_ = false;
    setDraft(blank);
    layer_ = restoredRaidLayer(services_.defaults(), raidId);
    // A restored layer other than the starting one is a change: written back for the raid and
    // as the last raid layer, so the next new raid starts on it.
    if (layer_ != MapLayer::ignScan25)
        storeRaidLayer(services_.defaults(), raidId, layer_);
    emit layerChanged();
    publication_.setPublishedURL(std::nullopt);
    publication_.setPublishConfigJSON(std::nullopt);
    publication_.setFilmPublishedURL(std::nullopt);
    tracks_.clear();
    tracksKey_.reset();
    isLoadingMap_ = true;
    calendarSaved_ = false;
    members_.clear();
    emit raidChanged();
    emit calendarChanged();
    emit membersChanged();
    // The map waits for the members: it reads them once they are in.
    tracksKey_.reset();
    loader_.cancelTracks();
    isReadingTracks_ = true;
    emit tracksChanged();
    reload();
    loader_.loadPublication(publication_);
    refreshCalendarState();
}

const Raid* RaidScreenModel::raid() const { return raid_ ? &*raid_ : nullptr; }

void RaidScreenModel::reload()
{
    const std::uint64_t request = ++loadRequest_;
    if (!isLoading_) {
        isLoading_ = true;
        emit loadingChanged();
    }
    struct Read {
        std::optional<Raid> raid;
        std::vector<ActivitySummary> members;
    };
    SqliteActivityRepository* repository = &services_.repository();
    QPointer<RaidScreenModel> self(this);
    auto loading = session_->load(
        this,
        [repository, id = raidId_] {
            Read read;
            for (Raid& r : repository->fetchRaids())
                if (r.id == id)
                    read.raid = std::move(r);
            read.members = raidMembers(repository->fetchSummaries(), id);
            return read;
        },
        [self, request](Read read) {
            // Only the newest read lands.
            if (!self || request != self->loadRequest_)
                return;
            const bool raidMoved = read.raid != self->raid_;
            self->raid_ = std::move(read.raid);
            if (self->raid_ && !self->draftTaken_) {
                self->draftTaken_ = true;
                self->setDraft(*self->raid_);
            }
            if (raidMoved)
                emit self->raidChanged();
            const bool first = !self->tracksKey_;
            // The first read starts the map and the layouts, even of a raid without stages.
            if (!self->setMembers(std::move(read.members)) && first) {
                self->reloadTracksIfNeeded(true);
                self->reloadStageLayouts();
            }
            self->isLoading_ = false;
            emit self->loadingChanged();
        });
}

QCoro::Task<> RaidScreenModel::whenLoaded()
{
    QPointer<RaidScreenModel> self(this);
    while (self && self->isLoading_)
        co_await qCoro(self.data(), &RaidScreenModel::loadingChanged);
}

bool RaidScreenModel::hasChanges() const
{
    const Raid* stored = raid();
    return stored && raidHasChanges(draft_, *stored);
}

bool RaidScreenModel::setMembers(std::vector<ActivitySummary> next)
{
    if (next == members_)
        return false;
    const bool sameStages = std::equal(next.begin(), next.end(), members_.begin(), members_.end(),
                                       [](const ActivitySummary& a, const ActivitySummary& b) { return a.id == b.id; });
    members_ = std::move(next);
    emit membersChanged();
    reloadTracksIfNeeded();
    if (!sameStages)
        reloadStageLayouts();
    return true;
}

void RaidScreenModel::reloadStageLayouts()
{
    std::vector<Uuid> ids;
    for (const ActivitySummary& m : members_)
        ids.push_back(m.id);
    // Only the newest read of the layouts lands.
    const std::uint64_t request = ++layoutsRequest_;
    isReadingLayouts_ = true;
    QPointer<RaidScreenModel> self(this);
    loader_.loadStageLayouts(std::move(ids), [self, request](RaidScreenLoader::StageLayouts layouts) {
        if (!self || request != self->layoutsRequest_)
            return;
        self->isReadingLayouts_ = false;
        self->stageLayouts_->setStoredLayouts(std::move(layouts));
    });
}

TrackColorMode RaidScreenModel::colorMode() const
{
    return fromRawValue<TrackColorMode>(services_.defaults().value(PreferenceKeys::trackColorMode))
        .value_or(TrackColorMode::uniform);
}

void RaidScreenModel::reloadTracksIfNeeded(bool force)
{
    // Keyed on the stage set and the colour mode: a stage that leaves the
    // raid leaves the map (and can no longer be clicked there).
    std::vector<Uuid> ids;
    for (const ActivitySummary& m : members_)
        ids.push_back(m.id);
    auto key = std::make_pair(ids, colorMode());
    // Also read again for stages whose figures or pause rule changed: the tile's figures come with the tracks.
    const PauseRule pauses = PauseRule::read(services_.defaults());
    if (!force && tracksKey_ == key && tracksFor_ == members_ && tracksPauses_ == pauses)
        return;
    tracksKey_ = key;
    tracksFor_ = members_;
    tracksPauses_ = pauses;
    // A load still on its way for the former stages must not land.
    loader_.cancelTracks();
    if (members_.empty()) {
        tracks_.clear();
        isLoadingMap_ = false;
        isReadingTracks_ = false;
        emit tracksChanged();
        return;
    }
    // The tracks shown stay until the first one of the new set arrives, so
    // the map does not blink back to its progress indicator.
    isLoadingMap_ = tracks_.empty();
    isReadingTracks_ = true;
    emit tracksChanged();
    auto fresh = std::make_shared<bool>(true);
    auto figures = std::make_shared<std::vector<HTMLReportRenderer::PageFigures>>();
    loader_.loadTracks(
        members_, key.second, pauses,
        [this, fresh, figures](TrackOverlayInput track, HTMLReportRenderer::PageFigures stage) {
            figures->push_back(stage);
            if (*fresh) {
                tracks_.clear();
                *fresh = false;
            }
            tracks_.push_back(std::move(track));
            isLoadingMap_ = false;
            emit tracksChanged();
        },
        [this, fresh, figures, stages = members_] {
            if (*fresh)
                tracks_.clear();
            isLoadingMap_ = false;
            isReadingTracks_ = false;
            emit tracksChanged();
            // Known only when every stage's track was read.
            if (figures->size() == stages.size()) {
                figuresFor_ = stages;
                stageFigures_ = std::move(*figures);
                emit stageFiguresChanged();
            }
        });
}

std::optional<std::vector<HTMLReportRenderer::PageFigures>> RaidScreenModel::stagePageFigures() const
{
    if (members_.empty() || figuresFor_ != members_)
        return std::nullopt;
    return stageFigures_;
}

void RaidScreenModel::setLayer(MapLayer layer)
{
    if (layer == layer_)
        return;
    layer_ = layer;
    storeRaidLayer(services_.defaults(), raidId_, layer);
    emit layerChanged();
}

std::optional<ActivitySummary> RaidScreenModel::selectedMember() const
{
    const auto& selection = navigation_.listSelection();
    for (const ActivitySummary& m : members_)
        if (selection.count(m.id))
            return m;
    return std::nullopt;
}

// ---- The draft

void RaidScreenModel::setDraft(Raid draft)
{
    if (draft == draft_)
        return;
    draft_ = std::move(draft);
    emit draftChanged();
}

void RaidScreenModel::setDraftName(const QString& name)
{
    Raid next = draft_;
    next.name = name.toStdString();
    setDraft(std::move(next));
}

void RaidScreenModel::setDraftPlace(const QString& place)
{
    Raid next = draft_;
    next.place = place.isEmpty() ? std::nullopt : std::optional(place.toStdString());
    setDraft(std::move(next));
}

void RaidScreenModel::setDraftNotes(const QString& notes)
{
    Raid next = draft_;
    next.notes = notes.isEmpty() ? std::nullopt : std::optional(notes.toStdString());
    setDraft(std::move(next));
}

void RaidScreenModel::saveDraft()
{
    if (!raid())
        return;
    Raid copy = draft_;
    copy.updatedAt = now();
    QPointer<RaidScreenModel> self(this);
    writer_->write({[copy](SqliteActivityRepository& repository) {
                        // The dates follow the stages: the store's own are kept.
                        Raid next = copy;
                        for (const Raid& r : repository.fetchRaids())
                            if (r.id == copy.id) {
                                next.startDate = r.startDate;
                                next.endDate = r.endDate;
                                next.isPublished = r.isPublished;
                            }
                        repository.updateRaid(next);
                    },
                    [self, copy](std::exception_ptr failure, bool replaced) {
                        if (!self || replaced)
                            return;
                        if (failure) {
                            self->reportExportError(QStringLiteral("Échec de l'enregistrement du raid : ") +
                                                    QString::fromStdString(describeFailure(failure).description));
                            return;
                        }
                        if (self->raid_ && self->raid_->id == copy.id) {
                            Raid stored = copy;
                            stored.startDate = self->raid_->startDate;
                            stored.endDate = self->raid_->endDate;
                            stored.isPublished = self->raid_->isPublished;
                            self->raid_ = std::move(stored);
                            emit self->raidChanged();
                        }
                        // Lists and the raid's other screens read the new name and fields.
                        AppServices& hub = self->services_;
                        hub.setLibraryRevision(hub.libraryRevision() + 1);
                    }});
}

void RaidScreenModel::saveDraftIfChanged()
{
    if (hasChanges())
        saveDraft();
}

QCoro::Task<> RaidScreenModel::whenSaved()
{
    auto writer = writer_;
    auto idle = writer->whenIdle();
    co_await idle;
}

// ---- Participants and cover

void RaidScreenModel::addParticipant(RaidParticipant participant)
{
    Raid next = draft_;
    appendParticipant(next, std::move(participant));
    setDraft(std::move(next));
    saveDraft();
}

void RaidScreenModel::replaceParticipant(const RaidParticipant& participant)
{
    Raid next = draft_;
    if (!corvel::replaceParticipant(next, participant))
        return;
    setDraft(std::move(next));
    saveDraft();
}

void RaidScreenModel::removeParticipant(const Uuid& participantId)
{
    Raid next = draft_;
    corvel::removeParticipant(next, participantId);
    setDraft(std::move(next));
    saveDraft();
}

QCoro::Task<> RaidScreenModel::importCover(QString path)
{
    auto alive = alive_;
    const Uuid shown = raidId_;
    const QByteArray jpeg = co_await downscaledJPEGDataFromFile(path, CoverSide::raid);
    if (!*alive || shown != raidId_ || jpeg.isEmpty())
        co_return;
    Raid next = draft_;
    next.coverImageData = std::vector<std::uint8_t>(jpeg.begin(), jpeg.end());
    setDraft(std::move(next));
    saveDraft();
}

void RaidScreenModel::removeCover()
{
    Raid next = draft_;
    next.coverImageData.reset();
    setDraft(std::move(next));
    saveDraft();
}

// ---- Stages

void RaidScreenModel::inspectStage(const Uuid& id)
{
    if (std::none_of(members_.begin(), members_.end(), [&](const ActivitySummary& m) { return m.id == id; }))
        return;
    navigation_.setListSelection({id});
    navigation_.setShowStageInspector(true);
}

void RaidScreenModel::removeStage(const Uuid& id) { moveStages({id}, std::nullopt); }

void RaidScreenModel::addStages(std::vector<Uuid> ids) { moveStages(std::move(ids), raidId_); }

QCoro::Task<> RaidScreenModel::moveStages(std::vector<Uuid> ids, std::optional<Uuid> into)
{
    QPointer<RaidScreenModel> self(this);
    ItemEdits& edits = ItemEdits::of(services_);
    auto moving = into ? edits.addToRaid(*into, std::move(ids)) : edits.removeFromRaid(std::move(ids));
    const ItemEdits::Failure failure = co_await moving;
    // The members follow at the revision the edit moves on; a failure shows in the screen's alert.
    if (self && failure)
        self->reportExportError(*failure);
}

// ---- Exports

QString RaidScreenModel::exportProgressText() const
{
    return exportStatus_.isEmpty() ? Formatters::percent(exportProgress_) : exportStatus_;
}

void RaidScreenModel::reportExportError(const QString& message)
{
    exportError_ = message;
    emit exportChanged();
}

void RaidScreenModel::clearExportError()
{
    if (!exportError_)
        return;
    exportError_.reset();
    emit exportChanged();
}

void RaidScreenModel::reportExport(double fraction, const QString& status)
{
    isExporting_ = true;
    exportProgress_ = fraction;
    exportStatus_ = status;
    emit exportChanged();
}

void RaidScreenModel::endExport(std::optional<QString> error)
{
    isExporting_ = false;
    exportProgress_ = 0;
    exportStatus_.clear();
    if (error)
        exportError_ = std::move(error);
    emit exportChanged();
}

QCoro::Task<> RaidScreenModel::exportStagesGPX(std::filesystem::path chosen)
{
    const Raid* stored = raid();
    if (!stored || isExporting_)
        co_return;
    auto alive = alive_;
    isExporting_ = true;
    exportProgress_ = 0;
    exportStatus_ = QStringLiteral("Export des GPX…");
    emit exportChanged();
    QPointer<RaidScreenModel> self(this);
    SqliteActivityRepository* repository = &services_.repository();
    auto writing = offMainThread([repository, chosen, name = stored->name, stages = members_, self] {
        return writeRaidGPXFiles(*repository, chosen, name, stages, [self](int done, int total) {
            // Posted to the main thread, where the screen may be gone by then.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, done, total] {
                    if (!self || !self->isExporting_)
                        return;
                    self->exportProgress_ = total > 0 ? double(done) / total : 1.0;
                    emit self->exportChanged();
                },
                Qt::QueuedConnection);
        });
    });
    auto outcome = co_await writing;
    if (!*alive)
        co_return;
    isExporting_ = false;
    exportStatus_.clear();
    if (!outcome) {
        exportError_ = QString::fromStdString(describeFailure(outcome.error).description);
    } else {
        const QString failure = raidGpxExportFailureText(*outcome.value);
        if (!failure.isEmpty())
            exportError_ = failure;
        if (!outcome.value->folderFailure)
            reveal_(outcome.value->folder);
    }
    emit exportChanged();
}

QCoro::Task<> RaidScreenModel::duplicate()
{
    const Raid* stored = raid();
    if (!stored)
        co_return;
    co_await services_.libraryJobs().duplicateRaid(*stored, members_);
}

// ---- Calendar

QCoro::Task<CalendarExportService*> RaidScreenModel::calendarService()
{
    if (!calendar_) {
        // The screen may close while the calendar service is being made.
        auto alive = alive_;
        auto future = offMainThread([getter = calendarGetter_] { return &getter(); });
        auto outcome = co_await future;
        if (!*alive)
            co_return nullptr;
        if (outcome.value)
            calendar_ = *outcome.value;
    }
    co_return calendar_;
}

QCoro::Task<> RaidScreenModel::refreshCalendarState()
{
    auto alive = alive_;
    const Uuid shown = raidId_;
    CalendarExportService* calendar = co_await calendarService();
    if (!*alive || !calendar || shown != raidId_)
        co_return;
    const bool saved = co_await calendar->hasEvent("corvel:raid/" + shown.toString());
    if (!*alive || shown != raidId_ || saved == calendarSaved_)
        co_return;
    calendarSaved_ = saved;
    emit calendarChanged();
}

QCoro::Task<> RaidScreenModel::toggleCalendar()
{
    const Raid* stored = raid();
    if (isCalendarBusy_ || !stored)
        co_return;
    auto alive = alive_;
    const Uuid shown = raidId_;
    isCalendarBusy_ = true;
    emit calendarChanged();
    CalendarExportService* calendar = co_await calendarService();
    if (!*alive)
        co_return;
    stored = raid();
    std::vector<CalendarEvent> events;
    if (stored) {
        auto building = CalendarExportService::raidEvents(*stored, members_, services_.repository());
        events = co_await building;
        if (!*alive)
            co_return;
    }
    if (shown == raidId_ && (calendarSaved_ || !events.empty())) {
        try {
            if (!calendar) {
                throw CalendarError(CalendarErrorKind::noSource);
            } else if (calendarSaved_) {
                // Every event the raid wrote goes, also those of stages that left the raid or the
                // library since: the calendar remembers each key it wrote under the raid's.
                std::set<std::string> keys;
                for (const auto& e : events)
                    keys.insert(e.identityKey);
                const std::string raidKey = "corvel:raid/" + shown.toString();
                auto finding = offMainThread([calendar, raidKey] { return calendar->rememberedKeysNow(raidKey); });
                auto found = co_await finding;
                if (!*alive)
                    co_return;
                auto remembered = found.valueOrThrow();
                // Without a remembered identifier the raid's own event is still looked for by its marker.
                remembered.push_back(raidKey);
                const Raid* current = raid();
                const Date around = current && current->startDate ? *current->startDate
                                    : members_.empty()           ? now()
                                                                 : members_.front().startDate;
                for (auto& key : remembered) {
                    if (key != raidKey && !key.starts_with(raidKey + "/"))
                        continue;
                    if (!keys.insert(key).second)
                        continue;
                    CalendarEvent e;
                    e.identityKey = std::move(key);
                    e.startDate = around;
                    events.push_back(std::move(e));
                }
                co_await calendar->removeEvents(events);
                if (!*alive)
                    co_return;
                calendarSaved_ = false;
            } else {
                co_await calendar->upsertEvents(events);
                if (!*alive)
                    co_return;
                calendarSaved_ = true;
            }
        } catch (const CalendarError& e) {
            if (!*alive)
                co_return;
            exportError_ = QString::fromStdString(localizedDescription(e));
            emit exportChanged();
        } catch (const std::exception& e) {
            if (!*alive)
                co_return;
            exportError_ = QString::fromUtf8(e.what());
            emit exportChanged();
        }
    }
    isCalendarBusy_ = false;
    emit calendarChanged();
}

} // namespace corvel
