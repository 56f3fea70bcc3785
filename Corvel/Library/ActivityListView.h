#pragma once
// The middle column of the main window: a header (title, count, sort and
// filter menus, import progress), the selection bar, the list of activities
// or routes, the empty state and the drop target for track files; and the
// list's actions: context menu, double click, the delete command and the
// new-raid prompt. It reads the models and hands every action to them.

#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Corvel/Library/LibraryModel.h"

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QToolButton;
class QPushButton;
class QUndoGroup;

namespace corvel {

class ActivityListItemModel;
class AppNavigationModel;
class AppServices;

class ActivityListView final : public QWidget {
    Q_OBJECT

public:
    using OpenWindow = std::function<void(const Uuid&)>;

    ActivityListView(LibraryModel& listVM, AppNavigationModel& navigation, AppServices& services,
                     OpenWindow openWindow, QWidget* parent = nullptr);

    /// The window's steps that Ctrl+Z and Ctrl+Maj+Z run while the list has
    /// the focus (its deletions among them); none: the list's library steps.
    void setUndoGroup(QUndoGroup* group) { undoGroup_ = group; }

    /// True leaves the search field out (the map is full screen).
    void setSearchDisabled(bool disabled);

    // The header's texts, as shown.
    QString title() const;
    QString subtitle() const;
    /// None when no work is under way.
    std::optional<QString> statusText() const;

    /// The context menu for a set of rows (the clicked row, or the selection).
    QMenu* contextMenu(const IdSet& ids, QWidget* parent);
    /// The list's delete command with row positions.
    void deleteRows(const std::vector<int>& rows);
    /// The new-raid prompt for these activities.
    void promptNewRaid(const IdSet& ids);
    QListView* list() const noexcept { return list_; }
    ActivityListItemModel* rows() const noexcept { return rows_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildSelectionBar();
    QListView* buildList();
    void buildEmptyState();
    void connectModels();
    void refreshHeader();
    void fitTitle();
    void refreshSelectionBar();
    void refreshOverlay();
    /// The line under the search field when nothing matches what was typed.
    void refreshNoMatch();
    /// Selected activities gone from the library (deleted elsewhere, every one at once) leave the selection.
    void forgetGoneSelection();
    void placeEmptyImport();
    void applySelectionToList();
    void listSelectionChanged();
    void rebuildSortMenu();
    void rebuildFilterMenu();
    IdSet idsAt(const QPoint& position) const;
    QCoro::Task<> deleteActivities(std::vector<Uuid> order);
    QCoro::Task<> makeRoute(ActivitySummary summary);
    QCoro::Task<> createRaid(QString name, IdSet ids);

    LibraryModel& listVM_;
    AppNavigationModel& navigation_;
    AppServices& services_;
    OpenWindow openWindow_;
    QUndoGroup* undoGroup_ = nullptr;
    bool dropTargeted_ = false;
    bool applyingSelection_ = false;

    QLabel* title_;
    QLabel* subtitle_;
    QToolButton* sort_;
    QToolButton* filter_;
    QWidget* status_;
    QLabel* statusLabel_;
    QLineEdit* search_;
    QWidget* selectionBar_;
    QLabel* selectionCount_;
    QLabel* selectionMode_;
    QLabel* noMatch_;
    QListView* list_;
    ActivityListItemModel* rows_;
    /// What the snapshot listed last, to tell a selected activity that went from one not yet listed.
    IdSet listed_;
    QWidget* overlay_;
    QWidget* emptyState_;
    /// "Importer…" under the empty state's text (the text lets drops and clicks through).
    QPushButton* emptyImport_;
};

} // namespace corvel
