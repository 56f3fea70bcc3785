/*
 * Gives the Strava pane one object to question and one signal, changed, to follow. It keeps no
 * copy of what it reports: the getters ask the sign-in service, the imports or the cloud
 * preferences at each call, and the commands are passed on to them. Changes from these sources end
 * in the same signal, which does not say what moved, so a listener has to read again whatever it
 * shows.
 */
#include "Corvel/Settings/StravaPreferencesModel.h"

#include <QMetaObject>
#include <QPointer>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/ImportCommands.h"
#include "strava/StravaAuthService.h"

namespace corvel {

StravaPreferencesModel::StravaPreferencesModel(StravaAuthService& strava, AppServices& services, QObject* parent)
    : QObject(parent), strava_(strava), services_(services)
{
    // The pane says whether an account is connected: the tokens are read now.
    strava_.readStoredTokens();
    // Qt undoes these connections when either end is destroyed; the observer added below is not
    // one of them and has to be removed by hand.
    connect(&services_.imports().stravaSync(), &JobProgress::changed, this, &StravaPreferencesModel::changed);
    connect(&services_.cloudPreferences(), &CloudPreferences::stravaLastSyncRunChanged, this,
            &StravaPreferencesModel::changed);
    connect(&services_.imports().watchedFolderScan(), &JobProgress::changed, this, &StravaPreferencesModel::changed);
    // The service tells its observers from wherever it changed: the model says so on the main thread.
    QPointer<StravaPreferencesModel> self(this);
    // The pointer is tested twice: when the service calls, and again when the queued call runs,
    // since the model may go in between. The returned handle is kept for the destructor.
    observer_ = strava_.addObserver([self] {
        if (self)
            QMetaObject::invokeMethod(self.data(), [self] { if (self) emit self->changed(); }, Qt::QueuedConnection);
    });
}

// Uses the service, which must therefore outlive this model.
StravaPreferencesModel::~StravaPreferencesModel() { strava_.removeObserver(observer_); }

bool StravaPreferencesModel::isConnected() const { return strava_.tokens().has_value(); }

bool StravaPreferencesModel::isConfigured() const { return strava_.oauth().isConfigured(); }

bool StravaPreferencesModel::isConnecting() const { return strava_.isConnecting(); }

bool StravaPreferencesModel::needsRenewal() const { return strava_.needsRenewal(); }

// Empty both without an account and for an account with no name. The connection is tested first
// because the tokens may only be read when there are some.
QString StravaPreferencesModel::athleteName() const
{
    return QString::fromStdString(isConnected() ? strava_.tokens()->athleteName.value_or("") : "");
}

std::optional<QString> StravaPreferencesModel::error() const
{
    if (!strava_.error())
        return std::nullopt;
    return QString::fromStdString(*strava_.error());
}

// Returns no result: how the sign-in goes is read from isConnecting, isConnected and error when
// changed is sent.
void StravaPreferencesModel::signIn() { strava_.connect(); }

void StravaPreferencesModel::cancelSignIn() { strava_.cancelConnect(); }

// The imports forget the account before the service disconnects, so they do it while the sign-in
// still stands.
void StravaPreferencesModel::signOut()
{
    services_.imports().forgetStravaAccount();
    strava_.disconnect();
}

// The imports' own live object, not a snapshot: it goes on changing after the call.
const JobProgress& StravaPreferencesModel::sync() const { return services_.imports().stravaSync(); }

void StravaPreferencesModel::syncNow() { services_.imports().syncStrava(); }

QString StravaPreferencesModel::resumeText() const { return services_.imports().stravaResumeText(); }

QString StravaPreferencesModel::backlogText() const { return services_.imports().stravaBacklogText(); }

double StravaPreferencesModel::lastSyncRun() const { return services_.cloudPreferences().stravaLastSyncRun(); }

// This is the scan of the watched folder, which need not concern Strava; lastScanWasArchive tells
// whether the last one did.
const JobProgress& StravaPreferencesModel::archiveImport() const { return services_.imports().watchedFolderScan(); }

bool StravaPreferencesModel::lastScanWasArchive() const { return services_.imports().lastScanWasStravaArchive(); }

void StravaPreferencesModel::importArchive(OpenPanel& panel) { importStravaExport(services_, panel); }

} // namespace corvel
