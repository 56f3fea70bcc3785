#pragma once
// The stage editor's sections under its map: the statistics row, the
// departure box (the connector from the previous night's off-track place),
// and the arrival section (detour costs, "Retirer", the place search, the
// routing profile and the search results). Thin views over `StageEditorModel`
// and its arrival and settings models.

#include <QFrame>
#include <QStyledItemDelegate>
#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace corvel {

class StageEditorModel;

/// Distance, D+, D− and, with times, Durée.
class StageStatisticsRow final : public QWidget {
    Q_OBJECT
public:
    explicit StageStatisticsRow(StageEditorModel& model, QWidget* parent = nullptr);
    void refresh();
    /// The shown cells as label → value, in order (for tests and pictures).
    std::vector<std::pair<QString, QString>> cells() const;

private:
    StageEditorModel& model_;
    QHBoxLayout* row_;
};

class StageDepartureBox final : public QFrame {
    Q_OBJECT
public:
    explicit StageDepartureBox(StageEditorModel& model, QWidget* parent = nullptr);
    void refresh();
    QLabel* line() const noexcept { return line_; }
    QPushButton* recompute() const noexcept { return recompute_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StageEditorModel& model_;
    QProgressBar* busy_;
    QPushButton* recompute_;
    QLabel* line_;
};

/// A search result: the pin, the name (or "Lieu") and its address in caption.
class StageSearchResultDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class StageArrivalSection final : public QWidget {
    Q_OBJECT
public:
    explicit StageArrivalSection(StageEditorModel& model, QWidget* parent = nullptr);
    void refresh();

    QPushButton* removeButton() const noexcept { return remove_; }
    QLineEdit* searchField() const noexcept { return field_; }
    QPushButton* searchButton() const noexcept { return search_; }
    QPushButton* placeOnMapButton() const noexcept { return placeOnMap_; }
    QComboBox* profilePicker() const noexcept { return profile_; }
    QListWidget* results() const noexcept { return results_; }
    QLabel* hint() const noexcept { return hint_; }
    /// The detour lines shown (arrival, next day, total).
    std::vector<QLabel*> detourLabels() const { return detour_; }

private:
    StageEditorModel& model_;
    QProgressBar* busy_;
    QPushButton* remove_;
    QLabel* hint_;
    QWidget* detourBox_;
    QVBoxLayout* detourLayout_;
    std::vector<QLabel*> detour_;
    QLineEdit* field_;
    QPushButton* search_;
    QPushButton* placeOnMap_;
    QComboBox* profile_;
    QListWidget* results_;
};

} // namespace corvel
