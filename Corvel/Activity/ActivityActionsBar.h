#pragma once
// The activity screen's group of eight action buttons, icon only with their
// help as tooltip; a busy button shows a turning progress mark in the tint in
// place of its icon, from the moment it is pressed, and is disabled. It
// follows the model and forwards the clicks.

#include <QWidget>

#include <map>

#include "Corvel/Activity/ActivityDetailRules.h"

class QToolButton;
class QVariantAnimation;

namespace corvel {

class ActivityDetailModel;

class ActivityActionsBar final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityActionsBar(ActivityDetailModel& model, QWidget* parent = nullptr);
    QToolButton* button(ActivityAction action) const { return buttons_.at(action); }
    /// Whether a busy button's mark is turning.
    bool isTurning() const;

private:
    void refresh();
    void turn(double degrees);

    ActivityDetailModel& model_;
    std::map<ActivityAction, QToolButton*> buttons_;
    QVariantAnimation* spin_;
};

} // namespace corvel
