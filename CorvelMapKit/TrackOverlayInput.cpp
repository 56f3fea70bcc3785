/*
 * Builds what the map draws for a track: coordinates, colours, part starts and lines. The ways in
 * from a stored blob or a decoded track both make a TrackGeometry and end in fromGeometry, which
 * colours the points through makeSegmentColors. Colours come from an elevation profile that must
 * match the track point for point, because colours, part starts and lines all refer to points by
 * index. MapViewProxy is separate: it lets a screen ask its map view what it shows.
 */
#include "CorvelMapKit/TrackOverlayInput.h"

#include <algorithm>
#include <array>

#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/SlopeScale.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {
namespace {

// fromRawValue and allCases both read this table, so a mode left out of it could be written by
// rawValue but not read back.
constexpr std::array<TrackColorMode, 3> modes{TrackColorMode::uniform, TrackColorMode::speed, TrackColorMode::slope};

QColor fromComponents(const ColorComponents& c) { return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue)); }

// Gives each point the speed of the step that leads to it, smooths these speeds over neighbouring
// points, then looks up a colour for each.
std::optional<std::vector<QColor>> speedColors(const Track& points, std::size_t n, ActivityType type,
                                               std::span<const std::size_t> partStarts)
{
    const ElevationProfile profile = ElevationProfileBuilder::buildAllPoints(points, partStarts);
    // With fewer than two points there is no step to measure, and v[1] below would not exist.
    if (profile.size() != n || n < 2)
        return std::nullopt;
    const SpeedScale scale = SpeedScale::forActivityType(type);

    // The step into a part tells no speed (the recorder was off): the speed before carries over it.
    std::vector<double> v(n, 0.0);
    // This cursor only moves forward along with i, which relies on ascending part starts. With a
    // part start at 5, the step from 4 to 5 is skipped and v[5] takes the value of v[4].
    auto part = partStarts.begin();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const auto& a = profile[i];
        const auto& b = profile[i + 1];
        while (part != partStarts.end() && *part < i + 1)
            ++part;
        const bool opensPart = part != partStarts.end() && *part == i + 1;
        if (a.timestamp && b.timestamp && !opensPart) {
            const double dt = (*b.timestamp - *a.timestamp).count();
            // Equal or backward times would divide by zero or give a false sign, and a gap above
            // 600 is not taken as movement; exactly 600 still counts.
            if (dt > 0 && dt <= 600) {
                v[i + 1] = (b.distanceFromStart - a.distanceFromStart) / dt;
                continue;
            }
        }
        // Without a usable step the last speed carries on; before the first usable one that is 0.
        v[i + 1] = v[i];
    }
    // No step leads to the first point, so it borrows the speed of the second.
    v[0] = v[1];

    const bool knots = SpeedScale::usesKnots(type);
    std::vector<QColor> colors;
    colors.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        // The window is two points either side, cut at the ends of the track: point 0 averages
        // points 0 to 2, point 1 averages 0 to 3. The test on j keeps the unsigned subtraction
        // from wrapping round.
        const std::size_t lo = j >= 2 ? j - 2 : 0;
        const std::size_t hi = std::min(j + 2, n - 1);
        double sum = 0;
        for (std::size_t k = lo; k <= hi; ++k)
            sum += v[k];
        // Metres per second become km/h, then knots where the scale uses them: 5 m/s is 18 km/h,
        // or about 9.72 knots.
        double speed = sum / static_cast<double>(hi - lo + 1) * 3.6;
        if (knots)
            speed /= 1.852;
        colors.push_back(TrackOverlayInput::speedColor(speed, scale));
    }
    return colors;
}

std::optional<std::vector<QColor>> slopeColors(const Track& points, std::size_t n,
                                               std::span<const std::size_t> partStarts)
{
    if (n == 0)
        return std::vector<QColor>{};
    const ElevationProfile profile = ElevationProfileBuilder::build(points, partStarts);
    // Slopes are matched to points by index, so a profile of another length cannot be used.
    if (profile.size() != n)
        return std::nullopt;
    std::vector<QColor> colors;
    colors.reserve(n);
    for (const auto& p : profile)
        colors.push_back(TrackOverlayInput::slopeColor(p.slope));
    return colors;
}

} // namespace

