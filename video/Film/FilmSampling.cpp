#include "video/Film/FilmSampling.h"

#include <algorithm>
#include <cmath>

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

Series fillGaps(Series values)
{
    const auto first = std::find_if(values.begin(), values.end(), [](const auto& v) { return v.has_value(); });
    if (first == values.end())
        return values;
    const double firstValue = **first;
    std::optional<double> last;
    for (auto& v : values) {
        if (v)
            last = v;
        else
            v = last ? last : std::optional<double>(firstValue);
    }
    return values;
}

Series smooth(const Series& values, int window)
{
    if (window < 2)
        return values;
    const auto half = static_cast<std::ptrdiff_t>(window / 2);
    const auto n = static_cast<std::ptrdiff_t>(values.size());
    Series out(values.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double sum = 0;
        int count = 0;
        for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, i - half); j <= std::min(n - 1, i + half); ++j) {
            if (const auto& v = values[static_cast<std::size_t>(j)]) {
                sum += *v;
                ++count;
            }
        }
        if (count > 0)
            out[static_cast<std::size_t>(i)] = sum / count;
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

} // namespace

std::optional<double> seriesValue(std::span<const double> c, std::span<const std::optional<double>> series,
                                  double d, double total) noexcept
{
    if (series.size() < c.size() || c.empty())
        return std::nullopt;
    const Located l = locate(c, d, total);
    return between(series[l.lower], series[l.upper], l.fraction);
}

std::optional<Date> momentAt(std::span<const double> c, std::span<const std::optional<Date>> times, double d,
                             double total) noexcept
{
    if (times.size() < c.size() || c.empty())
        return std::nullopt;
    const Located l = locate(c, d, total);
    const auto& a = times[l.lower];
    const auto& b = times[l.upper];
    if (a && b)
        return *a + (*b - *a) * l.fraction;
    for (const auto& t : times)
        if (t)
            return t;
    return std::nullopt;
}

Hud hud(std::span<const double> c, std::span<const std::optional<double>> altitudes,
        std::span<const std::optional<Date>> times, std::span<const PauseInterval> pauses, bool showHeartRate,
        std::span<const std::optional<double>> heartRates, double d, double total) noexcept
{
    Hud h;
    const double d0 = std::max(d - 50.0, 0.0);
    const double d1 = std::min(d + 50.0, total);
    const auto a0 = seriesValue(c, altitudes, d0, total);
    const auto a1 = seriesValue(c, altitudes, d1, total);
    if (a0 && a1 && d1 - d0 > 1.0)
        h.slope = (*a1 - *a0) / (d1 - d0) * 100.0;
    const auto t0 = momentAt(c, times, d0, total);
    const auto t1 = momentAt(c, times, d1, total);
    if (t0 && t1) {
        const double dt = (*t1 - *t0).count();
        if (dt > 0.5)
            h.speed = (d1 - d0) / dt;
    }
    h.time = momentAt(c, times, d, total);
    if (h.time) {
        for (const PauseInterval& p : pauses) {
            if (p.start <= *h.time && *h.time <= p.end) {
                h.speed = 0.0;
                break;
            }
        }
    }
    h.altitude = seriesValue(c, altitudes, d, total);
    if (showHeartRate)
        h.heart = seriesValue(c, heartRates, d, total);
    return h;
}

std::optional<ProfileOverlay> profileOverlay(const QImage& image, std::span<const double> c,
                                             std::span<const std::optional<double>> altitudes, double d,
                                             double total, const QRectF& rect, double pad, double minimum,
                                             double maximum)
{
    if (image.isNull())
        return std::nullopt;
    double q = total > 0 ? d / total : 0;
    if (!(q >= 0))
        q = 0;
    q = std::min(q, 1.0);
    const double a = seriesValue(c, altitudes, d, total).value_or(minimum);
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
