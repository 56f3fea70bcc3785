#pragma once
// The route map's editing bar, a thin view over `RouteMapBarModel`, with the
// place-search field. An editable route's bar lays its controls out in one row
// when they fit the width it is given, else in two; narrower still, the tools
// keep the first row and the rest wraps below them. A locked route's bar has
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

class FlowRowLayout;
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
    enum class Arrangement { oneRow, twoRows, wrapped };
    Arrangement arrangement() const noexcept { return arrangement_; }

    /// As narrow as the narrowest arrangement, so that a narrow column can
    /// give the bar a width it then wraps to.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void arrange();
    int oneRowWidth() const;
    /// The first of two rows: the tools, the lock, the count and the save status.
    int firstOfTwoRowsWidth() const;
    /// A locked route's one row: the tools, the lock and the help.
    int lockedRowWidth() const;
    /// The least width of the narrowest arrangement, as measured or else estimated.
    int narrowestWidth() const;
    Arrangement arrangementFor(int width) const;
    /// Lays the bar out again if its width asks for another arrangement, or `always`.
    void rearrange(bool always);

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
    FlowRowLayout* wrapped_;
    bool editable_ = false;
    Arrangement arrangement_ = Arrangement::oneRow;
    /// The narrowest arrangement's least width once it has been laid out; 0 before.
    int measuredNarrowest_ = 0;
    bool arranged_ = false;
};

} // namespace corvel
