#pragma once
// The raids list of the main window's content column: one painted row per
// raid (cover thumbnail, name, web badge, activity count). Selecting a row
// makes it the window's selected raid; the context menu opens it in its own
// window, renames or deletes it; a double click opens its window.

#include <QListView>

#include <functional>

#include "Corvel/Raid/RaidsListModel.h"

class QInputDialog;

namespace corvel {

class LibraryModel;
class AppNavigationModel;

class RaidsListView final : public QListView {
    Q_OBJECT
public:
    RaidsListView(LibraryModel& list, AppNavigationModel& navigation,
                  std::function<void(const Uuid&)> openWindow, QWidget* parent = nullptr);

    RaidsListModel& rows() noexcept { return rows_; }
    /// The rename alert of that raid (opened, not executed).
    QInputDialog* beginRename(const Uuid& raidId);
    void deleteRaid(const Uuid& raidId);
    /// The context menu's items for a row (empty for a raid no longer listed).
    std::vector<QAction*> menuActions(const Uuid& raidId, QObject* owner);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void followSelection();

    LibraryModel& list_;
    AppNavigationModel& navigation_;
    std::function<void(const Uuid&)> openWindow_;
    RaidsListModel rows_;
};

} // namespace corvel
