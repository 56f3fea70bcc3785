#pragma once
// The "Informations" section (distance, climb, stage count and start date
// cards) and the "Notes" section (the notes editor and its "Enregistrer").

#include <QWidget>

class QLayout;
class QPlainTextEdit;
class QPushButton;

namespace corvel {

class MetricCard;
class ParcoursDetailModel;
class ParcoursSection;

class ParcoursInfoSection final : public QWidget {
    Q_OBJECT
public:
    ParcoursInfoSection(ParcoursDetailModel& model, QWidget* parent = nullptr);
    ParcoursSection& section() const noexcept { return *section_; }
    QList<MetricCard*> cards() const;

private:
    void refresh();

    ParcoursDetailModel& model_;
    ParcoursSection* section_;
    QWidget* grid_;
    QLayout* gridLayout_;
};

class ParcoursNotesSection final : public QWidget {
    Q_OBJECT
public:
    ParcoursNotesSection(ParcoursDetailModel& model, QWidget* parent = nullptr);
    ParcoursSection& section() const noexcept { return *section_; }
    QPlainTextEdit* editor() const noexcept { return editor_; }
    QPushButton* saveButton() const noexcept { return save_; }

private:
    void refresh();

    ParcoursDetailModel& model_;
    ParcoursSection* section_;
    QPlainTextEdit* editor_;
    QPushButton* save_;
};

} // namespace corvel
