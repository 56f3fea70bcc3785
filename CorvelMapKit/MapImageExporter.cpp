/*
 * Renders a map rectangle with its tracks and attribution into PNG bytes. exportImage picks a
 * zoom, allocates one canvas in pixels of that zoom, paints the downloaded tiles on it, then the
 * tracks and the attribution, and shrinks and encodes the result last. These stages share the
 * canvas through a pointer and do their work off the main thread, each awaited before the next one
 * starts. Positions are global pixels at the chosen zoom; subtracting the north-west corner turns
 * them into canvas positions.
 */
#include "CorvelMapKit/MapImageExporter.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <qcoro/qcorofuture.h>

#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

// The switch has no default, so a compiler can warn when a new kind is left out; the return after
// it answers for a value outside the enum.
std::string_view errorKindName(MapImageExportErrorKind kind) noexcept
{
    switch (kind) {
    case MapImageExportErrorKind::emptyRegion: return "emptyRegion";
    case MapImageExportErrorKind::contextFailure: return "contextFailure";
    case MapImageExportErrorKind::encodingFailure: return "encodingFailure";
    case MapImageExportErrorKind::noTiles: return "noTiles";
    }
    return "unknown";
}

namespace MapImageExporter {
namespace {

constexpr const char* attributionFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Corners {
    QPointF northWest, southEast; ///< global pixels at the zoom
};

// Infinite sizes would pass the > 0 tests, hence the finiteness checks; NaN fails them as well.
bool usable(const MapRect& r)
{
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height)
        && r.width > 0 && r.height > 0;
}

// Goes through latitude and longitude because the rectangle is in map units, not in pixels of a
// zoom. y grows southwards: rect.y is the north edge and rect.y + rect.height the south edge.
Corners corners(const MapRect& rect, int z)
{
    const Coordinate nw = WebMercator::coordinate({rect.x, rect.y});
    const Coordinate se = WebMercator::coordinate({rect.x + rect.width, rect.y + rect.height});
    return {WebMercator::pixel(nw.latitude, nw.longitude, z), WebMercator::pixel(se.latitude, se.longitude, z)};
}

struct TileSpan {
    int firstColumn, lastColumn, firstRow, lastRow;
    std::size_t count() const
    {
        return static_cast<std::size_t>(lastColumn - firstColumn + 1) * static_cast<std::size_t>(lastRow - firstRow + 1);
    }
};

// Both ends are inclusive. With 256-pixel tiles, x from 300 to 700 gives columns 1 to 2, so two
// columns; a south-east corner at exactly 512 already counts column 2.
TileSpan span(const Corners& c)
{
    auto tile = [](double v) { return static_cast<int>(std::floor(v / WebMercator::tileSize)); };
    return {tile(c.northWest.x()), tile(c.southEast.x()), tile(c.northWest.y()), tile(c.southEast.y())};
}

// Can be called from worker threads, so call_once makes sure that the font is registered once and
// that family is complete before it is read. If the file cannot be loaded, the id is negative and
// a plain family name is used instead.
QString fontFamily()
{
    static std::once_flag once;
    static QString family;
    std::call_once(once, [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(attributionFontFile));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
        family = families.isEmpty() ? QStringLiteral("DejaVu Sans") : families.front();
    });
    return family;
}

} // namespace

int lowestServedZoom(MapLayer layer) noexcept
{
    // SCAN 25's matrix set "PM_6_16" has no level below 6.
    return layer == MapLayer::ignScan25 ? 6 : minZoom(layer);
}

std::size_t tileCount(MapRect rect, int z) { return span(corners(rect, z)).count(); }

// Walks down from the most detailed zoom. Each level down halves the pixel size and divides the
// tile count by about four, so the first level that passes is the sharpest allowed. The tile cap
// is tested first and therefore binds full detail too. Otherwise the longer side may exceed
// pixelSize by the factor maxOversize, and the final downscale removes the excess. At the lowest
// served zoom the size test no longer applies.
int chooseZoom(MapLayer layer, MapRect rect, int pixelSize, bool fullDetail)
{
    const int top = maxZoom(layer);
    if (top <= 3)
        return top;
    const int floorZoom = lowestServedZoom(layer);
    for (int z = top; z >= 4; --z) {
        const Corners c = corners(rect, z);
        if (span(c).count() > maxTiles)
            continue;
        if (fullDetail || z <= floorZoom)
            return z;
        const double size = std::max(c.southEast.x() - c.northWest.x(), c.southEast.y() - c.northWest.y());
        if (size <= maxOversize * pixelSize)
            return z;
    }
    return 3;
}

