#include "video/Film/FilmDrawing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QStringList>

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

FilmText fitText(const QString& text, double pixels, QFont::Weight weight, double width, double least)
{
    QFont font = filmFont(pixels, weight);
    double w = QFontMetricsF(font).horizontalAdvance(text);
    if (w > width && w > 0) {
        // Sizes are whole pixels: start from the proportional size and step down while it is still too wide.
        const int floor = std::max(1, static_cast<int>(std::ceil(pixels * least)));
        int size = std::max(floor, static_cast<int>(std::floor(pixels * width / w)));
        font = filmFont(size, weight);
        w = QFontMetricsF(font).horizontalAdvance(text);
        while (w > width && size > floor) {
            font = filmFont(--size, weight);
            w = QFontMetricsF(font).horizontalAdvance(text);
        }
    }
    QString shown = text;
    if (w > width) {
        shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(width, 0.0));
        w = QFontMetricsF(font).horizontalAdvance(shown);
    }
    return {shown, font, Qt::white, QRectF(0, 0, w, QFontMetricsF(font).height()), {}};
}

namespace {

/// The words split into `count` lines whose longest is the shortest (every split tried: titles are a few words).
std::vector<QString> evenSplit(const QStringList& words, qsizetype count, const QFontMetricsF& fm)
{
    const qsizetype n = words.size();
    std::vector<QString> best;
    double bestWidth = std::numeric_limits<double>::infinity();
    auto line = [&](qsizetype from, qsizetype to) { return words.mid(from, to - from).join(u' '); };
    if (count == 2) {
        for (qsizetype i = 1; i < n; ++i) {
            const QString a = line(0, i), b = line(i, n);
            if (const double w = std::max(fm.horizontalAdvance(a), fm.horizontalAdvance(b)); w < bestWidth) {
                bestWidth = w;
                best = {a, b};
            }
        }
        return best;
    }
    for (qsizetype i = 1; i + 1 < n; ++i)
        for (qsizetype j = i + 1; j < n; ++j) {
            const QString a = line(0, i), b = line(i, j), c = line(j, n);
            const double w = std::max({fm.horizontalAdvance(a), fm.horizontalAdvance(b), fm.horizontalAdvance(c)});
            if (w < bestWidth) {
                bestWidth = w;
                best = {a, b, c};
            }
        }
    return best;
}

} // namespace

std::vector<FilmText> fitLines(const QString& text, double pixels, QFont::Weight weight, double width, double least,
                               int maxLines)
{
    FilmText one = fitText(text, pixels, weight, width, least);
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    if (one.text == text || words.size() < 2 || maxLines < 2)
        return {one};
    // On more lines, as large as they fit up to 0.7 × pixels; a third line only when two would be smaller than half.
    const QFont probe = filmFont(0.7 * pixels, weight);
    const QFontMetricsF fm(probe);
    std::vector<FilmText> chosen;
    for (qsizetype count = 2; count <= std::min<qsizetype>(maxLines, words.size()); ++count) {
        const std::vector<QString> parts = evenSplit(words, count, fm);
        double size = 0.7 * pixels;
        for (const QString& part : parts)
            size = std::min(size, static_cast<double>(fitText(part, 0.7 * pixels, weight, width, least / 0.7 * 0.8).font.pixelSize()));
        std::vector<FilmText> lines;
        for (const QString& part : parts)
            lines.push_back(fitText(part, size, weight, width, 1.0));
        if (chosen.empty() || lines.front().font.pixelSize() > chosen.front().font.pixelSize())
            chosen = std::move(lines);
        if (size >= 0.5 * pixels)
            break;
    }
    return chosen;
}

FilmText placedCentred(FilmText text, double centre, double lower, const QColor& colour, const QRectF& within)
{
    text.box.moveTo(centre - text.box.width() / 2, lower);
    text.colour = colour;
    text.within = within;
    return text;
}

