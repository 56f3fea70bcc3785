#pragma once
// The "Photothèque" row of the general pane: the folders of the photo
// library (the default one marked as such while none is chosen), adding and
// removing a folder, and a rescan with its progress bar and line (the
// library's own rescans show there too: at start, on a change of the folders
// or of their files).

#include <QWidget>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace corvel {

class PhotoLibraryJobs;
class OpenPanel;

class PhotoLibraryRow final : public QWidget {
    Q_OBJECT
public:
    /// `panel` chooses folders (none: a file dialog over this row).
    explicit PhotoLibraryRow(PhotoLibraryJobs& photos, OpenPanel* panel = nullptr, QWidget* parent = nullptr);

    /// The rows as shown ("/home/…/Images (par défaut)" while none is chosen).
    QStringList shownFolders() const;

private:
    void refresh();
    void showProgress();
    void addFolder();
    void removeFolder();

    PhotoLibraryJobs& photos_;
    OpenPanel* panel_;
    QListWidget* list_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* rescan_;
    QProgressBar* bar_;
    QLabel* status_;
};

} // namespace corvel
