#pragma once
// The sidebar of the main window, titled "Bibliothèque": all activities and
// their types, routes and their types, raids and their types, years and their
// types, and the smart filters, each row with its count. It writes only the
// navigation model (destination, filter being edited) and asks the list model
// to delete a smart filter. Group expansion lives in the user defaults, the
// years' expansion in the view.

#include <QWidget>

#include <set>

#include "CorvelCore/Platform/PreferenceKey.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace corvel {

class LibraryModel;
class AppNavigationModel;
class Settings;
struct SmartFilter;

class SidebarView final : public QWidget {
    Q_OBJECT

public:
    SidebarView(AppNavigationModel& navigation, LibraryModel& listVM, Settings& defaults,
                QWidget* parent = nullptr);

    QTreeWidget* tree() const noexcept { return tree_; }
    /// Deletes the filter; the selection leaves it at once when it showed it.
    void deleteSmartFilter(const SmartFilter& filter);
    void newSmartFilter();

private:
    void rebuild();
    /// Widens the sidebar's minimum to the longest label of its own, whole.
    void fitOwnLabels();
    void selectDestination();
    bool flag(const PreferenceKey<bool>& key) const;
    void setFlag(const PreferenceKey<bool>& key, bool value);

    AppNavigationModel& navigation_;
    LibraryModel& listVM_;
    Settings& defaults_;
    std::set<int> expandedYears_;
    QTreeWidget* tree_;
    bool rebuilding_ = false;
};

} // namespace corvel
