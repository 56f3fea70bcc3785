// The film walks a track as its figures count it: a position jump is neither
// ridden nor framed, a stretch without times shows no clock, and the speed
// beside a stop is the pace ridden, not the wait. Frames at those places are
// written for a person to look at.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <QPainter>

#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "tests/Video/FilmTestSupport.h"
#include "tests/support/Outings.h"
#include "video/Film/FilmDrawing.h"
#include "video/Film/FilmFrame.h"
#include "video/Film/FilmPreparation.h"
#include "video/Film/VideoLayout.h"

namespace corvel::Film {
namespace {

constexpr double metresPerDegree = 111'195.0;

/// `count` points a second apart at `speed` m/s, heading north-east from 45° N 6° E.
Track ride(int count, double speed, double startSeconds = 1.7e9)
{
    Track track;
    for (int k = 0; k < count; ++k) {
        TrackPoint p;
        const double along = speed * k;
        p.latitude = 45.0 + along * 0.8 / metresPerDegree;
        p.longitude = 6.0 + along * 0.6 / (metresPerDegree * std::cos(45.0 * M_PI / 180));
        p.altitude = 400 + 100 * std::sin(k / 300.0);
        p.timestamp = dateFromSeconds(startSeconds + k);
        track.push_back(p);
    }
    return track;
}

/// The frame at `d` metres along the axis, over a plain ground, saved for a look.
void saveFrameAt(const PreparedTrack& t, const VideoConfig& config, double d, const std::string& name)
{
    const double s = scaleUnit(config.width, config.height);
    QImage ground(config.width, config.height, QImage::Format_RGB32);
    ground.fill(QColor(228, 236, 222));
    const QImage base = test::sceneOver(ground, baseView(t, config));
    const QImage profile = drawProfileImage(t, s);
    QImage frame = base.copy();
    const int k = static_cast<int>(std::lround(d / t.total * (trackFrames - 1)));
    composeTrackFrame(frame, base, t, profile, k, s);
    std::filesystem::create_directories(CORVEL_SCREENS_DIR);
    frame.save(QString::fromStdString((std::filesystem::path(CORVEL_SCREENS_DIR) / ("film-" + name + ".png")).string()));
}

} // namespace

// A ride of 3,500 s at 44 km/h with one point 5 km off the road for 1 s.
TEST(FilmGeometry, APositionJumpIsNeitherRiddenNorFramed)
{
    Track track = ride(3500, 12.2);
    const std::size_t spike = 1750;
    const Track clean = track;
    track[spike].longitude += 5000 / (metresPerDegree * std::cos(45.0 * M_PI / 180));
    VideoConfig config;
    config.width = 1280;
    config.height = 720;
    const PreparedTrack t = prepareTrack(track, {}, config, {});
    const PreparedTrack reference = prepareTrack(clean, {}, config, {});

    // The axis is the distance ridden, the figures' own.
    EXPECT_NEAR(t.total, ActivityStatsCalculator::compute(track, {}, {}).distance, 1e-6);
    EXPECT_NEAR(t.total, reference.total, 2 * 12.2 + 1e-6);
    // The map is framed on the ride, as without the jump.
    EXPECT_NEAR(t.trackMapRect.width, reference.trackMapRect.width, reference.trackMapRect.width * 0.01);
    EXPECT_NEAR(t.trackMapRect.height, reference.trackMapRect.height, reference.trackMapRect.height * 0.01);
    // The marker never leaves the road: every frame's position is within a
    // step of the ride's own line.
    const QPointF off = t.projection({track[spike].latitude, track[spike].longitude});
    double closest = 1e9;
    for (int k = 0; k < trackFrames; ++k) {
        const double d = static_cast<double>(k) / (trackFrames - 1) * t.total;
        const Located l = locate(t.cumulative, d, t.total, t.parts);
        const QPointF p = t.projected[l.lower] + l.fraction * (t.projected[l.upper] - t.projected[l.lower]);
        closest = std::min(closest, std::hypot(p.x() - off.x(), p.y() - off.y()));
        const Hud h = hud(t.cumulative, t.altitudes, t.times, t.pauses, false, t.heartRates, d, t.total, t.parts);
        if (h.speed)
            EXPECT_LT(*h.speed, 12.2 * 1.1) << d;
    }
    double road = 1e9;
    for (const QPointF& p : t.projected)
        road = std::min(road, std::hypot(p.x() - off.x(), p.y() - off.y()));
    EXPECT_GT(road, 50);
    EXPECT_GT(closest, 0.95 * road);
    saveFrameAt(t, config, t.cumulative[t.cumulative.size() / 2], "jump");
}

// A track frame changes its base only within the areas it names (the
// pipeline puts back and converts those alone): over a base of noise, with
// the display, the profile and a pass's banner and a town's pill, in a
// landscape film and a square one (whose profile spans its foot), every
// pixel outside the areas is the base's.
TEST(FilmGeometry, ATrackFrameChangesItsBaseOnlyWithinTheAreasItNames)
{
    const Track track = ride(3500, 12.2);
    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1080, 1080}}) {
        SCOPED_TRACE(width);
        VideoConfig config;
        config.width = width;
        config.height = height;
        config.layout = VideoLayout::defaultLayout(width == height ? VideoFormat::square : VideoFormat::landscape);
        const double total = prepareTrack(track, {}, config, {}).total;
        TrackPOI town, pass;
        town.name = "Saint-Martin-de-Belleville";
        town.kind = TrackPOI::Kind::city;
        town.posMeters = total * 470 / 900;
        pass.name = "Col de la Croix de Fer par le Glandon";
        pass.kind = TrackPOI::Kind::pass;
        pass.posMeters = total * 450 / 900;
        config.pois = {town, pass};
        const PreparedTrack t = prepareTrack(track, {}, config, {});
        const double s = scaleUnit(width, height);
        const QImage base = test::noise(width, height, 7).convertToFormat(QImage::Format_RGB32);
        const QImage profile = drawProfileImage(t, s);
        for (int k = 0; k < trackFrames; k += k >= 430 && k < 520 ? 1 : 9) {
            QImage frame = base.copy();
            const std::vector<QRect> areas = drawTrackFrame(frame, t, profile, k, s);
            ASSERT_FALSE(areas.empty());
            for (const QRect& area : areas) {
                const QRect r = area.intersected(frame.rect());
                QPainter(&frame).drawImage(r.topLeft(), base, r);
            }
            ASSERT_TRUE(frame == base) << "frame " << k;
        }
    }
}

