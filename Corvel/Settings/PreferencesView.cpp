#include "Corvel/Settings/PreferencesView.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Settings/AboutView.h"
#include "Corvel/Settings/GeneralPreferencesView.h"
#include "Corvel/Settings/MaintenanceView.h"
#include "Corvel/Settings/OrganizationPreferencesView.h"
#include "Corvel/Settings/PaneText.h"
#include "Corvel/Settings/RoutingPreferencesView.h"
#include "Corvel/Settings/StravaPreferencesView.h"
#include "CorvelCore/Platform/SecretStore.h"

namespace corvel {

PreferencesView::PreferencesView(AppServices& services, SecretStore& secrets, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Réglages"));
    setFixedSize(580, 600);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("preferencesTabs"));
    layout->addWidget(tabs_);

    const auto add = [this](QWidget* pane, const char* name, const char* symbol, const QString& label) {
        pane->setObjectName(QString::fromUtf8(name));
        tabs_->addTab(pane, PaneText::symbol(symbol), label);
    };
    add(new GeneralPreferencesView(services.defaults()), "general", "gearshape", QStringLiteral("Général"));
    add(new OrganizationPreferencesView(services), "organization", "folder", QStringLiteral("Organisation iCloud"));
    add(new RoutingPreferencesView(services.defaults(), secrets), "routing",
        "point.topleft.down.to.point.bottomright.curvepath", QStringLiteral("Itinéraire"));
    add(new MaintenanceView(services), "maintenance", "wrench.and.screwdriver", QStringLiteral("Maintenance"));
    add(new StravaPreferencesView(services.strava(), services), "strava", "arrow.triangle.2.circlepath",
        QStringLiteral("Strava"));
    add(new AboutView(QCoreApplication::applicationVersion()), "about", "info.circle", QStringLiteral("À propos"));
}

void PreferencesView::showWindow()
{
    static QPointer<PreferencesView> window;
    if (!window) {
        window = new PreferencesView(AppServices::shared(), SecretStore::shared());
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace corvel
