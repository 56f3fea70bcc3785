#pragma once
// What the map tests share: a session over a temporary cache folder pointed
// at a loopback tile server, and a pause that records its length and returns
// at once.

#include <chrono>
#include <exception>
#include <optional>
#include <utility>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "CorvelMapKit/TileDownload.h"
#include "CorvelQt/WaitFor.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"

namespace corvel::test {

struct RecordedSleeps {
    std::shared_ptr<std::vector<std::chrono::milliseconds>> waits =
        std::make_shared<std::vector<std::chrono::milliseconds>>();

    MapImageExporter::Sleep sleep() const
    {
        return [waits = waits](std::chrono::milliseconds d) -> QCoro::Task<> {
            waits->push_back(d);
            co_return;
        };
    }
};

/// The task's value, rethrowing its exception here.
template <typename T>
T waitForOrThrow(QCoro::Task<T> task)
{
    return corvel::waitOrThrow(std::move(task));
}

inline TileSessionConfiguration testSessionConfiguration(const TempDir& dir)
{
    TileSessionConfiguration c;
    c.cacheFolder = QString::fromStdString((dir.path() / "tiles").string());
    c.timeout = std::chrono::milliseconds(5000);
    return c;
}

} // namespace corvel::test
