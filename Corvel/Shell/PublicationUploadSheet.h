#pragma once
// The sheet shown over a window while a publication's files go to the
// storage zone: how many are sent out of the total, with its bar, and
// "Annuler", which stops the upload at once. It closes when the upload ends.

#include <cstddef>

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace corvel {

class PublicationUploadSheet final : public QDialog {
    Q_OBJECT

public:
    /// `total` files to send.
    PublicationUploadSheet(std::size_t total, QWidget* parent);

    /// A line of the storage client with its fraction of the upload.
    void report(const QString& line, double fraction);

    QLabel* countLabel() const noexcept { return count_; }
    QProgressBar* bar() const noexcept { return bar_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }

    /// "Envoi des fichiers : 12 / 200".
    static QString countText(std::size_t sent, std::size_t total);

signals:
    /// "Annuler", Escape or the window's close.
    void cancelRequested();

protected:
    void reject() override;

private:
    std::size_t total_;
    QLabel* count_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool cancelled_ = false;
};

} // namespace corvel
