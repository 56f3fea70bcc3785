#pragma once
// The pages of the PDF report painted with QPainter at one device unit per
// point: the first page (header, map, statistic cards, notes, footer), the
// profile page (header, the two altitude charts with their legends, footer)
// and, for notes longer than those pages hold, pages of notes (header, notes,
// footer). The notes flow from page to page, whole; the charts go through the
// chart layer of the screens.

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include <QRectF>

#include "CorvelRender/Pdf/PdfReport.h"

class QPainter;

namespace corvel::PdfPages {

/// The cards' frames from `origin` across `width`: three equal columns 10 points apart,
/// rows `cardHeight` tall and 10 points apart, filled row by row.
std::vector<QRectF> cardGrid(std::size_t count, QPointF origin, double width, double cardHeight);

/// The notes in lines of the content's width (paragraphs kept, a word wider
/// than the page broken), and the first line no page has drawn yet.
struct NoteFlow {
    std::vector<QString> lines;
    std::size_t next = 0;
    bool finished() const { return next >= lines.size(); }
};
NoteFlow layOutNotes(QPainter& painter, const std::optional<std::string>& notes);

/// Each page draws the notes' lines that fit below its content and above the
/// footer, from `notes.next` on, and moves it past them.
void paintReportPage(QPainter& painter, const PDFReportPage& page, Date exportedAt, const PDFSymbolSource& symbols,
                     NoteFlow& notes);
void paintProfilesPage(QPainter& painter, const PDFProfilesPage& page, Date exportedAt, const PDFSymbolSource& symbols,
                       NoteFlow& notes);
/// A page of the notes left over: the header, "Notes (suite)", the lines, the footer.
void paintNotesPage(QPainter& painter, const ActivitySummary& activity, Date exportedAt, const PDFSymbolSource& symbols,
                    NoteFlow& notes);

} // namespace corvel::PdfPages
