/*
 * Shows the route's cover and its header row, and turns what the user does there into calls on the
 * header model. In both widgets an action changes the model, the model's signal calls refresh(),
 * and refresh() redraws from the model. The title field has two faces, the full draft while it has
 * the focus and an elided text otherwise; an event filter switches between them and commits the
 * title on leaving.
 */
#include "Corvel/Route/RouteHeaderView.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/Library/ActivityTypeMenu.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteHeaderModel.h"
#include "Corvel/Style/Formatters.h"
#include "Corvel/Style/ElidedLineEdit.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "Corvel/Style/TitleField.h"
#include "CorvelMapKit/MapTrackPalette.h"

namespace corvel {

// ---- Cover

RouteCoverView::RouteCoverView(RouteDetailModel& model, QWidget* parent)
    : CoverPictureView(
          {.addName = QStringLiteral("addCover"), .menuName = QStringLiteral("coverMenu"), .emptyHeight = 64}, parent),
      model_(model)
{
    // The picture is not set here: the model reports new data through coverDataChanged, which
    // brings refresh(). A file that yields no image brings no signal, and the old picture stays.
    connect(this, &CoverPictureView::chosen, this,
            [this](const QString& file) { model_.headerModel().applyCoverFile(file); });
    connect(this, &CoverPictureView::removeRequested, this,
            [this] { model_.headerModel().applyCoverData(std::nullopt); });
    connect(&model_.headerModel(), &RouteHeaderModel::coverDataChanged, this, &RouteCoverView::refresh);
    refresh();
}

void RouteCoverView::refresh() { showPicture(model_.headerModel().coverData()); }

// ---- Header row

namespace {
QIcon typeBadge(ActivityType type, const QPalette& palette)
{
    // The pixmap is 108 pixels wide with a ratio of 2, so all drawing below uses 54 units and
    // stays sharp on dense screens. The 24-unit symbol starts at 15 because (54 − 24) / 2 = 15.
    QPixmap badge(54 * 2, 54 * 2);
    badge.setDevicePixelRatio(2);
    badge.fill(Qt::transparent);
    QPainter p(&badge);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(MapTrackPalette::color(type));
    p.drawEllipse(QRectF(0, 0, 54, 54));
    Icons::named(symbolName(type), QColor(255, 255, 255)).paint(&p, QRect(15, 15, 24, 24));
    // The pencil badge over the bottom-trailing corner.
    p.setBrush(palette.color(QPalette::Window));
    // A disc in the window's colour sets the pencil apart from the badge; it spans 37 to 54, and
    // the 13-unit pencil sits 2 units inside it.
    p.drawEllipse(QRectF(37, 37, 17, 17));
    Icons::named("pencil.circle.fill", Style::secondaryColor(palette)).paint(&p, QRect(39, 39, 13, 13));
    return QIcon(badge);
}
} // namespace

RouteHeaderView::RouteHeaderView(RouteDetailModel& model, QWidget* parent)
    : QWidget(parent), model_(model), type_(new QToolButton(this)), title_(new ElidedLineEdit(this)),
      typeName_(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    type_->setObjectName(QStringLiteral("typeMenu"));
    type_->setAccessibleName(QStringLiteral("Changer le type"));
    type_->setToolTip(QStringLiteral("Changer le type"));
    type_->setAutoRaise(true);
    type_->setIconSize(QSize(54, 54));
    type_->setPopupMode(QToolButton::InstantPopup);
    type_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(type_);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Filled anew at each opening, so that it is built for the route's type at that moment.
        menu->clear();
        addActivityTypeMenu(*menu, model_.route().activityType, [this](ActivityType t) { model_.headerModel().changeType(t); });
    });
    type_->setMenu(menu);
    row->addWidget(type_, 0, Qt::AlignVCenter);

    auto* block = new QVBoxLayout;
    block->setSpacing(3);
    title_->setObjectName(QStringLiteral("routeTitle"));
    title_->setAccessibleName(QStringLiteral("Titre du parcours"));
    title_->setPlaceholderText(QStringLiteral("Titre du parcours"));
    title_->setFrame(false);
    holdToTitleLimit(*title_);
    title_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSizeF(font().pointSizeF() + 8);
    title_->setFont(bold);
    title_->installEventFilter(this);
    // textEdited fires for the user's typing, not for setText(), so the elided text that refresh()
    // puts in the field does not become the draft.
    connect(title_, &QLineEdit::textEdited, &model_.headerModel(), &RouteHeaderModel::setTitleDraft);
    connect(title_, &QLineEdit::returnPressed, &model_.headerModel(), &RouteHeaderModel::commitTitle);
    block->addWidget(title_);
    Style::setTextColor(*typeName_, Style::secondaryColor(palette()));
    block->addWidget(typeName_);
    row->addLayout(block, 1);

    connect(&model_.headerModel(), &RouteHeaderModel::titleDraftChanged, this, &RouteHeaderView::refresh);
    connect(&model_, &RouteDetailModel::routeChanged, this, &RouteHeaderView::refresh);
    refresh();
}

bool RouteHeaderView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == title_ && event->type() == QEvent::FocusOut) {
        // Qt has already moved the focus when this event comes, so refresh() sees an unfocused
        // field and elides the title. The commit works on the draft, not on the shown text.
        model_.headerModel().commitTitle();
        refresh();
    } else if (watched == title_ && event->type() == QEvent::FocusIn) {
        refresh();
    } else if (watched == title_ && event->type() == QEvent::Resize) {
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

void RouteHeaderView::refresh()
{
    // While it is not being typed in, a title too long for the field shows its
    // start and ends in an ellipsis (the field would show its end).
    QString shown = model_.headerModel().titleDraft();
    if (!title_->hasFocus()) {
        // With a content width of 300 and no text margins, the title gets 300 − 0 − 0 − 6 = 294
        // pixels; a field too narrow for the subtraction gets 0 below.
        const int room = title_->contentsRect().width() - title_->textMargins().left() - title_->textMargins().right() - 6;
        shown = Formatters::elidedTitle(title_->fontMetrics(), shown, std::max(room, 0));
    }
    // Each change typed in comes back here through titleDraftChanged. The text matches already,
    // and skipping setText() keeps the cursor where the user is typing.
    if (title_->text() != shown) {
        title_->setText(shown);
        title_->setCursorPosition(title_->hasFocus() ? static_cast<int>(shown.size()) : 0);
    }
    const ActivityType type = model_.route().activityType;
    type_->setIcon(typeBadge(type, palette()));
    typeName_->setText(QString::fromUtf8(displayName(type).data(), static_cast<int>(displayName(type).size())));
}

} // namespace corvel