std::string_view rawValue(TrackColorMode mode) noexcept
{
    switch (mode) {
    case TrackColorMode::uniform: return "uniform";
    case TrackColorMode::speed: return "speed";
    case TrackColorMode::slope: return "slope";
    }
    return "uniform";
}

// The match is exact, case included: "Speed" gives none.
template <> std::optional<TrackColorMode> fromRawValue<TrackColorMode>(std::string_view text)
{
    for (TrackColorMode m : modes)
        if (rawValue(m) == text)
            return m;
    return std::nullopt;
}

template <> std::span<const TrackColorMode> allCases<TrackColorMode>() { return modes; }

QString label(TrackColorMode mode)
{
    switch (mode) {
    case TrackColorMode::uniform: return QStringLiteral("Uniforme");
    case TrackColorMode::speed: return QStringLiteral("Vitesse");
    case TrackColorMode::slope: return QStringLiteral("Pente");
    }
    return {};
}

QColor TrackOverlayInput::slopeColor(double slopePercent)
{
    return fromComponents(colorComponents(SlopeScale::standard().category(slopePercent)));
}

QColor TrackOverlayInput::speedColor(double speed, const SpeedScale& scale)
{
    return fromComponents(colorComponents(scale.category(speed)));
}

std::optional<std::vector<QColor>> TrackOverlayInput::makeSegmentColors(const Track& points, std::size_t count,
                                                                        ActivityType activityType, TrackColorMode mode,
                                                                        std::span<const std::size_t> partStarts)
{
    switch (mode) {
    case TrackColorMode::uniform: return std::nullopt;
    case TrackColorMode::speed: return speedColors(points, count, activityType, partStarts);
    case TrackColorMode::slope: return slopeColors(points, count, partStarts);
    }
    return std::nullopt;
}

TrackOverlayInput TrackOverlayInput::fromTrackData(std::span<const std::uint8_t> data, const Uuid& activityId,
                                                   ActivityType activityType, TrackColorMode colorMode)
{
    TrackPointCodec::PartedTrack track = TrackPointCodec::decodeParted(data);
    // The temporary geometry lives until fromGeometry returns, and the input holds its own copies
    // by then.
    return fromGeometry(TrackGeometry(std::move(track.points), std::move(track.partStarts)), activityId, activityType,
                        colorMode);
}

TrackOverlayInput TrackOverlayInput::fromTrack(const Track& points, std::span<const std::size_t> partStarts,
                                               const Uuid& activityId, ActivityType activityType,
                                               TrackColorMode colorMode)
{
    return fromGeometry(TrackGeometry(points, std::vector<std::size_t>(partStarts.begin(), partStarts.end())),
                        activityId, activityType, colorMode);
}

TrackOverlayInput TrackOverlayInput::fromGeometry(const TrackGeometry& geometry, const Uuid& activityId,
                                                  ActivityType activityType, TrackColorMode colorMode)
{
    const Track& points = geometry.points();
    const std::span<const std::size_t> partStarts = geometry.partStarts();
    TrackOverlayInput input;
    input.activityId = activityId;
    input.activityType = activityType;
    input.coordinates.reserve(points.size());
    for (const TrackPoint& p : points)
        input.coordinates.push_back({p.latitude, p.longitude});
    // Coloured from the same points that gave the coordinates, so colour i belongs to coordinate
    // i.
    input.segmentColors = makeSegmentColors(points, input.coordinates.size(), activityType, colorMode, partStarts);
    input.partStarts.assign(partStarts.begin(), partStarts.end());
    input.lines = geometry.lines();
    return input;
}

void MapViewProxy::attach(QObject* mapView, std::function<MapRect()> visibleMapRect)
{
    mapView_ = mapView;
    visibleMapRect_ = std::move(visibleMapRect);
}

std::optional<MapRect> MapViewProxy::visibleMapRect() const
{
    // The QPointer clears itself when the view is destroyed, which keeps the stored function, and
    // any view it refers to, from being called afterwards.
    if (!mapView_ || !visibleMapRect_)
        return std::nullopt;
    return visibleMapRect_();
}

const QString& reloadMapTilesNotification()
{
    // Built on the first call and kept for the process, so the returned reference stays valid.
    static const QString name = QStringLiteral("CorvelReloadMapTiles");
    return name;
}

} // namespace corvel
