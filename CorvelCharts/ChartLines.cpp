#include "CorvelCharts/ChartLines.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QPainterPath>

namespace corvel {

/// Keeps, of the points that fall into one device-pixel column, the first,
/// the lowest, the highest and the last: the drawn line looks the same and a
/// long series costs what the width does.
std::vector<QPointF> decimatedLine(const std::vector<QPointF>& points, qreal ratio)
{
    if (points.size() <= 4)
        return points;
    std::vector<QPointF> out;
    out.reserve(std::min<std::size_t>(points.size(), 4096));
    std::size_t i = 0;
    while (i < points.size()) {
        const double column = std::floor(points[i].x() * ratio);
        std::size_t j = i;
        std::size_t lo = i, hi = i;
        while (j + 1 < points.size() && std::floor(points[j + 1].x() * ratio) == column) {
            ++j;
            if (points[j].y() < points[lo].y())
                lo = j;
            if (points[j].y() > points[hi].y())
                hi = j;
        }
        out.push_back(points[i]);
        if (j > i) {
            const std::size_t a = std::min(lo, hi), b = std::max(lo, hi);
            if (a != i && a != j)
                out.push_back(points[a]);
            if (b != i && b != j && b != a)
                out.push_back(points[b]);
            out.push_back(points[j]);
        }
        i = j + 1;
    }
    return out;
}

/// A line through more points than the plot has device pixels, drawn as what
/// its stroke covers: each pixel column is sampled at four places, where the
/// pen's band over the nearby pieces of the line gives a vertical extent whose
/// overlap with each pixel is its coverage. It looks like the antialiased
/// stroke and costs a few pixels a column, where stroking thousands of zigzags
/// kept the raster engine busy for milliseconds.
QImage denseLineImage(const std::vector<QPointF>& px, QSizeF plot, qreal ratio, qreal width, QRgb premultiplied)
{
    constexpr int samples = 4;
    const int columns = std::max(1, static_cast<int>(std::ceil(plot.width() * ratio)));
    const int rows = std::max(1, static_cast<int>(std::ceil(plot.height() * ratio)));
    const std::size_t cells = static_cast<std::size_t>(columns) * samples;
    std::vector<double> top(cells, std::numeric_limits<double>::infinity());
    std::vector<double> bottom(cells, -std::numeric_limits<double>::infinity());
    const double half = width * ratio / 2;
    auto piece = [&](double x0, double y0, double x1, double y1) {
        const double dx = x1 - x0, dy = y1 - y0;
        const double length = std::hypot(dx, dy);
        // Half the band's width along x (beyond the piece's ends) and across y.
        const double hx = length > 0 ? half * std::abs(dy) / length : half;
        const double hy = dx > 0 ? half * length / dx : std::numeric_limits<double>::infinity();
        const double yMin = std::min(y0, y1) - half, yMax = std::max(y0, y1) + half;
        auto yAt = [&](double x) { return dx > 0 ? y0 + dy * (x - x0) / dx : y0; };
        const double from = std::max(0.0, std::floor((x0 - hx) * samples));
        const double to = std::min(static_cast<double>(cells) - 1, std::floor((x1 + hx) * samples));
        for (double k = from; k <= to; ++k) {
            const double a = k / samples, b = (k + 1) / samples, mid = (a + b) / 2;
            const double ea = std::max(a - hx, x0), eb = std::min(b + hx, x1);
            if (ea > eb)
                continue;
            const double ya = yAt(ea), yb = yAt(eb);
            double lo = std::min(ya, yb) - half, hi = std::max(ya, yb) + half;
            if (dx > 0 && mid >= x0 && mid <= x1) {
                lo = std::min(lo, std::max(yMin, yAt(mid) - hy));
                hi = std::max(hi, std::min(yMax, yAt(mid) + hy));
            }
            const auto slot = static_cast<std::size_t>(k);
            top[slot] = std::min(top[slot], lo);
            bottom[slot] = std::max(bottom[slot], hi);
        }
    };
    if (px.size() == 1)
        piece(px[0].x() * ratio, px[0].y() * ratio, px[0].x() * ratio, px[0].y() * ratio);
    for (std::size_t i = 0; i + 1 < px.size(); ++i) {
        QPointF p = px[i] * ratio, q = px[i + 1] * ratio;
        if (q.x() < p.x())
            std::swap(p, q);
        if (q.x() + half < 0 || p.x() - half >= columns)
            continue;
        piece(p.x(), p.y(), q.x(), q.y());
    }
    QImage image(columns, rows, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    std::vector<double> coverage(static_cast<std::size_t>(rows), 0.0);
    for (int c = 0; c < columns; ++c) {
        int r0 = rows, r1 = 0;
        for (int k = 0; k < samples; ++k) {
            const auto slot = static_cast<std::size_t>(c) * samples + static_cast<std::size_t>(k);
            if (!(top[slot] <= bottom[slot]))
                continue;
            const int from = std::max(0, static_cast<int>(std::floor(top[slot])));
            const int to = std::min(rows, static_cast<int>(std::ceil(bottom[slot])));
            for (int r = from; r < to; ++r)
                coverage[static_cast<std::size_t>(r)] +=
                    (std::min(bottom[slot], r + 1.0) - std::max(top[slot], static_cast<double>(r))) / samples;
            r0 = std::min(r0, from);
            r1 = std::max(r1, to);
        }
        for (int r = r0; r < r1; ++r) {
            double& cover = coverage[static_cast<std::size_t>(r)];
            const int alpha = static_cast<int>(std::lround(std::clamp(cover, 0.0, 1.0) * 256));
            cover = 0;
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
            line[c] = qRgba(qRed(premultiplied) * alpha >> 8, qGreen(premultiplied) * alpha >> 8,
                            qBlue(premultiplied) * alpha >> 8, qAlpha(premultiplied) * alpha >> 8);
        }
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

std::vector<double> monotoneTangents(const std::vector<QPointF>& p)
{
    const std::size_t n = p.size();
    std::vector<double> m(n, 0.0);
    if (n < 2)
        return m;
    std::vector<double> delta(n - 1, 0.0);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double h = p[k + 1].x() - p[k].x();
        delta[k] = h != 0 ? (p[k + 1].y() - p[k].y()) / h : 0.0;
    }
    m[0] = delta[0];
    m[n - 1] = delta[n - 2];
    for (std::size_t k = 1; k + 1 < n; ++k)
        m[k] = delta[k - 1] * delta[k] <= 0 ? 0.0 : (delta[k - 1] + delta[k]) / 2;
    // Limit the tangents so that no piece overshoots its two ends.
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (delta[k] == 0) {
            m[k] = m[k + 1] = 0;
            continue;
        }
        const double a = m[k] / delta[k];
        const double b = m[k + 1] / delta[k];
        const double s = a * a + b * b;
        if (s > 9) {
            const double t = 3 / std::sqrt(s);
            m[k] = t * a * delta[k];
            m[k + 1] = t * b * delta[k];
        }
    }
    return m;
}

void appendMonotoneCubic(QPainterPath& path, const std::vector<QPointF>& p)
{
    if (p.empty())
        return;
    path.lineTo(p[0]);
    const std::vector<double> m = monotoneTangents(p);
    for (std::size_t k = 0; k + 1 < p.size(); ++k) {
        const double h = p[k + 1].x() - p[k].x();
        if (h == 0) {
            path.lineTo(p[k + 1]);
            continue;
        }
        path.cubicTo(QPointF(p[k].x() + h / 3, p[k].y() + m[k] * h / 3),
                     QPointF(p[k + 1].x() - h / 3, p[k + 1].y() - m[k + 1] * h / 3), p[k + 1]);
    }
}

} // namespace corvel
