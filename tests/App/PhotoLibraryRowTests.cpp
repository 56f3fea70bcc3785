// The hub's photo library and the "Photothèque" row of the general pane: the
// folders follow the settings, a change rescans, the row adds, removes and
// rescans, over a real hub in a temporary home.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Settings/GeneralPreferencesView.h"
#include "Corvel/Settings/PhotoLibraryRow.h"
#include "Corvel/Shell/OpenPanel.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelQt/WaitFor.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// Stands in for the system dialog: a folder request returns at once with whatever the test has put
// in `folder`, so a click on the add button runs through without a window.
class ChosenFolder final : public OpenPanel {
public:
    std::optional<fs::path> folder;
    std::vector<fs::path> chooseFiles(const QString&, const QStringList&) override { return {}; }
    std::optional<fs::path> chooseFolder(const QString&, const QString&) override { return folder; }
    std::optional<fs::path> chooseStravaExport() override { return std::nullopt; }
};

// Encodes a real JPEG, whatever the file name says. The assertion returns from this helper alone,
// so a failed save marks the test as failed but does not stop its caller.
void writePhoto(const fs::path& path)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPEG"));
}

struct PhotoLibraryHub : testing::Test {
    void SetUp() override
    {
        // The default folder (the XDG Pictures folder) is looked for in the temporary home.
        if (const char* old = std::getenv("HOME"))
            oldHome = old;
        ::setenv("HOME", home.path().c_str(), 1);
        // The hub member is already built when this runs, but its folders come from `home.path()`
        // and not from HOME. The photos must be on disk before a test asks for a scan.
        fs::create_directories(photos);
        writePhoto(photos / "IMG_1.JPG");
        writePhoto(photos / "IMG_2.JPG");
    }
    void TearDown() override { ::setenv("HOME", oldHome.c_str(), 1); }
    // Waits up to 20 s while the event loop runs. Not running is not enough, since that also holds
    // before a first scan has begun; the summary shows that one has reported.
    bool scanned()
    {
        return QTest::qWaitFor([&] { return !jobs().rescanProgress().running() && !jobs().rescanProgress().summary().isNull(); },
                               20000);
    }
    PhotoLibraryJobs& jobs() { return hub.photoLibrary(); }

    std::string oldHome;
    // Declared ahead of `photos` and `hub`, whose initialisers read its path. Members are
    // destroyed in reverse order, so the hub is gone before its directory.
    test::TempDir home;
    fs::path photos = home.path() / "Photos";
    AppServices hub{AppServices::Folders::under(home.path())};
};

TEST_F(PhotoLibraryHub, TheFoldersFollowTheSettingsAndAChangeRescans)
{
    auto open = jobs().opened();
    ASSERT_NE(waitOrThrow(open), nullptr);
    ASSERT_NE(jobs().library(), nullptr);
    EXPECT_TRUE(jobs().storedFolders().empty());
    EXPECT_EQ(jobs().library()->options().indexFile, home.path() / "data" / "PhotoLibrary.sqlite");

    // Saves the list as a JSON array of paths and starts a scan without a further call, which the
    // two photos from SetUp then prove.
    jobs().setFolders({photos});
    EXPECT_EQ(hub.defaults().value(PreferenceKeys::photoLibraryFolders), "[\"" + photos.string() + "\"]");
    ASSERT_TRUE(scanned());
    EXPECT_EQ(jobs().rescanProgress().summary(), QStringLiteral("2 photos et vidéos dans la photothèque"));
    EXPECT_EQ(jobs().library()->options().folders, std::vector<fs::path>{photos});
    EXPECT_EQ(jobs().library()->count(), 2U);

    // Unreadable text counts as no folders. In a readable array the number and the empty string
    // are dropped, and the other two keep their order.
    EXPECT_EQ(PhotoLibraryJobs::foldersFromText("not json"), std::vector<fs::path>{});
    EXPECT_EQ(PhotoLibraryJobs::foldersFromText("[\"/a\", 3, \"\", \"/b\"]"), (std::vector<fs::path>{"/a", "/b"}));
    // None, one and several have separate wordings, and thousands are grouped with a narrow
    // no-break space, U+202F.
    EXPECT_EQ(PhotoLibraryJobs::countSummary(0), QStringLiteral("Aucune photo ni vidéo dans la photothèque"));
    EXPECT_EQ(PhotoLibraryJobs::countSummary(1), QStringLiteral("1 photo ou vidéo dans la photothèque"));
    EXPECT_EQ(PhotoLibraryJobs::countSummary(12345), QStringLiteral("12\u202F345 photos et vidéos dans la photothèque"));
}

TEST_F(PhotoLibraryHub, TheRowAddsRemovesAndRescans)
{
    GeneralPreferencesView pane(hub.defaults());
    ChosenFolder panel;
    auto* row = new PhotoLibraryRow(jobs(), &panel);
    pane.addPhotoLibraryRow(row);
    auto* list = pane.findChild<QListWidget*>(QStringLiteral("photoLibraryFolders"));
    auto* remove = pane.findChild<QPushButton*>(QStringLiteral("photoLibraryRemove"));
    auto* rescan = pane.findChild<QPushButton*>(QStringLiteral("photoLibraryRescan"));
    auto* status = pane.findChild<QLabel*>(QStringLiteral("photoLibraryStatus"));
    ASSERT_TRUE(list && remove && rescan && status);

    // None chosen: the default folder, marked so, which cannot be removed.
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->text().endsWith(QStringLiteral(" (par défaut)")));
    // Selecting the row first matters: the button is then disabled because of what the row is, not
    // for lack of a selection.
    list->setCurrentRow(0);
    EXPECT_FALSE(remove->isEnabled());

    // Choosing one keeps the default beside it.
    panel.folder = photos;
    pane.findChild<QPushButton*>(QStringLiteral("photoLibraryAdd"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 2; }, 5000));
    EXPECT_EQ(list->item(1)->text(), QString::fromStdString(photos.string()));
    ASSERT_TRUE(scanned());
    // The default can be removed now that another folder stands beside it, unlike when it was
    // alone.
    list->setCurrentRow(0);
    ASSERT_TRUE(remove->isEnabled());
    remove->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 1; }, 5000));
    EXPECT_EQ(jobs().storedFolders(), std::vector<fs::path>{photos});
    // The label is awaited rather than `scanned()`, which could pass at once on the summary left
    // by the earlier scan.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == QStringLiteral("2 photos et vidéos dans la photothèque"); },
                                20000));

    writePhoto(photos / "IMG_3.JPG");
    ASSERT_TRUE(rescan->isEnabled());
    rescan->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == QStringLiteral("3 photos et vidéos dans la photothèque"); },
                                20000));
}

} // namespace
} // namespace corvel
