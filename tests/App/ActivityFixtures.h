/*
 * Builds activities in the test hub's repository from a plain description, so that each test
 * states just the fields it cares about. A spec is turned into a creation payload, with its track
 * and sensor series encoded by the codecs, and stored. The cover, points of interest and notes
 * follow as separate updates on the same id. That id is what a test uses to fetch the summary or
 * open a model, whose loading it then waits out.
 */
#pragma once
// Activities for the activity screen's tests, written into a real store over a
// temporary home: a track with or without altitudes and times, a sensor series,
// a cover, points of interest, notes and a source text, as each test needs.

#include <QImage>
#include <QBuffer>
#include <QTest>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "CorvelCore/Store/ActivityCreationPayload.h"
#include "CorvelCore/Track/POICodec.h"
#include "CorvelCore/Track/SensorSeriesCodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/LibraryFixtures.h"

namespace corvel::test {

struct ActivitySpec {
    std::string title = "Sortie";
    ActivityType type = ActivityType::hiking;
    double start = 1.7e9;
    int points = 200;            ///< 0: no stored track
    bool altitudes = true;       ///< a climb then a descent
    double stepSeconds = 10;
    std::vector<double> heartRates = {}; ///< a sensor series with these values
    bool cover = false;
    std::vector<TrackPOI> pois = {};
    std::optional<std::string> notes = {};
    std::optional<std::string> sourceApp = {};
    // Goes into the stats as given; it is not computed from heartRates, so a test can set either
    // without the other.
    std::optional<double> avgHeartRate = {};
};

/// A PNG of that size, as a picked photo would be.
inline QByteArray pngOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ActivityTest : public LibraryTest {
protected:
    Uuid addActivity(const ActivitySpec& spec)
    {
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = spec.title;
        p.activityType = spec.type;
        p.sourceFileName = "Documents/" + p.id.toString() + ".gpx";
        p.sourceApp = spec.sourceApp;
        // The default 200 points at 10 s span 199 gaps, so 1990 s. With no gap to measure (0 or 1
        // point) the activity lasts 1800 s.
        const double duration = spec.points > 1 ? spec.stepSeconds * (spec.points - 1) : 1800;
        p.startDate = dateFromSeconds(spec.start);
        p.endDate = dateFromSeconds(spec.start + duration);
        p.stats.distance = 25.0 * std::max(0, spec.points - 1);
        p.stats.duration = duration;
        p.stats.movingDuration = duration;
        p.stats.elevationGain = spec.altitudes && spec.points > 0 ? 120 : 0;
        p.stats.avgSpeed = 2.5;
        p.stats.maxSpeed = 4;
        p.stats.avgHeartRate = spec.avgHeartRate;
        // The count must not be negative: the cast would turn it into a huge size.
        Track points(static_cast<std::size_t>(spec.points));
        for (std::size_t i = 0; i < points.size(); ++i) {
            points[i].latitude = 45 + 0.000225 * static_cast<double>(i);
            points[i].longitude = 6;
            points[i].timestamp = dateFromSeconds(spec.start + spec.stepSeconds * static_cast<double>(i));
            if (spec.altitudes) {
                const double half = static_cast<double>(points.size()) / 2;
                // A tent peaking at the middle point: with 200 points, half is 100, giving 1000 at
                // point 0, 1060 at point 100 and 1000.6 at point 199.
                points[i].altitude = 1000 + 60 * (1 - std::fabs(static_cast<double>(i) - half) / half);
            }
        }
        if (!points.empty())
            p.trackData = TrackPointCodec::encode(points);
        if (!spec.heartRates.empty()) {
            SensorSeries series;
            // The column is optional and must exist before the loop pushes through it.
            series.hr = SensorSeries::Column{};
            for (std::size_t i = 0; i < spec.heartRates.size(); ++i) {
                // Samples are 5 s apart whatever stepSeconds is, and each time is pushed with its
                // value so both columns keep one length.
                series.t.push_back(spec.start + 5.0 * static_cast<double>(i));
                series.hr->push_back(spec.heartRates[i]);
            }
            p.sensorData = *SensorSeriesCodec::encode(series);
        }
        // The activity must exist before the updates below, which address it by id.
        hub.repository().createActivity(p);
        if (spec.cover) {
            const QByteArray png = pngOfSize(64, 48);
            hub.repository().updateCoverImageData(p.id, std::vector<std::uint8_t>(png.begin(), png.end()));
        }
        if (!spec.pois.empty())
            hub.repository().updatePOIData(p.id, POICodec::encode(spec.pois));
        if (spec.notes)
            hub.repository().updateNotes(p.id, *spec.notes);
        return p.id;
    }

    // The id must be of a stored activity, as the result is dereferenced unchecked.
    ActivitySummary summaryOf(const Uuid& id) { return *hub.repository().fetchSummary(id); }

    /// Waits until every load of the model has landed.
    static bool settle(const ActivityDetailModel& model, int timeoutMs = 10000)
    {
        // Runs the event loop while waiting; false means the timeout passed with the model still
        // loading.
        return QTest::qWaitFor([&] { return !model.isLoading(); }, timeoutMs);
    }
};

} // namespace corvel::test
