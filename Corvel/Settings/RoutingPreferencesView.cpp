/*
 * Lets the person choose the routing provider and enter two API keys. The provider is written to
 * the settings as soon as it is chosen; a key waits in its field, marked as edited, until commit
 * sends it to the keyring off the UI thread. Answers come back as outcomes on the view, which
 * update the KeyField flags and the notices. refresh then works out the selection, the help line
 * and the missing-key warning from the settings, those flags and the keyring state, so it has to
 * run after any of them changes.
 */
#include "Corvel/Settings/RoutingPreferencesView.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Corvel/Settings/PaneText.h"
#include "CorvelQt/SecretsOffMain.h"
#include "CorvelQt/SettingsWatch.h"
#include "Corvel/Style/Icons.h"
#include "CorvelCore/Routing/ConnectorRouter.h"
#include "CorvelCore/Platform/PreferenceKeys.h"

namespace corvel {

namespace {

// Where the two keys are obtained: the OpenRouteService developer sign-up
// page and the GraphHopper home page.
const QString orsSignUp = QStringLiteral("https://openrouteservice.org/dev/#/signup");
const QString graphHopperHome = QStringLiteral("https://www.graphhopper.com/");

// A view need not end with a zero byte, so its length is passed along.
QString text(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

// The label's colour only: it keeps its caption size.
void showTone(QLabel& label, PaneText::Tone tone)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, PaneText::toneColor(tone, &label));
    label.setPalette(palette);
}

} // namespace

bool routingKeyPresent(const QString& key)
{
    qsizetype start = 0;
    qsizetype end = key.size();
    while (start < end && (key[start] == u' ' || key[start] == u'\t'))
        ++start;
    // Bounded by start, not by 0, so a text made of blanks alone stops here without crossing it.
    while (end > start && (key[end - 1] == u' ' || key[end - 1] == u'\t'))
        --end;
    return end > start;
}

// No provider, or one that needs no key, gives false whatever the two flags say. With ors chosen
// and only the GraphHopper key present the answer is true, as a key counts for its own provider
// alone. Whatever needs a key and is not ors is taken to be graphhopper: a third such provider
// would need a branch of its own.
bool routingKeyMissing(std::optional<RoutingProvider> provider, bool orsKeyPresent, bool graphHopperKeyPresent)
{
    if (!provider || !requiresAPIKey(*provider))
        return false;
    return *provider == RoutingProvider::ors ? !orsKeyPresent : !graphHopperKeyPresent;
}

