#pragma once
// The route map's editing bar, a thin view over `RouteMapBarModel`, with the
// place-search field. An editable route's bar lays its controls out in one row
// when they fit the width it is given, else in two; a locked route's bar has
// the three placing tools, the lock button and the current tool's help.

#include <QWidget>

#include <vector>

#include "Corvel/Route/RouteMapSearchField.h"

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