// The profile's picture is laid on the map once and a frame draws only what
// moves over it: each frame is, to the pixel, the one drawn whole in the
// layers' order (map, marker, profile, display, labels), and outside the areas
// it names it is the laid base. In landscape films, a square one whose
// profile spans its foot, and one whose track runs across its profile, where
// the marker passes under the picture (near its edges too).
TEST(FilmGeometry, AFrameOverTheLaidProfileIsTheFrameDrawnWholeInTheLayersOrder)
{
    const Track track = ride(3500, 12.2);
    struct Case {
        int width, height;
        VideoLayout layout;
    };
    const Case cases[] = {
        {1280, 720, VideoLayout::defaultLayout(VideoFormat::landscape)},
        {1920, 1080, VideoLayout::defaultLayout(VideoFormat::landscape)},
        {1080, 1080, VideoLayout::defaultLayout(VideoFormat::square)},
        {960, 540, {{0, 0, 1, 1}, {0.60, 0.04, 0.38, 0.3}, LayoutZone{0.13, 0.41, 0.71, 0.237}}},
    };
    int underThePicture = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        VideoConfig config;
        config.width = c.width;
        config.height = c.height;
        config.layout = c.layout;
        const double total = prepareTrack(track, {}, config, {}).total;
        TrackPOI pass;
        pass.name = "Col de la Croix de Fer";
        pass.kind = TrackPOI::Kind::pass;
        pass.posMeters = total * 450 / 900;
        config.pois = {pass};
        const PreparedTrack t = prepareTrack(track, {}, config, {});
        const double s = scaleUnit(c.width, c.height);
        const QImage map = test::noise(c.width, c.height, 11).convertToFormat(QImage::Format_RGB32);
        const QImage profile = drawProfileImage(t, s);
        const TrackFrameBase base = trackFrameBase(map, t, profile);
        ASSERT_FALSE(base.underLaid.isEmpty());
        QImage whole = map.copy();
        for (int k = 0; k < trackFrames; ++k) {
            const double d = static_cast<double>(k) / (trackFrames - 1) * t.total;
            const Located l = locate(t.cumulative, d, t.total, t.parts);
            const QPointF p = t.projected[l.lower] + l.fraction * (t.projected[l.upper] - t.projected[l.lower]);
            const bool under = QRectF(p.x() - 14 * s, p.y() - 14 * s, 28 * s, 28 * s).intersects(t.profileRect);
            if (!under && k % 30 != 0)
                continue;
            underThePicture += under;
            composeTrackFrame(whole, map, t, profile, k, s);
            QImage frame = base.laid.copy();
            const std::vector<QRect> areas = drawTrackFrame(frame, base, t, profile, k, s);
            ASSERT_TRUE(frame == whole) << "frame " << k;
            for (const QRect& area : areas) {
                const QRect r = area.intersected(frame.rect());
                QPainter(&frame).drawImage(r.topLeft(), base.laid, r);
            }
            ASSERT_TRUE(frame == base.laid) << "frame " << k;
        }
    }
    EXPECT_GT(underThePicture, 20);
}

