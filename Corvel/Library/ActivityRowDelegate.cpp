/*
 * Lays out and paints a list row by hand from font metrics. `paint` fetches the row's summary from
 * the list model, lets the current style draw the panel, then places the picture, the title line
 * and the line of figures from the row's rectangle. `sizeHint` measures the same headline and
 * subheadline fonts with the same gap of 3, so the text block fits the height asked for. Nothing
 * is kept between rows: fonts, colours and the decoded cover are made anew at each paint.
 */
#include "Corvel/Library/ActivityRowDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "Corvel/Library/ActivityListItemModel.h"
#include "Corvel/Library/LibraryIcons.h"
#include "Corvel/Style/Formatters.h"
#include "CorvelMapKit/MapTrackPalette.h"

namespace corvel {

namespace {

// Inset, thumbnail and spacing add up to 11 + 36 + 11 = 58, where the text starts. The separator
// in `paint` repeats that sum as a literal, so change them together.
constexpr int thumbnailSize = 36;
constexpr int leadingInset = 11;
constexpr int rowSpacing = 11;

QString rowText(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The size never goes below 6 points: a base of 7 with a delta of -2 gives 5 and is raised to 6.
QFont adjusted(const QFont& base, double delta, QFont::Weight weight)
{
    QFont font = base;
    font.setPointSizeF(std::max(6.0, base.pointSizeF() + delta));
    font.setWeight(weight);
    return font;
}

} // namespace

// The model is held by reference and must outlive the delegate.
ActivityRowDelegate::ActivityRowDelegate(const ActivityListItemModel& rows, QObject* parent)
    : QStyledItemDelegate(parent), rows_(rows)
{
}

QSize ActivityRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFont headline = adjusted(option.font, 0, QFont::DemiBold);
    const QFont subheadline = adjusted(option.font, -1, QFont::Normal);
    // A text block of 35 stays under the thumbnail's 36, and 36 + 10 = 46 is raised to the minimum
    // of 54; a block of 50 gives 60.
    const int textHeight = QFontMetrics(headline).height() + 3 + QFontMetrics(subheadline).height();
    return {200, std::max(minimumRowHeight, std::max(thumbnailSize, textHeight) + 10)};
}

void ActivityRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row number goes straight to `rows_`, so the view must number its rows as that model
    // does. Without a summary nothing is drawn, not even the panel.
    const ActivitySummary* s = rows_.summaryAt(index.row());
    if (!s)
        return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    // Pen, font, clip and render hint all change below; the matching `restore` hands the painter
    // back as it came.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    const QColor primary = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    QColor secondary = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::PlaceholderText);

