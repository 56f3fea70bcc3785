#pragma once
// The route screen's model over a real hub and store, for the tests of its
// sections: a locked route stored from a track, opened and loaded, and the
// stage writes waited for.

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/LibraryFixtures.h"
#include "tests/support/Quiesce.h"

namespace corvel::test {

class RouteSectionTest : public LibraryTest {
protected:
    AppNavigationModel navigation;

    Uuid addRoute(const Track& track, const std::string& title = "Traversée du Jura",
                  std::span<const std::size_t> partStarts = {})
    {
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = title;
        p.activityType = ActivityType::hiking;
        p.sourceFileName = "Documents/" + p.id.toString() + ".gpx";
        p.startDate = dateFromSeconds(1.7e9);
        p.endDate = p.startDate;
        p.stats = ActivityStatsCalculator::compute(track, partStarts, {});
        p.trackData = TrackPointCodec::encode(track, partStarts);
        p.isCourse = true;
        hub.repository().createActivity(p);
        reload();
        return p.id;
    }
    std::unique_ptr<RouteDetailModel> open(const Uuid& id)
    {
        auto m = std::make_unique<RouteDetailModel>(
            RouteDetailModel::Inputs{hub, id, &model, navigation, nullptr, true, false, nullptr});
        m->start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m->isLoading(); }, 10000));
        return m;
    }
    void settle(RouteDetailModel& m)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.stageWriter().isIdle(); }, 10000));
        // What the write's end set going (its callbacks, the reloads they ask) lands too.
        ASSERT_TRUE(quiesce());
    }
};

} // namespace corvel::test