RoutingPreferencesView::RoutingPreferencesView(Settings& defaults, SecretStore& secrets, QWidget* parent)
    : QWidget(parent),
      defaults_(defaults),
      secrets_(secrets),
      ors_{RoutingProvider::ors, ConnectorRouter::orsKeyAccount},
      graphHopper_{RoutingProvider::graphhopper, ConnectorRouter::graphHopperKeyAccount}
{
    auto* layout = new QVBoxLayout(this);

    auto* providerBox = new QGroupBox(QStringLiteral("Fournisseur de routage"));
    auto* providerLayout = new QVBoxLayout(providerBox);
    auto* providerForm = new QFormLayout;
    provider_ = new QComboBox;
    provider_->setObjectName(QStringLiteral("routingProvider"));
    provider_->setAccessibleName(QStringLiteral("Fournisseur"));
    // The item's text is for reading and its data is the raw value kept in the settings. Saving
    // and finding the selection both go through the data, so a display name can change without
    // touching what is stored.
    for (const RoutingProvider p : allCases<RoutingProvider>())
        provider_->addItem(text(displayName(p)), text(rawValue(p)));
    providerForm->addRow(QStringLiteral("Fournisseur"), provider_);
    providerLayout->addLayout(providerForm);
    help_ = PaneText::caption(QString());
    help_->setObjectName(QStringLiteral("routingHelp"));
    providerLayout->addWidget(help_);
    warning_ = new QWidget;
    warning_->setObjectName(QStringLiteral("routingKeyWarning"));
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(6);
    const QColor orange = PaneText::toneColor(PaneText::Tone::warning, this);
    auto* warningIcon = new QLabel;
    warningIcon->setPixmap(Icons::named("exclamationmark.triangle.fill", orange).pixmap(14, 14));
    warningRow->addWidget(warningIcon, 0, Qt::AlignTop);
    warningRow->addWidget(PaneText::caption(
                              QStringLiteral("Ce fournisseur nécessite une clé API (ci-dessous). Sans clé, le "
                                             "routage bascule sur le repli BRouter."),
                              PaneText::Tone::warning),
                          1);
    providerLayout->addWidget(warning_);
    layout->addWidget(providerBox);

    auto* keysBox = new QGroupBox(QStringLiteral("Clés API"));
    auto* keysLayout = new QVBoxLayout(keysBox);
    auto* keysForm = new QFormLayout;
    // The slots below keep a reference to the field after this lambda has returned. That works
    // because the fields passed in are members of the view; a local KeyField could not be used
    // here.
    const auto addKeyRow = [&](KeyField& field, const QString& name, const QString& url) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        field.edit = new QLineEdit;
        field.edit->setEchoMode(QLineEdit::Password);
        field.edit->setMinimumWidth(220);
        field.edit->setObjectName(QString::fromUtf8(field.account));
        field.edit->setAccessibleName(name);
        row->addWidget(field.edit, 1);
        auto* link = new QToolButton;
        const QIcon icon = Icons::named("questionmark.circle");
        if (icon.isNull())
            link->setText(QStringLiteral("?"));
        else
            link->setIcon(icon);
        link->setAutoRaise(true);
        link->setToolTip(QStringLiteral("Obtenir une clé ") + name);
        link->setAccessibleName(QStringLiteral("Obtenir une clé ") + name);
        connect(link, &QToolButton::clicked, this, [url] { QDesktopServices::openUrl(QUrl(url)); });
        row->addWidget(link);
        keysForm->addRow(name, row);

        // textEdited is sent for the person's typing but not for clear(). When commit empties the
        // field after saving, edited thus stays false; with textChanged the next commit would find
        // an empty edited field and remove the key just stored.
        connect(field.edit, &QLineEdit::textEdited, this, [this, &field] {
            field.edited = true;
            refresh();
        });
        // Also sent when the field is left with nothing typed; commit then finds edited false and
        // does nothing.
        connect(field.edit, &QLineEdit::editingFinished, this, [this, &field] { commit(field); });
    };
    addKeyRow(ors_, QStringLiteral("OpenRouteService"), orsSignUp);
    addKeyRow(graphHopper_, QStringLiteral("GraphHopper"), graphHopperHome);
    keysLayout->addLayout(keysForm);
    keyringNotice_ = PaneText::caption(QString());
    keyringNotice_->setObjectName(QStringLiteral("routingKeyringState"));
    keysLayout->addWidget(keyringNotice_);
    keyFailure_ = PaneText::caption(QString(), PaneText::Tone::failure);
    keyFailure_->setObjectName(QStringLiteral("routingKeyFailure"));
    keyFailure_->hide();
    keysLayout->addWidget(keyFailure_);
    keyInClear_ = PaneText::caption(QStringLiteral("Clé conservée en clair : aucun trousseau n'est disponible"),
                                    PaneText::Tone::warning);
    keyInClear_->setObjectName(QStringLiteral("routingKeyInClear"));
    keyInClear_->hide();
    keysLayout->addWidget(keyInClear_);
    keysLayout->addWidget(PaneText::caption(
        QStringLiteral("Les clés restent sur cet appareil (non synchronisées, jamais partagées). OSRM, IGN, BRouter "
                       "et Ligne droite n'en demandent pas.")));
    layout->addWidget(keysBox);

    auto* profileBox = new QGroupBox(QStringLiteral("Profil"));
    auto* profileLayout = new QVBoxLayout(profileBox);
    profileLayout->addWidget(PaneText::caption(
        QStringLiteral("Le profil de déplacement (à pied / vélo / route & moto / ligne droite) se choisit par "
                       "parcours, dans la barre d'outils de l'éditeur d'itinéraire.")));
    layout->addWidget(profileBox);
    layout->addStretch(1);

    // activated answers the person's choice alone, not the index that refresh sets, so showing a
    // stored value never writes it back.
    connect(provider_, &QComboBox::activated, this, [this](int index) {
        defaults_.set(PreferenceKeys::routingProvider, provider_->itemData(index).toString().toStdString());
        refresh();
    });
    // Brings in a provider changed elsewhere while the pane is open. Only this one setting is
    // watched; the key state comes through the keyring answers.
    new SettingsWatch(defaults_, {PreferenceKeys::routingProvider.name}, [this] { refresh(); }, this);

    // Needs the settings alone, so it can be right before the keyring has answered; showStoredKeys
    // asks again afterwards.
    showKeyInClear();
    readStoredKeys();
    refresh();
}

