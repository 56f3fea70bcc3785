#pragma once
// The "Strava" pane: the account (connect, or its state and disconnection),
// the synchronisation of a connected account, and the import of a Strava bulk
// export for those who do not connect. Texts that come from Strava (the
// athlete's name, activity names in the progress line) are shown as plain text.

#include <QWidget>

#include "Corvel/Settings/StravaPreferencesModel.h"

class QFormLayout;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace corvel {

class AppServices;
class StravaAuthService;

class StravaPreferencesView final : public QWidget {
    Q_OBJECT
public:
    StravaPreferencesView(StravaAuthService& strava, AppServices& services, QWidget* parent = nullptr);

    /// The orange line shown while the client credentials are missing.
    static QString missingCredentialsText();

private:
    void refresh();

    StravaPreferencesModel model_;
    QWidget* disconnected_;
    QPushButton* connect_;
    QWidget* connecting_;
    QLabel* missingCredentials_;
    QWidget* connected_;
    QLabel* stateIcon_;
    QLabel* stateText_;
    QLabel* renewal_;
    QPushButton* reconnect_;
    QLabel* athlete_;
    QLabel* athleteLabel_;
    QLabel* error_;
    QGroupBox* sync_;
    QProgressBar* syncSpinner_;
    QLabel* syncProgress_;
    QPushButton* syncNow_;
    QLabel* lastSyncLabel_;
    QLabel* lastSync_;
    QLabel* syncSummary_;
    QLabel* syncRemaining_;
    QPushButton* import_;
    QProgressBar* importSpinner_;
    QLabel* importProgress_;
    QLabel* importSummary_;
};

} // namespace corvel
