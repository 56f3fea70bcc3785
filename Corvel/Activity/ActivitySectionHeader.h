#pragma once
// The pieces the activity screen's sections share: the collapsible header
// (a chevron that alone toggles the section, the title with its symbol, a
// spacer and the section's trailing items) and the rounded panel that sections,
// charts and notices lie on.

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace corvel {

class ActivitySectionHeader final : public QWidget {
    Q_OBJECT

public:
    /// `tint`: the title's and symbol's colour (the text colour by default).
    ActivitySectionHeader(const QString& symbol, const QString& title, std::optional<QColor> tint = std::nullopt,
                          QWidget* parent = nullptr);

    void setExpanded(bool expanded);
    bool isExpanded() const noexcept { return expanded_; }
    void setTitle(const QString& symbol, const QString& title);
    QString title() const;
    /// Appends a widget after the spacer; the header does not show or hide it.
    void addTrailing(QWidget* widget);
    QToolButton* chevron() const noexcept { return chevron_; }

signals:
    /// The chevron was clicked: the host flips the section's setting.
    void toggleRequested();

private:
    void refreshChevron();

    QToolButton* chevron_;
    QLabel* icon_;
    QLabel* title_;
    QHBoxLayout* row_;
    std::optional<QColor> tint_;
    bool expanded_ = true;
};

/// A rounded rectangle filled with the secondary level of the window background.
class RoundedPanel : public QWidget {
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
