/*
 * Builds the pane's widgets once in the constructor, and from then on only updates them. A click
 * goes to the model. The model's `changed` leads to refresh(), which reads the whole state again
 * and sets texts, visibility and enabled states from it. No decision is taken from what a widget
 * shows, so refresh() may run at any time once the widgets exist. Both long jobs pass through
 * showJob(), and refresh() then corrects what it set, so the order of the steps in refresh()
 * matters.
 */
#include "Corvel/Settings/StravaPreferencesView.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSizePolicy>
#include <QVBoxLayout>

#include "Corvel/Services/JobProgress.h"
#include "CorvelCore/Platform/DateFormatting.h"
#include "Corvel/Settings/PaneText.h"
#include "Corvel/Shell/OpenPanel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "strava/StravaAuthService.h"

// The pictures are compiled into the application library, whose resources
// a static link does not register by itself.
static void registerSettingsResources() { Q_INIT_RESOURCE(Settings); }

namespace corvel {

// The constructor puts this text in its label once; refresh() only shows or hides the label.
QString StravaPreferencesView::missingCredentialsText()
{
    // Only what the configuration reads is named.
    return QStringLiteral("Identifiants Strava absents — renseignez les variables d'environnement "
                          "CORVEL_STRAVA_CLIENT_ID et CORVEL_STRAVA_CLIENT_SECRET, ou les clés « stravaClientID » et "
                          "« stravaClientSecret » de Settings.json.");
}

// Widgets that refresh() touches are members, the others locals; the layouts hand them all to a Qt
// parent, which deletes them. The model keeps references to `strava` and `services`, so both must
// outlive the pane.
StravaPreferencesView::StravaPreferencesView(StravaAuthService& strava, AppServices& services, QWidget* parent)
    : QWidget(parent), model_(strava, services)
{
    // Has to run before the first ":/settings/" path is read, or the icons stay empty in a static
    // link. Q_INIT_RESOURCE cannot be used inside a namespace, hence the global helper; repeating
    // it for each pane does no harm.
    registerSettingsResources();
    auto* layout = new QVBoxLayout(this);

    auto* account = new QGroupBox(QStringLiteral("Compte"));
    auto* accountLayout = new QVBoxLayout(account);

    // One holder for all that shows without an account, so that refresh() switches the block with
    // a single call. connected_ is its counterpart, and exactly one of the two is shown.
    disconnected_ = new QWidget;
    auto* disconnectedLayout = new QVBoxLayout(disconnected_);
    disconnectedLayout->setContentsMargins(0, 0, 0, 0);
    auto* connectRow = new QHBoxLayout;
    auto* invitation = new QLabel(QStringLiteral("Connectez votre compte Strava pour synchroniser vos activités."));
    invitation->setWordWrap(true);
    // The stretch of 1 gives the spare width to the wrapped invitation; the button, with 0, keeps
    // its own.
    connectRow->addWidget(invitation, 1);
    // The text is the button's own, in the window's font, so it is laid out
    // (and never clipped) like any other; the glyph and colours are Strava's.
    connect_ = new QPushButton(QStringLiteral("Se connecter avec Strava"));
    connect_->setObjectName(QStringLiteral("stravaConnect"));
    connect_->setAccessibleName(QStringLiteral("Se connecter avec Strava"));
    connect_->setIcon(QIcon(QStringLiteral(":/settings/strava/StravaGlyph.svg")));
    connect_->setIconSize(QSize(18, 18));
    connect_->setMinimumHeight(32);
    // Minimum makes the text's width the least width, so a larger font widens the button; Fixed
    // keeps the height at the size hint, or at 32 when the hint is smaller.
    connect_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A style sheet replaces the native drawing, so the pressed and disabled looks need rules of
    // their own. Without the disabled rule the button would look ready while a sign-in runs.
    connect_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #FC4C02; color: white; font-weight: bold; border: none; border-radius: 4px; "
        "padding: 6px 12px; } "
        "QPushButton:pressed { background: #D94002; } "
        "QPushButton:disabled { background: #FDA27C; color: #FFF3EC; }"));
    connectRow->addWidget(connect_, 0, Qt::AlignVCenter);
    disconnectedLayout->addLayout(connectRow);
    // Built here, but placed in the account's layout further down, outside disconnected_.
    connecting_ = new QWidget;
    auto* connectingRow = new QHBoxLayout(connecting_);
    connectingRow->setContentsMargins(0, 0, 0, 0);
    connectingRow->setSpacing(6);
    connectingRow->addWidget(PaneText::spinner(QStringLiteral("stravaConnectingSpinner")));
    connectingRow->addWidget(PaneText::caption(QStringLiteral("Autorisation dans le navigateur…")), 1);
    auto* cancelConnect = new QPushButton(QStringLiteral("Annuler"));
    cancelConnect->setObjectName(QStringLiteral("stravaCancelConnect"));
    connectingRow->addWidget(cancelConnect);
    // As a child of disconnected_ it shows only without a connection, although refresh() sets its
    // visibility from the configuration alone.
    missingCredentials_ = PaneText::caption(missingCredentialsText(), PaneText::Tone::warning);
    missingCredentials_->setObjectName(QStringLiteral("stravaMissingCredentials"));
    disconnectedLayout->addWidget(missingCredentials_);
    accountLayout->addWidget(disconnected_);

    connected_ = new QWidget;
    auto* connectedForm = new QFormLayout(connected_);
    connectedForm->setContentsMargins(0, 0, 0, 0);
    auto* state = new QWidget;
    auto* stateRow = new QHBoxLayout(state);
    stateRow->setContentsMargins(0, 0, 0, 0);
    stateRow->setSpacing(4);
    stateIcon_ = new QLabel;
    stateRow->addWidget(stateIcon_);
    stateText_ = new QLabel;
    stateText_->setObjectName(QStringLiteral("stravaState"));
    stateRow->addWidget(stateText_);
    stateRow->addStretch(1);
    connectedForm->addRow(QStringLiteral("État"), state);
    // Kept as a member because refresh() hides it together with the name; hiding the field alone
    // would leave the word standing in the form.
    athleteLabel_ = new QLabel(QStringLiteral("Athlète"));
    athlete_ = new QLabel;
    // QLabel guesses the format by default, so a name that contains tags would be drawn as markup.
    athlete_->setTextFormat(Qt::PlainText);
    athlete_->setObjectName(QStringLiteral("stravaAthlete"));
    connectedForm->addRow(athleteLabel_, athlete_);
    // Strava no longer takes the tokens: the one thing to say, and to do.
    renewal_ = PaneText::caption(QString::fromStdString(StravaAuthService::renewalText()), PaneText::Tone::warning);
    renewal_->setObjectName(QStringLiteral("stravaRenewal"));
    connectedForm->addRow(renewal_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    reconnect_ = new QPushButton(QStringLiteral("Se reconnecter"));
    reconnect_->setObjectName(QStringLiteral("stravaReconnect"));
    buttons->addWidget(reconnect_);
    // This local hides QObject::disconnect() for the rest of the constructor; `connect` below is
    // still the member function.
    auto* disconnect = new QPushButton(QStringLiteral("Déconnecter"));
    disconnect->setObjectName(QStringLiteral("stravaDisconnect"));
    buttons->addWidget(disconnect);
    buttons->addStretch(1);
    connectedForm->addRow(buttons);
    accountLayout->addWidget(connected_);
    // Shown under either state: a new sign-in may start from both.
    accountLayout->addWidget(connecting_);

    // Outside both account blocks, since a failed sign-in and a failed disconnection can leave the
    // pane in either state.
    error_ = PaneText::caption(QString(), PaneText::Tone::failure);
    error_->setTextFormat(Qt::PlainText);
    error_->setObjectName(QStringLiteral("stravaError"));
    accountLayout->addWidget(error_);
    layout->addWidget(account);

    // The group is a member so that refresh() can take the whole section away when no run could
    // work.
    sync_ = new QGroupBox(QStringLiteral("Synchronisation"));
    sync_->setObjectName(QStringLiteral("stravaSync"));
    auto* syncLayout = new QVBoxLayout(sync_);
    auto* syncForm = new QFormLayout;
    syncForm->setContentsMargins(0, 0, 0, 0);
    auto* syncRow = new QHBoxLayout;
    syncRow->setSpacing(8);
    syncSpinner_ = PaneText::spinner(QStringLiteral("stravaSyncSpinner"));
    syncRow->addWidget(syncSpinner_);
    syncProgress_ = PaneText::caption(QString());
    syncProgress_->setTextFormat(Qt::PlainText);
    syncProgress_->setWordWrap(false);
    syncProgress_->setObjectName(QStringLiteral("stravaSyncProgress"));
    // With Ignored the width of the text does not count in the layout: a long unwrapped line is
    // cut at the edge instead of widening the pane.
    syncProgress_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    syncRow->addWidget(syncProgress_, 10);
    // The button keeps its place at the row's end whether a line shows or not;
    // a line that shows takes the whole room (the stretch then takes none).
    syncRow->addStretch(0);
    syncNow_ = new QPushButton(Icons::named("arrow.down.circle"), QStringLiteral("Maintenant"));
    syncNow_->setObjectName(QStringLiteral("stravaSyncNow"));
    syncNow_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    syncRow->addWidget(syncNow_);
    syncForm->addRow(QStringLiteral("Synchroniser"), syncRow);
    // Hidden with its value until a first run has ended, as the athlete's label is without a name.
    lastSyncLabel_ = new QLabel(QStringLiteral("Dernière sync"));
    lastSync_ = new QLabel;
    lastSync_->setObjectName(QStringLiteral("stravaLastSync"));
    syncForm->addRow(lastSyncLabel_, lastSync_);
    syncLayout->addLayout(syncForm);
    // Holds the outcome of the last run, or, when there is none, the line that says when a stopped
    // run goes on.
    syncSummary_ = PaneText::caption(QString());
    syncSummary_->setTextFormat(Qt::PlainText);
    syncSummary_->setObjectName(QStringLiteral("stravaSyncSummary"));
    syncLayout->addWidget(syncSummary_);
    // What is left of a long history, between two runs.
    syncRemaining_ = PaneText::caption(QString());
    syncRemaining_->setTextFormat(Qt::PlainText);
    syncRemaining_->setObjectName(QStringLiteral("stravaSyncRemaining"));
    syncLayout->addWidget(syncRemaining_);
    syncLayout->addWidget(PaneText::caption(QStringLiteral(
        "Récupère tout l'historique de vos activités GPS, puis les nouvelles (déduplication automatique). Le débit "
        "Strava est limité : la sync s'arrête avant la limite et reprend d'elle-même là où elle s'est arrêtée.")));
    layout->addWidget(sync_);

    // Stays visible in every state of the account: refresh() never hides this group, as an export
    // needs no connection.
    auto* manual = new QGroupBox(QStringLiteral("Import manuel"));
    auto* manualLayout = new QVBoxLayout(manual);
    auto* importRow = new QHBoxLayout;
    importRow->setSpacing(8);
    import_ = new QPushButton(Icons::named("square.and.arrow.up"), QStringLiteral("Importer un export Strava…"));
    import_->setObjectName(QStringLiteral("stravaImportExport"));
    import_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    importRow->addWidget(import_);
    importSpinner_ = PaneText::spinner(QStringLiteral("stravaImportSpinner"));
    importRow->addWidget(importSpinner_);
    importProgress_ = PaneText::caption(QString());
    importProgress_->setWordWrap(false);
    importProgress_->setObjectName(QStringLiteral("stravaImportProgress"));
    // Sized like the sync line above: the text cannot push the pane wider.
    importProgress_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    importRow->addWidget(importProgress_, 1);
    importRow->addStretch(0);
    manualLayout->addLayout(importRow);
    importSummary_ = PaneText::caption(QString());
    importSummary_->setObjectName(QStringLiteral("stravaImportSummary"));
    manualLayout->addWidget(importSummary_);
    manualLayout->addWidget(PaneText::caption(QStringLiteral(
        "Pas de connexion ? Demandez votre archive sur strava.com (Réglages › Mon compte › Télécharger ou supprimer "
        "votre compte), puis importez ici le fichier ZIP ou le dossier « activities » décompressé. Déduplication "
        "automatique.")));
    layout->addWidget(manual);
    // Takes the spare height, so the groups stay at the top and the Strava mark at the bottom.
    layout->addStretch(1);

    auto* poweredBy = new QLabel;
    poweredBy->setObjectName(QStringLiteral("stravaPoweredBy"));
    poweredBy->setPixmap(QIcon(QStringLiteral(":/settings/strava/StravaPoweredBy.svg")).pixmap(QSize(120, 16)));
    poweredBy->setAlignment(Qt::AlignCenter);
    layout->addWidget(poweredBy);
    layout->addSpacing(12);

    // The sign-in, the disconnection and the run go on by themselves: the
    // pane follows their state through the model.
    connect(connect_, &QPushButton::clicked, this, [this] { model_.signIn(); });
    connect(reconnect_, &QPushButton::clicked, this, [this] { model_.signIn(); });
    connect(cancelConnect, &QPushButton::clicked, this, [this] { model_.cancelSignIn(); });
    connect(disconnect, &QPushButton::clicked, this, [this] { model_.signOut(); });
    connect(syncNow_, &QPushButton::clicked, this, [this] { model_.syncNow(); });
    connect(import_, &QPushButton::clicked, this, [this] {
        // The panel lives on the stack for this one call, with the pane as parent of its dialogs,
        // so importArchive() must be done with it when it returns.
        FileDialogOpenPanel panel(this);
        model_.importArchive(panel);
    });
    connect(&model_, &StravaPreferencesModel::changed, this, &StravaPreferencesView::refresh);
    // Nothing has been hidden so far: without this first call both account blocks and all spinners
    // would show together until the model's first change.
    refresh();
}

