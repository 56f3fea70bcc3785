#pragma once
// The pieces every section of the route screen shares: the collapsible header
// (a chevron turned a quarter turn while open, the headline, trailing
// controls; a click anywhere on the row toggles) and the height handle of the
// map and the profile.

#include <QWidget>

#include <functional>
#include <memory>

#include "Corvel/Route/RouteMath.h"
#include "Corvel/Style/DragResizeHandle.h"

class QLabel;
class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

namespace corvel {

class RouteSectionHeader final : public QWidget {
    Q_OBJECT
public:
    RouteSectionHeader(const QString& title, std::string_view symbol, QWidget* parent = nullptr);

    void setExpanded(bool expanded);
    bool isExpanded() const noexcept { return expanded_; }
    void setTitle(const QString& title);
    QString title() const;
    /// Controls shown at the trailing end of the row.
    void addTrailing(QWidget* widget);
    QToolButton* chevron() const noexcept { return chevron_; }

signals:
    void toggled();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintChevron();

    QToolButton* chevron_;
    QLabel* title_;
    QHBoxLayout* row_;
    bool expanded_ = false;
};

/// A header and a body that exists on screen only while the section is open.
class RouteSection final : public QWidget {
    Q_OBJECT
public:
    RouteSection(const QString& title, std::string_view symbol, int spacing, QWidget* parent = nullptr);

    RouteSectionHeader& header() const noexcept { return *header_; }
    QVBoxLayout& body() const noexcept { return *bodyLayout_; }
    QWidget& bodyWidget() const noexcept { return *body_; }
    void setExpanded(bool expanded);

private:
    RouteSectionHeader* header_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
};

/// The sections' height handle (`RouteDetailView.heightHandle`): a drag resizes the view above
/// it, from `height()`, between two bounds, handing each new height to `changed`.
DragResizeHandle* heightHandle(double low, double high, std::function<double()> height,
                               std::function<void(double)> changed, QWidget* parent);

} // namespace corvel
