#include "video/Film/FilmDrawing.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainterPath>

#include <fmt/format.h>

static void initFilmResources()
{
    Q_INIT_RESOURCE(film);
}

namespace corvel {

namespace FilmPalette {

QColor red() { return {255, 59, 48}; }
QColor orange() { return {255, 149, 0}; }
QColor gray() { return {142, 142, 147}; }
QColor cyan() { return {50, 173, 230}; }
QColor indigo() { return {88, 86, 214}; }
QColor teal() { return {48, 176, 199}; }

QColor of(TrackPOI::Kind kind)
{
    switch (kind) {
    case TrackPOI::Kind::city: return cyan();
    case TrackPOI::Kind::pass: return orange();
    case TrackPOI::Kind::summit: return indigo();
    case TrackPOI::Kind::other: return gray();
    }
    return gray();
}

} // namespace FilmPalette

namespace TrackVideoExporter {

namespace {

QString familyName()
{
    static const QString family = [] {
        initFilmResources();
        QString name;
        for (const char* file : {":/film/DejaVuSans.ttf", ":/film/DejaVuSans-Bold.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
            if (id >= 0 && name.isEmpty() && !QFontDatabase::applicationFontFamilies(id).isEmpty())
                name = QFontDatabase::applicationFontFamilies(id).front();
        }
        return name.isEmpty() ? QStringLiteral("DejaVu Sans") : name;
    }();
    return family;
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0) * c.alphaF()));
    return c;
}

QColor white(double level, double alpha = 1)
{
    const int v = static_cast<int>(std::lround(level * 255));
    return withAlpha(QColor(v, v, v), alpha);
}

/// Draws `text` with its lower edge (descent included) at `lower`, left edge x.
void drawText(QPainter& painter, const QString& text, const QFont& font, const QColor& colour, double x,
              double lower, double height)
{
    const QFontMetricsF fm(font);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QPointF(x, height - lower - fm.descent()), text);
}

