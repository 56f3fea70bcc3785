/*
 * Builds activity payloads with encoded tracks, and opens a store that tests can reach both
 * through the repository and through raw SQL. Both ways share one controller, so what a test saves
 * through one can be checked or altered through the other.
 */
#pragma once
// A real store file in a temporary folder, and activity payloads for tests.

#include <cstdint>
#include <string>
#include <vector>

#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/support/TempDir.h"

namespace corvel::test {

// Each point moves 0.001 degree, one metre and one second on from the last: with i = 2 it lies at
// 45.002, 6.002, 1002 m. Untimed points keep the default timestamp.
inline std::vector<std::uint8_t> trackBlob(std::size_t count, bool timed)
{
    Track points;
    for (std::size_t i = 0; i < count; ++i) {
        TrackPoint p;
        p.latitude = 45.0 + 0.001 * static_cast<double>(i);
        p.longitude = 6.0 + 0.001 * static_cast<double>(i);
        p.altitude = 1000.0 + static_cast<double>(i);
        if (timed)
            p.timestamp = dateFromSeconds(1.7e9 + static_cast<double>(i));
        points.push_back(p);
    }
    return TrackPointCodec::encode(points);
}

// Another `start` moves only startDate and endDate; the track's times still begin at 1.7e9. The
// random id keeps two payloads from sharing one.
inline ActivityCreationPayload makePayload(double start = 1.7e9, double distance = 42195.5)
{
    ActivityCreationPayload p;
    p.id = Uuid::random();
    p.title = "Sortie à vélo";
    p.activityType = ActivityType::cyclingRoad;
    p.origin = ActivityOrigin::manualImport;
    p.sourceFileName = "2024/05/sortie.gpx";
    p.sourceFileFormat = SourceFileFormat::gpx;
    p.startDate = dateFromSeconds(start);
    p.endDate = dateFromSeconds(start + 3600.25);
    // Fixed figures, not computed from the three-point track; only the distance follows the
    // argument.
    p.stats = ActivityStats{distance, 3600.25, 3300.5, 812.5, 790.25, 11.72, 19.3, 14.2, 141.5, 178.0,
                            BoundingBox{45.1, 45.9, 6.1, 6.9}};
    p.trackData = trackBlob(3, true);
    p.sensorData = {'[', ']'};
    p.fileSHA256 = "ab12";
    p.isCourse = false;
    p.isEditableRoute = false;
    return p;
}

class StoreFixture {
public:
    StoreFixture() : controller(dir / "Corvel.sqlite"), repository(controller) {}

    /// Runs SQL against the store directly, as another program would.
    void exec(const std::string& sql)
    {
        controller.write([&](StoreConnection& c) { c.execute(sql); });
    }
    std::int64_t count(const std::string& sql)
    {
        // Reads the first column of the first row; -1 stands for no value, which a COUNT never
        // gives.
        return controller.read([&](StoreConnection& c) {
            auto s = c.prepare(sql);
            s.step();
            return s.integer(0).value_or(-1);
        });
    }
    std::optional<double> real(const std::string& sql, const Uuid& id)
    {
        // The id is bound to ?1, so the SQL must have that parameter. No matching row gives
        // nullopt.
        return controller.read([&](StoreConnection& c) {
            auto s = c.prepare(sql);
            s.bind(1, id);
            return s.step() ? s.real(0) : std::nullopt;
        });
    }
    std::optional<Date> updatedAt(const Uuid& id)
    {
        auto v = real("SELECT updatedAt FROM Activity WHERE id = ?1", id);
        return v ? std::optional<Date>(dateFromSeconds(*v)) : std::nullopt;
    }
    /// Stamps the row's updatedAt far in the past, so that a write's stamp shows.
    void ageRow(const Uuid& id)
    {
        controller.write([&](StoreConnection& c) {
            // 1000 seconds is 00:16:40 on 1 January 1970. An id without a row changes nothing.
            c.prepare("UPDATE Activity SET updatedAt = 1000 WHERE id = ?1").bind(1, id).run();
        });
    }

    // The order of these members matters: the folder must exist before the controller opens its
    // file, and the controller before the repository. Destruction runs in reverse, so the folder
    // goes last.
    TempDir dir;
    PersistenceController controller;
    SqliteActivityRepository repository;
};

} // namespace corvel::test
