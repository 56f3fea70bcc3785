#pragma once
// The small pieces of the statistics screen: rounded panels, the summary
// tiles, the secondary figures' chips, the records' rows (a button as wide as
// its row) and the current year's comparison cards.

#include <functional>

#include <QAbstractButton>
#include <QFrame>

#include "Corvel/Style/RoundedPanel.h"
#include "CorvelCore/Store/StatisticsFigures.h"

class QLabel;

namespace corvel {

namespace StatisticsPanels {

QFont headline();
QLabel* headlineLabel(const QString& text, QWidget* parent = nullptr);
/// A label in the caption style and the secondary colour.
QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);
QFont monospacedDigits(QFont font);

/// A summary tile: label above a bold value, stretching to its share of the row.
QWidget* tile(const StatisticsFigures::LabelledValue& v, QWidget* parent = nullptr);
/// A chip of the secondary figures.
QWidget* chip(const StatisticsFigures::LabelledValue& v, QWidget* parent = nullptr);
/// A comparison card of the current year.
QWidget* comparisonCard(const StatisticsFigures::ComparisonCard& card, QWidget* parent = nullptr);

} // namespace StatisticsPanels

/// One record: its symbol, label and activity title, the value and a chevron;
/// a click anywhere on the row opens the activity.
class RecordRow final : public QAbstractButton {
    Q_OBJECT

public:
    RecordRow(const StatisticsFigures::Record& record, QWidget* parent = nullptr);
    const StatisticsFigures::Record& record() const noexcept { return record_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatisticsFigures::Record record_;
};

} // namespace corvel
