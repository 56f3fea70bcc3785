/*
 * Draws a search box and a popover of place suggestions, with the search state itself kept in the
 * model. Edits, Return, the clear button, focus changes and picked rows go to the model; its
 * searchChanged signal then runs refresh, which copies the query, the suggestions and the failure
 * text back into the widgets and shows, places or hides the popover. The list paints its own rows,
 * and painting, hit testing and size all rest on rowHeight, so they agree. The popover is a child
 * of the window, so the field has to place, hide and delete it itself.
 */
#include "Corvel/Route/RouteMapSearchField.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/Route/RouteMapSearchModel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

constexpr int rowPaddingX = 10;
constexpr int rowPaddingY = 6;
constexpr int listWidth = 280;

} // namespace

// ---- The suggestion list

RouteMapSuggestionList::RouteMapSuggestionList(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("placeSuggestionList"));
    setAccessibleName(QStringLiteral("Suggestions de lieux"));
    // A click here must leave the focus in the line edit: its FocusOut ends the search focus, and
    // refresh would hide the popover before the release that picks a row.
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events come only while a button is held, and a plain hover would
    // highlight nothing.
    setMouseTracking(true);
    setFixedWidth(listWidth);
}

void RouteMapSuggestionList::setSuggestions(std::vector<PlaceResult> suggestions)
{
    suggestions_ = std::move(suggestions);
    // The old index may lie past the new rows or name another place, so nothing is highlighted
    // until the next mouse move.
    hovered_ = -1;
    updateGeometry();
    // The height follows the rows, so the list is resized here, before placePopover measures the
    // frame around it.
    adjustSize();
    update();
}

// Title line and padding, then one pixel and a caption line when there is a subtitle, then the
// divider. With a 16-pixel title and a 13-pixel caption: 16 + 12 + 14 + 1 = 43, or 29 without a
// subtitle. `index` must lie within suggestions_.
int RouteMapSuggestionList::rowHeight(int index) const
{
    QFont medium = font();
    medium.setWeight(QFont::Medium);
    int h = QFontMetrics(medium).height() + 2 * rowPaddingY;
    if (!suggestions_[static_cast<std::size_t>(index)].subtitle.empty())
        h += 1 + QFontMetrics(Style::captionFont()).height();
    return h + 1; // the divider after the row
}

// Rows differ in height, so the top is the sum of those above plus a 4-pixel margin: after rows of
// 43 and 29, row 2 starts at 4 + 43 + 29 = 76.
QRect RouteMapSuggestionList::rowRect(int index) const
{
    int y = 4;
    for (int i = 0; i < index; ++i)
        y += rowHeight(i);
    return {0, y, width(), rowHeight(index)};
}

// Gives -1 in the margins above and below the rows and for an empty list, which the mouse handlers
// take as no row.
int RouteMapSuggestionList::rowAt(QPoint p) const
{
    for (int i = 0; i < static_cast<int>(suggestions_.size()); ++i)
        if (rowRect(i).contains(p))
            return i;
    return -1;
}

QSize RouteMapSuggestionList::sizeHint() const
{
    // The 4 pixels above the first row, where rowRect starts, and 4 more below the last.
    int h = 8;
    for (int i = 0; i < static_cast<int>(suggestions_.size()); ++i)
        h += rowHeight(i);
    return {listWidth, h};
}

void RouteMapSuggestionList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont medium = font();
    medium.setWeight(QFont::Medium);
    const QFont small = Style::captionFont();
    for (int i = 0; i < static_cast<int>(suggestions_.size()); ++i) {
        const auto& s = suggestions_[static_cast<std::size_t>(i)];
        const QRect r = rowRect(i);
        if (i == hovered_) {
            QColor hover = Style::tintColor(palette());
            hover.setAlphaF(0.15f);
            p.fillRect(r.adjusted(0, 0, 0, -1), hover);
        }
        // The extra pixel at the bottom is the divider's: a 43-pixel row leaves 43 − 6 − 7 = 30
        // for the text, that is title 16, gap 1 and caption 13.
        const QRect text = r.adjusted(rowPaddingX, rowPaddingY, -rowPaddingX, -rowPaddingY - 1);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(medium);
        const int titleHeight = QFontMetrics(medium).height();
        p.drawText(QRect(text.left(), text.top(), text.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(medium).elidedText(QString::fromStdString(s.title), Qt::ElideRight, text.width()));
        if (!s.subtitle.empty()) {
            p.setFont(small);
            p.setPen(Style::secondaryColor(palette()));
            p.drawText(QRect(text.left(), text.top() + titleHeight + 1, text.width(), QFontMetrics(small).height()),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(small).elidedText(QString::fromStdString(s.subtitle), Qt::ElideRight, text.width()));
        }
        p.setPen(Style::tertiaryColor(palette()));
        // QRect::bottom() is top + height − 1, so the line falls on the row's own last pixel,
        // which the hover fill leaves free.
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    }
}

void RouteMapSuggestionList::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    if (row != hovered_) {
        hovered_ = row;
        update();
    }
}

void RouteMapSuggestionList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The row under the release counts, and only its index is sent; the receiver looks the place
    // up in the model.
    const int row = rowAt(event->position().toPoint());
    if (row >= 0)
        emit picked(row);
}

void RouteMapSuggestionList::leaveEvent(QEvent*)
{
    hovered_ = -1;
    update();
}

// ---- The search field

