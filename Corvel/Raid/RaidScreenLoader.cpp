#include "Corvel/Raid/RaidScreenLoader.h"

#include <QPointer>

#include "Corvel/Raid/RaidDetailViewModel.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

RaidScreenLoader::RaidScreenLoader(SqliteActivityRepository& repository, QObject* parent)
    : QObject(parent), repository_(repository)
{
}

void RaidScreenLoader::showRaid(const Uuid& raidId)
{
    raidId_ = raidId;
    ++raidGeneration_;
    ++trackGeneration_;
}

QCoro::Task<> RaidScreenLoader::loadPublication(RaidDetailViewModel& model)
{
    QPointer<RaidScreenLoader> self(this);
    QPointer<RaidDetailViewModel> target(&model);
    const std::uint64_t generation = raidGeneration_;
    const Uuid id = raidId_;
    SqliteActivityRepository* repository = &repository_;
    using Read = std::optional<std::string> (SqliteActivityRepository::*)(const Uuid&);
    using Write = void (RaidDetailViewModel::*)(OptionalText);
    const std::pair<Read, Write> fields[] = {
        {&SqliteActivityRepository::fetchRaidWebPublishedURL, &RaidDetailViewModel::setPublishedURL},
        {&SqliteActivityRepository::fetchRaidWebPublishConfig, &RaidDetailViewModel::setPublishConfigJSON},
        {&SqliteActivityRepository::fetchRaidFilmPublishedURL, &RaidDetailViewModel::setFilmPublishedURL},
    };
    for (const auto& [read, write] : fields) {
        auto reading = offMainThread([repository, id, read] { return (repository->*read)(id); });
        auto outcome = co_await reading;
        if (!self || !target)
            co_return;
        if (generation != raidGeneration_) {
            ++dropped_;
            co_return;
        }
        ((*target).*write)(outcome.value.value_or(std::nullopt));
    }
}

QCoro::Task<> RaidScreenLoader::loadTracks(std::vector<ActivitySummary> stages, TrackColorMode mode,
                                           std::function<void(std::vector<TrackOverlayInput>)> apply)
{
    QPointer<RaidScreenLoader> self(this);
    const std::uint64_t generation = ++trackGeneration_;
    SqliteActivityRepository* repository = &repository_;
    auto reading = offMainThread([repository, stages = std::move(stages), mode] {
        std::vector<TrackOverlayInput> tracks;
        for (const ActivitySummary& stage : stages) {
            try {
                const auto blob = repository->fetchTrackData(stage.id);
                if (!blob || blob->empty())
                    continue;
                auto input = TrackOverlayInput::fromTrackData(*blob, stage.id, stage.activityType, mode);
                if (!input.coordinates.empty())
                    tracks.push_back(std::move(input));
            } catch (const std::exception&) {
                // A stage whose track cannot be read is left off the map.
            }
        }
        return tracks;
    });
    auto outcome = co_await reading;
    if (!self)
        co_return;
    if (generation != trackGeneration_) {
        ++dropped_;
        co_return;
    }
    apply(outcome.value.value_or(std::vector<TrackOverlayInput>{}));
}

} // namespace corvel
