#include "Corvel/Raid/RaidScreenLoader.h"

#include <QPointer>

#include <memory>
#include <optional>

#include "Corvel/Raid/RaidDetailViewModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {

RaidScreenLoader::RaidScreenLoader(ItemSession& session, QObject* parent) : QObject(parent), session_(session) {}

QCoro::Task<> RaidScreenLoader::loadPublication(RaidDetailViewModel& model)
{
    QPointer<RaidScreenLoader> self(this);
    QPointer<RaidDetailViewModel> target(&model);
    const Uuid id = session_.identity().id;
    SqliteActivityRepository* repository = &session_.hub().repository();
    using Read = std::optional<std::string> (SqliteActivityRepository::*)(const Uuid&);
    using Write = void (RaidDetailViewModel::*)(OptionalText);
    const std::pair<Read, Write> fields[] = {
        {&SqliteActivityRepository::fetchRaidWebPublishedURL, &RaidDetailViewModel::setPublishedURL},
        {&SqliteActivityRepository::fetchRaidWebPublishConfig, &RaidDetailViewModel::setPublishConfigJSON},
        {&SqliteActivityRepository::fetchRaidFilmPublishedURL, &RaidDetailViewModel::setFilmPublishedURL},
    };
    for (const auto& [read, write] : fields) {
        // A failed read publishes none rather than nothing.
        auto loading = session_.load(
            target, [repository, id, read] {
                try {
                    return (repository->*read)(id);
                } catch (const std::exception&) {
                    return OptionalText{};
                }
            },
            [target, write](OptionalText value) { ((*target).*write)(std::move(value)); });
        const bool published = co_await loading;
        if (!self || !target)
            co_return;
        if (!published) {
            ++dropped_;
            co_return;
        }
    }
}

QCoro::Task<> RaidScreenLoader::loadTracks(std::vector<ActivitySummary> stages, TrackColorMode mode,
                                           PauseRule pauses,
                                           std::function<void(TrackOverlayInput, Pages::PageFigures)> arrived,
                                           std::function<void()> finished)
{
    QPointer<RaidScreenLoader> self(this);
    const std::uint64_t request = ++trackRequest_;
    const TrackReader reader = session_.trackReader();
    // Every stage is read at once on the pool; each lands in its place, and the
    // places are handed over in order, so a slow stage holds back only the
    // stages after it. The places outlive this request if it is dropped.
    using Read = std::pair<TrackOverlayInput, Pages::PageFigures>;
    using Landed = std::vector<std::optional<Read>>;
    auto landed = std::make_shared<Landed>(stages.size());
    std::vector<QCoro::Task<bool>> reads;
    reads.reserve(stages.size());
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const ActivitySummary& stage = stages[i];
        reads.push_back(session_.load(
            this,
            [reader, stage, mode, pauses]() -> std::optional<Read> {
                try {
                    // A recording without positions (a swim in a pool, a ride indoors) is a stage
                    // with its figures and no line on the map.
                    const auto blob = reader(stage.id);
                    TrackPointCodec::PartedTrack track;
                    if (blob && !blob->empty())
                        track = TrackPointCodec::decodeParted(*blob);
                    auto input =
                        TrackOverlayInput::fromTrack(track.points, track.partStarts, stage.id, stage.activityType, mode);
                    // The raid's figures are those of its stage pages, which find the pauses on the
                    // track and count the step into a part in no phase.
                    auto figures = Pages::pageFigures(stage, track.points, pauses, track.partStarts);
                    return Read{std::move(input), figures};
                } catch (const std::exception&) {
                    // A stage whose track cannot be read is left off the map.
                    return std::nullopt;
                }
            },
            [landed, i](std::optional<Read> read) { (*landed)[i] = std::move(read); }));
    }
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const bool published = co_await reads[i];
        if (!self)
            co_return;
        if (!published || request != trackRequest_) {
            ++dropped_;
            co_return;
        }
        if ((*landed)[i])
            arrived(std::move((*landed)[i]->first), (*landed)[i]->second);
        (*landed)[i].reset();
    }
    if (request == trackRequest_)
        finished();
}

QCoro::Task<> RaidScreenLoader::loadStageLayouts(std::vector<Uuid> stages, std::function<void(StageLayouts)> apply)
{
    QPointer<RaidScreenLoader> self(this);
    SqliteActivityRepository* repository = &session_.hub().repository();
    auto loading = session_.load(
        this,
        [repository, stages = std::move(stages)] {
            StageLayouts layouts;
            for (const Uuid& id : stages) {
                try {
                    const auto bytes = repository->fetchVideoLayoutData(id);
                    if (!bytes)
                        continue;
                    // Data that is no layout leaves the stage on the format's default.
                    if (std::optional<VideoLayout> layout = videoLayoutFromBytes(*bytes))
                        layouts[id] = *layout;
                } catch (const std::exception&) {
                    // An unreadable stage keeps the default layout.
                }
            }
            return layouts;
        },
        std::move(apply));
    const bool published = co_await loading;
    if (self && !published)
        ++dropped_;
}

} // namespace corvel
