#include "video/Film/FilmLayouts.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include <QFontMetricsF>

#include <fmt/format.h>

#include "video/Film/FilmDrawing.h"

namespace corvel::Film {

namespace {

using FilmPalette::white;

QString fromUtf8(const std::string& s) { return QString::fromStdString(s); }

} // namespace

namespace {

/// The display's lines with, for each, a text of its widest usual form, so
/// that a row's figures keep their places as the values change.
std::vector<std::pair<QString, QString>> hudEntries(const Hud& hud)
{
    std::vector<std::pair<QString, QString>> lines;
    if (hud.time)
        lines.emplace_back(fromUtf8(clockText(*hud.time)), QStringLiteral("00:00"));
    if (hud.altitude)
        lines.emplace_back(fromUtf8(fmt::format("{} m", static_cast<long long>(std::round(*hud.altitude)))),
                           QStringLiteral("0000 m"));
    if (hud.speed)
        lines.emplace_back(fromUtf8(fmt::format("{:.0f} km/h", *hud.speed * 3.6)), QStringLiteral("00 km/h"));
    if (hud.heart)
        lines.emplace_back(fromUtf8(fmt::format("{} bpm", static_cast<long long>(std::round(*hud.heart)))),
                           QStringLiteral("000 bpm"));
    if (hud.slope)
        lines.emplace_back(fromUtf8(fmt::format("{:+.0f} % {}", *hud.slope, *hud.slope >= 0 ? "↑" : "↓")),
                           QStringLiteral("+00 % ↑"));
    return lines;
}

} // namespace

HudLayout hudColumn(const std::vector<QString>& lines, double s, double left, double bottom)
{
    HudLayout layout;
    if (lines.empty())
        return layout;
    const QFont font = filmFont(20 * s, QFont::DemiBold);
    const QFontMetricsF fm(font);
    std::vector<double> advances;
    for (const QString& line : lines)
        advances.push_back(fm.horizontalAdvance(line));
    const double w = *std::max_element(advances.begin(), advances.end());
    const auto n = static_cast<double>(lines.size());
    const double h = n * 26 * s + 14 * s;
    layout.box = QRectF(left, bottom - h, w + 24 * s, h);
    const QFont drawn = unboundFont(font);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const double top = layout.box.y() + 9 * s + static_cast<double>(k) * 26 * s + (26 * s - fm.height()) / 2;
        layout.lines.push_back(
            {lines[k], drawn, Qt::white, QRectF(left + 12 * s, top, advances[k], fm.height()), layout.box});
    }
    return layout;
}

