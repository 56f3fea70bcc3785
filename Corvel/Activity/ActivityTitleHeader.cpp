/*
 * Builds the title row once in the constructor, then keeps it in step with the model through
 * signals. A changed activity runs refresh(), which redraws the badge, texts, capsule and tags; a
 * changed title draft touches the field only when the two texts differ. Edits travel the other
 * way: typing, Enter, focus and the menu entries call the header model, and the row shows the
 * outcome when the model signals back. Both menus are refilled just before they open, so their
 * entries follow the activity as it is then.
 */
#include "Corvel/Activity/ActivityTitleHeader.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityFormatters.h"
#include "Corvel/Activity/ActivityHeaderModel.h"
#include "Corvel/Library/ActivityTypeMenu.h"
#include "Corvel/Style/FlowRowLayout.h"
#include "Corvel/Style/ElidedLineEdit.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "Corvel/Style/TitleField.h"
#include "CorvelMapKit/MapTrackPalette.h"

namespace corvel {

namespace {

/// The 54-point badge: the type's symbol in white on its colour, a pencil at the corner.
QIcon titleTypeBadge(ActivityType type, const QPalette& palette, double ratio)
{
    const int side = 54;
    // The pixmap is sized in device pixels and then told its ratio, so the drawing below stays in
    // 54-point units. At a ratio of 2 it holds 108 × 108 pixels and looks sharp on a dense screen.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(MapTrackPalette::color(type));
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    // 15 + 24 + 15 = 54, so the symbol sits in the middle of the badge.
    Icons::named(symbolName(type), Qt::white).paint(&p, QRect(15, 15, 24, 24));
    // A disc in the window's colour separates the pencil from the badge. It spans 35 to 53 and the
    // pencil 37 to 51, which leaves a ring of 2 points around it.
    p.setBrush(palette.color(QPalette::Window));
    p.drawEllipse(QRectF(side - 19, side - 19, 18, 18));
    Icons::named("pencil.circle.fill", Style::secondaryColor(palette)).paint(&p, QRect(side - 17, side - 17, 14, 14));
    return QIcon(pixmap);
}

// A small label one point under the caption size, used for the tags and for the word in the route
// capsule. The parent owns it; the caller has to put it in a layout.
QLabel* chip(const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = Style::captionFont();
    f.setPointSizeF(f.pointSizeF() - 1);
    label->setFont(f);
    label->setStyleSheet(style);
    return label;
}

} // namespace

// The widgets are all created before the signals are connected and refresh() runs, because
// refresh() uses the badge button, the field, the subtitle, the capsule and the tags line without
// checking them.
ActivityTitleHeader::ActivityTitleHeader(ActivityDetailModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("activityTitleHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    typeButton_ = new QToolButton(this);
    typeButton_->setObjectName(QStringLiteral("typeMenuButton"));
    typeButton_->setAutoRaise(true);
    typeButton_->setIconSize(QSize(54, 54));
    typeButton_->setPopupMode(QToolButton::InstantPopup);
    typeButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    typeButton_->setToolTip(QStringLiteral("Changer le type d'activité"));
    typeMenu_ = new QMenu(typeButton_);
    // The menu is refilled on aboutToShow, before it is laid out, so it opens with the current
    // type even if that changed since the last time.
    connect(typeMenu_, &QMenu::aboutToShow, this, &ActivityTitleHeader::rebuildTypeMenu);
    typeButton_->setMenu(typeMenu_);
    row->addWidget(typeButton_, 0, Qt::AlignVCenter);

    auto* block = new QVBoxLayout;
    block->setSpacing(3);
    // Cut with "…" while it is not being edited: a title longer than its room is seen to go on.
    title_ = new ElidedLineEdit(this);
    title_->setObjectName(QStringLiteral("titleField"));
    title_->setPlaceholderText(QStringLiteral("Titre"));
    holdToTitleLimit(*title_);
    title_->setFrame(false);
    title_->setToolTip(QStringLiteral("Renommer le tracé"));
    title_->setAccessibleName(QStringLiteral("Titre"));
    QFont big = font();
    big.setPointSizeF(big.pointSizeF() + 8);
    big.setBold(true);
    title_->setFont(big);
    title_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // QLineEdit has no signal for gaining focus, so focus is watched through eventFilter().
    title_->installEventFilter(this);
    // textEdited fires for the user's typing only, not for setText(), so showTitle() can fill the
    // field without sending the draft back to the model.
    connect(title_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.headerModel().setTitleDraft(text); });
    connect(title_, &QLineEdit::returnPressed, this, [this] { model_.headerModel().commitTitle(); });
    block->addWidget(title_);

    // The subtitle and the route's capsule wrap in a narrow column (a stage shown inside its raid).
    auto* line = new FlowRowLayout(FlowRowLayout::Alignment::left);
    line->setSpacing(8);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    subtitle_->setWordWrap(true);
    Style::setTextColor(*subtitle_, Style::secondaryColor(palette()));
    line->addWidget(subtitle_);
    const QColor tint = Style::tintColor(palette());
    // The capsule holds the route's symbol and its word, both in the tint.
    routeBadge_ = new QLabel(this);
    routeBadge_->setObjectName(QStringLiteral("routeBadge"));
    // The #routeBadge selector keeps the background and the round corners on the capsule; a plain
    // QLabel rule would also reach the two labels inside it. The alpha of 46 out of 255 gives a
    // tint of about 18%.
    routeBadge_->setStyleSheet(QStringLiteral("#routeBadge { background: rgba(%1,%2,%3,46); border-radius: 8px; }")
                                   .arg(tint.red())
                                   .arg(tint.green())
                                   .arg(tint.blue()));
    auto* inBadge = new QHBoxLayout(routeBadge_);
    inBadge->setContentsMargins(7, 2, 7, 2);
    inBadge->setSpacing(4);
    QLabel* word = chip(QStringLiteral("Parcours"),
                        QStringLiteral("QLabel { color: %1; font-weight: 600; }").arg(tint.name()), routeBadge_);
    word->setObjectName(QStringLiteral("routeBadgeText"));
    auto* symbol = new QLabel(routeBadge_);
    symbol->setObjectName(QStringLiteral("routeBadgeSymbol"));
    // The symbol is as tall as a line of the word beside it, so the word has to be created, with
    // its font, first.
    const int side = QFontMetrics(word->font()).height();
    symbol->setPixmap(Icons::named("point.topleft.down.to.point.bottomright.curvepath", tint).pixmap(side, side));
    inBadge->addWidget(symbol);
    inBadge->addWidget(word);
    line->addWidget(routeBadge_);
    block->addLayout(line);

    tags_ = new QWidget(this);
    tags_->setObjectName(QStringLiteral("tagsLine"));
    auto* tagRow = new QHBoxLayout(tags_);
    tagRow->setContentsMargins(0, 0, 0, 0);
    tagRow->setSpacing(6);
    block->addWidget(tags_);
    row->addLayout(block, 1);

    kindButton_ = new QToolButton(this);
    kindButton_->setObjectName(QStringLiteral("kindMenuButton"));
    kindButton_->setAutoRaise(true);
    kindButton_->setIcon(Icons::named("arrow.left.arrow.right.circle"));
    kindButton_->setIconSize(QSize(20, 20));
    kindButton_->setPopupMode(QToolButton::InstantPopup);
    kindButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    kindButton_->setToolTip(QStringLiteral("Classer comme activité réelle ou parcours"));
    kindButton_->setAccessibleName(QStringLiteral("Classer comme activité réelle ou parcours"));
    kindMenu_ = new QMenu(kindButton_);
    connect(kindMenu_, &QMenu::aboutToShow, this, &ActivityTitleHeader::rebuildKindMenu);
    kindButton_->setMenu(kindMenu_);
    row->addWidget(kindButton_, 0, Qt::AlignVCenter);

    connect(&model_, &ActivityDetailModel::activityChanged, this, &ActivityTitleHeader::refresh);
    // While the user types, the draft already equals the field's text and nothing is set; setting
    // it again would throw the cursor to the end at each keystroke.
    connect(&model_.headerModel(), &ActivityHeaderModel::titleDraftChanged, this, [this] {
        if (title_->text() != model_.headerModel().titleDraft())
            showTitle();
    });
    refresh();
    // The menus are also filled once here, so typeMenu() and kindMenu() give menus with entries
    // before the first opening.
    rebuildTypeMenu();
    rebuildKindMenu();
}

// Reports the title field's focus to the header model. The event is only observed: the base
// class's answer is returned, so the field still handles it.
bool ActivityTitleHeader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == title_) {
        if (event->type() == QEvent::FocusIn)
            model_.headerModel().setTitleFocused(true);
        else if (event->type() == QEvent::FocusOut)
            model_.headerModel().setTitleFocused(false);
    }
    return QWidget::eventFilter(watched, event);
}

