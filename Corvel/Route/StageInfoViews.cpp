/*
 * Builds two small widgets for a route's stages: a row that dates the stages or removes their
 * dates, and a bar with buttons to add a stage or recalculate. Neither keeps route state of its
 * own. Clicks and picked days go to the StageInfoModel, and the dating row updates itself when the
 * model emits changed, so it shows what the model holds and not what was clicked. The bar leaves
 * its dialogs to RouteAlerts. Both keep references, so the model and the alerts must outlive the
 * widgets.
 */
#include "Corvel/Route/StageInfoViews.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

#include "Corvel/Route/RouteAlerts.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/StageInfo.h"
#include "Corvel/Style/FlowRowLayout.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Platform/ZonedCalendar.h"

namespace corvel {

namespace {

// The day depends on the calendar's time zone. The picker's handler turns a day back into an
// instant with the same calendar, so the day shown and the day sent to the model agree.
QDate civilDate(Date date)
{
    const auto c = ZonedCalendar::current().components(date);
    return QDate(c.year, c.month, c.day);
}

void small(QWidget& w)
{
    QFont f = w.font();
    f.setPointSizeF(f.pointSizeF() - 1);
    w.setFont(f);
}

} // namespace

StageDatingRow::StageDatingRow(StageInfoModel& model, QWidget* parent)
    : QWidget(parent), model_(model), date_(new QPushButton(QStringLiteral("Dater le parcours…"), this)),
      explanation_(new QLabel(QStringLiteral("une étape par jour à partir de la date de départ"), this)),
      pickerTitle_(new QLabel(QStringLiteral("Départ le"), this)), picker_(new QDateEdit(this)),
      clear_(new QPushButton(QStringLiteral("Retirer les dates"), this))
{
    setObjectName(QStringLiteral("datingRow"));
    // A narrow column puts the explanation under the button, wrapped, rather
    // than widening the screen.
    auto* row = new FlowRowLayout(FlowRowLayout::Alignment::left, this);
    row->setSpacing(10);
    auto* glyph = new QLabel(this);
    glyph->setPixmap(Icons::named("calendar", Style::secondaryColor(palette())).pixmap(16, 16));
    row->addWidget(glyph);

    date_->setObjectName(QStringLiteral("dateStages"));
    date_->setAccessibleName(date_->text());
    small(*date_);
    explanation_->setObjectName(QStringLiteral("datingExplanation"));
    explanation_->setFont(Style::captionFont());
    explanation_->setWordWrap(true);
    Style::setTextColor(*explanation_, Style::secondaryColor(palette()));
    pickerTitle_->setObjectName(QStringLiteral("startDateTitle"));
    small(*pickerTitle_);
    picker_->setObjectName(QStringLiteral("startDate"));
    picker_->setAccessibleName(QStringLiteral("Départ le"));
    picker_->setCalendarPopup(true);
    picker_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    picker_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    small(*picker_);
    clear_->setObjectName(QStringLiteral("clearStageDates"));
    clear_->setAccessibleName(clear_->text());
    small(*clear_);
    // A destructive action reads in red.
    Style::setTextColor(*clear_, QColor(255, 59, 48));
    // The casts give the braced list one element type, without which the loop does not compile.
    // The order here is the order in the row.
    for (QWidget* w : {static_cast<QWidget*>(date_), static_cast<QWidget*>(explanation_),
                       static_cast<QWidget*>(pickerTitle_), static_cast<QWidget*>(picker_),
                       static_cast<QWidget*>(clear_)})
        row->addWidget(w);

    connect(date_, &QPushButton::clicked, &model_, &StageInfoModel::dateFromNow);
    connect(clear_, &QPushButton::clicked, &model_, &StageInfoModel::clearDates);
    connect(picker_, &QDateEdit::dateChanged, this, [this](QDate day) {
        const auto start = model_.routeStartDate();
        // Picking the day already shown changes nothing. A start at 15:40 on 3 May stays at 15:40
        // when 3 May comes back, instead of moving to midnight.
        if (!day.isValid() || (start && civilDate(*start) == day))
            return;
        // A day for which the calendar gives no start is ignored.
        if (const auto midnight = ZonedCalendar::current().startOfDay(day.year(), day.month(), day.day()))
            model_.dateFrom(*midnight);
    });
    connect(&model_, &StageInfoModel::changed, this, &StageDatingRow::refresh);
    // Sets the first visibility, since changed only reports later changes.
    refresh();
}

void StageDatingRow::refresh()
{
    const auto start = model_.routeStartDate();
    date_->setVisible(!start);
    explanation_->setVisible(!start);
    pickerTitle_->setVisible(start.has_value());
    picker_->setVisible(start.has_value());
    clear_->setVisible(start.has_value());
    if (start) {
        // Copying the model's date into the picker must not emit dateChanged, which stands for a
        // choice by the user.
        const QSignalBlocker block(picker_);
        picker_->setDate(civilDate(*start));
    }
}

StageActionsBar::StageActionsBar(StageInfoModel& model, RouteAlerts& alerts, QWidget* parent)
    : QWidget(parent), model_(model), alerts_(alerts),
      add_(new QPushButton(Icons::named("plus"), QStringLiteral("Ajouter une étape"), this)),
      recalc_(new QToolButton(this))
{
    setObjectName(QStringLiteral("stageActionsBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    add_->setObjectName(QStringLiteral("addStage"));
    add_->setAccessibleName(add_->text());
    row->addWidget(add_);
    recalc_->setObjectName(QStringLiteral("recalcStages"));
    recalc_->setText(QStringLiteral("Recalculer"));
    recalc_->setAccessibleName(recalc_->text());
    recalc_->setIcon(Icons::named("wand.and.stars"));
    recalc_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    recalc_->setPopupMode(QToolButton::InstantPopup);
    // QToolButton::setMenu() does not take ownership, so the button is made the menu's parent to
    // have it deleted.
    auto* menu = new QMenu(recalc_);
    menu->setObjectName(QStringLiteral("recalcMenu"));
    for (const auto& preset : StageInfoRules::recalcPresets) {
        auto* action = menu->addAction(QString::fromUtf8(preset.title));
        // The preset is copied because the loop variable is a reference. The model gets km and
        // gain before the dialog is opened; "Personnalisé…" below opens the same dialog without
        // touching them.
        connect(action, &QAction::triggered, this, [this, preset] {
            model_.applyRecalcPreset(preset.km, preset.gain);
            alerts_.openRecalcDialog();
        });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Personnalisé…")), &QAction::triggered, &alerts_,
            &RouteAlerts::openRecalcDialog);
    recalc_->setMenu(menu);
    row->addWidget(recalc_);
    row->addStretch(1);
    connect(add_, &QPushButton::clicked, &alerts_, &RouteAlerts::openAddStageDialog);
}

} // namespace corvel
