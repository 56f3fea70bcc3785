#pragma once
// The settings window: six panes in tabs, always in the same order, at a
// fixed 580×600. It is where each pane gets its inputs: the user defaults, the
// hub, the Strava sign-in service and the key store.

#include <QWidget>

class QTabWidget;

namespace corvel {

class AppServices;
class SecretStore;

class PreferencesView final : public QWidget {
    Q_OBJECT
public:
    PreferencesView(AppServices& services, SecretStore& secrets, QWidget* parent = nullptr);

    QTabWidget* tabs() const noexcept { return tabs_; }

    /// Opens the one settings window of the application over the shared hub,
    /// or brings it to the front; it is never gated by the update gate.
    static void showWindow();

private:
    QTabWidget* tabs_;
};

} // namespace corvel
