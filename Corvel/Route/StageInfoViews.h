#pragma once
// The dating row of the Profil section ("Dater le parcours…", or the start
// date picker and "Retirer les dates") and the stage actions bar under a
// locked route's outline ("Ajouter une étape", the "Recalculer" menu): thin
// views over `StageInfoModel`; the alerts they open are the screen's.

#include <QWidget>

class QDateEdit;
class QLabel;
class QPushButton;
class QToolButton;

namespace corvel {

class RouteAlerts;
class StageInfoModel;

class StageDatingRow final : public QWidget {
    Q_OBJECT
public:
    explicit StageDatingRow(StageInfoModel& model, QWidget* parent = nullptr);

    QPushButton* dateButton() const noexcept { return date_; }
    QLabel* explanation() const noexcept { return explanation_; }
    QDateEdit* startPicker() const noexcept { return picker_; }
    QPushButton* clearButton() const noexcept { return clear_; }

private:
    void refresh();

    StageInfoModel& model_;
    QPushButton* date_;
    QLabel* explanation_;
    QLabel* pickerTitle_;
    QDateEdit* picker_;
    QPushButton* clear_;
};

class StageActionsBar final : public QWidget {
    Q_OBJECT
public:
    StageActionsBar(StageInfoModel& model, RouteAlerts& alerts, QWidget* parent = nullptr);

    QPushButton* addButton() const noexcept { return add_; }
    QToolButton* recalcMenuButton() const noexcept { return recalc_; }

private:
    StageInfoModel& model_;
    RouteAlerts& alerts_;
    QPushButton* add_;
    QToolButton* recalc_;
};

} // namespace corvel
