#pragma once
// The two screens of the update gate: the sheet that offers a newer build, and
// the screen that replaces a window's content while this build is too old.

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace corvel {

class UpdateGate;

/// "Nouvelle version disponible": the build offered, its notes when there
/// are some, "Plus tard" and "Mettre à jour" (the default button).
class UpdateAvailableView final : public QDialog {
    Q_OBJECT

public:
    UpdateAvailableView(const QString& notes, std::int64_t latestBuild, std::function<void()> onUpdate,
                        QWidget* parent = nullptr);

    QPushButton* updateButton() const noexcept { return updateButton_; }
    QPushButton* laterButton() const noexcept { return laterButton_; }

private:
    QPushButton* updateButton_;
    QPushButton* laterButton_;
};

/// "Mise à jour requise": no way around it, only the download of the latest
/// version. Shown, it reads the feed again, so that a feed that lowers the
/// minimum reopens the windows.
class UpdateRequiredView final : public QWidget {
    Q_OBJECT

public:
    explicit UpdateRequiredView(UpdateGate& gate, QWidget* parent = nullptr);

    QPushButton* downloadButton() const noexcept { return downloadButton_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    UpdateGate& gate_;
    QLabel* message_;
    QPushButton* downloadButton_;
};

} // namespace corvel