void ActivityTitleHeader::showTitle()
{
    // A title wider than its field shows its beginning, unless it is being typed.
    title_->setText(model_.headerModel().titleDraft());
    // setText() leaves the cursor at the end, which would scroll a long title to its last letters.
    if (!title_->hasFocus())
        title_->setCursorPosition(0);
}

// Redraws all that depends on the activity, and is run again at each activityChanged. The badge is
// drawn anew with the palette and pixel ratio of the moment.
void ActivityTitleHeader::refresh()
{
    const ActivitySummary& a = model_.activity();
    typeButton_->setIcon(titleTypeBadge(a.activityType, palette(), devicePixelRatioF()));
    typeButton_->setAccessibleName(QString::fromStdString(std::string(displayName(a.activityType))));
    // An equal text is left alone, so a refresh during typing does not move the cursor.
    if (title_->text() != model_.headerModel().titleDraft())
        showTitle();
    subtitle_->setText(QString::fromStdString(std::string(displayName(a.activityType))) + QStringLiteral(" · ")
                       + ActivityFormatters::formatFrenchDate(a.startDate, DateStyle::longStyle));
    routeBadge_->setVisible(a.isCourse);
    auto* tagRow = static_cast<QHBoxLayout*>(tags_->layout());
    // takeAt() hands over the layout item but not its widget, so both are deleted. The stretch
    // added at the end of the previous run is an item too; its widget() is null, which delete
    // accepts. Without this loop chips and stretches would pile up at each refresh.
    while (QLayoutItem* item = tagRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const std::string& tag : a.tags)
        tagRow->addWidget(chip(QString::fromStdString(tag),
                               QStringLiteral("QLabel { background: rgba(128,128,128,40); border-radius: 8px;"
                                              " padding: 2px 6px; }"),
                               tags_));
    tagRow->addStretch(1);
    // Hidden when there are no tags, so the column keeps no empty line for them.
    tags_->setVisible(!a.tags.empty());
}

