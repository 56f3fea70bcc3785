/*
 * Shows the activity's actions as a row of tool buttons, made once from the actions model's button
 * list and kept in buttons_ by action. A click goes to the model's trigger, and the model's
 * actionsChanged and the screen's derivedChanged lead back to refresh, which reads the whole list
 * again. A single looping animation serves the busy buttons: each tick calls turn, which redraws
 * the mark and sets it on them. refresh and turn share the icons between them, refresh setting
 * those of idle buttons and turn those of busy ones.
 */
#include "Corvel/Activity/ActivityActionsBar.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVariantAnimation>

#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

// share leaves the switch for the last return, so each path yields a name. With no default label,
// a compiler can warn about an action that has no case.
QString objectNameOf(ActivityAction action)
{
    switch (action) {
    case ActivityAction::renameFromRoute: return QStringLiteral("actionRenameFromRoute");
    case ActivityAction::repair: return QStringLiteral("actionRepair");
    case ActivityAction::exportGPX: return QStringLiteral("actionExportGPX");
    case ActivityAction::exportPDF: return QStringLiteral("actionExportPDF");
    case ActivityAction::exportWeb: return QStringLiteral("actionExportWeb");
    case ActivityAction::calendar: return QStringLiteral("actionCalendar");
    case ActivityAction::video: return QStringLiteral("actionVideo");
    case ActivityAction::share: break;
    }
    return QStringLiteral("actionShare");
}

} // namespace

ActivityActionsBar::ActivityActionsBar(ActivityDetailModel& model, QWidget* parent)
    : QWidget(parent), model_(model), spin_(new QVariantAnimation(this))
{
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(1000);
    // -1 repeats until stop(). One turn takes a second, and 0 and 360 degrees look alike, so the
    // wrap shows no jump.
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { turn(v.toDouble()); });
    setObjectName(QStringLiteral("activityActions"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addStretch(1);
    for (const ActionButtonState& state : model_.actionsModel().actionButtons()) {
        auto* button = new QToolButton(this);
        button->setObjectName(objectNameOf(state.action));
        button->setAutoRaise(true);
        button->setIconSize(QSize(22, 22));
        button->setFixedSize(34, 34);
        // Copied out because the click handler outlives the loop variable.
        const ActivityAction action = state.action;
        connect(button, &QToolButton::clicked, this, [this, action] { model_.actionsModel().trigger(action); });
        row->addWidget(button);
        buttons_[action] = button;
    }
    connect(&model_.actionsModel(), &ActivityActionsModel::actionsChanged, this, &ActivityActionsBar::refresh);
    connect(&model_, &ActivityDetailModel::derivedChanged, this, &ActivityActionsBar::refresh);
    refresh();
}

// Only buttons made in the constructor can be found here: at() throws for an action that was not
// in the list then.
void ActivityActionsBar::refresh()
{
    for (const ActionButtonState& state : model_.actionsModel().actionButtons()) {
        QToolButton* button = buttons_.at(state.action);
        if (!state.busy)
            button->setIcon(Icons::named(state.symbol.toStdString()));
        button->setText(state.label);
        button->setAccessibleName(state.label);
        button->setToolTip(state.busy ? state.label + QStringLiteral(" — en cours…") : state.help);
        button->setEnabled(state.enabled && !state.busy);
    }
    const auto& states = model_.actionsModel().actionButtons();
    const bool busy = std::any_of(states.begin(), states.end(), [](const ActionButtonState& s) { return s.busy; });
    // Tested so that a refresh during the animation does not throw the mark back to 0 degrees. The
    // direct turn(0) shows the mark at once, without waiting for a tick.
    if (busy && spin_->state() != QAbstractAnimation::Running) {
        turn(0);
        spin_->start();
    } else if (!busy) {
        spin_->stop();
    }
}

bool ActivityActionsBar::isTurning() const { return spin_->state() == QAbstractAnimation::Running; }

void ActivityActionsBar::turn(double degrees)
{
    // The mark in the tint, for the disabled button too: a grey icon would say nothing is happening.
    const qreal ratio = devicePixelRatioF();
    const QSize side(22, 22);
    const QPixmap mark = Icons::named("arrow.triangle.2.circlepath", Style::tintColor(palette())).pixmap(side, ratio);
    // Sized in device pixels but painted in logical ones: at a ratio of 2 the pixmap is 44 by 44
    // and the painter still works in 22 by 22.
    QPixmap turned(side * ratio);
    turned.setDevicePixelRatio(ratio);
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin moves to the centre, (11, 11), and the mark is drawn from (-11, -11), so it turns
    // about its own middle.
    painter.translate(side.width() / 2.0, side.height() / 2.0);
    painter.rotate(degrees);
    painter.drawPixmap(QPointF(-side.width() / 2.0, -side.height() / 2.0), mark);
    painter.end();
    QIcon icon;
    icon.addPixmap(turned, QIcon::Normal);
    icon.addPixmap(turned, QIcon::Disabled);
    for (const ActionButtonState& state : model_.actionsModel().actionButtons())
        if (state.busy)
            buttons_.at(state.action)->setIcon(icon);
}

} // namespace corvel
