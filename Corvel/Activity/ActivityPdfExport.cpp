/*
 * Turns an activity into a PDF on disk: icons are read first, a worker prepares and draws the
 * pages, the save panel gives a path, and a second task writes the bytes. The coroutine
 * exportActivityAsPDF() runs these steps in order, and pdfReportExport() wraps it for callers that
 * hold just a summary. The repository and the panel are held by reference across the suspensions,
 * so both must outlive the export.
 */
#include "Corvel/Activity/ActivityPdfExport.h"

#include <map>
#include <tuple>

#include <QFile>
#include <QThreadPool>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/GpxExport.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Style/Icons.h"
#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelMapKit/View/MapImageExporter.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

/// One report at a time, on a thread that nothing it waits for needs.
QThreadPool& reportPool()
{
    // Created on first use and never deleted, so no pool destructor waits at exit for a report
    // still being built.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// Keeps the path alone and drops the map's flags; an exception from the export passes through to
// whoever awaits this.
QCoro::Task<std::optional<std::filesystem::path>> savedFile(QCoro::Task<std::optional<SavedReport>> exporting)
{
    const std::optional<SavedReport> saved = co_await exporting;
    if (!saved)
        co_return std::nullopt;
    co_return std::filesystem::path(saved->file);
}

} // namespace

QByteArray iconSvg(std::string_view symbolName)
{
    QFile file(Icons::resourcePath(symbolName));
    // A file that cannot be opened gives the same empty array as a name without a path.
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QCoro::Task<std::optional<SavedReport>> exportActivityAsPDF(PDFReportRequest request,
                                                             SqliteActivityRepository& repository, SavePanel& panel)
{
    // The icons are read here, on the main thread, for the worker to draw.
    std::map<std::string, QByteArray> svgs;
    // An existing key is left alone by emplace(), so a symbol shared by several cards is stored
    // once.
    auto keep = [&svgs](std::string_view name) { svgs.emplace(std::string(name), iconSvg(name)); };
    keep(symbolName(request.activity.activityType));
    // This page serves only to ask cards() which symbols the report needs.
    PDFReportPage first;
    first.activity = request.activity;
    for (const PDFStatCard& card : first.cards())
        keep(card.symbol);
    // The closure owns the icons, so the worker reads no icon file; a name not gathered above
    // yields an empty array.
    PDFSymbolSource symbols = [svgs = std::move(svgs)](std::string_view name) {
        auto it = svgs.find(std::string(name));
        return it == svgs.end() ? QByteArray() : it->second;
    };
    PageSources sources;
    sources.mapPicture = MapImageExporter::documentPicture;
    // The request is copied because its title is needed again below, after the worker has
    // finished.
    auto building = offMainThread(&reportPool(), [request, &repository, sources, symbols] {
        const Pdf::PreparedPages pages = Pdf::preparePages(request, repository, sources);
        return std::tuple(Pdf::drawDocument(pages, request.exportedAt, symbols), pages.report.plainMap,
                          pages.report.mapGaps);
    });
    auto built = co_await building;
    // A failed build is rethrown here, before the user is asked for a path.
    const auto [document, plainMap, mapGaps] = std::move(built).valueOrThrow();

    const std::optional<std::filesystem::path> chosen =
        panel.choose(QStringLiteral("Exporter en PDF"), proposedFileName(request.activity.title, "pdf"),
                     {QStringLiteral("PDF (*.pdf)")});
    if (!chosen || chosen->empty())
        co_return std::nullopt;
    const std::filesystem::path file = *chosen;
    auto writing = offMainThread([file, document] {
        return AtomicFile::writeExport(file, std::string_view(document.constData(), static_cast<std::size_t>(document.size())));
    });
    auto written = co_await writing;
    // A task that ended without a value and a write that reported failure become the same error.
    if (!written || !*written.value)
        throw ExportError(ExportErrorKind::writeFailed);
    co_return SavedReport{file, plainMap, mapGaps};
}

QString mapNotice(bool plainMap, const Pages::MapGaps& gaps)
{
    // A plain background takes precedence over gaps. Otherwise the count picks the wording: 1
    // missing of 24 reads "1 tuile sur 24", 3 read "3 tuiles sur 24".
    if (plainMap)
        return QStringLiteral("La carte n’a pas pu être dessinée : ses tuiles n’ont pas pu être téléchargées (serveur "
                              "injoignable ou sans réponse). Le tracé est dessiné sur un fond uni.");
    if (gaps.any())
        return (gaps.missing == 1 ? QStringLiteral("La carte est incomplète : %1 tuile sur %2 n’a pas pu être "
                                                   "téléchargée (serveur lent ou incomplet) ; elle est laissée en blanc.")
                                  : QStringLiteral("La carte est incomplète : %1 tuiles sur %2 n’ont pas pu être "
                                                   "téléchargées (serveur lent ou incomplet) ; elles sont laissées en "
                                                   "blanc."))
            .arg(gaps.missing)
            .arg(gaps.requested);
    return {};
}

PdfReportExport pdfReportExport(AppServices& services)
{
    // The settings are read at each call, so a changed layer or pause rule applies to the next
    // export; the services must outlive the returned function.
    return [&services](ActivitySummary activity, SavePanel& panel) {
        Settings& defaults = services.defaults();
        PDFReportRequest request;
        request.activity = std::move(activity);
        request.layer = baseLayer(defaults.value(PreferenceKeys::defaultMapLayer));
        request.pauses = PauseRule::read(defaults);
        request.exportedAt = now();
        return savedFile(exportActivityAsPDF(std::move(request), services.repository(), panel));
    };
}

} // namespace corvel
