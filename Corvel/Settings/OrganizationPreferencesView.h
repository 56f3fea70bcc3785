#pragma once
// The "Dossier synchronisé" pane: the fixed pattern of the stored files with
// the action that moves them into it, and the watched folder.

#include <QWidget>

#include <functional>
#include <optional>

#include "Corvel/Settings/OrganizationPreferencesModel.h"

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace corvel {

class OrganizationPreferencesView final : public QWidget {
    Q_OBJECT
public:
    /// Asks for a folder; nothing when the user cancels.
    using FolderPicker = std::function<std::optional<QString>(QWidget*)>;

    explicit OrganizationPreferencesView(AppServices& services, QWidget* parent = nullptr);

    OrganizationPreferencesModel& model() noexcept { return model_; }
    /// The folder panel, by default the platform's; tests give their own.
    void setFolderPicker(FolderPicker picker) { picker_ = std::move(picker); }
    /// The reorganisation's confirmation while it is shown, else none.
    QMessageBox* reorganizeConfirmation() const { return confirmation_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void checkReorganization();
    void confirm();

    OrganizationPreferencesModel model_;
    FolderPicker picker_;
    QProgressBar* spinner_;
    QLabel* status_;
    QPushButton* reorganize_;
    QLabel* folder_;
    QLabel* folderFailure_;
    QPushButton* forget_;
    QMessageBox* confirmation_ = nullptr;
};

} // namespace corvel