// Yields one colour per track that has coordinates, in track order. drawTracks skips the same
// tracks, so the indices match. A given colour wins. Otherwise two or more tracks of one activity
// type take four palette colours in turn (the fifth track gets index 0 again), since their type
// colour would make them look alike.
std::vector<QColor> trackColors(const std::vector<TrackOverlayInput>& tracks, std::optional<QColor> trackColor)
{
    std::vector<const TrackOverlayInput*> drawn;
    for (const auto& t : tracks)
        if (!t.coordinates.empty())
            drawn.push_back(&t);
    std::vector<QColor> colors;
    colors.reserve(drawn.size());
    const bool sameType = drawn.size() >= 2 && std::all_of(drawn.begin(), drawn.end(), [&](const TrackOverlayInput* t) {
                              return t->activityType == drawn.front()->activityType;
                          });
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (trackColor)
            colors.push_back(*trackColor);
        else if (sameType)
            colors.push_back(MapTrackPalette::paletteColor(static_cast<int>(i % 4)));
        else
            colors.push_back(MapTrackPalette::color(drawn[i]->activityType));
    }
    return colors;
}

void drawTracks(QPainter& painter, const std::vector<TrackOverlayInput>& tracks, const std::vector<QColor>& colors,
                const std::function<QPointF(const Coordinate&)>& toCanvas, double casingWidth, double lineWidth)
{
    std::vector<QPainterPath> paths;
    for (const auto& t : tracks) {
        if (t.coordinates.empty())
            continue;
        QPainterPath path;
        bool started = false;
        for (const Coordinate& c : t.coordinates) {
            if (!std::isfinite(c.latitude) || !std::isfinite(c.longitude))
                continue;
            const QPointF p = toCanvas(c);
            if (!started)
                path.moveTo(p);
            else
                path.lineTo(p);
            started = true;
        }
        // Pushed even when no point was usable: an empty path draws nothing but keeps paths and
        // colors aligned.
        paths.push_back(std::move(path));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    auto stroke = [&](const QPainterPath& path, const QColor& colour, double width) {
        QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        if (path.elementCount() == 1)
            painter.drawPoint(path.elementAt(0)); // one point: a round dot
        else
            painter.drawPath(path);
    };
    // The casings all go first, so that no track's white edge covers another track's coloured line
    // where they cross.
    for (const auto& path : paths)
        stroke(path, Qt::white, casingWidth);
    for (std::size_t i = 0; i < paths.size() && i < colors.size(); ++i)
        stroke(paths[i], colors[i], lineWidth);
    painter.restore();
}

double attributionFontSize(double canvasHeight) noexcept { return std::max(canvasHeight / 55.0, 11.0); }

QFont attributionFont(double canvasHeight)
{
    QFont font(fontFamily());
    font.setPixelSize(static_cast<int>(std::lround(attributionFontSize(canvasHeight))));
    font.setWeight(QFont::Medium);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void drawAttribution(QPainter& painter, QSize canvas, const QString& text)
{
    if (text.isEmpty())
        return;
    const QFont font = attributionFont(canvas.height());
    const QFontMetricsF metrics(font);
    const double f = attributionFontSize(canvas.height());
    // p pads the left and right sides, and half of it pads the top and bottom. For a height of
    // 1100, f is 20 and p is 10, so a text 100 wide gets a box 120 wide, ending 4 pixels from the
    // right edge.
    const double p = f / 2;
    const double w = metrics.horizontalAdvance(text);
    const double h = metrics.height();
    const QRectF box(canvas.width() - 4.0 - (w + 2 * p), canvas.height() - 4.0 - (h + p), w + 2 * p, h + p);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(0.45 * 255))));
    painter.drawRoundedRect(box, 4, 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(box.left() + p, box.bottom() - p / 2 - metrics.descent()), text);
    painter.restore();
}

