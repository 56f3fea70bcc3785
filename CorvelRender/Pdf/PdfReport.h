#pragma once
// The printable report of one activity: an A4 first page (header, map of the
// track, statistic cards, notes, footer) and, when there is a profile to draw,
// a second page with the altitude charts over distance and over time. The
// pages are painted with QPainter into a QPdfWriter held in memory, the charts
// through the chart layer that draws the screens' charts and the map picture
// through the map exporter (the caller's `PageSources::mapPicture`).
//
// Synchronous and self-contained, like the page builder, so that the export
// runs it on a worker thread of its own; the map picture is the only wait.

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QImage>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelMapKit/MapLayer.h"
#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "CorvelRender/Pages/ProfileChartData.h"

namespace corvel {

enum class PDFReportErrorKind { noTrackData, renderFailed };
std::string_view errorKindName(PDFReportErrorKind kind) noexcept;

/// What the report throws; `what()` is the French message shown unchanged.
class PDFReportError : public std::exception {
public:
    explicit PDFReportError(PDFReportErrorKind kind) : kind_(kind) {}
    PDFReportErrorKind kind() const noexcept { return kind_; }
    /// "Cette activité ne contient pas de trace." / "Échec de la génération du PDF."
    std::string errorDescription() const { return what(); }
    const char* what() const noexcept override;

    friend bool operator==(const PDFReportError& a, const PDFReportError& b) noexcept { return a.kind_ == b.kind_; }

private:
    PDFReportErrorKind kind_;
};

/// The SVG of a symbol name ("ruler", an activity type's symbol), drawing in
/// "currentColor"; empty when there is none (the symbol is then left out).
using PDFSymbolSource = std::function<QByteArray(std::string_view symbolName)>;

/// One statistic card of the first page.
struct PDFStatCard {
    std::string symbol;
    QColor color;
    std::string label;
    std::string value;

    friend bool operator==(const PDFStatCard&, const PDFStatCard&) = default;
};

/// The first page.
struct PDFReportPage {
    ActivitySummary activity;
    std::optional<QImage> mapImage;
    /// The moving time beside the profile (the stored one); none when the profile is empty.
    std::optional<double> movingTime;
    /// The map's tiles could not be had: `mapImage` is the track on a plain background, and the page says so.
    bool plainMap = false;
    /// The tiles the map lacks (left white), said over it.
    Pages::MapGaps mapGaps;

    /// Seven cards of the stored figures, whatever the profile, then the
    /// average and the highest heart rate when known.
    std::vector<PDFStatCard> cards() const;
};

/// The profile page.
struct PDFProfilesPage {
    ActivitySummary activity;
    std::vector<ProfileChartSample> distanceSamples;
    ChartColorScale distanceScale;
    PDFTimeProfile time;
    double movingTime = 0;
    double pausedTime = 0;

    /// "En mouvement : 1h 30m (90 %)"
    std::string movingLegend() const;
    /// "Pause : 10m (10 %)"
    std::string pausedLegend() const;
};

/// Everything a report is built from, taken when the export starts.
struct PDFReportRequest {
    ActivitySummary activity;
    MapLayer layer = MapLayer::ignScan25;
    PauseRule pauses;
    /// The moment the footer names.
    Date exportedAt;
};

namespace Pdf {

/// A4 portrait in points, and the inset of the content on every side.
inline constexpr double pageWidth = 595;
inline constexpr double pageHeight = 842;
inline constexpr double pageInset = 36;
/// The map picture's requested long side, in pixels.
inline constexpr int mapPixelSize = 2200;
/// The first page's map frame, in points: the content's width, 380 high.
inline constexpr double mapFrameWidth = pageWidth - 2 * pageInset;
inline constexpr double mapFrameHeight = 380;

/// The region the map picture shows: the track's grown region (`drawnRegion`)
/// widened to the frame's proportions, so that the frame shows the whole track
/// with its margin. None for a track without extent.
std::optional<MapRect> mapRegion(const TrackGeometry& geometry);

/// "12.35 km" from 1000 m on, else the whole metres toward zero ("999 m").
std::string formattedDistance(double metres);
/// The French full date and short time, in the process's time zone.
std::string formattedDate(Date date);
/// " (90 %)", or empty when the total is not above 0.
std::string shareText(double part, double total);

/// The pages' data: reads and decodes the track, asks for the map picture and
/// prepares the profiles. The profile page is there only when it has a chart
/// to show. Throws `PDFReportError(noTrackData)`, and the store's or the
/// track decoder's own failures unchanged.
struct PreparedPages {
    PDFReportPage report;
    std::optional<PDFProfilesPage> profiles;
};
PreparedPages preparePages(const PDFReportRequest& request, SqliteActivityRepository& repository, const PageSources& sources);

/// Paints the pages into one PDF document in memory; `renderFailed` when it cannot.
QByteArray drawDocument(const PreparedPages& pages, Date exportedAt, const PDFSymbolSource& symbols);

/// Both: the bytes of the report's PDF document.
QByteArray render(const PDFReportRequest& request, SqliteActivityRepository& repository, const PageSources& sources,
                  const PDFSymbolSource& symbols = {});

} // namespace Pdf
} // namespace corvel
