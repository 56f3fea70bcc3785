#pragma once
// The pieces the activity screen's sections share: the collapsible header
// (a chevron that alone toggles the section, the title with its symbol, and
// the section's trailing items at the right edge, on lines below the title
// when the width is too short for one line).

#include <QColor>
#include <QString>
#include <QWidget>

#include "Corvel/Style/RoundedPanel.h"

#include <optional>

class QHBoxLayout;
class QLayout;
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
    /// Appends a widget at the right edge; the header does not show or hide it.
    void addTrailing(QWidget* widget);
    /// Places a widget right after the title.
    void addAfterTitle(QWidget* widget);
    QToolButton* chevron() const noexcept { return chevron_; }

signals:
    /// The chevron was clicked: the host flips the section's setting.
    void toggleRequested();

private:
    void refreshChevron();

    QToolButton* chevron_;
    QLabel* icon_;
    QLabel* title_;
    QHBoxLayout* row_;       ///< the chevron, symbol, title and what follows it
    QLayout* trailing_;      ///< the header's own layout: the title's row, then the trailing items
    std::optional<QColor> tint_;
    bool expanded_ = true;
};

} // namespace corvel
