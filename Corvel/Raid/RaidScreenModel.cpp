// The raid and its members read from the store at each revision, and the stage layouts that follow them.
#include "Corvel/Raid/RaidScreenModel.h"

#include <QPointer>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Raid/RaidRules.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ColumnWriter.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Session/ItemSession.h"
#include "Corvel/Shell/FileManager.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelQt/NextSignal.h"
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
    connect(&services_.itemEdits(), &ItemEdits::edited, this, &RaidScreenModel::reload);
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
    while (self && self->isLoading_) {
        NextSignal loaded(self.data(), &RaidScreenModel::loadingChanged);
        co_await loaded;
    }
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

} // namespace corvel