void drawFilmText(QPainter& painter, const FilmText& text, double height)
{
    drawText(painter, text.text, text.font, text.colour, text.box.x(), text.box.y(), height);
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

namespace {

/// The display's lines with, for each, a text of its widest usual form, so
/// that a row's figures keep their places as the values change.
std::vector<std::pair<QString, QString>> hudEntries(const Hud& hud)
{
    std::vector<std::pair<QString, QString>> lines;
    if (hud.time)
        lines.emplace_back(qs(clockText(*hud.time)), QStringLiteral("00:00"));
    if (hud.altitude)
        lines.emplace_back(qs(fmt::format("{} m", static_cast<long long>(std::round(*hud.altitude)))),
                           QStringLiteral("0000 m"));
    if (hud.speed)
        lines.emplace_back(qs(fmt::format("{:.0f} km/h", *hud.speed * 3.6)), QStringLiteral("00 km/h"));
    if (hud.heart)
        lines.emplace_back(qs(fmt::format("{} bpm", static_cast<long long>(std::round(*hud.heart)))),
                           QStringLiteral("000 bpm"));
    if (hud.slope)
        lines.emplace_back(qs(fmt::format("{:+.0f} % {}", *hud.slope, *hud.slope >= 0 ? "↑" : "↓")),
                           QStringLiteral("+00 % ↑"));
    return lines;
}

HudLayout hudColumn(const std::vector<QString>& lines, double s, double left, double bottom)
{
    HudLayout layout;
    if (lines.empty())
        return layout;
    const QFont font = filmFont(20 * s, QFont::DemiBold);
    const QFontMetricsF fm(font);
    double w = 0;
    for (const QString& line : lines)
        w = std::max(w, fm.horizontalAdvance(line));
    const auto n = static_cast<double>(lines.size());
    layout.box = QRectF(left, bottom, w + 24 * s, n * 26 * s + 14 * s);
    const double top = layout.box.y() + layout.box.height();
    for (std::size_t k = 1; k <= lines.size(); ++k) {
        const double lower = (top - 9 * s - static_cast<double>(k) * 26 * s) + (26 * s - fm.height()) / 2;
        layout.lines.push_back({lines[k - 1], font, Qt::white,
                                QRectF(left + 12 * s, lower, fm.horizontalAdvance(lines[k - 1]), fm.height()),
                                layout.box});
    }
    return layout;
}

/// The figures side by side, each in a slot as wide as its widest usual form,
/// shrunk to fit `room` when they must.
HudLayout hudRow(const std::vector<std::pair<QString, QString>>& entries, double s, double left, double bottom,
                 double room)
{
    HudLayout layout;
    if (entries.empty())
        return layout;
    const double gap = 22 * s;
    auto slotWidths = [&](const QFont& font) {
        const QFontMetricsF fm(font);
        std::vector<double> widths;
        for (const auto& [text, widest] : entries)
            widths.push_back(std::max(fm.horizontalAdvance(text), fm.horizontalAdvance(widest)));
        return widths;
    };
    auto span = [&](const std::vector<double>& widths) {
        double w = 24 * s + gap * static_cast<double>(widths.size() - 1);
        for (double x : widths)
            w += x;
        return w;
    };
    double pixels = 20 * s;
    QFont font = filmFont(pixels, QFont::DemiBold);
    std::vector<double> widths = slotWidths(font);
    if (const double w = span(widths); w > room) {
        pixels = std::max(12 * s, pixels * (room - 24 * s - gap * static_cast<double>(widths.size() - 1)) /
                                      (w - 24 * s - gap * static_cast<double>(widths.size() - 1)));
        font = filmFont(std::floor(pixels), QFont::DemiBold);
        widths = slotWidths(font);
    }
    const QFontMetricsF fm(font);
    layout.box = QRectF(left, bottom, span(widths), 40 * s);
    double x = left + 12 * s;
    const double lower = bottom + 5 * s + (26 * s - fm.height()) / 2;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        layout.lines.push_back({entries[k].first, font, Qt::white,
                                QRectF(x, lower, fm.horizontalAdvance(entries[k].first), fm.height()), layout.box});
        x += widths[k] + gap;
    }
    return layout;
}

bool meets(const QRectF& a, const QRectF& b) { return !a.isEmpty() && !b.isEmpty() && a.intersects(b); }

} // namespace

