/*
 * Drives the export chooser without showing it: a folder is set, a name selected and the choice
 * confirmed, and the outcome is read from the dialog before it is destroyed. A zip file or a
 * folder that looks like an export closes the dialog with a path; another folder is entered
 * instead.
 */
#include <gtest/gtest.h>

#include <QFileDialog>

#include <filesystem>
#include <fstream>

#include "Corvel/Shell/StravaExportDialog.h"
#include "tests/support/TempDir.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

// The panel shown on `folder` with `name` selected, then its choice confirmed.
struct Choice {
    bool accepted = false;
    fs::path chosen;
    fs::path shownFolder;
};

Choice choose(const fs::path& folder, const std::string& name)
{
    StravaExportDialog dialog;
    // The directory is set first because the selected name is looked up in it.
    dialog.setDirectory(QString::fromStdString(folder.string()));
    dialog.selectFile(QString::fromStdString(name));
    dialog.accept();
    return {dialog.result() == QDialog::Accepted, dialog.chosenPath(), dialog.directory().absolutePath().toStdString()};
}

} // namespace

TEST(StravaExportDialog, TakesAZipFileOrAnUnpackedExportFolder)
{
    test::TempDir dir;
    fs::create_directories(dir / "export-2024/activities");
    fs::create_directories(dir / "just-activities/activities");
    fs::create_directories(dir / "holidays");
    std::ofstream(dir / "export.zip") << "PK";

    struct Case {
        std::string name;
        bool accepted;
        fs::path chosen;
    };
    const std::vector<Case> cases{
        {"export.zip", true, dir / "export.zip"},
        {"export-2024", true, dir / "export-2024"},
        {"activities", true, dir / "just-activities/activities"},
        {"holidays", false, {}}, // an ordinary folder is opened, not taken
    };
    for (const auto& c : cases) {
        // "activities" is picked from inside its parent, so the folder itself can be chosen as
        // well as the export around it.
        const fs::path folder = c.name == "activities" ? dir / "just-activities" : dir.path();
        const Choice choice = choose(folder, c.name);
        EXPECT_EQ(choice.accepted, c.accepted) << c.name;
        if (c.accepted)
            EXPECT_EQ(choice.chosen, c.chosen) << c.name;
        else
            EXPECT_EQ(fs::path(choice.shownFolder), dir / c.name) << c.name;
    }
}