namespace {

// A job's line while it runs, beside its spinner, and its outcome once it
// ended; its button waits meanwhile.
void showJob(const JobProgress& job, QPushButton& start, QProgressBar& spinner, QLabel& progress, QLabel& summary)
{
    // Read once, so that the button, the spinner and both labels agree with each other.
    const bool running = job.running();
    start.setEnabled(!running);
    spinner.setVisible(running);
    progress.setVisible(running);
    // The same summary() serves twice: in the line beside the spinner during the run, below it
    // afterwards. The label not in use is emptied, so no old text comes back.
    progress.setText(running ? job.summary() : QString());
    summary.setText(running ? QString() : job.summary());
    // Null means that there is no outcome yet and hides the label; a text that is empty but not
    // null would still show it.
    summary.setVisible(!running && !job.summary().isNull());
}

} // namespace

// Sets each widget from the model's present state rather than from what changed, so repeated calls
// give the same result.
void StravaPreferencesView::refresh()
{
    const bool isConnected = model_.isConnected();
    const bool configured = model_.isConfigured();
    disconnected_->setVisible(!isConnected);
    connected_->setVisible(isConnected);
    // While a sign-in runs a second one cannot be started; cancelling it, in the row shown just
    // below, is what remains.
    connect_->setEnabled(!model_.isConnecting() && configured);
    connecting_->setVisible(model_.isConnecting());
    const bool renewing = model_.needsRenewal();
    const QColor green(0x2E, 0x9E, 0x44);
    const QColor orange = PaneText::toneColor(PaneText::Tone::warning, this);
    // Set without an account too. That does not show, since the whole row lies in connected_.
    stateIcon_->setPixmap(Icons::named(renewing ? "exclamationmark.triangle.fill" : "checkmark.circle.fill",
                                       renewing ? orange : green)
                              .pixmap(16, 16));
    stateText_->setText(renewing ? QStringLiteral("Connexion à renouveler") : QStringLiteral("Connecté"));
    Style::setTextColor(*stateText_, renewing ? orange : green);
    renewal_->setVisible(renewing);
    reconnect_->setVisible(renewing);
    reconnect_->setEnabled(!model_.isConnecting() && configured);
    missingCredentials_->setVisible(!configured);
    // Null and empty are alike here: either hides both the label and the value.
    const QString name = model_.athleteName();
    athlete_->setText(name);
    athlete_->setVisible(!name.isEmpty());
    athleteLabel_->setVisible(!name.isEmpty());
    const std::optional<QString> error = model_.error();
    error_->setText(error.value_or(QString()));
    // Follows the presence of an error, not its text.
    error_->setVisible(error.has_value());

    // A run needs tokens that Strava still takes. Connected with a renewal due, the pane shows the
    // account block and its reconnect button, but not this group.
    sync_->setVisible(isConnected && !renewing);
    // Must come before the lines below, which may replace the summary it sets or hides.
    showJob(model_.sync(), *syncNow_, *syncSpinner_, *syncProgress_, *syncSummary_);
    const bool syncing = model_.sync().running();
    // A run stopped by Strava's limit: the line that says when it goes on
    // stands out, also once the program started again (the run's own line is gone).
    const QString resume = syncing ? QString() : model_.resumeText();
    const bool waitsForLimit = !resume.isNull();
    // The run's own outcome has priority. Example: after a restart summary() is null, so showJob()
    // has just hidden the label; if resumeText() gives a text, it is put there and shown in the
    // warning colour.
    if (waitsForLimit && model_.sync().summary().isNull()) {
        syncSummary_->setText(resume);
        syncSummary_->setVisible(true);
    }
    // The run goes on by itself then; the user may still try now.
    syncNow_->setToolTip(waitsForLimit
                             ? resume + QStringLiteral(" La synchronisation reprendra d’elle-même ; « Maintenant » "
                                                       "essaie dès à présent.")
                             : QString());
    // Set at every refresh, so the label goes back to the secondary colour once no run waits.
    Style::setTextColor(*syncSummary_,
                        PaneText::toneColor(waitsForLimit ? PaneText::Tone::warning : PaneText::Tone::secondary, this));
    // Read only between runs; during one the progress line speaks instead and this label hides.
    const QString remaining = syncing ? QString() : model_.backlogText();
    syncRemaining_->setText(remaining);
    syncRemaining_->setVisible(!remaining.isNull());
    const double lastRun = model_.lastSyncRun();
    // 0 stands for never: the row disappears, and the guard below keeps 1970 from being formatted
    // as a date.
    lastSyncLabel_->setVisible(lastRun > 0);
    lastSync_->setVisible(lastRun > 0);
    if (lastRun > 0)
        lastSync_->setText(QString::fromStdString(
            DateFormatting::format(dateFromSeconds(lastRun), DateStyle::medium, DateStyle::shortStyle)));

    showJob(model_.archiveImport(), *import_, *importSpinner_, *importProgress_, *importSummary_);
    // The job is shared with the watched folder's scans, whose words are not this pane's.
    if (!model_.lastScanWasArchive()) {
        // Has to follow showJob(), which may just have shown them. The button and the spinner stay
        // as it set them, so a scan of the watched folder also holds the import button back.
        importProgress_->hide();
        importSummary_->hide();
    }
}

} // namespace corvel