std::vector<QString> hudLines(const Hud& hud)
{
    std::vector<QString> lines;
    for (auto& entry : hudEntries(hud))
        lines.push_back(std::move(entry.first));
    return lines;
}

HudLayout hudLayout(const Hud& hud, double s, int width, int height, const QRectF& keepClear)
{
    const auto entries = hudEntries(hud);
    std::vector<QString> lines;
    for (const auto& entry : entries)
        lines.push_back(entry.first);
    // Decided on the fullest display, so that a film keeps one form from its first frame to its last.
    Hud fullest;
    fullest.time = dateFromSeconds(0);
    fullest.altitude = 8888;
    fullest.speed = 88 / 3.6;
    fullest.heart = 188;
    fullest.slope = 88;
    std::vector<QString> widest;
    for (const auto& entry : hudEntries(fullest))
        widest.push_back(entry.second);
    const QRectF corner = hudColumn(widest, s, 20 * s, 20 * s).box;
    if (!meets(corner.adjusted(-6 * s, -6 * s, 6 * s, 6 * s), keepClear))
        return hudColumn(lines, s, 20 * s, 20 * s);
    const double left = keepClear.x() <= width / 2.0 ? std::max(keepClear.x(), 8 * s) : 20 * s;
    const double room = width - left - 20 * s;
    const double rowHeight = 40 * s;
    const double above = keepClear.y() + keepClear.height() + 10 * s;
    if (above + rowHeight <= height - 20 * s)
        return hudRow(entries, s, left, above, room);
    const double below = keepClear.y() - 10 * s - rowHeight;
    if (below >= 8 * s)
        return hudRow(entries, s, left, below, room);
    return hudColumn(lines, s, 20 * s, height - 20 * s - corner.height());
}

void drawHud(QPainter& painter, const HudLayout& layout, double s, double height)
{
    if (layout.lines.empty())
        return;
    fillRounded(painter, layout.box, 10 * s, QColor(0, 0, 0, 128), height);
    for (const FilmText& line : layout.lines)
        drawFilmText(painter, line, height);
}