// The first lambda runs off the UI thread and touches no widget; the second receives its result
// and updates the pane. Until then the state is reading, and present holds back the missing-key
// warning.
void RoutingPreferencesView::readStoredKeys()
{
    keyringState_ = KeyringState::reading;
    showKeyringState();
    // The router's own reading, which also moves a key left in the settings
    // file into the store; first a look-up of its own, which tells a keyring
    // that does not answer from one that holds no key.
    callSecretsOffMain(
        this,
        [secrets = secrets_, &defaults = defaults_]() mutable {
            // Starts with all three flags false. Leaving early with them unchanged means "no
            // answer", which is different from answered being true with no key found.
            StoredKeys keys;
            // The password is thrown away: what counts is whether the call throws. An account that
            // merely holds no key must not end up in the catch, or an empty keyring would pass for
            // a silent one.
            try {
                (void)secrets.password(ConnectorRouter::orsKeyAccount);
            } catch (const SecretStoreError&) {
                return keys;
            }
            keys.answered = true;
            const ConnectorRouter router(defaults, secrets);
            // Only whether a key exists goes back to the pane, not the key itself.
            keys.ors = router.apiKey(RoutingProvider::ors).has_value();
            keys.graphHopper = router.apiKey(RoutingProvider::graphhopper).has_value();
            return keys;
        },
        [this](const Outcome<StoredKeys>& outcome) { showStoredKeys(outcome.value.value_or(StoredKeys{})); });
}

// An outcome without a value arrives here as a default StoredKeys, hence as noAnswer with no key
// stored. Text typed while the keyring was being read is kept: the stored flags and the
// placeholders change, not the fields' contents or their edited flags.
void RoutingPreferencesView::showStoredKeys(const StoredKeys& keys)
{
    keyringState_ = keys.answered ? KeyringState::answered : KeyringState::noAnswer;
    ors_.stored = keys.ors;
    graphHopper_.stored = keys.graphHopper;
    for (KeyField* field : {&ors_, &graphHopper_})
        showField(*field);
    showKeyringState();
    // The reading may have moved a key out of the settings file since the constructor looked.
    showKeyInClear();
    refresh();
}

// One label serves two messages, so its tone is set with its text; otherwise the warning would
// keep the quiet colour of the reading line.
void RoutingPreferencesView::showKeyringState()
{
    switch (keyringState_) {
    case KeyringState::reading:
        keyringNotice_->setText(QStringLiteral("Lecture du trousseau de clés…"));
        showTone(*keyringNotice_, PaneText::Tone::secondary);
        keyringNotice_->show();
        break;
    case KeyringState::noAnswer:
        keyringNotice_->setText(QStringLiteral(
            "Aucun trousseau de clés ne répond : impossible de savoir si des clés sont enregistrées."));
        showTone(*keyringNotice_, PaneText::Tone::warning);
        keyringNotice_->show();
        break;
    case KeyringState::answered:
        keyringNotice_->hide();
        break;
    }
}

void RoutingPreferencesView::showKeyInClear()
{
    // A key the move could not take out of the settings file is still used
    // from there: the person is told until a keyring takes it.
    keyInClear_->setVisible(defaults_.value(PreferenceKeys::legacyOrsApiKey).has_value()
                            || defaults_.value(PreferenceKeys::legacyGraphHopperApiKey).has_value());
}

// A placeholder shows only in an empty field, which is how a stored key is announced without being
// displayed.
void RoutingPreferencesView::showField(KeyField& field)
{
    field.edit->setPlaceholderText(field.stored ? QStringLiteral("Clé enregistrée") : QStringLiteral("Clé API"));
}

// Typed text outranks the store: with a key stored and the field just emptied by hand, the answer
// is false and the warning can show before anything is committed.
bool RoutingPreferencesView::present(const KeyField& field) const
{
    if (field.edited)
        return routingKeyPresent(field.edit->text());
    // No warning about a missing key before the keyring said whether it holds one.
    return keyringState_ == KeyringState::reading || field.stored;
}

