#pragma once
// The rounded panel that screens' sections, tiles, charts and notices lie on.

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <optional>

namespace corvel {

/// A rounded rectangle filled with the secondary level of the window background.
class RoundedPanel : public QWidget {
    Q_OBJECT

public:
    explicit RoundedPanel(double radius = 12, QWidget* parent = nullptr);
    void setFill(std::optional<QColor> fill, std::optional<QColor> stroke = std::nullopt);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    std::optional<QColor> fill_, stroke_;
};

/// The secondary level of the window background.
QColor secondaryBackground(const QPalette& palette);

} // namespace corvel