    // Thumbnail: the cover when it decodes, else the type's disc.
    const QRect thumb(r.left() + leadingInset, r.top() + (r.height() - thumbnailSize) / 2, thumbnailSize, thumbnailSize);
    QPixmap cover;
    if (s->coverImageData && !s->coverImageData->empty())
        cover.loadFromData(s->coverImageData->data(), static_cast<uint>(s->coverImageData->size()));
    if (!cover.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(thumb, 8, 8);
        painter->setClipPath(clip);
        // Expanding fills the square and lets the longer side overflow: a 400 × 300 cover becomes
        // 48 × 36, starts 6 to the left of the square, and the clip cuts both ends.
        const QPixmap scaled =
            cover.scaled(thumb.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter->drawPixmap(thumb.left() - (scaled.width() - thumb.width()) / 2,
                            thumb.top() - (scaled.height() - thumb.height()) / 2, scaled);
        // Otherwise the text below would be clipped to the thumbnail.
        painter->setClipping(false);
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(MapTrackPalette::color(s->activityType));
        painter->drawEllipse(thumb);
        const QIcon icon = libraryIcon(symbolName(s->activityType));
        if (!icon.isNull()) {
            const QRect glyph = thumb.adjusted(9, 9, -9, -9);
            QPixmap pm = icon.pixmap(glyph.size(), painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
            // Drawn white on the disc.
            QPainter tint(&pm);
            // SourceIn keeps the symbol's alpha and replaces its colour, so the white fill takes
            // the symbol's shape.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(pm.rect(), Qt::white);
            tint.end();
            painter->drawPixmap(glyph, pm);
        }
    }

    // Text column.
    const int left = thumb.right() + 1 + rowSpacing;
    const int right = r.right() - 12;
    const QFont headline = adjusted(option.font, 0, QFont::DemiBold);
    const QFont caption = adjusted(option.font, -2, QFont::Normal);
    const QFont subheadline = adjusted(option.font, -1, QFont::Normal);
    const QFont medium = adjusted(option.font, -1, QFont::Medium);
    const QFontMetrics hm(headline), cm(caption), sm(subheadline), mm(medium);
    const int blockHeight = hm.height() + 3 + sm.height();
    const int top = r.top() + (r.height() - blockHeight) / 2;

    const QString date = Formatters::rowDate(s->startDate);
    const int globeWidth = s->isPublished ? cm.height() + 8 : 0;
    const QString fullTitle = QString::fromStdString(s->title);
    // A title too long to stand beside its date takes the date's room, and
    // the date goes after the type on the line below: the title is cut only
    // where the whole row could not hold it.
    const bool dateBeside = hm.horizontalAdvance(fullTitle) <= right - left - cm.horizontalAdvance(date) - 4 - 8 - globeWidth;
    // With 200 between the edges, a date 60 wide and no globe, a title of up to 200 - 60 - 4 - 8 =
    // 128 keeps the date beside it; one of 129 sends the date down and gets 192.
    const int dateWidth = dateBeside ? cm.horizontalAdvance(date) : 0;
    const int titleRoom = std::max(0, right - left - (dateBeside ? dateWidth + 4 : 0) - 8 - globeWidth);
    const QString title = Formatters::elidedTitle(hm, fullTitle, titleRoom);
    painter->setFont(headline);
    painter->setPen(primary);
    const int baseline = top + hm.ascent();
    painter->drawText(left, baseline, title);
    if (s->isPublished) {
        // Measured on the elided title, so the globe follows what is really drawn.
        const int x = left + hm.horizontalAdvance(title) + 8;
        const QIcon globe = libraryIcon("globe");
        const QRect g(x, baseline - cm.ascent(), cm.height(), cm.height());
        if (!globe.isNull())
            globe.paint(painter, g);
        else {
            painter->setFont(caption);
            painter->setPen(pal.color(QPalette::Highlight));
            painter->drawText(g, Qt::AlignCenter, QStringLiteral("◎"));
        }
    }
    if (dateBeside) {
        painter->setFont(caption);
        painter->setPen(secondary);
        painter->drawText(right - dateWidth, baseline, date);
    }

    const int statsBaseline = top + hm.height() + 3 + sm.ascent();
    const QString gain = Formatters::rowElevationGain(s->elevationGain);
    const QString distance = Formatters::rowDistance(s->distance);
    // This line is filled from the right: the gain, then the distance, and the type gets the rest.
    // With edges at 58 and 288, a gain of 40 and a distance of 50, the distance starts at 192 and
    // the type has 130.
    const int gainWidth = sm.horizontalAdvance(gain);
    const int distanceWidth = mm.horizontalAdvance(distance);
    painter->setFont(subheadline);
    painter->setPen(secondary);
    painter->drawText(right - gainWidth, statsBaseline, gain);
    painter->setFont(medium);
    painter->setPen(primary);
    painter->drawText(right - gainWidth - 6 - distanceWidth, statsBaseline, distance);
    const int typeRoom = std::max(0, right - gainWidth - 6 - distanceWidth - 4 - left);
    painter->setFont(subheadline);
    painter->setPen(secondary);
    // The date comes last, so eliding on the right cuts it before the type.
    const QString type = rowText(displayName(s->activityType)) + (dateBeside ? QString() : QStringLiteral(" · ") + date);
    painter->drawText(left, statsBaseline, sm.elidedText(type, Qt::ElideRight, typeRoom));

    // Separator from 58 points in.
    QColor separator = pal.color(QPalette::PlaceholderText);
    separator.setAlphaF(0.18f);
    painter->setPen(separator);
    painter->drawLine(r.left() + 58, r.bottom(), r.right(), r.bottom());
    painter->restore();
}

} // namespace corvel
