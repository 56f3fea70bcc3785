#include "video/Film/FilmSampling.h"

#include <algorithm>
#include <cmath>

#include "CorvelMapKit/View/TrackPolylines.h"

namespace corvel::Film {

std::vector<std::size_t> decimatedIndexes(std::size_t n, std::size_t maximum)
{
    std::vector<std::size_t> kept;
    if (n <= maximum || maximum == 0) {
        kept.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            kept[i] = i;
        return kept;
    }
    const double step = static_cast<double>(n) / static_cast<double>(maximum);
    kept.reserve(maximum);
    for (std::size_t i = 0; i < maximum; ++i)
        kept.push_back(static_cast<std::size_t>(static_cast<double>(i) * step));
    return kept;
}

Track decimate(const Track& points, std::size_t maximum)
{
    if (points.size() <= maximum || maximum == 0)
        return points;
    Track kept;
    kept.reserve(maximum);
    for (const std::size_t i : decimatedIndexes(points.size(), maximum))
        kept.push_back(points[i]);
    return kept;
}

Series fillGaps(Series values, std::span<const std::size_t> partStarts)
{
    for (const auto& [from, to] : partRanges(values.size(), partStarts)) {
        const auto begin = values.begin() + static_cast<std::ptrdiff_t>(from);
        const auto end = values.begin() + static_cast<std::ptrdiff_t>(to) + 1;
        const auto first = std::find_if(begin, end, [](const auto& v) { return v.has_value(); });
        if (first == end)
            continue;
        const double firstValue = **first;
        std::optional<double> last;
        for (auto v = begin; v != end; ++v) {
            if (*v)
                last = *v;
            else
                *v = last ? last : std::optional<double>(firstValue);
        }
    }
    return values;
}

Series smooth(const Series& values, int window, std::span<const std::size_t> partStarts)
{
    if (window < 2)
        return values;
    const auto half = static_cast<std::ptrdiff_t>(window / 2);
    Series out(values.size());
    for (const auto& [from, to] : partRanges(values.size(), partStarts)) {
        const auto lo = static_cast<std::ptrdiff_t>(from), hi = static_cast<std::ptrdiff_t>(to);
        for (std::ptrdiff_t i = lo; i <= hi; ++i) {
            double sum = 0;
            int count = 0;
            for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(lo, i - half); j <= std::min(hi, i + half); ++j) {
                if (const auto& v = values[static_cast<std::size_t>(j)]) {
                    sum += *v;
                    ++count;
                }
            }
            if (count > 0)
                out[static_cast<std::size_t>(i)] = sum / count;
        }
    }
    return out;
}

Located locate(std::span<const double> c, double d, double total) noexcept
{
    const std::size_t n = c.size();
    if (d <= 0)
        return {0, n < 2 ? (n == 0 ? 0 : n - 1) : 1, 0};
    if (d >= total)
        return {std::max<std::size_t>(n, 2) - 2, n == 0 ? 0 : n - 1, 1};
    for (std::size_t i = 1; i < n; ++i) {
        if (c[i] >= d) {
            const double span = c[i] - c[i - 1];
            return {i - 1, i, span > 0 ? (d - c[i - 1]) / span : 0};
        }
    }
    return {std::max<std::size_t>(n, 2) - 2, n == 0 ? 0 : n - 1, 1};
}