void fillRounded(QPainter& painter, const QRectF& filmRect, double radius, const QColor& colour, double height)
{
    QPainterPath path;
    path.addRoundedRect(toPainter(filmRect, height), radius, radius);
    painter.fillPath(path, colour);
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

QFont filmFont(double pixels, QFont::Weight weight)
{
    QFont font(familyName());
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    font.setWeight(weight >= QFont::DemiBold ? QFont::Bold : QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QImage newFrameImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
}

void drawMarker(QPainter& painter, QPointF p, double s, double height)
{
    const QPointF c = toPainter(p, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(c, 11 * s, 11 * s);
    painter.setBrush(FilmPalette::red());
    painter.drawEllipse(c, 9 * s, 9 * s);
}

std::vector<QString> hudLines(const Hud& hud)
{
    std::vector<QString> lines;
    if (hud.time)
        lines.push_back(qs(clockText(*hud.time)));
    if (hud.altitude)
        lines.push_back(qs(fmt::format("{} m", static_cast<long long>(std::round(*hud.altitude)))));
    if (hud.speed)
        lines.push_back(qs(fmt::format("{:.0f} km/h", *hud.speed * 3.6)));
    if (hud.heart)
        lines.push_back(qs(fmt::format("{} bpm", static_cast<long long>(std::round(*hud.heart)))));
    if (hud.slope)
        lines.push_back(qs(fmt::format("{:+.0f} % {}", *hud.slope, *hud.slope >= 0 ? "↑" : "↓")));
    return lines;
}

std::optional<QRectF> drawHud(QPainter& painter, const Hud& hud, double s, double bottom, double height)
{
    const std::vector<QString> lines = hudLines(hud);
    if (lines.empty())
        return std::nullopt;
    const QFont font = filmFont(20 * s, QFont::DemiBold);
    const QFontMetricsF fm(font);
    double w = 0;
    for (const QString& line : lines)
        w = std::max(w, fm.horizontalAdvance(line));
    const auto n = static_cast<double>(lines.size());
    const QRectF box(20 * s, bottom, w + 24 * s, n * 26 * s + 14 * s);
    fillRounded(painter, box, 10 * s, QColor(0, 0, 0, 128), height);
    const double top = box.y() + box.height();
    for (std::size_t k = 1; k <= lines.size(); ++k) {
        const double lower = (top - 9 * s - static_cast<double>(k) * 26 * s) + (26 * s - fm.height()) / 2;
        drawText(painter, lines[k - 1], font, Qt::white, box.x() + 12 * s, lower, height);
    }
    return box;
}

void drawProfileOverlay(QPainter& painter, const ProfileOverlay& o, double s, double height)
{
    painter.drawImage(toPainter(o.rect, height), o.image);
    QPen pen(white(1, 0.85), 1.5 * s);
    painter.setPen(pen);
    painter.drawLine(toPainter(QPointF(o.indicatorX, o.rect.y() + o.pad), height),
                     toPainter(QPointF(o.indicatorX, o.rect.y() + o.rect.height() - o.pad), height));
    const QPointF c = toPainter(QPointF(o.indicatorX, o.indicatorY), height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(c, 5.5 * s, 5.5 * s);
    painter.setBrush(FilmPalette::red());
    painter.drawEllipse(c, 4 * s, 4 * s);
}

QRectF pillRect(QPointF p, double tw, double th, double s, int width) noexcept
{
    const double left = std::min(width - tw - 24 * s - 8 * s, std::max(p.x() - tw / 2 - 12 * s, 8 * s));
    return {left, p.y() + 14 * s, tw + 24 * s, th + 12 * s};
}

void drawPOILabels(QPainter& painter, const std::vector<FilmPOI>& active, int k, int duration,
                   std::span<const double> c, std::span<const std::optional<double>> altitudes, double total,
                   double s, int width, int height, std::span<const QPointF> projected)
{
    const double H = height;
    for (const FilmPOI& entry : active) {
        const double alpha = labelOpacity(k, entry.frame, duration);
        const QString name = qs(entry.poi.name);
        if (entry.poi.kind != TrackPOI::Kind::pass) {
            const Located l = locate(c, entry.poi.posMeters, total);
            if (l.upper >= projected.size())
                continue;
            const QPointF a = projected[l.lower], b = projected[l.upper];
            const QPointF p = a + l.fraction * (b - a);
            const QFont font = filmFont(19 * s, QFont::DemiBold);
            const QFontMetricsF fm(font);
            const double tw = fm.horizontalAdvance(name), th = fm.height();
            const QRectF pill = pillRect(p, tw, th, s, width);
            const double left = pill.x();
            const double radius = pill.height() / 2;
            fillRounded(painter, pill, radius, QColor(0, 0, 0, static_cast<int>(std::lround(255 * 0.62 * alpha))), H);
            QPainterPath outline;
            outline.addRoundedRect(toPainter(pill, H), radius, radius);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(withAlpha(FilmPalette::of(entry.poi.kind), alpha), 1.5 * s));
            painter.drawPath(outline);
            drawText(painter, name, font, white(1, alpha), left + 12 * s, pill.y() + 6 * s, H);
            continue;
        }
        const QFont nameFont = filmFont(30 * s, QFont::Bold);
        const QFontMetricsF nfm(nameFont);
        const double nw = nfm.horizontalAdvance(name), nh = nfm.height();
        const auto altitude = seriesValue(c, altitudes, entry.poi.posMeters, total);
        const QFont altFont = filmFont(20 * s, QFont::Medium);
        const QFontMetricsF afm(altFont);
        QString altText;
        double aw = 0, ah = 0;
        if (altitude) {
            altText = qs(fmt::format("{} m", static_cast<long long>(std::round(*altitude))));
            aw = afm.horizontalAdvance(altText);
            ah = afm.height();
        }
        const double cw = altitude ? std::max(nw, aw) : std::max(nw, 0.0);
        const double ch = altitude ? nh + 4 * s + ah : nh;
        const QRectF banner((width - cw) / 2 - 26 * s, 46 * s, cw + 52 * s, ch + 24 * s);
        fillRounded(painter, banner, 14 * s, QColor(0, 0, 0, static_cast<int>(std::lround(255 * 0.62 * alpha))), H);
        painter.fillRect(toPainter(QRectF(banner.x(), banner.y(), 5 * s, banner.height()), H),
                         withAlpha(FilmPalette::orange(), alpha));
        const double top = banner.y() + banner.height();
        const double centre = banner.x() + banner.width() / 2;
        drawText(painter, name, nameFont, white(1, alpha), centre - nw / 2, top - 12 * s - nh, H);
        if (altitude)
            drawText(painter, altText, altFont, white(0.85, alpha), centre - aw / 2, top - 12 * s - nh - 4 * s - ah, H);
    }
}

void drawMediaBadge(QPainter& painter, const QImage& thumbnail, bool isVideo, double x, double y, double s,
                    double height)
{
    const QRectF outer(x - 20 * s, y - 20 * s, 40 * s, 40 * s);
    fillRounded(painter, outer, 7 * s, Qt::white, height);
    const QRectF inner = outer.adjusted(2 * s, 2 * s, -2 * s, -2 * s);
    const QRectF innerP = toPainter(inner, height);
    QPainterPath clip;
    clip.addRoundedRect(innerP, 5 * s, 5 * s);
    painter.save();
    painter.setClipPath(clip);
    if (thumbnail.isNull() || thumbnail.width() <= 0 || thumbnail.height() <= 0) {
        painter.fillRect(innerP, FilmPalette::gray());
    } else {
        const double scale = std::max(inner.width() / thumbnail.width(), inner.height() / thumbnail.height());
        const QSizeF size(thumbnail.width() * scale, thumbnail.height() * scale);
        const QRectF target(innerP.center().x() - size.width() / 2, innerP.center().y() - size.height() / 2,
                            size.width(), size.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, thumbnail);
    }
    painter.restore();
    if (isVideo) {
        const QPointF c = toPainter(QPointF(x, y), height);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 140));
        painter.drawEllipse(c, 7 * s, 7 * s);
        const QPointF tri[3] = {toPainter(QPointF(x - 2.5 * s, y - 3.5 * s), height),
                                toPainter(QPointF(x - 2.5 * s, y + 3.5 * s), height),
                                toPainter(QPointF(x + 3.5 * s, y), height)};
        painter.setBrush(Qt::white);
        painter.drawPolygon(tri, 3);
    }
}

TransitionValues transitionValues(MediaTransition transition, double u, double zoneHeight) noexcept
{
    switch (transition) {
    case MediaTransition::none: return {1, 1, 0};
    case MediaTransition::fade: return {u, 1, 0};
    case MediaTransition::zoom: return {u, 0.9 + 0.1 * u, 0};
    case MediaTransition::slide: return {u, 1, -0.35 * zoneHeight * (1 - u)};
    }
    return {1, 1, 0};
}

QRectF insetPictureRect(QSizeF picture, const QRectF& zone, double s) noexcept
{
    const double r = picture.width() > 0 && picture.height() > 0 ? picture.width() / picture.height() : 1.0;
    const QRectF inner = zone.adjusted(7 * s, 7 * s, -7 * s, -7 * s);
    double w = inner.width();
    double h = w / r;
    if (h > inner.height()) {
        h = inner.height();
        w = r * inner.height();
    }
    return {inner.center().x() - w / 2, inner.center().y() - h / 2, w, h};
}

void drawInset(QPainter& painter, const QImage& picture, const QRectF& zone, double s, double opacity, double zoom,
               double offsetX, double offsetY, double height)
{
    const QRectF rect = insetPictureRect(picture.size(), zone, s);
    painter.save();
    if (zoom != 1 || offsetX != 0 || offsetY != 0) {
        const QPointF c = toPainter(zone.center(), height);
        painter.translate(c.x() + offsetX, c.y() - offsetY);
        painter.scale(zoom, zoom);
        painter.translate(-c.x(), -c.y());
    }
    fillRounded(painter, rect.adjusted(-7 * s, -7 * s, 7 * s, 7 * s), 14 * s,
                QColor(0, 0, 0, static_cast<int>(std::lround(255 * 0.4 * std::clamp(opacity, 0.0, 1.0)))), height);
    fillRounded(painter, rect.adjusted(-4 * s, -4 * s, 4 * s, 4 * s), 12 * s, white(1, opacity), height);
    QPainterPath clip;
    clip.addRoundedRect(toPainter(rect, height), 9 * s, 9 * s);
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(toPainter(rect, height), picture);
    painter.restore();
}

QImage aspectFill(const QImage& source, int width, int height)
{
    QImage out = newFrameImage(width, height);
    out.fill(Qt::black);
    const double sx = static_cast<double>(width) / std::max(source.width(), 1);
    const double sy = static_cast<double>(height) / std::max(source.height(), 1);
    const double k = std::max(sx, sy);
    const QSizeF size(source.width() * k, source.height() * k);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF((width - size.width()) / 2, (height - size.height()) / 2, size.width(), size.height()),
                      source);
    return out;
}

