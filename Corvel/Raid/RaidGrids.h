#pragma once
// The raid screen's grids: the statistics tiles and the participants' chips,
// each laid out in as many columns as fit.

#include <QWidget>

#include <vector>

#include "CorvelCore/Platform/Uuid.h"

class QLabel;
class QPushButton;

namespace corvel {

class CardGridLayout;
class RaidScreenModel;

/// Lays its children out in as many columns of at least `minWidth` as fit
/// (never more than children), through the card grid layout: its height
/// follows its width, so the column around it never squeezes it.
class AdaptiveGrid final : public QWidget {
public:
    AdaptiveGrid(int minWidth, int spacing, QWidget* parent = nullptr);
    void setItems(std::vector<QWidget*> items);

private:
    CardGridLayout* layout_;
};

class RaidStatisticsTiles final : public QWidget {
    Q_OBJECT
public:
    explicit RaidStatisticsTiles(RaidScreenModel& model, QWidget* parent = nullptr);
    /// The four value texts in order (stages, distance, gain, moving time).
    QStringList values() const;

private:
    void refresh();

    RaidScreenModel& model_;
    std::vector<QLabel*> values_;
};

class RaidParticipantsGrid final : public QWidget {
    Q_OBJECT
public:
    explicit RaidParticipantsGrid(RaidScreenModel& model, QWidget* parent = nullptr);
    /// The add sheet, and the sheet of one participant (opened, not executed).
    void beginAddParticipant();
    void editParticipant(const Uuid& participantId);
    QPushButton* addButton() const noexcept { return add_; }

signals:
    void editorOpened(QWidget* editor);

private:
    void refresh();

    RaidScreenModel& model_;
    AdaptiveGrid* grid_;
    QPushButton* add_;
    std::vector<QWidget*> chips_;
};

} // namespace corvel
