#pragma once
// What the "Dossier synchronisé" pane shows and does, without widgets: the
// watched folder as stored, the check that plans a reorganisation, and its
// outcome (already tidy, or a failure, which is never shown as tidy).

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <filesystem>

namespace corvel {

class AppServices;

class OrganizationPreferencesModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString watchedFolderPath READ watchedFolderPath NOTIFY watchedFolderPathChanged)
    Q_PROPERTY(bool reorganizeAlreadyTidy READ reorganizeAlreadyTidy NOTIFY reorganizeAlreadyTidyChanged)
    Q_PROPERTY(QString reorganizeFailure READ reorganizeFailure NOTIFY reorganizeFailureChanged)
    Q_PROPERTY(QString folderFailure READ folderFailure NOTIFY folderFailureChanged)

public:
    explicit OrganizationPreferencesModel(AppServices& services, QObject* parent = nullptr);

    AppServices& services() const noexcept { return services_; }
    /// Empty when no folder is stored.
    QString watchedFolderPath() const { return watchedFolderPath_; }
    bool reorganizeAlreadyTidy() const noexcept { return reorganizeAlreadyTidy_; }
    /// Null unless the last check could not plan.
    QString reorganizeFailure() const { return reorganizeFailure_; }
    /// Null unless the last chosen folder could not be stored.
    QString folderFailure() const { return folderFailure_; }

    /// Reads the stored folder again (each time the pane comes on screen).
    QCoro::Task<> refreshWatchedFolder();
    /// Plans the moves; true when there are some to confirm.
    QCoro::Task<bool> checkReorganization();
    QCoro::Task<> applyReorganization();
    /// Stores `folder` as the watched folder; on failure shows what is really stored.
    QCoro::Task<> chooseFolder(std::filesystem::path folder);
    /// Forgets the folder and the date of its last scan.
    void forgetFolder();

signals:
    void watchedFolderPathChanged();
    void reorganizeAlreadyTidyChanged();
    void reorganizeFailureChanged();
    void folderFailureChanged();

private:
    void setWatchedFolderPath(const QString& value);
    void setReorganizeAlreadyTidy(bool value);
    void setReorganizeFailure(const QString& value);
    void setFolderFailure(const QString& value);

    AppServices& services_;
    QString watchedFolderPath_;
    bool reorganizeAlreadyTidy_ = false;
    QString reorganizeFailure_;
    QString folderFailure_;
};

} // namespace corvel
