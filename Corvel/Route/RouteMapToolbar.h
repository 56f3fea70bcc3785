#pragma once
// The route map's editing bar and its place-search field, thin views over
// `RouteMapBarModel` and `RouteMapSearchModel`. An editable route's bar lays its controls out in one row
// when they fit the width it is given, else in two; a locked route's bar has
// the three placing tools, the lock button and the current tool's help. The
// search field's suggestions show under it in a popover painted as one list
// (at most 8 rows) that never takes the keyboard from the field.

#include <QWidget>

#include <vector>

#include "Corvel/RouteEditing/PlaceSearchService.h"

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvel {

class RouteMapBarModel;
class RouteMapSearchModel;

/// The prominent small button of the bar and the banner: tinted, white text, one point smaller.
void makeProminent(QPushButton& button);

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

class RouteMapToolbar final : public QWidget {
    Q_OBJECT
public:
    RouteMapToolbar(RouteMapBarModel& model, RouteMapSearchModel& search, QWidget* parent = nullptr);

    /// The tool buttons in tool order (select, poi, stageStop, route).
    QToolButton* toolButton(int tool) const { return tools_[static_cast<std::size_t>(tool)]; }
    QToolButton* closeLoopButton() const noexcept { return closeLoop_; }
    QToolButton* undoButton() const noexcept { return undo_; }
    QToolButton* redoButton() const noexcept { return redo_; }
    QToolButton* lockButton() const noexcept { return lock_; }
    RouteMapSearchField* searchField() const noexcept { return search_; }
    QComboBox* profilePicker() const noexcept { return profile_; }
    QToolButton* recalculateButton() const noexcept { return recalc_; }
    QToolButton* frameButton() const noexcept { return frame_; }
    QLabel* countLabel() const noexcept { return count_; }
    QPushButton* saveButton() const noexcept { return saveButton_; }
    /// "Enregistrement…", the button, or "Enregistré".
    QStackedWidget* saveStatus() const noexcept { return saveStatus_; }
    QLabel* helpLabel() const noexcept { return help_; }
    bool isTwoRows() const noexcept { return twoRows_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void arrange();
    int oneRowWidth() const;

    RouteMapBarModel& model_;
    std::vector<QToolButton*> tools_;
    QToolButton* closeLoop_;
    QToolButton* undo_;
    QToolButton* redo_;
    QToolButton* lock_;
    RouteMapSearchField* search_;
    QComboBox* profile_;
    QToolButton* recalc_;
    QToolButton* frame_;
    QLabel* count_;
    QStackedWidget* saveStatus_;
    QPushButton* saveButton_;
    QLabel* help_;
    std::vector<QFrame*> dividers_;
    QVBoxLayout* rows_;
    QHBoxLayout* first_;
    QHBoxLayout* second_;
    bool editable_ = false;
    bool twoRows_ = false;
    bool arranged_ = false;
};

} // namespace corvel
