/*
 * Tests describe an activity with an Entry; add() turns it into a payload with a small encoded
 * track and stores it through the hub's repository. Nothing here tells the model about such a
 * write, so a test calls reload() before it reads the list, or settle() when a reload is already
 * under way. After that, listedTitles() shows what passes the current filters, while entry()
 * searches the whole snapshot.
 */
#pragma once
// A real hub over a temporary home with a list model on it, and activities
// written straight into its store with the fields the library tests vary.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Library/LibraryModel.h"
#include "CorvelQt/WaitFor.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Store/SmartFilterStore.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelCore/Track/Raid.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeZoneScope.h"

namespace corvel::test {

struct Entry {
    std::string title = "Sortie";
    ActivityType type = ActivityType::hiking;
    double start = 1.7e9;           ///< seconds since 1970
    double distance = 10000;        ///< metres
    double duration = 3600;         ///< seconds
    double elevationGain = 100;     ///< metres
    bool isCourse = false;
    std::vector<std::string> tags = {};
    std::optional<std::string> notes = {};
    std::optional<std::string> sourceApp = {};
    // Has no effect when isCourse is true, since those points never get times.
    bool timedTrack = true;          ///< false: a track without timestamps
};

template <typename T>
T run(QCoro::Task<T>&& task)
{
    return corvel::waitOrThrow(std::move(task));
}

class LibraryTest : public ::testing::Test {
protected:
    // Order matters: the hub opens its folders under home and the model refers to the hub, so
    // destruction runs model, hub, then directory.
    TempDir home;
    AppServices hub{AppServices::Folders::under(home.path())};
    LibraryModel model{hub};

    Uuid add(const Entry& e)
    {
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = e.title;
        p.activityType = e.type;
        p.sourceFileName = "Documents/" + p.id.toString() + ".gpx";
        p.sourceApp = e.sourceApp;
        p.startDate = dateFromSeconds(e.start);
        p.endDate = dateFromSeconds(e.start + e.duration);
        // The figures come from the entry, not from the track: by default 10000 m, although the
        // three points span only about 220 m.
        p.stats.distance = e.distance;
        p.stats.duration = e.duration;
        p.stats.movingDuration = e.duration;
        p.stats.elevationGain = e.elevationGain;
        // With the defaults, latitudes are 45, 45.001 and 45.002, at 0, 60 and 120 s after the
        // start.
        Track points(3);
        for (std::size_t i = 0; i < points.size(); ++i) {
            points[i].latitude = 45 + 0.001 * static_cast<double>(i);
            points[i].longitude = 6;
            // A route carries no times, as the reclassification expects.
            if (e.timedTrack && !e.isCourse)
                points[i].timestamp = dateFromSeconds(e.start + 60.0 * static_cast<double>(i));
        }
        p.trackData = TrackPointCodec::encode(points);
        p.isCourse = e.isCourse;
        hub.repository().createActivity(p);
        if (!e.tags.empty()) {
            Json tags = Json::array();
            for (const auto& t : e.tags)
                tags.push_back(t);
            sql("UPDATE Activity SET tags = '" + tags.dump() + "' WHERE id = '" + p.id.toString() + "'");
        }
        // An empty string is still written as notes; only an unset value skips the update.
        if (e.notes)
            hub.repository().updateNotes(p.id, *e.notes);
        return p.id;
    }

    void sql(const std::string& statement)
    {
        hub.persistence().write([&](StoreConnection& c) { c.execute(statement); });
    }

    /// Every later write of an activity row fails.
    void refuseActivityUpdates()
    {
        // Inserts still pass, but add() with tags updates the row, so call this after such entries
        // are in place.
        sql("CREATE TRIGGER refuse BEFORE UPDATE ON Activity BEGIN SELECT RAISE(ABORT, 'refusé par le test'); END");
    }

    void reload() { await(model.snapshot().reload()); }
    /// Waits for the reload that a move of the library revision started.
    void settle()
    {
        // Returns at once if no reload has begun, so the revision must have moved before the call.
        while (model.snapshot().isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    std::vector<std::string> listedTitles() const
    {
        std::vector<std::string> out;
        for (const auto& s : model.choices().filteredActivities())
            out.push_back(s.title);
        return out;
    }

    // Null when the id is absent. The pointer leads into the snapshot, so look the entry up again
    // after a reload.
    const ActivitySummary* entry(const Uuid& id) const
    {
        for (const auto& s : model.snapshot().allActivities())
            if (s.id == id)
                return &s;
        return nullptr;
    }
};

} // namespace corvel::test