RouteMapSearchField::RouteMapSearchField(RouteMapSearchModel& model, QWidget* parent)
    : QWidget(parent), model_(model), edit_(new QLineEdit(this)), clear_(new QToolButton(this)),
      popover_(new QFrame), list_(new RouteMapSuggestionList(popover_)), unavailable_(new QLabel(popover_))
{
    // popover_ starts without a parent and joins the window in placePopover. list_ and
    // unavailable_ are its children, so it must stay declared before them.
    setObjectName(QStringLiteral("placeSearchField"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    auto* glass = new QLabel(this);
    glass->setPixmap(Icons::named("magnifyingglass", Style::secondaryColor(palette())).pixmap(14, 14));
    row->addWidget(glass);
    edit_->setObjectName(QStringLiteral("placeSearchEdit"));
    edit_->setAccessibleName(QStringLiteral("Rechercher un lieu"));
    edit_->setPlaceholderText(QStringLiteral("Rechercher un lieu…"));
    edit_->setFrame(false);
    edit_->setMinimumWidth(110);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    row->addWidget(edit_, 1);
    clear_->setObjectName(QStringLiteral("placeSearchClear"));
    clear_->setAccessibleName(QStringLiteral("Effacer la recherche"));
    clear_->setAutoRaise(true);
    clear_->setIcon(Icons::named("xmark.circle.fill", Style::tertiaryColor(palette())));
    clear_->setIconSize(QSize(14, 14));
    clear_->setFixedSize(18, 18);
    clear_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(clear_);

    popover_->setObjectName(QStringLiteral("placeSuggestionPopover"));
    popover_->setFrameShape(QFrame::StyledPanel);
    popover_->setAutoFillBackground(true);
    popover_->setFocusPolicy(Qt::NoFocus);
    auto* popLayout = new QVBoxLayout(popover_);
    popLayout->setContentsMargins(0, 0, 0, 0);
    popLayout->addWidget(list_);
    unavailable_->setObjectName(QStringLiteral("placeSearchUnavailable"));
    unavailable_->setWordWrap(true);
    unavailable_->setContentsMargins(10, 8, 10, 8);
    // A wrapped label's height depends on its width, so the note is fixed to the list's width.
    unavailable_->setFixedWidth(list_->sizeHint().width());
    unavailable_->hide();
    popLayout->addWidget(unavailable_);
    popover_->hide();

    // textEdited fires for the user's edits but not for setText, so refresh can write the model's
    // query back without starting another typeQuery.
    connect(edit_, &QLineEdit::textEdited, &model_, [this](const QString& text) { model_.typeQuery(text); });
    connect(edit_, &QLineEdit::returnPressed, &model_, [this] { model_.resolveFirstSuggestion(); });
    connect(clear_, &QToolButton::clicked, &model_, [this] { model_.clearPlaceSearch(); });
    connect(list_, &RouteMapSuggestionList::picked, &model_, [this](int index) {
        // The index is checked against the suggestions as they are now, since they may have
        // changed since the list was painted.
        const auto shown = model_.shownSuggestions();
        if (index >= 0 && index < static_cast<int>(shown.size()))
            model_.resolvePlaceSuggestion(shown[static_cast<std::size_t>(index)]);
    });
    connect(&model_, &RouteMapSearchModel::searchChanged, this, &RouteMapSearchField::refresh);
    edit_->installEventFilter(this);
    refresh();
}

RouteMapSearchField::~RouteMapSearchField()
{
    // The popover lives in the window, outside this widget's children.
    delete popover_;
}

bool RouteMapSearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_) {
        if (event->type() == QEvent::FocusIn)
            model_.setSearchFocused(true);
        else if (event->type() == QEvent::FocusOut)
            model_.setSearchFocused(false);
        else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
                 && popover_->isVisible()) {
            // The model's signal runs refresh, which drops the focus and hides the popover. The
            // key is consumed only while the popover is visible; otherwise Escape goes on as
            // usual.
            model_.setSearchFocused(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RouteMapSearchField::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hiding the field does not hide the popover with it, as it is not a child of this widget.
    popover_->hide();
}

void RouteMapSearchField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Style::tertiaryColor(palette());
    fill.setAlphaF(0.25f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

void RouteMapSearchField::refresh()
{
    const QString query = model_.placeSearch().query();
    // An unconditional setText would send the cursor to the end while the user edits in the middle
    // of the text.
    if (edit_->text() != query)
        edit_->setText(query);
    // A pick or Escape ends the search's focus: the field gives the keyboard
    // up too, so that coming back to it starts a search again.
    if (!model_.searchFocused() && edit_->hasFocus())
        edit_->clearFocus();
    clear_->setVisible(!query.isEmpty());
    const QString unavailable = model_.unavailableText();
    unavailable_->setText(unavailable);
    unavailable_->setVisible(!unavailable.isEmpty());
    list_->setVisible(unavailable.isEmpty());
    // The field must be visible too: the constructor's own call, for one, comes before it is
    // shown.
    if ((model_.showsSuggestions() || !unavailable.isEmpty()) && isVisible()) {
        list_->setSuggestions(model_.shownSuggestions());
        placePopover();
        popover_->show();
        popover_->raise();
    } else {
        popover_->hide();
    }
}

void RouteMapSearchField::placePopover()
{
    QWidget* host = window();
    // The window is known only once the field sits in it, so the popover is attached on first use
    // and again if the window has changed.
    if (popover_->parentWidget() != host) {
        popover_->setParent(host);
        popover_->hide();
    }
    popover_->adjustSize();
    QPoint at = mapTo(host, QPoint(0, height() + 2));
    // Keeps the popover inside the window: 280 wide in a 400-wide host, a field at x = 200 gives
    // 120. The inner max keeps the upper bound at 0 or more in a narrower host, as std::clamp
    // requires.
    at.setX(std::clamp(at.x(), 0, std::max(0, host->width() - popover_->width())));
    popover_->move(at);
}

} // namespace corvel
