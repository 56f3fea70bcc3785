#pragma once
// A real hub over a temporary home, a window model on its store, a loopback
// tile server, and activities written into the store with the track blobs the
// overview and staged route maps' tests vary.

#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Store/ActivityCreationPayload.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/App/MapFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"

namespace corvel::test {

/// A save panel that answers as told and remembers what it was asked.
class ScriptedSavePanel final : public SavePanel {
public:
    explicit ScriptedSavePanel(std::optional<std::filesystem::path> answer) : answer_(std::move(answer)) {}
    std::optional<std::filesystem::path> choose(const QString& panelTitle, const QString& name,
                                                const QStringList& filters) override
    {
        ++asked;
        title = panelTitle;
        proposedName = name;
        nameFilters = filters;
        return answer_;
    }

    int asked = 0;
    QString title, proposedName;
    QStringList nameFilters;

private:
    std::optional<std::filesystem::path> answer_;
};

/// `count` points going north-east from (lat, lon), `step` degrees apart.
inline Track walk(double lat, double lon, std::size_t count, double step = 0.0001)
{
    Track points(count);
    for (std::size_t i = 0; i < count; ++i) {
        points[i].latitude = lat + step * static_cast<double>(i);
        points[i].longitude = lon + step * static_cast<double>(i);
    }
    return points;
}

struct OverviewWorld {
    TempDir home;
    AppServices hub{AppServices::Folders::under(home.path())};
    WindowModel window{hub.repository()};
    TileServer server;
    TileSession session{TileSessionConfiguration{}};
    DrainRequests drain{session};

    /// An activity whose stored track is `blob` (none: no track).
    ActivitySummary addBlob(std::optional<std::vector<std::uint8_t>> blob, ActivityType type = ActivityType::hiking,
                            bool isCourse = false, double start = 1.7e9)
    {
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = "Sortie";
        p.activityType = type;
        p.sourceFileName = "Documents/" + p.id.toString() + ".gpx";
        p.startDate = dateFromSeconds(start);
        p.endDate = dateFromSeconds(start + 3600);
        if (blob)
            p.trackData = std::move(*blob);
        p.isCourse = isCourse;
        hub.repository().createActivity(p);
        for (const ActivitySummary& s : hub.repository().fetchSummaries())
            if (s.id == p.id)
                return s;
        ADD_FAILURE() << "the activity was not stored";
        return {};
    }

    ActivitySummary add(const Track& points, ActivityType type = ActivityType::hiking, bool isCourse = false)
    {
        return addBlob(TrackPointCodec::encode(points), type, isCourse);
    }

    TrackMapView::TileSource tiles() { return {&session, TileServers::allAt(server.baseUrl())}; }
};

} // namespace corvel::test
