#pragma once
// The route map's place-search field, a thin view over `RouteMapSearchModel`:
// its suggestions show under it in a popover painted as one list (at most 8
// rows) that never takes the keyboard from the field.

#include <QWidget>

#include <vector>

#include "Corvel/RouteEditing/PlaceSearchService.h"

class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

namespace corvel {

class RouteMapSearchModel;

/// The popover's rows: title in medium weight, subtitle in caption when present.
class RouteMapSuggestionList final : public QWidget {
    Q_OBJECT
public:
    explicit RouteMapSuggestionList(QWidget* parent = nullptr);
    void setSuggestions(std::vector<PlaceResult> suggestions);
    const std::vector<PlaceResult>& suggestions() const noexcept { return suggestions_; }
    /// The rectangle of row `index`, in the list's coordinates.
    QRect rowRect(int index) const;
    QSize sizeHint() const override;

signals:
    void picked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int rowHeight(int index) const;
    int rowAt(QPoint p) const;

    std::vector<PlaceResult> suggestions_;
    int hovered_ = -1;
};

class RouteMapSearchField final : public QWidget {
    Q_OBJECT
public:
    RouteMapSearchField(RouteMapSearchModel& model, QWidget* parent = nullptr);
    ~RouteMapSearchField() override;

    QLineEdit* edit() const noexcept { return edit_; }
    QToolButton* clearButton() const noexcept { return clear_; }
    /// The popover: a child of the window, shown under the field.
    QFrame* popover() const noexcept { return popover_; }
    RouteMapSuggestionList* suggestionList() const noexcept { return list_; }
    /// In the popover when the search could not be asked.
    QLabel* unavailableNote() const noexcept { return unavailable_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void placePopover();

    RouteMapSearchModel& model_;
    QLineEdit* edit_;
    QToolButton* clear_;
    QFrame* popover_;
    RouteMapSuggestionList* list_;
    QLabel* unavailable_;
};

} // namespace corvel