void ActivityTitleHeader::rebuildTypeMenu()
{
    typeMenu_->clear();
    addActivityTypeMenu(*typeMenu_, model_.activity().activityType,
                        [this](ActivityType type) { model_.headerModel().changeType(type); });
}

// Exactly one of the first two entries has the check mark: for a course, "Parcours (préparation)"
// has it and "Activité réelle" shows the empty circle. clear() deletes the old actions the menu
// owns, and their connections go with them.
void ActivityTitleHeader::rebuildKindMenu()
{
    kindMenu_->clear();
    const bool course = model_.activity().isCourse;
    QAction* real = kindMenu_->addAction(Icons::named(course ? "circle" : "checkmark"), QStringLiteral("Activité réelle"));
    connect(real, &QAction::triggered, this, [this] { model_.headerModel().setIsCourse(false); });
    QAction* route =
        kindMenu_->addAction(Icons::named(course ? "checkmark" : "circle"), QStringLiteral("Parcours (préparation)"));
    connect(route, &QAction::triggered, this, [this] { model_.headerModel().setIsCourse(true); });
    // Making a route is offered only for a real activity, and only when the environment has
    // navigation.
    if (model_.environment().navigation && !course) {
        QAction* make =
            kindMenu_->addAction(Icons::named("flag.checkered"), QStringLiteral("Faire un parcours de cette trace"));
        connect(make, &QAction::triggered, this, [this] { model_.headerModel().makeRouteFromTrack(); });
    }
}

} // namespace corvel
