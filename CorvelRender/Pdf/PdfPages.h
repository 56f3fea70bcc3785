#pragma once
// The two pages of the PDF report painted with QPainter at one device unit
// per point: the first page (header, map, statistic cards, notes, footer) and
// the profile page (header, the two altitude charts with their legends,
// footer). The charts go through the chart layer of the screens.

#include <vector>

#include <QRectF>

#include "CorvelRender/Pdf/PdfReport.h"

class QPainter;

namespace corvel::PdfPages {

/// The cards' frames from `origin` across `width`: three equal columns 10 points apart,
/// rows `cardHeight` tall and 10 points apart, filled row by row.
std::vector<QRectF> cardGrid(std::size_t count, QPointF origin, double width, double cardHeight);

void paintReportPage(QPainter& painter, const PDFReportPage& page, Date exportedAt, const PDFSymbolSource& symbols);
void paintProfilesPage(QPainter& painter, const PDFProfilesPage& page, Date exportedAt, const PDFSymbolSource& symbols);

} // namespace corvel::PdfPages
