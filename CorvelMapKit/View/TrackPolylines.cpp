/*
 * Turns track inputs into the coloured polylines to draw. buildPolylines leaves out tracks without
 * coordinates, splits the others through lineRanges, then either cuts each part into runs of equal
 * colour or gives it one colour. Ranges include both ends, so a length is last - first + 1.
 */
#include "CorvelMapKit/View/TrackPolylines.h"

#include <algorithm>

#include "CorvelMapKit/MapTrackPalette.h"

namespace corvel {

TrackColoring TrackColoring::standard()
{
    return {[](ActivityType t) { return MapTrackPalette::color(t); }, [](int i) { return MapTrackPalette::paletteColor(i); }};
}

std::vector<std::pair<std::size_t, std::size_t>> colorRuns(std::span<const QColor> colors)
{
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    const std::size_t n = colors.size();
    std::size_t start = 0;
    // Each run starts on the point that ended the one before, so neighbouring runs meet without a
    // gap. Colours A A B B give [0,2] and [2,3]. Fewer than two colours give no run.
    while (n >= 2 && start + 1 < n) {
        std::size_t e = start + 1;
        while (e + 1 < n && colors[e] == colors[start])
            ++e;
        runs.emplace_back(start, e);
        start = e;
    }
    return runs;
}

bool usesSegmentColors(const TrackLine& t)
{
    // Equal sizes let one range index both coordinates and colours in buildPolylines.
    return t.segmentColors && t.segmentColors->size() == t.coordinates.size() && t.segmentColors->size() > 1;
}

TrackPolyline lineOf(std::span<const Coordinate> coords)
{
    TrackPolyline line;
    line.points.reserve(coords.size());
    for (const auto& c : coords) {
        const MapPoint p = MapProjection::mapPoint(c);
        line.points.push_back(p);
        line.bounds = line.bounds.united(p);
    }
    return line;
}

std::vector<std::pair<std::size_t, std::size_t>> partRanges(std::size_t count, std::span<const std::size_t> partStarts)
{
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // Without this return, count - 1 below would wrap around.
    if (count == 0)
        return ranges;
    std::size_t first = 0;
    for (const std::size_t start : partStarts) {
        // A start that passes is above first, so start - 1 cannot wrap and no range is empty. With
        // count 5, starts 0, 2, 2, 7 give [0,1] and [2,4].
        if (start <= first || start >= count)
            continue;
        ranges.emplace_back(first, start - 1);
        first = start;
    }
    ranges.emplace_back(first, count - 1);
    return ranges;
}

std::vector<std::pair<std::size_t, std::size_t>> lineRanges(const TrackLine& t)
{
    if (t.lines.empty())
        return partRanges(t.coordinates.size(), t.partStarts);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // buildPolylines takes subspans from these ranges unchecked, so bad ones are dropped here. If
    // all are bad the track draws nothing; its parts are not used instead.
    for (const auto& [first, last] : t.lines)
        if (first <= last && last < t.coordinates.size())
            ranges.emplace_back(first, last);
    return ranges;
}

std::vector<TrackPolyline> buildPolylines(std::span<const TrackLine> tracks, const TrackColoring& coloring)
{
    std::vector<const TrackLine*> drawn;
    for (const auto& t : tracks)
        if (!t.coordinates.empty())
            drawn.push_back(&t);
    const bool sameType = drawn.size() > 1 && std::all_of(drawn.begin(), drawn.end(), [&](const TrackLine* t) {
        return t->activityType == drawn.front()->activityType;
    });

    std::vector<TrackPolyline> lines;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const TrackLine& t = *drawn[i];
        const std::span<const Coordinate> all(t.coordinates);
        const bool segmentColors = usesSegmentColors(t);
        for (const auto& [partFirst, partLast] : lineRanges(t)) {
            const auto part = all.subspan(partFirst, partLast - partFirst + 1);
            if (segmentColors) {
                const std::span<const QColor> colors = std::span(*t.segmentColors).subspan(partFirst, part.size());
                // colorRuns gives no run for a single colour, so this case adds the line itself.
                if (part.size() == 1) {
                    // A part of one point still shows as a dot.
                    TrackPolyline line = lineOf(part);
                    line.activityId = t.activityId;
                    line.color = colors.front();
                    lines.push_back(std::move(line));
                }
                for (const auto& [first, last] : colorRuns(colors)) {
                    TrackPolyline line = lineOf(part.subspan(first, last - first + 1));
                    line.activityId = t.activityId;
                    line.color = colors[first];
                    lines.push_back(std::move(line));
                }
                continue;
            }
            TrackPolyline line = lineOf(part);
            line.activityId = t.activityId;
            line.activityType = t.activityType;
            // i counts drawn tracks, not parts, so all parts of a track share a colour, and the
            // fifth track takes index 0 again. With neither function set, the line keeps no
            // colour.
            if (sameType && coloring.paletteColor)
                line.color = coloring.paletteColor(static_cast<int>(i % 4));
            else if (coloring.typeColor)
                line.color = coloring.typeColor(t.activityType);
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

} // namespace corvel
