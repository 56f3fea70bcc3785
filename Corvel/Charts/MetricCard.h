#pragma once
// A small tile of one key figure: a tinted symbol in a 22-point box, the
// figure (17 points, semibold, shrinking to 70 % before it is cut), what it
// is of when it says so, and its caption, both of which wrap. It formats
// nothing and reacts to nothing.

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace corvel {

class MetricCard final : public QWidget {
public:
    /// `detail`, when not empty, says what the figure is of, under it in smaller type that wraps.
    MetricCard(const QString& icon, const QString& value, const QString& label, const QColor& tint,
               QWidget* parent = nullptr, const QString& detail = {});

    QString value() const;
    QString label() const;
    QString detail() const;
    /// The point size the figure is drawn at in the current width.
    double valuePointSize() const;
    /// Whether the figure is shown whole (on one line, or wrapped over the lines it takes).
    bool showsWholeValue() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class FitLabel;
    FitLabel* value_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* detail_ = nullptr;
};

} // namespace corvel