namespace {

struct CardLayout {
    QFont titleFont;
    double titleWidth = 0;
    double titleHeight = 0;
    double subtitleHeight = 0;
    QRectF panel;
};

CardLayout layoutCard(const std::string& title, const std::optional<std::string>& subtitle, std::size_t n, double s,
                      int width, int height)
{
    CardLayout l;
    const double P = 0.86 * width;
    const double I = P - 68 * s;
    l.titleFont = filmFont(48 * s, QFont::Bold);
    l.titleWidth = QFontMetricsF(l.titleFont).horizontalAdvance(qs(title));
    if (l.titleWidth > I && l.titleWidth > 0) {
        l.titleFont = filmFont(48 * s * I / l.titleWidth, QFont::Bold);
        l.titleWidth = QFontMetricsF(l.titleFont).horizontalAdvance(qs(title));
    }
    l.titleHeight = QFontMetricsF(l.titleFont).height();
    double subtitleBlock = 0;
    if (subtitle) {
        l.subtitleHeight = QFontMetricsF(filmFont(26 * s, QFont::Medium)).height();
        subtitleBlock = l.subtitleHeight > 0 ? 10 * s + l.subtitleHeight : 0;
    }
    const double rows = static_cast<double>((n + 1) / 2);
    const double gap = n > 0 ? 26 * s : (subtitle ? 16 * s : 0);
    const double Q = rows * 70 * s + subtitleBlock + l.titleHeight + gap + 68 * s;
    l.panel = QRectF((width - P) / 2, (height - Q) / 2, P, Q);
    return l;
}

} // namespace