// A hike whose first part has no times (a real file), and a ride whose middle
// part has none, or one time for all its points: no clock and no speed over
// an untimed stretch, the clock of its own part over a timed one.
TEST(FilmGeometry, AStretchWithoutTimesShowsNoClock)
{
    const ParsedTrack hike =
        GPXParser::parseFile(std::filesystem::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx");
    ASSERT_FALSE(hike.points.front().timestamp);
    Track parted = ride(600, 5);
    Track middle = ride(600, 5, 1.7e9 + 3600);
    for (TrackPoint& p : middle) {
        p.latitude += 0.02;
        p.timestamp.reset();
    }
    Track last = ride(600, 5, 1.7e9 + 7200);
    for (TrackPoint& p : last)
        p.latitude += 0.04;
    parted.insert(parted.end(), middle.begin(), middle.end());
    parted.insert(parted.end(), last.begin(), last.end());
    // The same with its middle part stamped at one moment, as a route drawn at once.
    Track stamped = parted;
    for (std::size_t i = 600; i < 1200; ++i)
        stamped[i].timestamp = dateFromSeconds(1.7e9 + 3600);
    struct Case {
        std::string name;
        Track points;
        std::vector<std::size_t> partStarts;
    };
    const std::vector<Case> cases{{"untimed-first-part", hike.points, hike.partStarts},
                                  {"untimed-middle-part", parted, {600, 1200}},
                                  {"stamped-middle-part", stamped, {600, 1200}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoConfig config;
        config.partStarts = c.partStarts;
        const PreparedTrack t = prepareTrack(c.points, {}, config, {});
        ASSERT_FALSE(t.parts.starts.empty());
        EXPECT_NEAR(t.total, ActivityStatsCalculator::compute(c.points, c.partStarts, {}).distance, 1e-6);
        std::vector<std::size_t> bounds{0};
        bounds.insert(bounds.end(), t.parts.starts.begin(), t.parts.starts.end());
        bounds.push_back(t.points.size());
        std::optional<double> untimedAt;
        for (int k = 0; k < trackFrames; ++k) {
            const double d = static_cast<double>(k) / (trackFrames - 1) * t.total;
            const auto part = static_cast<std::size_t>(std::upper_bound(t.parts.at.begin(), t.parts.at.end(), d) -
                                                       t.parts.at.begin());
            const TrackPoint& first = t.points[bounds[part]];
            const TrackPoint& end = t.points[bounds[part + 1] - 1];
            const Hud h = hud(t.cumulative, t.altitudes, t.times, t.pauses, false, t.heartRates, d, t.total, t.parts);
            const bool untimed = (!first.timestamp && !end.timestamp)
                              || (c.name == "stamped-middle-part" && part == 1);
            if (untimed) {
                EXPECT_FALSE(h.time) << d;
                EXPECT_FALSE(h.speed) << d;
                if (!untimedAt && d > t.parts.at.front() / 3)
                    untimedAt = d;
            } else if (first.timestamp && end.timestamp) {
                ASSERT_TRUE(h.time) << d;
                EXPECT_GE(*h.time, *first.timestamp) << d;
                EXPECT_LE(*h.time, *end.timestamp) << d;
            }
        }
        ASSERT_TRUE(untimedAt || c.name != "untimed-first-part");
        saveFrameAt(t, config, untimedAt.value_or(t.total / 2), c.name);
    }
}

// A ride at 44 km/h with a stop of two hours the recorder slept through (one
// point before it, one after), standing or having rolled 150 m on: the speed
// beside the stop is the ride's.
TEST(FilmGeometry, TheSpeedBesideAStopIsThePaceRidden)
{
    for (const double rolled : {0.0, 150.0}) {
        SCOPED_TRACE(rolled);
        Track before = ride(1200, 12.2);
        Track after = ride(1200, 12.2, 1.7e9 + 1199 + 7200);
        const double north = before.back().latitude - after.front().latitude + rolled * 0.8 / metresPerDegree;
        const double east = before.back().longitude - after.front().longitude;
        for (TrackPoint& p : after) {
            p.latitude += north;
            p.longitude += east;
        }
        if (rolled == 0)
            after.erase(after.begin());
        before.insert(before.end(), after.begin(), after.end());
        VideoConfig config;
        const PreparedTrack t = prepareTrack(before, {}, config, PauseRule{});
        ASSERT_FALSE(t.parts.stops.empty());
        double from = t.total, to = 0;
        for (const FilmStop& stop : t.parts.stops) {
            from = std::min(from, stop.from);
            to = std::max(to, stop.to);
        }
        EXPECT_LT(to - from, 2 * PauseRule{}.radiusMeters + rolled);
        for (const double offset : {-49.0, -40.0, -20.0, -5.0, 5.0, 20.0, 40.0, 49.0}) {
            const double d = offset < 0 ? from + offset : to + offset;
            const Hud h = hud(t.cumulative, t.altitudes, t.times, t.pauses, false, t.heartRates, d, t.total, t.parts);
            ASSERT_TRUE(h.speed) << offset;
            EXPECT_NEAR(*h.speed, 12.2, 0.6) << offset;
        }
    }
}

// A phone 20 min on a table, then an 840 m walk, among buildings: its
// reflected fixes (bursts 20–85 m off, two a fix apart) lie within the
// film's ±50 m window, which the figures leave out. The speed shown is
// never above the activity's stored maximum, at any metre, on any seed.
TEST(FilmGeometry, TheSpeedShownIsNeverAboveTheStoredMaximum)
{
    for (std::uint64_t seed = 0; seed < 6; ++seed) {
        SCOPED_TRACE(seed);
        const Track points = corvel::outings::restThenWalk(seed);
        const ActivityStats figures =
            ActivityStatsCalculator::compute(points, {}, {PauseRule{}, ActivityType::walking});
        VideoConfig config;
        config.topSpeed = figures.maxSpeed;
        const PreparedTrack t = prepareTrack(points, {}, config, PauseRule{});
        for (double d = 0; d <= t.total; d += 1) {
            const Hud h = hud(t.cumulative, t.altitudes, t.times, t.pauses, false, t.heartRates, d, t.total, t.parts);
            if (h.speed)
                ASSERT_LE(*h.speed, figures.maxSpeed) << d;
        }
    }
}

// Two real rides: one with a step of 119 s that the recorder slept through,
// under the pause threshold (10 m covered), and one with a stop of 32 min.
// On either side the film's speed is the pace ridden there, as the points
// tell it: not the gap averaged in, and not 0 km/h at the stop's own end, nor
// where the ride resumes. Frames at both for a person to look at, at 1366×768
// and 1920×1080.
TEST(FilmGeometry, ARealRideReadsThePaceRiddenBesideAGapOrAStop)
{
    struct Case {
        const char* file;
        const char* frame;
    };
    for (const Case& c : {Case{"sports-lib/3939576645.gpx", "gap-119s"}, Case{"gpsbabel/garmin-oregon-700-output.gpx", "after-stop"}}) {
        SCOPED_TRACE(c.file);
        const ParsedTrack parsed = GPXParser::parseFile(std::filesystem::path(CORVEL_REALDATA_DIR) / c.file);
        const Track& points = parsed.points;
        const TrackGeometry geometry(points, parsed.partStarts);
        const std::span<const double> ground = geometry.distances();
        // The pace ridden over [from, to] metres: the metres of its steps over their seconds, the gaps left out.
        const auto paceOver = [&](double from, double to) {
            double metres = 0, seconds = 0;
            for (std::size_t i = 1; i < points.size(); ++i) {
                if (ground[i - 1] < from || ground[i] > to || !points[i - 1].timestamp || !points[i].timestamp)
                    continue;
                const double dt = secondsBetween(*points[i - 1].timestamp, *points[i].timestamp);
                if (dt > 60)
                    continue;
                metres += ground[i] - ground[i - 1];
                seconds += dt;
            }
            return seconds > 0 ? metres / seconds : 0.0;
        };
        std::optional<std::size_t> gap;
        for (std::size_t i = 1; i < points.size() && !gap; ++i)
            if (points[i - 1].timestamp && points[i].timestamp
                && secondsBetween(*points[i - 1].timestamp, *points[i].timestamp) > 100)
                gap = i;
        ASSERT_TRUE(gap);
        const double seconds = secondsBetween(*points[*gap - 1].timestamp, *points[*gap].timestamp);
        for (const int width : {1366, 1920}) {
            VideoConfig config;
            config.width = width == 1366 ? 1366 : 1920;
            config.height = width == 1366 ? 768 : 1080;
            config.partStarts = parsed.partStarts;
            const PreparedTrack t = prepareTrack(points, {}, config, PauseRule{});
            const bool stop = seconds > PauseRule{}.thresholdSeconds();
            EXPECT_EQ(!t.parts.stops.empty(), stop);
            // Where the ride stops and resumes: the gap's two points, or the
            // stop's ends (the pause rule's stay around it, wider than the gap).
            double stops = ground[*gap - 1], at = ground[*gap];
            for (const FilmStop& s : t.parts.stops)
                if (s.from <= stops && at <= s.to) {
                    stops = s.from;
                    at = s.to;
                }
            const double before = paceOver(stops - 60, stops);
            const double after = paceOver(at, at + 60);
            ASSERT_GT(before, 0.5);
            ASSERT_GT(after, 0.5);
            const auto speedAt = [&](double d) {
                return hud(t.cumulative, t.altitudes, t.times, t.pauses, false, t.heartRates, d, t.total, t.parts).speed;
            };
            for (const double offset : {-40.0, -10.0, -1.0, 0.0, 1.0, 10.0, 40.0}) {
                SCOPED_TRACE(offset);
                const double d = (offset < 0 ? stops : at) + offset;
                const auto speed = speedAt(d);
                ASSERT_TRUE(speed);
                // The pace of its side: before the stop over its last 60 m,
                // after it over the 60 m about the point (a ride that sets off
                // picks up its pace over them).
                const double pace = offset < 0 ? before : paceOver(std::max(at, d - 30), std::max(d + 30, at + 60));
                // Within a third of the pace of its side (a window reaches past the metres measured).
                EXPECT_NEAR(*speed, pace, pace / 3) << *speed * 3.6 << " km/h against " << pace * 3.6;
            }
            // The exact point of each step into a part, and of each stop's end, reads the pace after it.
            for (const double opens : t.parts.at)
                if (opens + 60 < t.total)
                    EXPECT_GT(speedAt(opens).value_or(0), 0.5) << opens;
            // A step the recorder slept through within a stay is that stay:
            // no two stops share any time, none ends within a pause, and the
            // end of each reads the pace after it.
            for (std::size_t k = 0; k < t.parts.stops.size(); ++k) {
                const FilmStop& s = t.parts.stops[k];
                if (k > 0)
                    EXPECT_LE(t.parts.stops[k - 1].end, s.start);
                for (const PauseInterval& p : t.pauses)
                    EXPECT_FALSE(p.start < s.end && s.end < p.end);
                if (s.to + 60 < t.total)
                    EXPECT_GT(speedAt(s.to).value_or(0), 0.5) << s.to;
            }
            // The first frame past where the ride resumes.
            saveFrameAt(t, config, at + 0.6 * t.total / (trackFrames - 1),
                        std::string("speed-") + c.frame + "-" + std::to_string(config.width));
        }
    }
}

} // namespace corvel::Film