namespace {

std::optional<double> between(const std::optional<double>& a, const std::optional<double>& b, double t)
{
    if (a && b)
        return *a + t * (*b - *a);
    return a ? a : b;
}

/// The part that holds `d`: one that opens at `d` holds it.
std::size_t partAt(const FilmParts& parts, double d) noexcept
{
    return static_cast<std::size_t>(std::upper_bound(parts.at.begin(), parts.at.end(), d) - parts.at.begin());
}

/// locate() kept within part `k` of `n` points: a located pair that reaches
/// across the step into a part holds the value of the side of part `k`.
Located locateIn(std::span<const double> c, double d, double total, const FilmParts& parts, std::size_t k) noexcept
{
    Located l = locate(c, d, total);
    if (parts.starts.empty() || c.empty())
        return l;
    const std::size_t first = k == 0 ? 0 : parts.starts[std::min(k, parts.starts.size()) - 1];
    const std::size_t last = k < parts.starts.size() ? parts.starts[k] - 1 : c.size() - 1;
    const std::size_t lower = std::clamp(l.lower, first, last);
    const std::size_t upper = std::clamp(l.upper, first, last);
    if (lower != l.lower || upper != l.upper)
        return {lower, lower == upper ? lower : upper, lower == upper ? 0.0 : l.fraction};
    return l;
}

std::optional<double> valueIn(std::span<const double> c, std::span<const std::optional<double>> series, double d,
                              double total, const FilmParts& parts, std::size_t k) noexcept
{
    if (series.size() < c.size() || c.empty())
        return std::nullopt;
    const Located l = locateIn(c, d, total, parts, k);
    return between(series[l.lower], series[l.upper], l.fraction);
}

std::optional<Date> momentIn(std::span<const double> c, std::span<const std::optional<Date>> times, double d,
                             double total, const FilmParts& parts, std::size_t k) noexcept
{
    if (times.size() < c.size() || c.empty())
        return std::nullopt;
    const Located l = locateIn(c, d, total, parts, k);
    const auto& a = times[l.lower];
    const auto& b = times[l.upper];
    if (a && b)
        return *a + (*b - *a) * l.fraction;
    if (l.fraction == 0 || l.upper == l.lower)
        return a;
    return l.fraction == 1 ? b : std::nullopt;
}

} // namespace

Located locate(std::span<const double> c, double d, double total, const FilmParts& parts) noexcept
{
    return locateIn(c, d, total, parts, partAt(parts, d));
}

std::optional<double> seriesValue(std::span<const double> c, std::span<const std::optional<double>> series,
                                  double d, double total, const FilmParts& parts) noexcept
{
    return valueIn(c, series, d, total, parts, partAt(parts, d));
}

std::optional<Date> momentAt(std::span<const double> c, std::span<const std::optional<Date>> times, double d,
                             double total) noexcept
{
    return momentIn(c, times, d, total, {}, 0);
}

