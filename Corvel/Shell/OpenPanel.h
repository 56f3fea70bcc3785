#pragma once
// The open panels of the imports, behind a small interface so that tests give
// their own answer; the hub only ever takes the chosen paths. The real one is
// a modal Qt file dialog over a window.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <vector>

namespace corvel {

class OpenPanel {
public:
    virtual ~OpenPanel() = default;
    /// The existing files the user picks (none when cancelled). `nameFilters`
    /// as Qt file dialogs take them ("Traces (*.gpx *.fit *.tcx)").
    virtual std::vector<std::filesystem::path> chooseFiles(const QString& title, const QStringList& nameFilters) = 0;
    /// A folder, or none when cancelled; `message` says what to pick.
    virtual std::optional<std::filesystem::path> chooseFolder(const QString& title, const QString& message) = 0;
    /// A Strava bulk export: its .zip file or the folder it was unpacked to.
    virtual std::optional<std::filesystem::path> chooseStravaExport() = 0;
    /// An Apple Health export: the iPhone's export.zip or the folder it was
    /// unpacked to; a panel that only picks folders offers the folder.
    virtual std::optional<std::filesystem::path> chooseAppleHealthExport();
};

/// Modal QFileDialogs over `parent` (none: application-modal). Chosen names
/// keep their bytes as on disk, even where they are not UTF-8.
class FileDialogOpenPanel final : public OpenPanel {
public:
    explicit FileDialogOpenPanel(QWidget* parent = nullptr) : parent_(parent) {}
    std::vector<std::filesystem::path> chooseFiles(const QString& title, const QStringList& nameFilters) override;
    std::optional<std::filesystem::path> chooseFolder(const QString& title, const QString& message) override;
    std::optional<std::filesystem::path> chooseStravaExport() override;
    std::optional<std::filesystem::path> chooseAppleHealthExport() override;

private:
    // A panel asked after an await may outlive its window.
    QPointer<QWidget> parent_;
};

} // namespace corvel
