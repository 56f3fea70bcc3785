#include "CorvelRender/Pdf/PdfReport.h"

#include <cmath>
#include <future>

#include <QBuffer>
#include <QCoreApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>

#include <fmt/format.h>

#include "CorvelCore/Platform/DateFormatting.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelRender/Pages/ActivityPageDocument.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/SlopeScale.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelMapKit/View/MapImageExporter.h"
#include "CorvelRender/Pdf/PdfPages.h"
#include "CorvelRender/Pdf/PdfTextLayer.h"

namespace corvel {

std::string_view errorKindName(PDFReportErrorKind kind) noexcept
{
    switch (kind) {
    case PDFReportErrorKind::noTrackData: return "noTrackData";
    case PDFReportErrorKind::renderFailed: return "renderFailed";
    }
    return "unknown";
}

const char* PDFReportError::what() const noexcept
{
    switch (kind_) {
    case PDFReportErrorKind::noTrackData: return "Cette activité ne contient pas de trace.";
    case PDFReportErrorKind::renderFailed: break;
    }
    return "Échec de la génération du PDF.";
}

namespace {

long long wholeRounded(double value) { return std::isfinite(value) ? std::llround(value) : 0; }
long long wholeTruncated(double value) { return std::isfinite(value) ? static_cast<long long>(std::trunc(value)) : 0; }

std::string kilometresPerHour(double metresPerSecond)
{
    return fmt::format("{:.1f} km/h", std::isfinite(metresPerSecond) ? metresPerSecond * 3.6 : 0.0);
}

// Sailing reads in nautical miles and knots, as on its page.
std::string speedText(const ActivitySummary& a, double metresPerSecond)
{
    if (Pages::isSailing(a))
        return Pages::formatSpeed(true, std::isfinite(metresPerSecond) ? metresPerSecond : 0.0);
    return kilometresPerHour(metresPerSecond);
}
std::string distanceText(const ActivitySummary& a, double metres)
{
    if (Pages::isSailing(a))
        return fmt::format("{:.2f} NM", std::isfinite(metres) ? metres / 1852.0 : 0.0);
    return Pdf::formattedDistance(metres);
}

std::optional<QImage> mapImageOf(const TrackGeometry& geometry, const PDFReportRequest& request,
                                 const PageSources& sources, bool& plain, Pages::MapGaps& gaps)
{
    plain = false;
    gaps = {};
    const auto region = Pdf::mapRegion(geometry);
    if (!region || !sources.mapPicture)
        return std::nullopt;
    // The drawing layer's standard red, whatever the activity's type.
    const QColor red = MapTrackPalette::paletteColor(1);
    QImage image;
    try {
        const auto map = sources.mapPicture(request.layer, *region, Pages::trackOverlay(geometry, request.activity),
                                            Pdf::mapPixelSize, red);
        if (map.png)
            image = QImage::fromData(*map.png);
        if (!image.isNull())
            gaps = {map.missingTiles, map.requestedTiles};
    } catch (const std::exception&) {
        image = QImage();
    }
    if (image.isNull()) {
        // Without its tiles, the track on a plain background, said on the page.
        if (auto png = MapImageExporter::plainImage(request.layer, *region,
                                                    {Pages::trackOverlay(geometry, request.activity)},
                                                    Pdf::mapPixelSize, red))
            image = QImage::fromData(*png);
        plain = !image.isNull();
    }
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

namespace {

// An average of the timed stretches only says so beside the whole distance.
std::string averageText(const ActivitySummary& a)
{
    std::string text = speedText(a, a.avgSpeed);
    if (const auto timed = ActivityStatsCalculator::timedStretch(a.distance, a.movingDuration, a.avgSpeed))
        text += " (sur " + distanceText(a, *timed) + " chronométrés)";
    return text;
}

} // namespace

std::vector<PDFStatCard> PDFReportPage::cards() const
{
    using Pdf::formattedDistance;
    // The page's own words for a duration: the report and the page tell the same figures.
    using Pages::formatDuration;
    const ActivitySummary& a = activity;
    const QColor blue(0, 122, 255), green(52, 199, 89), orange(255, 149, 0), purple(175, 82, 222),
        teal(48, 176, 199), red(255, 59, 48);
    std::vector<PDFStatCard> out{
        {"ruler", blue, "Distance", distanceText(a, a.distance)},
        {"arrow.up.forward", green, "Dénivelé +", fmt::format("{} m", wholeRounded(a.elevationGain))},
        {"arrow.down.forward", orange, "Dénivelé \u2212", fmt::format("{} m", wholeRounded(a.elevationLoss))},
        {"clock", purple, "Durée totale", formatDuration(a.duration)},
        {"stopwatch", purple, "En mouvement", formatDuration(a.movingDuration)},
        {"speedometer", teal, "Vitesse moy.", averageText(a)},
        {"gauge.with.dots.needle.67percent", teal, "Vitesse max", speedText(a, a.maxSpeed)},
    };
    if (a.avgHeartRate)
        out.push_back({"heart", red, "FC moyenne", fmt::format("{} bpm", wholeRounded(*a.avgHeartRate))});
    if (a.maxHeartRate)
        out.push_back({"heart.fill", red, "FC max", fmt::format("{} bpm", wholeRounded(*a.maxHeartRate))});
    return out;
}

std::string PDFProfilesPage::movingLegend() const
{
    return "En mouvement : " + Pages::formatDuration(movingTime)
        + Pdf::shareText(movingTime, movingTime + pausedTime);
}

std::string PDFProfilesPage::pausedLegend() const
{
    return "Pause : " + Pages::formatDuration(pausedTime)
        + Pdf::shareText(pausedTime, movingTime + pausedTime);
}

namespace Pdf {

std::string formattedDistance(double metres)
{
    if (std::isfinite(metres) && metres >= 1000)
        return fmt::format("{:.2f} km", metres / 1000);
    return fmt::format("{} m", wholeTruncated(metres));
}

std::optional<MapRect> mapRegion(const TrackGeometry& geometry)
{
    const auto region = Pages::drawnRegion(geometry);
    if (!region)
        return std::nullopt;
    return Pages::widenedRegion(*region, mapFrameWidth / mapFrameHeight);
}

std::string formattedDate(Date date) { return DateFormatting::format(date, DateStyle::full, DateStyle::shortStyle, "fr_FR"); }

std::string shareText(double part, double total)
{
    if (!(total > 0) || !std::isfinite(total) || !std::isfinite(part))
        return {};
    return fmt::format(" ({} %)", std::llround(part / total * 100.0));
}

PreparedPages preparePages(const PDFReportRequest& request, SqliteActivityRepository& repository, const PageSources& sources)
{
    const ActivitySummary& activity = request.activity;
    auto blob = repository.fetchTrackData(activity.id);
    if (!blob || blob->empty())
        throw PDFReportError(PDFReportErrorKind::noTrackData);
    TrackPointCodec::PartedTrack track = TrackPointCodec::decodeParted(*blob);
    // The breaks and distances found once, for the map and the profiles alike.
    const TrackGeometry geometry(std::move(track.points), std::move(track.partStarts));

    PreparedPages pages;
    pages.report.activity = activity;
    // The map picture, the longest wait (its tiles), is drawn while the
    // profiles are prepared; the future waits for it whatever ends the build.
    // On the application's own thread it is drawn in place: its wait runs
    // that thread's loop, which a thread of its own would need.
    const QCoreApplication* app = QCoreApplication::instance();
    const bool onAppThread = app && QThread::currentThread() == app->thread();
    std::future<std::optional<QImage>> mapDrawing =
        std::async(onAppThread ? std::launch::deferred : std::launch::async,
                   [&geometry, &request, &sources, &pages] {
                       return mapImageOf(geometry, request, sources, pages.report.plainMap, pages.report.mapGaps);
                   });

    // The profiles, pauses and phases by the page's rule, so that the report
    // and the page of one activity give the same figures.
    const Pages::PageProfiles profiles = Pages::pageProfiles(geometry, request.pauses);
    const ElevationProfile& profile = profiles.altitudes;
    auto distance = Pages::distanceSamples(profile, slopeScale(activity.activityType));
    PDFTimeProfile time = Pages::timeProfileFromMask(profile, profiles.chartMask(), profiles.profileParts);
    const double moving = Pages::pageFigures(activity, profiles.phase).movingTime;
    if (!profiles.phases().empty())
        pages.report.movingTime = moving;
    if (!distance.samples.empty() || time.available) {
        PDFProfilesPage second;
        second.activity = activity;
        second.distanceSamples = std::move(distance.samples);
        second.distanceScale = std::move(distance.scale);
        second.time = std::move(time);
        second.movingTime = moving;
        second.pausedTime = Pages::pauseBeside(activity.duration, moving);
        pages.profiles = std::move(second);
    }
    pages.report.mapImage = mapDrawing.get();
    return pages;
}

namespace {

/// The document; with `layer`, its text layer holds the emoji that Qt's writer
/// leaves out, and none is returned when that layer cannot be completed.
std::optional<QByteArray> drawnDocument(const PreparedPages& pages, Date exportedAt, const PDFSymbolSource& symbols,
                                        bool layer)
{
    std::optional<PdfTextLayer::Document> text;
    if (layer)
        text.emplace();
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly))
            throw PDFReportError(PDFReportErrorKind::renderFailed);
        QPdfWriter writer(&buffer);
        // One device unit per PDF point, on a media box of exactly 595 × 842.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point, QString(),
                                                   QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        writer.setTitle(QString());
        writer.setCreator(QString());
        QPainter painter;
        if (!painter.begin(&writer))
            throw PDFReportError(PDFReportErrorKind::renderFailed);
        painter.setRenderHint(QPainter::Antialiasing);
        auto newPage = [&] {
            if (!writer.newPage()) {
                painter.end();
                throw PDFReportError(PDFReportErrorKind::renderFailed);
            }
        };
        // The notes flow from the first page on, whole, over as many pages as they take.
        PdfPages::NoteFlow notes = PdfPages::layOutNotes(painter, pages.report.activity.notes);
        PdfPages::paintReportPage(painter, pages.report, exportedAt, symbols, notes);
        if (pages.profiles) {
            newPage();
            PdfPages::paintProfilesPage(painter, *pages.profiles, exportedAt, symbols, notes);
        }
        for (std::size_t drawn = notes.next; !notes.finished(); drawn = notes.next) {
            newPage();
            PdfPages::paintNotesPage(painter, pages.report.activity, exportedAt, symbols, notes);
            if (notes.next == drawn)
                break; // a page that holds no line: never the case at these sizes
        }
        if (!painter.end())
            throw PDFReportError(PDFReportErrorKind::renderFailed);
    }
    if (bytes.isEmpty())
        throw PDFReportError(PDFReportErrorKind::renderFailed);
    if (text)
        return text->finish(bytes);
    return bytes;
}

} // namespace

QByteArray drawDocument(const PreparedPages& pages, Date exportedAt, const PDFSymbolSource& symbols)
{
    if (auto layered = drawnDocument(pages, exportedAt, symbols, true))
        return *layered;
    // Without it, rather than stand-ins read as the characters they are.
    return *drawnDocument(pages, exportedAt, symbols, false);
}

QByteArray render(const PDFReportRequest& request, SqliteActivityRepository& repository, const PageSources& sources,
                  const PDFSymbolSource& symbols)
{
    return drawDocument(preparePages(request, repository, sources), request.exportedAt, symbols);
}

} // namespace Pdf
} // namespace corvel
