#pragma once
// The "Itinéraire" pane: the routing provider of planned routes, one help line
// per provider, and the two personal keys that OpenRouteService and
// GraphHopper need. The provider goes to the user defaults at once; the keys
// go to the Secret Service, never to the settings file, and a stored key is
// never shown again: its field only says that one is stored. The keyring is
// asked off the UI thread: the pane shows at once, and says what it learnt
// (or that no keyring answered) when the answer comes.

#include <QWidget>

#include <optional>

#include "CorvelCore/Platform/SecretStore.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Routing/RoutingProvider.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace corvel {

/// True when the provider needs a key and has none: the orange warning.
/// `orsKey` and `graphHopperKey` are what the user holds (typed, or present
/// in the store), before trimming.
bool routingKeyMissing(std::optional<RoutingProvider> provider, bool orsKeyPresent, bool graphHopperKeyPresent);
/// A key counts as present once spaces and tabs are trimmed from both ends.
bool routingKeyPresent(const QString& key);

class RoutingPreferencesView final : public QWidget {
    Q_OBJECT
public:
    RoutingPreferencesView(Settings& defaults, SecretStore& secrets, QWidget* parent = nullptr);

    /// Stores what was typed in the key fields (also done when a field is
    /// left); the keyring takes them off the UI thread.
    void commitKeys();

    /// Where the keys' state stands: being read, read, or unknown because no keyring answered.
    enum class KeyringState { reading, answered, noAnswer };
    KeyringState keyringState() const { return keyringState_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    struct KeyField {
        RoutingProvider provider;
        const char* account;
        QLineEdit* edit = nullptr;
        bool stored = false; ///< a usable key is in the store
        bool edited = false; ///< the user typed since the last commit
    };
    struct StoredKeys {
        bool answered = false;
        bool ors = false;
        bool graphHopper = false;
    };

    void refresh();
    void readStoredKeys();
    void showStoredKeys(const StoredKeys& keys);
    void showKeyringState();
    void commit(KeyField& field);
    bool present(const KeyField& field) const;
    void showField(KeyField& field);
    void showKeyInClear();

    Settings& defaults_;
    SecretStore& secrets_;
    QComboBox* provider_;
    QLabel* help_;
    QWidget* warning_;
    QLabel* keyFailure_;
    QLabel* keyInClear_;
    QLabel* keyringNotice_;
    KeyringState keyringState_ = KeyringState::reading;
    KeyField ors_;
    KeyField graphHopper_;
};

} // namespace corvel
