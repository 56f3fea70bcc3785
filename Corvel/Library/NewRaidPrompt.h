#pragma once
// The "Nouveau raid" prompt of the library list: the raid's name for the
// selected activities, proposed by the library, and "Créer" / "Annuler".
// Window-modal, deleted once closed.

#include <QDialog>
#include <QString>

#include <cstddef>

class QLineEdit;

namespace corvel {

class NewRaidPrompt final : public QDialog {
    Q_OBJECT
public:
    NewRaidPrompt(std::size_t activityCount, const QString& suggestedName, QWidget* parent);

    /// The typed name without its spaces and tabs at both ends; a blank one is "Nouveau raid".
    QString chosenName() const;

signals:
    /// "Créer", with the chosen name.
    void created(const QString& name);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* name_;
};

} // namespace corvel
