#pragma once
// The settings window: six panes under a bar of tabs (a label under its
// symbol, as a settings window's toolbar shows them), always in the same order, at a
// fixed 580×600. It is where each pane gets its inputs: the user defaults, the
// hub, the Strava sign-in service and the key store.

#include <QWidget>

class QButtonGroup;
class QStackedWidget;
class QToolButton;

namespace corvel {

class AppServices;
class SecretStore;

class PreferencesView final : public QWidget {
    Q_OBJECT
public:
    PreferencesView(AppServices& services, SecretStore& secrets, QWidget* parent = nullptr);

    int tabCount() const;
    QString tabText(int index) const;
    QToolButton* tabButton(int index) const;
    QWidget* pane(int index) const;
    int currentTab() const;
    void setCurrentTab(int index);

private:
    QButtonGroup* buttons_;
    QStackedWidget* panes_;
};

} // namespace corvel