// Writes no setting and can be called as often as needed; it reads everything afresh.
void RoutingPreferencesView::refresh()
{
    // A stored value that names no provider selects none.
    const std::optional<RoutingProvider> provider =
        fromRawValue<RoutingProvider>(defaults_.value(PreferenceKeys::routingProvider));
    {
        const QSignalBlocker block(provider_);
        // -1 leaves the box without a selection; findData gives the same when no item carries the
        // value.
        provider_->setCurrentIndex(provider ? provider_->findData(text(rawValue(*provider))) : -1);
    }
    // Without a valid provider the help line is that of osrm, though the box selects none. The
    // warning is given the empty provider itself and so stays hidden.
    help_->setText(text(summary(provider.value_or(RoutingProvider::osrm))));
    warning_->setVisible(routingKeyMissing(provider, present(ors_), present(graphHopper_)));
}

// Sends a field's text to the keyring once per change. Leaving a field and then hiding the pane
// both lead here; the second call finds edited false and returns.
void RoutingPreferencesView::commit(KeyField& field)
{
    if (!field.edited)
        return;
    // Cleared before the call starts, so that typing during the wait sets it again and the answer
    // can tell.
    field.edited = false;
    const std::string typed = field.edit->text().toStdString();
    // The settings entry where this provider's key may still lie in the clear.
    const std::string_view legacyKey = field.provider == RoutingProvider::ors
                                           ? PreferenceKeys::legacyOrsApiKey.name
                                           : PreferenceKeys::legacyGraphHopperApiKey.name;
    // The work gets copies of the strings, as it may not read the field from its thread. The
    // settings entry is removed last: if the store throws, that line is not reached and the key
    // left there can still be used.
    callSecretsOffMain(
        this,
        [secrets = secrets_, &defaults = defaults_, account = std::string(field.account),
         legacy = std::string(legacyKey), typed] {
            // Stored exactly as typed; an emptied field forgets the key.
            if (typed.empty())
                secrets.remove(account);
            else
                secrets.setPassword(account, typed);
            // The key now in the keyring replaces one left in the clear, which
            // the router would otherwise read first.
            defaults.remove(legacy);
        },
        [this, &field, typed](const Outcome<std::monostate>& outcome) {
            // Read before the flag can be set again below. If "abc" is sent and the person goes on
            // to "abcd" before the answer, this is true: "abcd" stays in the field, still edited,
            // and the next commit sends it.
            const bool typedSince = field.edited;
            if (outcome.error) {
                // Two kinds of error have a remedy to suggest; anything else gets the general
                // message.
                const auto kind = secretStoreErrorKind(outcome.error);
                keyFailure_->setText(
                    kind == SecretStoreErrorKind::noDefaultCollection
                        ? QStringLiteral("Le trousseau de clés n'a pas de trousseau par défaut et aucun n'a pu être "
                                         "créé : la clé n'a pas été enregistrée. Créez un trousseau par défaut (dans "
                                         "« Mots de passe et clés », par exemple), puis recommencez.")
                    : kind == SecretStoreErrorKind::lockedCollection
                        ? QStringLiteral("Le trousseau de clés par défaut est verrouillé : la clé n'a pas été "
                                         "enregistrée. Déverrouillez-le (dans « Mots de passe et clés », par exemple), "
                                         "puis recommencez.")
                        : QStringLiteral("Le trousseau de clés ne répond pas : la clé n'a pas été enregistrée."));
                keyFailure_->show();
                // What was typed stays in the field, to be stored at the next try.
                if (!typedSince && !field.edit->text().isEmpty())
                    field.edited = true;
                // The stored flag and the placeholder stay as they were, since nothing new was
                // saved.
                return;
            }
            keyFailure_->hide();
            // The write has removed the entry in the clear, so its notice may now go.
            showKeyInClear();
            // Judged from the text that was sent, not from the field, which may have changed
            // since. An empty text gives false, and so do blanks alone, although they were stored
            // as typed.
            field.stored = routingKeyPresent(QString::fromStdString(typed));
            // Emptied so that the key leaves the screen and the placeholder can show, unless newer
            // text is waiting.
            if (!typedSince)
                field.edit->clear();
            showField(field);
            refresh();
        });
}

// Returns before the keyring has answered; the outcomes reach the pane later. A field without new
// typing is skipped.
void RoutingPreferencesView::commitKeys()
{
    commit(ors_);
    commit(graphHopper_);
}

// Changing tabs or closing the window hides the pane, perhaps with the cursor still in a field;
// what was typed there is sent now.
void RoutingPreferencesView::hideEvent(QHideEvent* event)
{
    commitKeys();
    QWidget::hideEvent(event);
}

} // namespace corvel
