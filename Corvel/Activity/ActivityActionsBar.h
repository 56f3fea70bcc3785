#pragma once
// The activity screen's group of eight action buttons, icon only with their
// help as tooltip; a busy button shows a progress mark in place of its icon
// and is disabled. It follows the model and forwards the clicks.

#include <QWidget>

#include <map>

#include "Corvel/Activity/ActivityDetailRules.h"

class QToolButton;

namespace corvel {

class ActivityDetailModel;

class ActivityActionsBar final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityActionsBar(ActivityDetailModel& model, QWidget* parent = nullptr);
    QToolButton* button(ActivityAction action) const { return buttons_.at(action); }

private:
    void refresh();

    ActivityDetailModel& model_;
    std::map<ActivityAction, QToolButton*> buttons_;
};

} // namespace corvel
