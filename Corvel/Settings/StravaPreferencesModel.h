#pragma once
// What the "Strava" pane shows and does, without widgets: the account (its
// sign-in, state and disconnection), the synchronisation of a connected
// account, and the import of a Strava bulk export. The sign-in, the
// disconnection and the runs go on by themselves; `changed` says that any of
// them moved.

#include <QObject>
#include <QString>

#include <optional>

namespace corvel {

class AppServices;
class JobProgress;
class OpenPanel;
class StravaAuthService;

class StravaPreferencesModel final : public QObject {
    Q_OBJECT

public:
    StravaPreferencesModel(StravaAuthService& strava, AppServices& services, QObject* parent = nullptr);
    ~StravaPreferencesModel() override;

    // ---- The account

    bool isConnected() const;
    /// The client credentials are there.
    bool isConfigured() const;
    bool isConnecting() const;
    /// Strava no longer takes the tokens.
    bool needsRenewal() const;
    /// As Strava gives it; empty when unknown or not connected.
    QString athleteName() const;
    /// Why the last sign-in or disconnection failed, if it did.
    std::optional<QString> error() const;
    /// A sign-in in the browser (also to renew a connection).
    void signIn();
    void cancelSignIn();
    /// Forgets what the synchronisation knew of the account, then its tokens.
    void signOut();

    // ---- The synchronisation

    const JobProgress& sync() const;
    void syncNow();
    /// When a run stopped by Strava's limit goes on; null while none waits.
    QString resumeText() const;
    /// What is left of a long history; null for nothing.
    QString backlogText() const;
    /// When the last run ended, in seconds since 1970; 0 for never.
    double lastSyncRun() const;

    // ---- The bulk export

    /// The scan of a picked export, which it shares with the watched folder's.
    const JobProgress& archiveImport() const;
    /// The last scan was of a Strava export, not of the watched folder.
    bool lastScanWasArchive() const;
    /// Asks `panel` for an export and imports it at once.
    void importArchive(OpenPanel& panel);

signals:
    void changed();

private:
    StravaAuthService& strava_;
    AppServices& services_;
    int observer_;
};

} // namespace corvel
