#include "Corvel/Route/StageWrites.h"

#include "CorvelCore/Store/SqliteActivityRepository.h"

namespace corvel {

std::shared_ptr<ColumnWriter> routeStageWriter(SqliteActivityRepository& repository, const Uuid& routeId)
{
    return ColumnWriter::forItem(repository, "stages", routeId);
}

ColumnWriter::Request stageRequest(const Uuid& routeId, StageWrite write)
{
    // Filled by the write on the pool, read by `done` on the main thread after it.
    auto stored = std::make_shared<std::vector<Stage>>();
    ColumnWriter::Request request;
    request.write = [routeId, stored, editable = write.editableRoute, stages = std::move(write.stages),
                     points = std::move(write.points),
                     extra = std::move(write.extraWaypoints)](SqliteActivityRepository& repository) {
        if (editable) {
            repository.replaceStages(routeId, stages);
            *stored = stages;
            return;
        }
        *stored = repository.saveStages(routeId, stages, points ? *points : Track{}, extra);
    };
    // A failed write is dropped: the next one sends the whole list again.
    if (write.done)
        request.done = [stored, done = std::move(write.done)](std::exception_ptr failure, bool replaced) {
            if (failure || replaced)
                done(std::nullopt);
            else
                done(std::move(*stored));
        };
    return request;
}

} // namespace corvel
