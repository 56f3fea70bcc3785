#include "Corvel/Activity/ActivityActionsBar.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Style/Icons.h"

namespace corvel {

namespace {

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

ActivityActionsBar::ActivityActionsBar(ActivityDetailModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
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
        const ActivityAction action = state.action;
        connect(button, &QToolButton::clicked, this, [this, action] { model_.actionsModel().trigger(action); });
        row->addWidget(button);
        buttons_[action] = button;
    }
    connect(&model_.actionsModel(), &ActivityActionsModel::actionsChanged, this, &ActivityActionsBar::refresh);
    connect(&model_, &ActivityDetailModel::derivedChanged, this, &ActivityActionsBar::refresh);
    refresh();
}

void ActivityActionsBar::refresh()
{
    for (const ActionButtonState& state : model_.actionsModel().actionButtons()) {
        QToolButton* button = buttons_.at(state.action);
        button->setIcon(Icons::named(state.busy ? "arrow.triangle.2.circlepath" : state.symbol.toStdString()));
        button->setText(state.label);
        button->setAccessibleName(state.label);
        button->setToolTip(state.busy ? state.label + QStringLiteral(" — en cours…") : state.help);
        button->setEnabled(state.enabled && !state.busy);
    }
}

} // namespace corvel
