#pragma once
// The "Informations" section (distance, climb, stage count and start date
// cards) and the "Notes" section (the notes editor and its "Enregistrer").

#include <QWidget>

class QLayout;
class QPlainTextEdit;
class QPushButton;

namespace corvel {

class MetricCard;
class RouteDetailModel;
class RouteSection;

class RouteInfoSection final : public QWidget {
    Q_OBJECT
public:
    RouteInfoSection(RouteDetailModel& model, QWidget* parent = nullptr);
    RouteSection& section() const noexcept { return *section_; }
    QList<MetricCard*> cards() const;

private:
    void refresh();

    RouteDetailModel& model_;
    RouteSection* section_;
    QWidget* grid_;
    QLayout* gridLayout_;
};

class RouteNotesSection final : public QWidget {
    Q_OBJECT
public:
    RouteNotesSection(RouteDetailModel& model, QWidget* parent = nullptr);
    RouteSection& section() const noexcept { return *section_; }
    QPlainTextEdit* editor() const noexcept { return editor_; }
    QPushButton* saveButton() const noexcept { return save_; }

private:
    void refresh();

    RouteDetailModel& model_;
    RouteSection* section_;
    QPlainTextEdit* editor_;
    QPushButton* save_;
};

} // namespace corvel
