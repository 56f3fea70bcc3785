#pragma once
// Stands for the system share picker, which does not exist here: a small
// dialog over one file that opens its folder, copies the file to the
// clipboard (as a file address that file managers and mail programs paste)
// or saves a copy elsewhere. Reports nothing back.

#include <QDialog>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace corvel {

class SavePanel;

class ShareDialog final : public QDialog {
    Q_OBJECT

public:
    ShareDialog(std::filesystem::path file, QWidget* parent = nullptr);

    /// The panel of "Enregistrer une copie…" (a Qt file dialog unless replaced).
    void setSavePanel(std::shared_ptr<SavePanel> panel) { savePanel_ = std::move(panel); }

    /// Puts the file on the clipboard as a file address.
    void copyToClipboard() const;
    /// Asks where to copy the file and copies it there atomically; false when
    /// cancelled or when the copy fails.
    bool saveCopy();

private:
    std::filesystem::path file_;
    std::shared_ptr<SavePanel> savePanel_;
};

/// What a screen places behind its content to present the share dialog: each
/// update that finds the host's flag raised and a file schedules the dialog
/// for the next turn of the event loop, then lowers the flag through `lower`.
class ShareSheetPresenter final : public QObject {
    Q_OBJECT

public:
    explicit ShareSheetPresenter(QWidget* anchor) : QObject(anchor), anchor_(anchor) {}

    void update(bool isPresented, const std::optional<std::filesystem::path>& url, std::function<void()> lower);
    /// The dialog last shown, while it is open.
    ShareDialog* dialog() const { return dialog_; }

private:
    QWidget* anchor_;
    QPointer<ShareDialog> dialog_;
};

} // namespace corvel