QImage downscale(const QImage& image, double scale)
{
    // At least one pixel per side: a 4000 × 3 strip at 0.1 would round to 400 × 0, which is no
    // image.
    const int w = std::max(1, static_cast<int>(std::lround(image.width() * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(image.height() * scale)));
    QImage scaled = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return scaled.isNull() ? image : scaled;
}

QCoro::Task<QByteArray> exportImage(MapLayer layer, MapRect rect, std::vector<TrackOverlayInput> tracks, int pixelSize,
                                    bool fullDetail, std::optional<QColor> trackColor, ProgressCallback progress,
                                    ExportEnvironment environment)
{
    if (!usable(rect))
        throw MapImageExportError(MapImageExportErrorKind::emptyRegion);
    const int z = chooseZoom(layer, rect, pixelSize, fullDetail);
    const Corners c = corners(rect, z);
    const double x0 = c.northWest.x(), y0 = c.northWest.y();
    const double widthAtZ = std::ceil(c.southEast.x() - x0), heightAtZ = std::ceil(c.southEast.y() - y0);
    if (!(widthAtZ >= 1 && heightAtZ >= 1))
        throw MapImageExportError(MapImageExportErrorKind::emptyRegion);
    // Checked while the sizes are still doubles: the casts below need values that fit an int.
    if (widthAtZ > 1e6 || heightAtZ > 1e6)
        throw MapImageExportError(MapImageExportErrorKind::contextFailure);
    const int W = static_cast<int>(widthAtZ), H = static_cast<int>(heightAtZ);
    // With pixelSize 2000 and a longer side of 3000, s is 2/3: the 4 / s stroke below is 6 wide on
    // the canvas and 4 in the PNG. Full detail keeps s at 1.
    double s = 1;
    if (!fullDetail && std::max(W, H) > pixelSize)
        s = static_cast<double>(pixelSize) / std::max(W, H);

    // The canvas is opaque (white under every tile), so it carries no alpha
    // channel. It is made in place: a copy held by a future would make the
    // first drawing detach it, doubling the memory.
    QImage canvas;
    auto making = offMainThread([&canvas, W, H] {
        canvas = QImage(W, H, QImage::Format_RGB32);
        if (!canvas.isNull())
            canvas.fill(Qt::white);
    });
    auto made = co_await making;
    made.valueOrThrow();
    if (canvas.isNull())
        throw MapImageExportError(MapImageExportErrorKind::contextFailure);

    const TileSpan tiles = span(c);
    std::vector<TilePos> list;
    list.reserve(tiles.count());
    for (int row = tiles.firstRow; row <= tiles.lastRow; ++row)
        for (int column = tiles.firstColumn; column <= tiles.lastColumn; ++column)
            list.push_back({column, row});
    const std::size_t requested = list.size();

    QImage* target = &canvas;
    // Shared by pointer, so that copies of draw add to the same counter that is read after the
    // download.
    auto arrived = std::make_shared<std::size_t>(0);
    auto draw = [target, arrived, x0, y0](TileResult result) -> QCoro::Task<> {
        if (!result.image)
            co_return;
        ++*arrived;
        // Drawn at once and dropped: nothing keeps a tile after this.
        auto drawing = offMainThread([target, image = std::move(*result.image), pos = result.pos, x0, y0] {
            QPainter painter(target);
            // Tiles at the border start outside the canvas: with x0 = 300, column 1 lands at 256 -
            // 300 = -44 and the painter clips it.
            painter.drawImage(QRectF(256.0 * pos.x - x0, 256.0 * pos.y - y0, 256, 256), image);
        });
        auto drawn = co_await drawing;
        drawn.valueOrThrow();
    };
    auto downloading = downloadTilesInto(std::move(list), z, tileAddresses(layer, environment.servers), minZoom(layer),
                                         progress, environment.downloads, draw);
    co_await downloading;
    // Some missing tiles are tolerated and stay white; a map without a single one is an error.
    if (requested > 0 && *arrived == 0)
        throw MapImageExportError(MapImageExportErrorKind::noTiles);

    if (progress)
        progress({0.93, QStringLiteral("Composition de l'image…")});
    const auto attributionText = attribution(layer);
    auto composing = offMainThread([target, tracks = std::move(tracks), trackColor, z, x0, y0, s,
                             text = attributionText ? QString::fromUtf8(attributionText->data(),
                                                                        static_cast<qsizetype>(attributionText->size()))
                                                    : QString()] {
        // The painter lives only inside this job, so painting has ended before the next job
        // replaces the image.
        QPainter painter(target);
        drawTracks(
            painter, tracks, trackColors(tracks, trackColor),
            [z, x0, y0](const Coordinate& coordinate) {
                const QPointF p = WebMercator::pixel(coordinate.latitude, coordinate.longitude, z);
                return QPointF(p.x() - x0, p.y() - y0);
            },
            7.6 / s, 4 / s);
        drawAttribution(painter, target->size(), text);
    });
    auto composed = co_await composing;
    composed.valueOrThrow();

    if (progress)
        progress({0.98, QStringLiteral("Encodage du PNG…")});
    auto encoding = offMainThread([target, s]() -> QByteArray {
        // Shrinking comes after the drawing, so tracks and text are smoothed together with the
        // map.
        if (s < 1)
            *target = downscale(*target, s);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        // The buffer may hold a partial file after a failed write; clearing it turns the failure
        // into the empty result tested below.
        if (!writer.write(*target))
            png.clear();
        *target = QImage();
        return png;
    });
    auto encoded = co_await encoding;
    QByteArray png = std::move(encoded).valueOrThrow();
    if (png.isEmpty())
        throw MapImageExportError(MapImageExportErrorKind::encodingFailure);
    co_return png;
}

} // namespace MapImageExporter
} // namespace corvel