Hud hud(std::span<const double> c, std::span<const std::optional<double>> altitudes,
        std::span<const std::optional<Date>> times, std::span<const PauseInterval> pauses, bool showHeartRate,
        std::span<const std::optional<double>> heartRates, double d, double total, const FilmParts& parts) noexcept
{
    Hud h;
    // The window stays within the part that holds `d`.
    const std::size_t k = partAt(parts, d);
    double opens = k == 0 ? 0.0 : parts.at[k - 1];
    double closes = k < parts.at.size() ? parts.at[k] : total;
    // Nor past the part's own first and last kept points: the ground between
    // a part's opening and its first kept point has no time of its own.
    if (!parts.starts.empty() && !c.empty()) {
        const std::size_t first = k == 0 ? 0 : parts.starts[std::min(k, parts.starts.size()) - 1];
        const std::size_t last = k < parts.starts.size() ? parts.starts[k] - 1 : c.size() - 1;
        if (first < c.size() && last < c.size() && c[first] <= c[last]) {
            opens = std::clamp(opens, c[first], c[last]);
            closes = std::clamp(closes, c[first], c[last]);
        }
    }
    const double d0 = std::max(d - 50.0, opens);
    const double d1 = std::min(d + 50.0, closes);
    const auto a0 = valueIn(c, altitudes, d0, total, parts, k);
    const auto a1 = valueIn(c, altitudes, d1, total, parts, k);
    if (a0 && a1 && d1 - d0 > 1.0)
        h.slope = (*a1 - *a0) / (d1 - d0) * 100.0;
    // The speed over the ride on this side of a stop: a window across the
    // time the recorder stood (an auto-pause keeps no points) is no pace. At
    // a stop's own end (where the ride resumes, the stop's start too when it
    // covered no ground) it is the pace after it.
    double s0 = d0, s1 = d1;
    std::optional<Date> t0, t1;
    for (const FilmStop& stop : parts.stops) {
        if (d >= stop.to) {
            if (stop.to >= s0) {
                s0 = stop.to;
                t0 = stop.end;
            }
        } else if (d <= stop.from && stop.from <= s1) {
            s1 = stop.from;
            t1 = stop.start;
        }
    }
    // The metres ridden over the seconds riding them, so that a stop shorter
    // than a pause, or a gap between two fixes, is no slower pace.
    if (parts.riddenMetres.size() == c.size() && parts.riddenSeconds.size() == c.size() && s1 > s0) {
        const auto at = [&](const std::vector<double>& series, double s) {
            const Located l = locateIn(c, s, total, parts, k);
            return series[l.lower] + l.fraction * (series[l.upper] - series[l.lower]);
        };
        const double seconds = at(parts.riddenSeconds, s1) - at(parts.riddenSeconds, s0);
        if (seconds > 0.5)
            h.speed = (at(parts.riddenMetres, s1) - at(parts.riddenMetres, s0)) / seconds;
    }
    if (!t0)
        t0 = momentIn(c, times, s0, total, parts, k);
    if (!t1)
        t1 = momentIn(c, times, s1, total, parts, k);
    if (!h.speed && t0 && t1) {
        const double dt = (*t1 - *t0).count();
        if (dt > 0.5)
            h.speed = (s1 - s0) / dt;
    }
    h.time = momentIn(c, times, d, total, parts, k);
    if (h.time) {
        // A stop that covered no ground is one place on the axis: there the
        // clock reads the moment of the side the film is on, the ride resumed
        // at its end, not a moment of the wait.
        for (const FilmStop& stop : parts.stops) {
            if (!(stop.start < *h.time && *h.time < stop.end))
                continue;
            if (d >= stop.to)
                h.time = stop.end;
        }
        // Within a pause, not at its end: the moment the rider sets off again
        // reads the pace ridden after it.
        for (const PauseInterval& p : pauses) {
            if (p.start <= *h.time && *h.time < p.end) {
                h.speed = 0.0;
                break;
            }
        }
    }
    // The ground over ±50 m may hold a stray fix the figures left out: never
    // faster than the activity's own maximum.
    if (h.speed && parts.topSpeed > 0)
        h.speed = std::min(*h.speed, parts.topSpeed);
    h.altitude = valueIn(c, altitudes, d, total, parts, k);
    if (showHeartRate)
        h.heart = valueIn(c, heartRates, d, total, parts, k);
    return h;
}

std::optional<ProfileOverlay> profileOverlay(const QImage& image, std::span<const double> c,
                                             std::span<const std::optional<double>> altitudes, double d,
                                             double total, const QRectF& rect, double pad, double minimum,
                                             double maximum, const FilmParts& parts)
{
    if (image.isNull())
        return std::nullopt;
    double q = total > 0 ? d / total : 0;
    if (!(q >= 0))
        q = 0;
    q = std::min(q, 1.0);
    const double a = seriesValue(c, altitudes, d, total, parts).value_or(minimum);
    ProfileOverlay o;
    o.image = image;
    o.rect = rect;
    o.pad = pad;
    o.indicatorX = rect.x() + pad + q * (rect.width() - 2 * pad);
    o.indicatorY = rect.bottom() - pad - (a - minimum) / std::max(maximum - minimum, 1.0) * (rect.height() - 2 * pad);
    return o;
}

std::vector<FilmPOI> activePOIs(const std::vector<FilmPOI>& pois, int k, int duration)
{
    std::vector<FilmPOI> active;
    for (const FilmPOI& p : pois)
        if (p.frame <= k && k < p.frame + duration)
            active.push_back(p);
    return active;
}

int poiFrame(double posMeters, double total) noexcept
{
    return static_cast<int>(std::round(posMeters / total * 900.0));
}

double labelOpacity(int k, int f, int duration) noexcept
{
    const double q = static_cast<double>(k - f) / duration;
    double alpha = 1;
    if (q < 0.15)
        alpha = q / 0.15;
    else if (q > 0.85)
        alpha = (1 - q) / 0.15;
    return std::max(alpha, 0.0);
}

} // namespace corvel::Film
