#pragma once
// The small progress view of the main window's toolbar items (map export, web
// publication): a circular indicator at the small control size beside the
// percentage, 6 points apart, with "title — status" as the help text.

#include <QString>
#include <QWidget>

class QLabel;

namespace corvel {

/// A determinate ring: the track in the secondary colour, the elapsed arc in the tint.
class CircularProgress final : public QWidget {
    Q_OBJECT

public:
    explicit CircularProgress(QWidget* parent = nullptr);

    /// From 0 to 1; a value outside, or not finite, draws the nearest end (0 for NaN).
    void setValue(double fraction);
    double value() const noexcept { return value_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_ = 0;
};

class ExportProgressLabel final : public QWidget {
    Q_OBJECT

public:
    explicit ExportProgressLabel(QString title, QWidget* parent = nullptr);

    void setProgress(double fraction, const QString& status);

    const QString& title() const noexcept { return title_; }
    CircularProgress* indicator() const noexcept { return ring_; }
    QLabel* percentLabel() const noexcept { return text_; }

private:
    QString title_;
    CircularProgress* ring_;
    QLabel* text_;
};

} // namespace corvel
