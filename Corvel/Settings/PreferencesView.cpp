/*
 * Builds the settings window in its constructor: a pane goes into the stack and its tool button
 * into an exclusive group, both under the same index. A click on a tab sends that index to the
 * stack, while setCurrentTab moves the button and the stack itself, so the two agree either way.
 * The line about unsaved settings sits outside the stack and follows a signal of the services. The
 * accessors take the same index, from 0 to tabCount() - 1.
 */
#include "Corvel/Settings/PreferencesView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Settings/AboutView.h"
#include "Corvel/Settings/GeneralPreferencesView.h"
#include "Corvel/Settings/PublicationsLeftSection.h"
#include "Corvel/Settings/PhotoLibraryRow.h"
#include "Corvel/Settings/MaintenanceView.h"
#include "Corvel/Settings/OrganizationPreferencesView.h"
#include "Corvel/Settings/PaneText.h"
#include "Corvel/Settings/RoutingPreferencesView.h"
#include "Corvel/Settings/StravaPreferencesView.h"
#include "Corvel/Shell/AppInfo.h"
#include "Corvel/Style/Icons.h"
#include "CorvelCore/Platform/SecretStore.h"

namespace corvel {

PreferencesView::PreferencesView(AppServices& services, SecretStore& secrets, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Réglages"));
    setFixedSize(580, 600);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(2);
    bar->addStretch(1);
    layout->addLayout(bar);
    panes_ = new QStackedWidget;
    layout->addWidget(panes_, 1);
    // A change that could not be saved (a full disk) is said under every pane
    // while it lasts: it stands, and is saved once the disk takes it.
    auto* unsaved = PaneText::caption(QString(), PaneText::Tone::failure);
    unsaved->setObjectName(QStringLiteral("settingsSaveFailure"));
    layout->addWidget(unsaved);
    // An empty text means that nothing failed, so the same answer gives both the words and whether
    // the line shows.
    const auto followSaves = [unsaved, &services] {
        unsaved->setText(services.settingsSaveFailure());
        unsaved->setVisible(!services.settingsSaveFailure().isEmpty());
    };
    // Called once by hand: a failure that began before this window was built would otherwise stay
    // unsaid until the next signal.
    followSaves();
    connect(&services, &AppServices::settingsSaveFailureChanged, unsaved, followSaves);
    buttons_ = new QButtonGroup(this);
    buttons_->setExclusive(true);

    // One name serves twice: "general" names the pane and "tab-general" its button, so either can
    // be found with findChild.
    const auto add = [this, bar](QWidget* pane, const char* name, const char* symbol, const QString& label) {
        pane->setObjectName(QString::fromUtf8(name));
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("tab-") + QString::fromUtf8(name));
        button->setText(label);
        button->setAccessibleName(label);
        button->setIcon(Icons::named(symbol));
        button->setIconSize(QSize(22, 22));
        // Read back from the button once its icon is set: where no symbol was found, the label
        // stands alone rather than under an empty space.
        button->setToolButtonStyle(button->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextUnderIcon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        // The stack numbers its panes from 0 as they are added, and that number becomes the
        // button's id: "routing", added third, is 2 in both. Without an explicit id the group
        // would hand out negative ones, which name no pane.
        const int index = panes_->addWidget(pane);
        buttons_->addButton(button, index);
        bar->addWidget(button);
    };
    auto* general = new GeneralPreferencesView(services.defaults());
    general->addPhotoLibraryRow(new PhotoLibraryRow(services.photoLibrary()));
    general->addSection(new PublicationsLeftSection(services.defaults()));
    add(general, "general", "gearshape", QStringLiteral("Général"));
    add(new OrganizationPreferencesView(services), "organization", "folder", QStringLiteral("Dossier synchronisé"));
    add(new RoutingPreferencesView(services.defaults(), secrets), "routing",
        "point.topleft.down.to.point.bottomright.curvepath", QStringLiteral("Itinéraire"));
    add(new MaintenanceView(services), "maintenance", "wrench.and.screwdriver", QStringLiteral("Maintenance"));
    add(new StravaPreferencesView(services.strava(), services), "strava", "arrow.triangle.2.circlepath",
        QStringLiteral("Strava"));
    add(new AboutView(QString::fromStdString(AppInfo::shortVersion())), "about", "info.circle", QStringLiteral("À propos"));
    // With the equal stretch put in before the first button, this one keeps the tabs centred.
    bar->addStretch(1);
    connect(buttons_, &QButtonGroup::idClicked, panes_, &QStackedWidget::setCurrentIndex);
    // Comes after the panes are added, since it needs button 0; the exclusive group checks none by
    // itself.
    setCurrentTab(0);
    // Closed from the keyboard as any desktop window is.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
}

int PreferencesView::tabCount() const { return panes_->count(); }

QString PreferencesView::tabText(int index) const { return tabButton(index)->text(); }

// The cast holds because only tool buttons join the group. An id outside the range gives null,
// which tabText and setCurrentTab do not test.
QToolButton* PreferencesView::tabButton(int index) const { return static_cast<QToolButton*>(buttons_->button(index)); }

QWidget* PreferencesView::pane(int index) const { return panes_->widget(index); }

int PreferencesView::currentTab() const { return panes_->currentIndex(); }

// Checking a button from code does not send idClicked, so the stack has to be moved here as well.
void PreferencesView::setCurrentTab(int index)
{
    tabButton(index)->setChecked(true);
    panes_->setCurrentIndex(index);
}

} // namespace corvel