namespace {

/// The figures side by side, each in a slot as wide as its widest usual form,
/// shrunk to fit `room` when they must.
HudLayout hudRow(const std::vector<std::pair<QString, QString>>& entries, double s, double left, double top,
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
    layout.box = QRectF(left, top, span(widths), 40 * s);
    double x = left + 12 * s;
    const double textTop = top + 9 * s + (26 * s - fm.height()) / 2;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        layout.lines.push_back({entries[k].first, unboundFont(font), Qt::white,
                                QRectF(x, textTop, fm.horizontalAdvance(entries[k].first), fm.height()), layout.box});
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

namespace {

/// The fullest display's box in the lower left corner. The same for every
/// frame of a film, whose frames are drawn a few at a time: each thread keeps
/// the last one it measured.
QRectF fullestCorner(double s, int height)
{
    thread_local std::optional<std::tuple<double, int, QRectF>> last;
    if (!last || std::get<0>(*last) != s || std::get<1>(*last) != height) {
        Hud fullest;
        fullest.time = dateFromSeconds(0);
        fullest.altitude = 8888;
        fullest.speed = 88 / 3.6;
        fullest.heart = 188;
        fullest.slope = 88;
        std::vector<QString> widest;
        for (const auto& entry : hudEntries(fullest))
            widest.push_back(entry.second);
        last.emplace(s, height, hudColumn(widest, s, 20 * s, height - 20 * s).box);
    }
    return std::get<2>(*last);
}

} // namespace

HudLayout hudLayout(const Hud& hud, double s, int width, int height, const QRectF& keepClear)
{
    const auto entries = hudEntries(hud);
    std::vector<QString> lines;
    for (const auto& entry : entries)
        lines.push_back(entry.first);
    // Decided on the fullest display, so that a film keeps one form from its first frame to its last.
    const QRectF corner = fullestCorner(s, height);
    if (!meets(corner.adjusted(-6 * s, -6 * s, 6 * s, 6 * s), keepClear))
        return hudColumn(lines, s, 20 * s, height - 20 * s);
    const double left = keepClear.x() <= width / 2.0 ? std::max(keepClear.x(), 8 * s) : 20 * s;
    const double room = width - left - 20 * s;
    const double rowHeight = 40 * s;
    const double above = keepClear.y() - 10 * s - rowHeight;
    if (above >= 20 * s)
        return hudRow(entries, s, left, above, room);
    const double below = keepClear.bottom() + 10 * s;
    if (below + rowHeight <= height - 8 * s)
        return hudRow(entries, s, left, below, room);
    return hudColumn(lines, s, 20 * s, 20 * s + corner.height());
}

QRectF pillRect(QPointF p, double tw, double th, double s, int width) noexcept
{
    const double left = std::min(width - tw - 24 * s - 8 * s, std::max(p.x() - tw / 2 - 12 * s, 8 * s));
    return {left, p.y() - 14 * s - (th + 12 * s), tw + 24 * s, th + 12 * s};
}

PillLayout poiPill(const QString& name, QPointF p, double s, int width, int height, std::span<const QRectF> keepClear)
{
    FilmText text = fitText(name, 19 * s, QFont::DemiBold, width - 16 * s - 24 * s, 0.8);
    QRectF pill = pillRect(p, text.box.width(), text.box.height(), s, width);
    QRectF below = pill;
    below.moveTop(p.y() + 14 * s);
    const bool belowFits = below.bottom() <= height - 8 * s;
    auto covers = [&](const QRectF& r) {
        return std::any_of(keepClear.begin(), keepClear.end(), [&](const QRectF& other) { return meets(r, other); });
    };
    // Near the frame's top, or over the display, the profile or another label, the pill hangs below its point.
    if (pill.y() < 8 * s || (covers(pill) && belowFits && !covers(below)))
        pill = below;
    text.box.moveTo(pill.x() + 12 * s, pill.y() + 6 * s);
    text.within = pill;
    return {pill, text};
}

namespace {

/// Where a banner of `size` goes in a frame of `width` × `height` with the unit s: the rule of
/// `passBanner`, on boxes alone.
QRectF bannerBox(QSizeF size, double s, double width, double height, std::span<const QRectF> keepClear)
{
    QRectF banner((width - size.width()) / 2, height - 46 * s - size.height(), size.width(), size.height());
    // Slid sideways into the room left between the display and the profile when it fits there…
    // The sides are told apart by the frame's middle, which a shape across it closes to the banner.
    double left = 8 * s, right = width - 8 * s;
    bool closed = false;
    for (const QRectF& other : keepClear) {
        if (other.isEmpty() || other.y() > banner.bottom() + 6 * s || other.bottom() < banner.y() - 6 * s)
            continue;
        const double middle = width / 2.0, slack = 0.5 * s;
        if (other.x() + other.width() <= middle + slack)
            left = std::max(left, other.x() + other.width() + 12 * s);
        else if (other.x() >= middle - slack)
            right = std::min(right, other.x() - 12 * s);
        else
            closed = true;
    }
    if (!closed && right - left >= banner.width())
        banner.moveLeft(std::clamp(banner.x(), left, right - banner.width()));
    // …else raised above the display or the profile it would cover, as often as it meets one.
    for (std::size_t round = 0; round <= keepClear.size(); ++round) {
        bool moved = false;
        for (const QRectF& other : keepClear) {
            if (meets(banner.adjusted(-6 * s, -6 * s, 6 * s, 6 * s), other)) {
                banner.moveTop(other.y() - 12 * s - banner.height());
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    if (banner.y() < 8 * s)
        banner.moveTop(std::min(8 * s, height - 8 * s - banner.height()));
    return banner;
}

/// The banner's texts at the unit s: the name fitted to the frame's room, the altitude below it.
struct BannerTexts {
    FilmText name;
    std::optional<FilmText> altitude;
    double width() const noexcept
    {
        return altitude ? std::max(name.box.width(), altitude->box.width()) : name.box.width();
    }
};

BannerTexts bannerTexts(const QString& name, const std::optional<QString>& altitude, double namePixels,
                        double altitudePixels, double room, double nameLeast, double altitudeLeast)
{
    BannerTexts t{fitText(name, namePixels, QFont::Bold, room, nameLeast), std::nullopt};
    if (altitude)
        t.altitude = fitText(*altitude, altitudePixels, QFont::Medium, room, altitudeLeast);
    return t;
}

} // namespace

BannerLayout passBanner(const QString& name, const std::optional<QString>& altitude, double s, int width, int height,
                        std::span<const QRectF> keepClear)
{
    // The banner is laid out in units of s, its texts measured as a frame whose smaller side is
    // 720 pixels measures them: text heights are whole pixels at each size, and where a 6s
    // margin from the display or the profile falls must not depend on how they round, nor on
    // the resolution. Only then is it brought to the frame and its texts fitted at its pixels.
    const double uw = width / s, uh = height / s;
    const BannerTexts units = bannerTexts(name, altitude, 30, 20, uw - 16 - 52, 0.7, 0.8);
    const double unitTextHeight =
        units.name.box.height() + (units.altitude ? 4 + units.altitude->box.height() : 0.0);
    std::vector<QRectF> clear;
    clear.reserve(keepClear.size());
    for (const QRectF& r : keepClear)
        clear.emplace_back(r.x() / s, r.y() / s, r.width() / s, r.height() / s);
    const QRectF box = bannerBox({units.width() + 52, unitTextHeight + 24}, 1, uw, uh, clear);

    // The frame's texts at the sizes the units chose, a pixel smaller at most where rounding
    // makes them wider than the room.
    const auto least = [](double pixels) { return std::max(0.0, (pixels - 1) / pixels); };
    const double namePixels = units.name.font.pixelSize() * s;
    const double altitudePixels = units.altitude ? units.altitude->font.pixelSize() * s : 20 * s;
    const BannerTexts texts = bannerTexts(name, altitude, namePixels, altitudePixels, width - 16 * s - 52 * s,
                                          least(namePixels), least(altitudePixels));
    const double nh = texts.name.box.height();
    const double textHeight = nh + (texts.altitude ? 4 * s + texts.altitude->box.height() : 0.0);
    BannerLayout b;
    b.banner = QRectF(box.x() * s, box.y() * s, box.width() * s, box.height() * s);
    // Grown about its centre, within the frame, in the rare case its texts came out larger.
    const QPointF centre = b.banner.center();
    b.banner.setWidth(std::min(std::max(b.banner.width(), texts.width() + 52 * s), width - 16.0 * s));
    b.banner.setHeight(std::max(b.banner.height(), textHeight + 24 * s));
    b.banner.moveCenter(centre);
    b.banner.moveLeft(std::clamp(b.banner.x(), 8 * s, width - 8 * s - b.banner.width()));
    const double top = b.banner.y() + (b.banner.height() - textHeight) / 2;
    const double middle = b.banner.x() + b.banner.width() / 2;
    b.name = placedCentred(texts.name, middle, top, Qt::white, b.banner);
    if (texts.altitude)
        b.altitude = placedCentred(*texts.altitude, middle, top + nh + 4 * s, white(0.85), b.banner);
    return b;
}

std::vector<POILabel> poiLabels(const std::vector<FilmPOI>& active, int k, int duration, std::span<const double> c,
                                std::span<const std::optional<double>> altitudes, double total, double s, int width,
                                int height, std::span<const QPointF> projected, std::span<const QRectF> keepClear)
{
    std::vector<POILabel> labels;
    std::vector<QRectF> taken(keepClear.begin(), keepClear.end());
    // The banners first: their place is fixed, the pills find theirs around them.
    for (const FilmPOI& entry : active) {
        if (entry.poi.kind != TrackPOI::Kind::pass)
            continue;
        std::optional<QString> altText;
        if (const auto altitude = seriesValue(c, altitudes, entry.poi.posMeters, total))
            altText = fromUtf8(fmt::format("{} m", static_cast<long long>(std::round(*altitude))));
        BannerLayout b = passBanner(fromUtf8(entry.poi.name), altText, s, width, height, keepClear);
        taken.push_back(b.banner);
        labels.push_back({entry.poi.kind, labelOpacity(k, entry.frame, duration), std::move(b), std::nullopt});
    }
    for (const FilmPOI& entry : active) {
        if (entry.poi.kind == TrackPOI::Kind::pass)
            continue;
        const Located l = locate(c, entry.poi.posMeters, total);
        if (l.upper >= projected.size())
            continue;
        const QPointF a = projected[l.lower], b = projected[l.upper];
        PillLayout pill = poiPill(fromUtf8(entry.poi.name), a + l.fraction * (b - a), s, width, height, taken);
        taken.push_back(pill.pill);
        labels.push_back({entry.poi.kind, labelOpacity(k, entry.frame, duration), std::nullopt, std::move(pill)});
    }
    return labels;
}

TransitionValues transitionValues(MediaTransition transition, double u, double zoneHeight) noexcept
{
    switch (transition) {
    case MediaTransition::none: return {1, 1, 0};
    case MediaTransition::fade: return {u, 1, 0};
    case MediaTransition::zoom: return {u, 0.9 + 0.1 * u, 0};
    case MediaTransition::slide: return {u, 1, 0.35 * zoneHeight * (1 - u)};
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

CardLayout cardLayout(const std::string& title, const std::optional<std::string>& subtitle,
                      const std::vector<VideoSummaryLine>& lines, double s, int width, int height,
                      const std::optional<std::string>& footer)
{
    CardLayout l;
    const double W = width, H = height;
    const QRectF frame(0, 0, W, H);
    const double P = 0.86 * W;
    const double I = P - 68 * s;
    const std::vector<FilmText> titleLines = fitLines(fromUtf8(title), 48 * s, QFont::Bold, I, 0.45, 3);
    double titleHeight = 0;
    for (const FilmText& line : titleLines)
        titleHeight += line.box.height();
    std::optional<FilmText> sub;
    double subtitleBlock = 0;
    if (subtitle) {
        // Never larger than the title, which may have been shrunk to fit.
        const double pixels = std::min(26 * s, 0.85 * titleLines.front().font.pixelSize());
        sub = fitText(fromUtf8(*subtitle), pixels, QFont::Medium, I, 0.6);
        subtitleBlock = sub->box.height() > 0 ? 10 * s + sub->box.height() : 0;
    }
    std::optional<FilmText> foot;
    if (footer && !footer->empty())
        foot = fitText(fromUtf8(*footer), 20 * s, QFont::Medium, W - 80 * s, 0.7);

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
    double y = l.panel.y() + 34 * s;
    for (const FilmText& line : titleLines) {
        l.texts.push_back(placedCentred(line, centre, y, Qt::white, l.panel));
        y += line.box.height();
    }
    if (sub) {
        l.texts.push_back(placedCentred(*sub, centre, y + 10 * s, white(0.72), l.panel));
        y += 10 * s + sub->box.height();
    }
    if (n > 0) {
        y += 26 * s;
        l.separator = QRectF(l.panel.x() + 34 * s, y - 13 * s - 1 * s, l.panel.width() - 68 * s, 1 * s);
        const double C = (l.panel.width() - 68 * s) / static_cast<double>(columns);
        const double room = C - 14 * s;
        std::vector<QString> labels, values;
        for (const VideoSummaryLine& line : lines) {
            labels.push_back(fromUtf8(line.label).toUpper());
            values.push_back(fromUtf8(line.value));
        }
        const std::vector<FilmText> labelTexts = fitAlike(labels, 17 * s * k, QFont::Normal, room, 0.75);
        const std::vector<FilmText> valueTexts = fitAlike(values, 30 * s * k, QFont::DemiBold, room, 0.6);
        for (std::size_t i = 0; i < n; ++i) {
            const double left = l.panel.x() + 34 * s + static_cast<double>(i % columns) * C;
            const double top = y + static_cast<double>(i / columns) * pitch;
            const double labelH = labelTexts[i].box.height();
            FilmText label = labelTexts[i], value = valueTexts[i];
            label.box.moveTo(left, top + 4 * s * k);
            label.colour = white(0.72);
            label.within = l.panel;
            value.box.moveTo(left, top + labelH + 8 * s * k);
            value.colour = Qt::white;
            value.within = l.panel;
            l.texts.push_back(label);
            l.texts.push_back(value);
        }
    }
    if (foot)
        l.texts.push_back(placedCentred(*foot, W / 2, H - 46 * s - foot->box.height(), white(0.85), frame));
    return l;
}

QRectF cardPanelRect(const std::string& title, const std::optional<std::string>& subtitle, std::size_t lineCount,
                     double s, int width, int height)
{
    return cardLayout(title, subtitle, std::vector<VideoSummaryLine>(lineCount), s, width, height, std::nullopt).panel;
}

} // namespace corvel::Film
