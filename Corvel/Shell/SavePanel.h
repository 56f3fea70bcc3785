#pragma once
// The save panel of the exports, behind a small interface so that tests give
// their own answer. The real one is a modal Qt file dialog.

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>

class QWidget;

namespace corvel {

class SavePanel {
public:
    virtual ~SavePanel() = default;
    /// The address the user confirms, or none when the panel is cancelled.
    /// `nameFilters` as Qt file dialogs take them ("GPX (*.gpx)").
    virtual std::optional<std::filesystem::path> choose(const QString& title, const QString& proposedName,
                                                        const QStringList& nameFilters) = 0;
};

/// Where the open and save panels start: the folder of the last file or
/// folder chosen in one of them in this run, else the home folder (never the
/// process's working folder, a terminal's).
QString panelStartFolder();
/// Remembers the folder of `chosen` (a file) or `chosen` itself (a folder).
void rememberPanelChoice(const QString& chosen);

/// A modal QFileDialog over `parent` (none: application-modal).
class FileDialogSavePanel final : public SavePanel {
public:
    explicit FileDialogSavePanel(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<std::filesystem::path> choose(const QString& title, const QString& proposedName,
                                                const QStringList& nameFilters) override;

private:
    QWidget* parent_;
};

} // namespace corvel
