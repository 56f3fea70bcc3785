// The stages: taken into and out of the raid, selected, their tracks and page figures for the map,
// the map's layer and the full-window map's model.
#include "Corvel/Raid/RaidScreenModel.h"

#include <QPointer>

#include <algorithm>

#include "Corvel/Map/MapOverviewModel.h"
#include "Corvel/Raid/RaidRules.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Session/ItemSession.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Platform/PreferenceKeys.h"

namespace corvel {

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
    ItemEdits& edits = services_.itemEdits();
    auto moving = into ? edits.addToRaid(*into, std::move(ids)) : edits.removeFromRaid(std::move(ids));
    const ItemEdits::Failure failure = co_await moving;
    // The members follow at the revision the edit moves on; a failure shows in the screen's alert.
    if (self && failure)
        self->reportExportError(*failure);
}

std::optional<ActivitySummary> RaidScreenModel::selectedMember() const
{
    const auto& selection = navigation_.listSelection();
    for (const ActivitySummary& m : members_)
        if (selection.count(m.id))
            return m;
    return std::nullopt;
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
    auto figures = std::make_shared<std::vector<Pages::PageFigures>>();
    loader_.loadTracks(
        members_, key.second, pauses,
        [this, fresh, figures](TrackOverlayInput track, Pages::PageFigures stage) {
            figures->push_back(stage);
            // A stage without positions has its figures and nothing on the map.
            if (track.coordinates.empty())
                return;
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

std::optional<std::vector<Pages::PageFigures>> RaidScreenModel::stagePageFigures() const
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

std::unique_ptr<MapOverviewModel> RaidScreenModel::makeFullscreenMap() const
{
    return std::make_unique<MapOverviewModel>(session_->trackReader(), *window_, services_.defaults(), true);
}

} // namespace corvel
