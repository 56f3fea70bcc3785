#pragma once
// The activity's PDF export: the report is built on a worker thread of its
// own (never on the shared pool, whose threads draw the map picture it waits
// for), then the save panel asks where to write it and the file is written
// off the main thread.

#include <filesystem>
#include <optional>
#include <string_view>

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include "Corvel/Shell/WindowModel.h"
#include "CorvelRender/Pdf/PdfReport.h"

namespace corvel {

class AppServices;
class SavePanel;

/// The SVG of the screens' icon of a symbol name; empty when it has none.
QByteArray iconSvg(std::string_view symbolName);

/// A report written.
struct SavedReport {
    std::filesystem::path file;
    /// Its map's tiles could not be had: it shows the track on a plain background, and says so.
    bool plainMap = false;
    /// The tiles its map lacks (left white), said on it.
    Pages::MapGaps mapGaps;
};

/// Builds the report with the map picture from the map exporter, then asks
/// `panel` ("Exporter en PDF", the title with "/" as "-" and ".pdf") and
/// writes the file there. What was written, or none when the panel was
/// cancelled. Throws `PDFReportError`, the store's and the decoder's failures,
/// and `ExportError(writeFailed)`.
QCoro::Task<std::optional<SavedReport>> exportActivityAsPDF(PDFReportRequest request,
                                                             SqliteActivityRepository& repository, SavePanel& panel);

/// What an export says once written when its map is the track on a plain
/// background, or lacks tiles; empty when its map is whole.
QString mapNotice(bool plainMap, const Pages::MapGaps& gaps);

/// The menu's export of a listed activity: its report on the default map
/// layer of the settings, with their pause settings, dated when it starts.
PdfReportExport pdfReportExport(AppServices& services);

} // namespace corvel