QRectF cardPanelRect(const std::string& title, const std::optional<std::string>& subtitle, std::size_t lineCount,
                     double s, int width, int height)
{
    return layoutCard(title, subtitle, lineCount, s, width, height).panel;
}

QImage renderCard(const QImage& background, const std::string& title, const std::optional<std::string>& subtitle,
                  const std::vector<VideoSummaryLine>& lines, double s, int width, int height,
                  const std::optional<std::string>& footer)
{
    const double H = height;
    QImage image = newFrameImage(width, height);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, width, height), background);
    painter.fillRect(QRectF(0, 0, width, height), QColor(0, 0, 0, 153));

    const CardLayout l = layoutCard(title, subtitle, lines.size(), s, width, height);
    const QRectF& panel = l.panel;
    fillRounded(painter, panel, 22 * s, QColor(0, 0, 0, 115), H);
    QPainterPath outline;
    outline.addRoundedRect(toPainter(panel, H), 22 * s, 22 * s);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(white(1, 0.12), 1.5 * s));
    painter.drawPath(outline);

    const double centre = panel.x() + panel.width() / 2;
    double y = panel.y() + panel.height() - 34 * s - l.titleHeight;
    drawText(painter, qs(title), l.titleFont, Qt::white, centre - l.titleWidth / 2, y, H);
    if (subtitle) {
        const QFont font = filmFont(26 * s, QFont::Medium);
        y -= l.subtitleHeight + 10 * s;
        const QString text = qs(*subtitle);
        drawText(painter, text, font, white(0.72), centre - QFontMetricsF(font).horizontalAdvance(text) / 2, y, H);
    }
    if (!lines.empty()) {
        y -= 26 * s;
        painter.fillRect(toPainter(QRectF(panel.x() + 34 * s, y + 13 * s, panel.width() - 68 * s, 1 * s), H),
                         white(1, 0.18));
        const QFont labelFont = filmFont(17 * s, QFont::Normal);
        const QFont valueFont = filmFont(30 * s, QFont::DemiBold);
        const double labelH = QFontMetricsF(labelFont).height();
        const double valueH = QFontMetricsF(valueFont).height();
        const double C = (panel.width() - 68 * s) / 2;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const double left = panel.x() + 34 * s + static_cast<double>(k % 2) * C;
            const double top = y - static_cast<double>(k / 2) * 70 * s;
            drawText(painter, qs(lines[k].label).toUpper(), labelFont, white(0.72), left, top - labelH - 4 * s, H);
            drawText(painter, qs(lines[k].value), valueFont, Qt::white, left, top - labelH - valueH - 8 * s, H);
        }
    }
    if (footer && !footer->empty()) {
        const QFont font = filmFont(20 * s, QFont::Medium);
        const QString text = qs(*footer);
        drawText(painter, text, font, white(0.85), width / 2.0 - QFontMetricsF(font).horizontalAdvance(text) / 2,
                 46 * s, H);
    }
    painter.end();
    return image;
}

} // namespace TrackVideoExporter
} // namespace corvel