std::optional<QRectF> drawHud(QPainter& painter, const Hud& hud, double s, double bottom, double height)
{
    const HudLayout layout = hudColumn(hudLines(hud), s, 20 * s, bottom);
    if (layout.lines.empty())
        return std::nullopt;
    drawHud(painter, layout, s, height);
    return layout.box;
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

PillLayout poiPill(const QString& name, QPointF p, double s, int width, int height, std::span<const QRectF> keepClear)
{
    FilmText text = fitText(name, 19 * s, QFont::DemiBold, width - 16 * s - 24 * s, 0.8);
    QRectF pill = pillRect(p, text.box.width(), text.box.height(), s, width);
    QRectF below = pill;
    below.moveTop(p.y() - 14 * s - pill.height());
    const bool belowFits = below.y() >= 8 * s;
    auto covers = [&](const QRectF& r) {
        return std::any_of(keepClear.begin(), keepClear.end(), [&](const QRectF& other) { return meets(r, other); });
    };
    // Near the frame's top, or over the display, the profile or another label, the pill hangs below its point.
    if (pill.y() + pill.height() > height - 8 * s || (covers(pill) && belowFits && !covers(below)))
        pill = below;
    text.box.moveTo(pill.x() + 12 * s, pill.y() + 6 * s);
    text.within = pill;
    return {pill, text};
}

BannerLayout passBanner(const QString& name, const std::optional<QString>& altitude, double s, int width, int height,
                        std::span<const QRectF> keepClear)
{
    BannerLayout b;
    const double room = width - 16 * s - 52 * s;
    FilmText nameText = fitText(name, 30 * s, QFont::Bold, room, 0.7);
    std::optional<FilmText> altText;
    if (altitude)
        altText = fitText(*altitude, 20 * s, QFont::Medium, room, 0.8);
    const double nw = nameText.box.width(), nh = nameText.box.height();
    const double cw = altText ? std::max(nw, altText->box.width()) : nw;
    const double ch = altText ? nh + 4 * s + altText->box.height() : nh;
    b.banner = QRectF((width - cw) / 2 - 26 * s, 46 * s, cw + 52 * s, ch + 24 * s);
    // Slid sideways into the room left between the display and the profile when it fits there…
    // The sides are told apart by the frame's middle, which a shape across it closes to the banner,
    // so that no rounding of a size decides where the banner goes.
    double left = 8 * s, right = width - 8 * s;
    bool closed = false;
    for (const QRectF& other : keepClear) {
        if (other.isEmpty() || other.y() > b.banner.y() + b.banner.height() + 6 * s ||
            other.y() + other.height() < b.banner.y() - 6 * s)
            continue;
        const double middle = width / 2.0, slack = 0.5 * s;
        if (other.x() + other.width() <= middle + slack)
            left = std::max(left, other.x() + other.width() + 12 * s);
        else if (other.x() >= middle - slack)
            right = std::min(right, other.x() - 12 * s);
        else
            closed = true;
    }
    if (!closed && right - left >= b.banner.width())
        b.banner.moveLeft(std::clamp(b.banner.x(), left, right - b.banner.width()));
    // …else raised above the display or the profile it would cover, as often as it meets one.
    for (std::size_t round = 0; round <= keepClear.size(); ++round) {
        bool moved = false;
        for (const QRectF& other : keepClear) {
            if (meets(b.banner.adjusted(-6 * s, -6 * s, 6 * s, 6 * s), other)) {
                b.banner.moveTop(other.y() + other.height() + 12 * s);
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    if (b.banner.y() + b.banner.height() > height - 8 * s)
        b.banner.moveTop(std::max(8 * s, height - 8 * s - b.banner.height()));
    const double top = b.banner.y() + b.banner.height();
    const double centre = b.banner.x() + b.banner.width() / 2;
    b.name = placedCentred(nameText, centre, top - 12 * s - nh, Qt::white, b.banner);
    if (altText)
        b.altitude = placedCentred(*altText, centre, top - 12 * s - nh - 4 * s - altText->box.height(), white(0.85),
                                   b.banner);
    return b;
}

void drawPOILabels(QPainter& painter, const std::vector<FilmPOI>& active, int k, int duration,
                   std::span<const double> c, std::span<const std::optional<double>> altitudes, double total,
                   double s, int width, int height, std::span<const QPointF> projected,
                   std::span<const QRectF> keepClear)
{
    const double H = height;
    std::vector<QRectF> taken(keepClear.begin(), keepClear.end());
    // The banners first: their place is fixed, the pills find theirs around them.
    for (const FilmPOI& entry : active) {
        if (entry.poi.kind != TrackPOI::Kind::pass)
            continue;
        const double alpha = labelOpacity(k, entry.frame, duration);
        std::optional<QString> altText;
        if (const auto altitude = seriesValue(c, altitudes, entry.poi.posMeters, total))
            altText = qs(fmt::format("{} m", static_cast<long long>(std::round(*altitude))));
        const BannerLayout b = passBanner(qs(entry.poi.name), altText, s, width, height, keepClear);
        taken.push_back(b.banner);
        fillRounded(painter, b.banner, 14 * s, QColor(0, 0, 0, static_cast<int>(std::lround(255 * 0.62 * alpha))), H);
        // The orange edge follows the banner's rounded corners rather than stand out of them.
        QPainterPath shape;
        shape.addRoundedRect(toPainter(b.banner, H), 14 * s, 14 * s);
        painter.save();
        painter.setClipPath(shape);
        painter.fillRect(toPainter(QRectF(b.banner.x(), b.banner.y(), 5 * s, b.banner.height()), H),
                         withAlpha(FilmPalette::orange(), alpha));
        painter.restore();
        FilmText nameText = b.name;
        nameText.colour = white(1, alpha);
        drawFilmText(painter, nameText, H);
        if (b.altitude) {
            FilmText alt = *b.altitude;
            alt.colour = white(0.85, alpha);
            drawFilmText(painter, alt, H);
        }
    }
    for (const FilmPOI& entry : active) {
        if (entry.poi.kind == TrackPOI::Kind::pass)
            continue;
        const Located l = locate(c, entry.poi.posMeters, total);
        if (l.upper >= projected.size())
            continue;
        const double alpha = labelOpacity(k, entry.frame, duration);
        const QPointF a = projected[l.lower], b = projected[l.upper];
        const QPointF p = a + l.fraction * (b - a);
        const PillLayout label = poiPill(qs(entry.poi.name), p, s, width, height, taken);
        taken.push_back(label.pill);
        const QRectF& pill = label.pill;
        const double radius = pill.height() / 2;
        fillRounded(painter, pill, radius, QColor(0, 0, 0, static_cast<int>(std::lround(255 * 0.62 * alpha))), H);
        QPainterPath outline;
        outline.addRoundedRect(toPainter(pill, H), radius, radius);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(FilmPalette::of(entry.poi.kind), alpha), 1.5 * s));
        painter.drawPath(outline);
        FilmText text = label.name;
        text.colour = white(1, alpha);
        drawFilmText(painter, text, H);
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

std::vector<FilmText> fitAlike(const std::vector<QString>& texts, double pixels, QFont::Weight weight, double width,
                               double least)
{
    double size = pixels;
    for (const QString& text : texts)
        size = std::min(size, static_cast<double>(fitText(text, pixels, weight, width, least).font.pixelSize()));
    std::vector<FilmText> fitted;
    for (const QString& text : texts)
        fitted.push_back(fitText(text, size, weight, width, 1.0));
    return fitted;
}

CardLayout cardLayout(const std::string& title, const std::optional<std::string>& subtitle,
                      const std::vector<VideoSummaryLine>& lines, double s, int width, int height,
                      const std::optional<std::string>& footer)
{
    CardLayout l;
    const double W = width, H = height;
    const QRectF frame(0, 0, W, H);
    const double P = 0.86 * W;
    const double I = P - 68 * s;
    const std::vector<FilmText> titleLines = fitLines(qs(title), 48 * s, QFont::Bold, I, 0.45, 3);
    double titleHeight = 0;
    for (const FilmText& line : titleLines)
        titleHeight += line.box.height();
    std::optional<FilmText> sub;
    double subtitleBlock = 0;
    if (subtitle) {
        // Never larger than the title, which may have been shrunk to fit.
        const double pixels = std::min(26 * s, 0.85 * titleLines.front().font.pixelSize());
        sub = fitText(qs(*subtitle), pixels, QFont::Medium, I, 0.6);
        subtitleBlock = sub->box.height() > 0 ? 10 * s + sub->box.height() : 0;
    }
    std::optional<FilmText> foot;
    if (footer && !footer->empty())
        foot = fitText(qs(*footer), 20 * s, QFont::Medium, W - 80 * s, 0.7);

    // The grid: two columns of rows 70s apart as long as the panel leaves the
    // footer its room; else three columns where they are wide enough; else closer rows.
    const std::size_t n = lines.size();
    const double fixed = subtitleBlock + titleHeight + (n > 0 ? 26 * s : (subtitle ? 16 * s : 0)) + 68 * s;
    const double footerBand = foot ? 46 * s + foot->box.height() + 12 * s : 24 * s;
    const double tallest = H - 2 * footerBand;
    std::size_t columns = n > 0 ? 2 : 1;
    auto rowsOf = [&](std::size_t c) { return static_cast<double>((n + c - 1) / c); };
    if (n > 0 && rowsOf(2) * 70 * s + fixed > tallest && (P - 68 * s) / 3 >= 300 * s)
        columns = 3;
    const double rows = n > 0 ? rowsOf(columns) : 0;
    double pitch = 70 * s;
    if (rows > 0 && rows * pitch + fixed > tallest)
        pitch = std::max(40 * s, (tallest - fixed) / rows);
    const double k = pitch / (70 * s); // the grid's texts shrink with its rows
    const double Q = rows * pitch + fixed;
    l.panel = QRectF((W - P) / 2, (H - Q) / 2, P, Q);

    const double centre = l.panel.x() + l.panel.width() / 2;
    double y = l.panel.y() + l.panel.height() - 34 * s;
    for (const FilmText& line : titleLines) {
        y -= line.box.height();
        l.texts.push_back(placedCentred(line, centre, y, Qt::white, l.panel));
    }
    if (sub) {
        y -= sub->box.height() + 10 * s;
        l.texts.push_back(placedCentred(*sub, centre, y, white(0.72), l.panel));
    }
    if (n > 0) {
        y -= 26 * s;
        l.separator = QRectF(l.panel.x() + 34 * s, y + 13 * s, l.panel.width() - 68 * s, 1 * s);
        const double C = (l.panel.width() - 68 * s) / static_cast<double>(columns);
        const double room = C - 14 * s;
        std::vector<QString> labels, values;
        for (const VideoSummaryLine& line : lines) {
            labels.push_back(qs(line.label).toUpper());
            values.push_back(qs(line.value));
        }
        const std::vector<FilmText> labelTexts = fitAlike(labels, 17 * s * k, QFont::Normal, room, 0.75);
        const std::vector<FilmText> valueTexts = fitAlike(values, 30 * s * k, QFont::DemiBold, room, 0.6);
        for (std::size_t i = 0; i < n; ++i) {
            const double left = l.panel.x() + 34 * s + static_cast<double>(i % columns) * C;
            const double top = y - static_cast<double>(i / columns) * pitch;
            const double labelH = labelTexts[i].box.height(), valueH = valueTexts[i].box.height();
            FilmText label = labelTexts[i], value = valueTexts[i];
            label.box.moveTo(left, top - labelH - 4 * s * k);
            label.colour = white(0.72);
            label.within = l.panel;
            value.box.moveTo(left, top - labelH - valueH - 8 * s * k);
            value.colour = Qt::white;
            value.within = l.panel;
            l.texts.push_back(label);
            l.texts.push_back(value);
        }
    }
    if (foot)
        l.texts.push_back(placedCentred(*foot, W / 2, 46 * s, white(0.85), frame));
    return l;
}

QRectF cardPanelRect(const std::string& title, const std::optional<std::string>& subtitle, std::size_t lineCount,
                     double s, int width, int height)
{
    return cardLayout(title, subtitle, std::vector<VideoSummaryLine>(lineCount), s, width, height, std::nullopt).panel;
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

    const CardLayout l = cardLayout(title, subtitle, lines, s, width, height, footer);
    fillRounded(painter, l.panel, 22 * s, QColor(0, 0, 0, 115), H);
    QPainterPath outline;
    outline.addRoundedRect(toPainter(l.panel, H), 22 * s, 22 * s);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(white(1, 0.12), 1.5 * s));
    painter.drawPath(outline);
    if (l.separator)
        painter.fillRect(toPainter(*l.separator, H), white(1, 0.18));
    for (const FilmText& text : l.texts)
        drawFilmText(painter, text, H);
    painter.end();
    return image;
}

} // namespace TrackVideoExporter
} // namespace corvel
