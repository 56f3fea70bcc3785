// The settings window and its panes under QTest, over a real hub, store,
// Drive folder and settings file in a temporary home; the key tests use the
// Secret Service of the test session.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/WatchedFolderStore.h"
#include "Corvel/Settings/GeneralPreferencesView.h"
#include "Corvel/Settings/MaintenanceView.h"
#include "Corvel/Settings/OrganizationPreferencesView.h"
#include "Corvel/Settings/PreferencesView.h"
#include "Corvel/Settings/RoutingPreferencesView.h"
#include "Corvel/Settings/StravaPreferencesView.h"
#include "Corvel/Shell/AppInfo.h"
#include "CorvelCore/Platform/SecretStore.h"
#include "CorvelCore/Routing/ConnectorRouter.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "strava/StravaAuthService.h"
#include "tests/App/HubFixtures.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"
#include "tests/support/Quiesce.h"
#include "CorvelQt/WaitFor.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// Finds a widget by its object name and type, at any depth. When none matches, the failure message
// gives the name and the result is null.
template <typename W>
W* child(QWidget& parent, const char* name)
{
    W* found = parent.findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

/// Serves the event loop until `done` holds (or a few seconds passed).
template <typename F>
bool waitUntil(F done)
{
    // The limit is 10,000 ms. Events are processed while waiting, which lets timers, queued
    // signals and background results reach the panes. False means the time ran out, so callers use
    // ASSERT where later lines depend on the result.
    return QTest::qWaitFor(done, 10000);
}

// Each test gets its own temporary folders and a hub over them, so no setting or activity passes
// from one test to the next.
struct Panes : testing::Test {
    // Style and font are fixed once for the suite, because several tests compare widths and size
    // hints that would otherwise follow the desktop's theme.
    static void SetUpTestSuite()
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    }

    // Goes through the importer's two steps, proposal then commit, and returns the new activity's
    // id. The day is part of the file name, so different days give different files; the same day
    // twice would reuse the name.
    Uuid import(int day, const std::string& title = "Sortie")
    {
        const auto file = test::writeGpx(files / fmt::format("sortie-{}.gpx", day), day);
        return hub.importer().commitImport(hub.importer().proposeImport(file), ActivityType::hiking, title);
    }

    /// What the settings file holds on disk, read afresh.
    // What the file holds once the pending writes are saved.
    Settings onDisk()
    {
        // The flush comes first, or a value still waiting to be written would look absent. A new
        // Settings object then reads the file, so the caller checks what was saved and not what
        // the hub has in memory.
        hub.defaults().flush();
        return Settings(hub.defaults().file());
    }

    // Declared before the hub, so the folders exist when it opens its files and are removed only
    // after it has been destroyed.
    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
};

// ---- General

TEST_F(Panes, GeneralShowsTheDefaultsOfAnEmptyStore)
{
    GeneralPreferencesView pane(hub.defaults());
    auto* layer = child<QComboBox>(pane, "defaultMapLayer");
    EXPECT_EQ(layer->currentData().toString(), QStringLiteral("ign_scan25"));
    EXPECT_EQ(layer->count(), 16);
    // `findData` answers -1 for a value the list lacks: the slope map is not offered as a default
    // layer.
    EXPECT_EQ(layer->findData(QStringLiteral("ign_slopes")), -1);
    EXPECT_EQ(child<QLabel>(pane, "pauseThresholdLabel")->text(), QStringLiteral("Durée minimale d'une pause : 5 min"));
    EXPECT_EQ(child<QLabel>(pane, "pauseRadiusLabel")->text(), QStringLiteral("Rayon d'immobilité : 40 m"));
    EXPECT_TRUE(child<QCheckBox>(pane, "photosSelectedByDefault")->isChecked());
    // Showing writes nothing.
    EXPECT_FALSE(onDisk().contains("defaultMapLayer"));
    EXPECT_FALSE(onDisk().contains("pauseRadiusMeters"));
}

// Steps far past each end and reads the file after each move, so both the clamping and the
// immediate write are checked.
TEST_F(Panes, GeneralSteppersKeepTheirBoundsAndWriteAtOnce)
{
    GeneralPreferencesView pane(hub.defaults());
    auto* threshold = child<QDoubleSpinBox>(pane, "pauseThresholdMinutes");
    auto* radius = child<QDoubleSpinBox>(pane, "pauseRadiusMeters");

    // Ten steps down from the default of 5 would pass below zero; the value stops at 1. A hundred
    // up from there stops at 60.
    threshold->stepBy(-10);
    EXPECT_EQ(onDisk().number("pauseThresholdMinutes"), 1);
    threshold->stepBy(100);
    EXPECT_EQ(onDisk().number("pauseThresholdMinutes"), 60);
    EXPECT_EQ(child<QLabel>(pane, "pauseThresholdLabel")->text(), QStringLiteral("Durée minimale d'une pause : 60 min"));

    // One step takes the default 40 to 45, so a step is 5 m. The long moves after it stop at 10
    // and then at 150.
    radius->stepBy(1);
    EXPECT_EQ(onDisk().number("pauseRadiusMeters"), 45);
    radius->stepBy(-100);
    EXPECT_EQ(onDisk().number("pauseRadiusMeters"), 10);
    radius->stepBy(100);
    EXPECT_EQ(onDisk().number("pauseRadiusMeters"), 150);

    child<QCheckBox>(pane, "photosSelectedByDefault")->click();
    // Checked before the value, to show that the click wrote an explicit false and that the key is
    // not merely missing.
    EXPECT_TRUE(onDisk().contains("photosSelectedByDefault"));
    EXPECT_FALSE(onDisk().boolean("photosSelectedByDefault"));

    auto* layer = child<QComboBox>(pane, "defaultMapLayer");
    const int osm = layer->findData(QStringLiteral("osm"));
    ASSERT_GE(osm, 0);
    layer->setCurrentIndex(osm);
    // `setCurrentIndex` does not emit `activated`, which Qt keeps for a choice made by the user,
    // so the test emits it to stand for that choice.
    emit layer->activated(osm);
    EXPECT_EQ(onDisk().string("defaultMapLayer"), "osm");
}

// Starts from values the controls could not have produced themselves, a radius between two steps
// and a layer outside the list, and checks that displaying them leaves the stored layer alone.
TEST_F(Panes, GeneralLabelsTheWholeNumberAndFollowsChangesMadeElsewhere)
{
    hub.defaults().set("pauseRadiusMeters", 42.5);
    hub.defaults().set("defaultMapLayer", std::string("ign_slopes"));
    GeneralPreferencesView pane(hub.defaults());
    EXPECT_EQ(child<QLabel>(pane, "pauseRadiusLabel")->text(), QStringLiteral("Rayon d'immobilité : 42 m"));
    // The slope map is no choice: nothing is selected and nothing written.
    EXPECT_EQ(child<QComboBox>(pane, "defaultMapLayer")->currentIndex(), -1);
    EXPECT_EQ(onDisk().string("defaultMapLayer"), "ign_slopes");

    // As the settings mirror writes a value from another machine.
    hub.defaults().set("pauseThresholdMinutes", 12.0);
    // The change was made on the settings and not through the pane, so the label is given time to
    // follow.
    EXPECT_TRUE(waitUntil([&] {
        return child<QLabel>(pane, "pauseThresholdLabel")->text() == QStringLiteral("Durée minimale d'une pause : 12 min");
    }));

    // The label truncates toward zero: 0.99 gives 0 and -3.7 gives -3, where rounding would give 1
    // and -4. A number too large for 64 bits is held at the largest one, and NaN reads as 0; a
    // bare cast of either to an integer would be undefined behaviour.
    const struct {
        double value;
        const char* label;
    } cases[] = {{0.99, "0"}, {-3.7, "-3"}, {1e300, "9223372036854775807"}, {std::nan(""), "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(GeneralPreferencesView::radiusLabel(c.value),
                  QStringLiteral("Rayon d'immobilité : ") + QString::fromUtf8(c.label) + QStringLiteral(" m"))
            << c.value;
}

// ---- Routing

TEST(RoutingKeyWarning, ShowsOnlyForAProviderThatNeedsTheKeyItLacks)
{
    // The other provider's key never counts: OpenRouteService with only a GraphHopper key is still
    // warned about. Providers that need no key, and no provider at all, give no warning even with
    // both fields empty.
    const struct {
        std::optional<RoutingProvider> provider;
        const char* orsKey;
        const char* graphHopperKey;
        bool warned;
    } cases[] = {
        {RoutingProvider::ors, "", "clé", true},
        {RoutingProvider::ors, " \t ", "", true},
        {RoutingProvider::ors, " k ", "", false},
        {RoutingProvider::ors, "\n", "", false}, // only spaces and tabs are trimmed
        {RoutingProvider::graphhopper, "clé", "", true},
        {RoutingProvider::graphhopper, "", "x", false},
        {RoutingProvider::osrm, "", "", false},
        {RoutingProvider::ign, "", "", false},
        {RoutingProvider::brouter, "", "", false},
        {RoutingProvider::line, "", "", false},
        {std::nullopt, "", "", false},
    };
    for (const auto& c : cases) {
        // Two steps as in the pane: each text is first reduced to present or absent, then the
        // provider decides which of the two answers matters.
        const bool warned = routingKeyMissing(c.provider, routingKeyPresent(QString::fromUtf8(c.orsKey)),
                                              routingKeyPresent(QString::fromUtf8(c.graphHopperKey)));
        EXPECT_EQ(warned, c.warned) << (c.provider ? rawValue(*c.provider) : "none") << " «" << c.orsKey << "» «"
                                    << c.graphHopperKey << "»";
    }
}

// The random part of the service name keeps each test's keys apart from those of other tests,
// other runs and the program itself.
struct RoutingPane : Panes {
    SecretStore secrets{"com.velmont.Corvel.tests." + Uuid::random().toString(), SecretStore::sessionCollection};

    // Reading an account that holds nothing returns an empty optional, not an exception, so only a
    // keyring that cannot be used makes this false. Tests that need one call it first and skip
    // themselves.
    bool keyringAnswers() const
    {
        try {
            secrets.password("probe");
            return true;
        } catch (const SecretStoreError&) {
            return false;
        }
    }
};

TEST_F(RoutingPane, StartsOnOsrmWithItsHelpAndNoWarning)
{
    RoutingPreferencesView pane(hub.defaults(), secrets);
    // A child of a window that was not shown reports itself invisible, so without this the checks
    // that a warning is hidden would pass whatever the pane did.
    pane.show();
    auto* provider = child<QComboBox>(pane, "routingProvider");
    EXPECT_EQ(provider->currentText(), QStringLiteral("OSRM (OpenStreetMap)"));
    EXPECT_EQ(child<QLabel>(pane, "routingHelp")->text(),
              QString::fromUtf8(summary(RoutingProvider::osrm).data()));
    EXPECT_FALSE(child<QWidget>(pane, "routingKeyWarning")->isVisible());
    EXPECT_TRUE(child<QLineEdit>(pane, "orsApiKey")->text().isEmpty());

    // A provider name the list does not know leaves the box without a selection, and the key
    // warning stays hidden because no known provider asks for a key.
    hub.defaults().set("routingProvider", std::string("nimbus"));
    EXPECT_TRUE(waitUntil([&] { return provider->currentIndex() == -1; }));
    EXPECT_FALSE(child<QWidget>(pane, "routingKeyWarning")->isVisible());
}

// A key left in the settings file from before the keyring stays there, and in
// use, while no Secret Service takes it: the pane says so. Once one answers,
// the key moves there and the notice goes.
TEST_F(RoutingPane, AKeyLeftInTheClearIsNamedUntilAKeyringTakesIt)
{
    // Put in the settings before either pane exists, as a pane looks for the old key when it reads
    // the keyring.
    hub.defaults().set(PreferenceKeys::legacyOrsApiKey, std::string("k-ancienne"));
    {
        // A collection that does not exist refuses every item, as no keyring would.
        SecretStore noKeyring{"com.velmont.Corvel.tests." + Uuid::random().toString(),
                              "/org/freedesktop/secrets/collection/absente"};
        RoutingPreferencesView pane(hub.defaults(), noKeyring);
        pane.show();
        // Waits for the reading to end with whatever outcome, since the keyring used here cannot
        // answer.
        ASSERT_TRUE(waitUntil([&] { return pane.keyringState() != RoutingPreferencesView::KeyringState::reading; }));
        auto* notice = child<QLabel>(pane, "routingKeyInClear");
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text(), QStringLiteral("Clé conservée en clair : aucun trousseau n'est disponible"));
        // The key must still be in the settings: removing it before a keyring has accepted it
        // would lose the only copy.
        EXPECT_EQ(hub.defaults().value(PreferenceKeys::legacyOrsApiKey), "k-ancienne");
    }
    // Placed after the first half, which needs no keyring, so that half is checked in any session.
    if (!keyringAnswers())
        GTEST_SKIP() << "no Secret Service in this session";
    RoutingPreferencesView pane(hub.defaults(), secrets);
    pane.show();
    ASSERT_TRUE(waitUntil([&] { return pane.keyringState() == RoutingPreferencesView::KeyringState::answered; }));
    EXPECT_FALSE(child<QLabel>(pane, "routingKeyInClear")->isVisible());
    EXPECT_FALSE(child<QLabel>(pane, "routingKeyringState")->isVisible());
    // The move has two sides, both checked: the key is in the keyring, and the entry in the
    // settings is gone.
    EXPECT_EQ(secrets.password("orsApiKey"), "k-ancienne");
    EXPECT_FALSE(hub.defaults().value(PreferenceKeys::legacyOrsApiKey).has_value());
}

// Follows one key through its life: typed, stored, recognised by a second pane, then erased. Each
// pane must first reach `answered`, since until then it does not know whether a key is stored.
TEST_F(RoutingPane, ATypedKeyGoesToTheSecretServiceNeverToTheSettingsFile)
{
    if (!keyringAnswers())
        GTEST_SKIP() << "no Secret Service in this session";
    {
        RoutingPreferencesView pane(hub.defaults(), secrets);
        pane.show();
        ASSERT_TRUE(waitUntil([&] { return pane.keyringState() == RoutingPreferencesView::KeyringState::answered; }));
        auto* provider = child<QComboBox>(pane, "routingProvider");
        const int ors = provider->findData(QStringLiteral("ors"));
        provider->setCurrentIndex(ors);
        emit provider->activated(ors);
        EXPECT_EQ(onDisk().string("routingProvider"), "ors");
        auto* warning = child<QWidget>(pane, "routingKeyWarning");
        EXPECT_TRUE(warning->isVisible());

        auto* key = child<QLineEdit>(pane, "orsApiKey");
        EXPECT_EQ(key->echoMode(), QLineEdit::Password);
        key->setFocus();
        // Spaces alone do not count as a key, so the warning stays. The next characters are added
        // to the same field and it goes at once, before anything is saved.
        QTest::keyClicks(key, QStringLiteral("   "));
        EXPECT_TRUE(warning->isVisible());
        QTest::keyClicks(key, QStringLiteral("k-123 "));
        EXPECT_FALSE(warning->isVisible());
        QTest::keyClick(key, Qt::Key_Return);

        ASSERT_TRUE(waitUntil([&] { return key->text().isEmpty(); })); // never shown again
        // The stored text keeps its three leading spaces and the trailing one: trimming serves
        // only to decide whether a key is present.
        EXPECT_EQ(secrets.password("orsApiKey"), "   k-123 ");           // as typed
        EXPECT_EQ(key->placeholderText(), QStringLiteral("Clé enregistrée"));
        EXPECT_FALSE(warning->isVisible());
    }
    // Searches the raw bytes of the file, so the key would be found under any entry name.
    QFile file(QString::fromStdString(hub.defaults().file().string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("k-123"));

    // A new pane knows the key is there without showing it.
    RoutingPreferencesView again(hub.defaults(), secrets);
    again.show();
    ASSERT_TRUE(waitUntil([&] { return again.keyringState() == RoutingPreferencesView::KeyringState::answered; }));
    EXPECT_TRUE(child<QLineEdit>(again, "orsApiKey")->text().isEmpty());
    EXPECT_FALSE(child<QWidget>(again, "routingKeyWarning")->isVisible());

    // Emptying the field forgets the key.
    auto* key = child<QLineEdit>(again, "orsApiKey");
    key->setFocus();
    // The field is already empty although a key is stored, so a character is typed and removed to
    // make a real edit that ends empty.
    QTest::keyClicks(key, QStringLiteral("x"));
    QTest::keyClick(key, Qt::Key_Backspace);
    // The warning follows the text at once, while the stored key is removed only after Return.
    EXPECT_TRUE(child<QWidget>(again, "routingKeyWarning")->isVisible());
    QTest::keyClick(key, Qt::Key_Return);
    // The placeholder going back to its first wording shows that the removal is done; the keyring
    // is read only then.
    EXPECT_TRUE(waitUntil([&] { return child<QLineEdit>(again, "orsApiKey")->placeholderText() == QStringLiteral("Clé API"); }));
    EXPECT_EQ(secrets.password("orsApiKey"), std::nullopt);
}

// ---- Maintenance

TEST_F(Panes, MaintenanceShowsNothingBeforeAnyJob)
{
    MaintenanceView pane(hub);
    pane.show();
    // The widgets of a row share a stem: the button's name followed by "Spinner", "Progress" or
    // "Summary" gives the others.
    for (const char* name : {"renameAll", "recalculateSources", "reprocessAll", "reconstructLibrary", "deleteAll"}) {
        EXPECT_TRUE(child<QPushButton>(pane, name)->isEnabled()) << name;
        EXPECT_FALSE(child<QProgressBar>(pane, (std::string(name) + "Spinner").c_str())->isVisible()) << name;
    }
    for (const char* name : {"renameAllSummary", "recalculateSourcesSummary", "reprocessAllSummary",
                             "reconstructLibrarySummary", "deleteAllSummary"})
        EXPECT_FALSE(child<QLabel>(pane, name)->isVisible()) << name;
}

// Watches a real rebuild from inside its progress signal, because the intermediate states are gone
// by the time the wait returns.
TEST_F(Panes, MaintenanceDisablesTheRebuildAndTheDeletionWhileTheRebuildRuns)
{
    // The files are written straight into the synced documents folder and not imported, so the
    // rebuild has three activities to find by itself.
    for (int day = 1; day <= 3; ++day)
        test::writeGpx(hub.driveContainer()->documentsURL() / fmt::format("j{}.gpx", day), day);
    MaintenanceView pane(hub);
    pane.show();
    struct Seen {
        bool rebuild, deletion, rename, rebuildLine;
        QString deletionLine;
    };
    std::vector<Seen> seen;
    // Receiver of the connection below. Declared after `pane` and `seen`, it is destroyed before
    // them, which cuts the connection while everything the lambda uses still exists; the hub and
    // its signal outlive the test body.
    QObject context;
    const JobProgress& whole = hub.libraryJobs().wholeLibrary();
    QObject::connect(&whole, &JobProgress::changed, &context, [&] {
        // Keeps only the moments when the job runs and has a progress line. The bare start and the
        // final change are left out, so three files give exactly three entries.
        if (!whole.running() || whole.summary().isNull())
            return;
        seen.push_back({child<QPushButton>(pane, "reconstructLibrary")->isEnabled(),
                        child<QPushButton>(pane, "deleteAll")->isEnabled(),
                        child<QPushButton>(pane, "renameAll")->isEnabled(),
                        child<QLabel>(pane, "reconstructLibraryProgress")->isVisible(),
                        child<QLabel>(pane, "deleteAllProgress")->text()});
    });
    QTest::mouseClick(child<QPushButton>(pane, "reconstructLibrary"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !hub.libraryJobs().wholeLibrary().running(); }));
    ASSERT_EQ(seen.size(), 3U);
    for (const Seen& s : seen) {
        EXPECT_FALSE(s.rebuild);
        EXPECT_FALSE(s.deletion);
        // Renaming has a job of its own and stays available. The rebuild and the deletion share
        // `wholeLibrary()`, which is why both buttons are disabled and the deletion's row shows
        // its running text though nothing is being deleted.
        EXPECT_TRUE(s.rename);
        EXPECT_TRUE(s.rebuildLine);
        EXPECT_EQ(s.deletionLine, QStringLiteral("Suppression en cours…"));
    }
    EXPECT_TRUE(child<QPushButton>(pane, "reconstructLibrary")->isEnabled());
    EXPECT_EQ(child<QLabel>(pane, "reconstructLibrarySummary")->text(), QStringLiteral("3 activité(s) reconstruite(s)"));
    EXPECT_TRUE(child<QLabel>(pane, "reconstructLibrarySummary")->isVisible());
    // Said under its own box only.
    for (const char* name : {"renameAllSummary", "recalculateSourcesSummary", "reprocessAllSummary", "deleteAllSummary"})
        EXPECT_FALSE(child<QLabel>(pane, name)->isVisible()) << name;
}

// Drives the job objects by hand, with no work behind them, to check states a real job passes
// through too quickly. The checks follow each call without a wait, so the pane must update during
// the call.
TEST_F(Panes, MaintenanceRunningFlagWithoutProgressAndEachBoxsOwnOutcome)
{
    MaintenanceView pane(hub);
    pane.show();
    hub.libraryJobs().renaming().start();
    EXPECT_FALSE(child<QPushButton>(pane, "renameAll")->isEnabled());
    EXPECT_TRUE(child<QProgressBar>(pane, "renameAllSpinner")->isVisible());
    EXPECT_TRUE(child<QLabel>(pane, "renameAllProgress")->text().isEmpty());
    EXPECT_TRUE(child<QPushButton>(pane, "recalculateSources")->isEnabled());
    EXPECT_FALSE(child<QLabel>(pane, "renameAllSummary")->isVisible());
    hub.libraryJobs().renaming().finish(QStringLiteral("2 renommée(s)"));
    EXPECT_EQ(child<QLabel>(pane, "renameAllSummary")->text(), QStringLiteral("2 renommée(s)"));
    EXPECT_TRUE(child<QLabel>(pane, "renameAllSummary")->isVisible());
    for (const char* name : {"recalculateSourcesSummary", "reprocessAllSummary", "reconstructLibrarySummary",
                             "deleteAllSummary"})
        EXPECT_FALSE(child<QLabel>(pane, name)->isVisible()) << name;

    // The rebuild row shows nothing while its flag runs without a line.
    hub.libraryJobs().wholeLibrary().start();
    // The one shared flag shows differently in the two rows: the rebuild's spinner waits for a
    // progress line, whereas the deletion's appears as soon as the flag is set.
    EXPECT_FALSE(child<QProgressBar>(pane, "reconstructLibrarySpinner")->isVisible());
    EXPECT_TRUE(child<QProgressBar>(pane, "deleteAllSpinner")->isVisible());
    EXPECT_FALSE(child<QPushButton>(pane, "reconstructLibrary")->isEnabled());
    // Ends the job without a summary, so the shared flag is not left running.
    hub.libraryJobs().wholeLibrary().finish();
}

// Covers both answers to the confirmation in turn, on the same pane: first cancel, which must
// leave the activity, then confirm, which must remove it.
TEST_F(Panes, MaintenanceDeletionAsksFirstAndCancelDeletesNothing)
{
    import(1);
    MaintenanceView pane(hub);
    pane.show();
    child<QPushButton>(pane, "deleteAll")->click();
    // The click has already returned with the box open, so the box does not block and the test can
    // go on to press its buttons.
    QMessageBox* box = pane.deleteConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Supprimer toutes les données ?"));
    // Wide enough for its title in the title bar, beside the bar's buttons.
    QFont bold = box->font();
    // The title is measured in bold, as a title bar may draw it, with 100 pixels added for the
    // bar's buttons. The same measure is repeated later, because the new text could change the
    // box's size.
    bold.setBold(true);
    EXPECT_GT(box->sizeHint().width(), QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 100);
    // It counts what goes.
    ASSERT_TRUE(waitUntil([&] { return box->informativeText().startsWith(QStringLiteral("1 activité, avec son fichier")); }))
        << box->informativeText().toStdString();
    EXPECT_GT(box->sizeHint().width(), QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 100)
        << "still once the count is said";
    box->findChild<QPushButton*>(QStringLiteral("cancelDeleteAll"))->click();
    // Nothing signals that a deletion did not happen, so the test lets the background work finish
    // before counting the activities.
    ASSERT_TRUE(test::quiesce()); // a deletion would run on the pool
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 1U);
    EXPECT_FALSE(hub.libraryJobs().wholeLibrary().running());

    // A rebuild's count, said under « Récupération », goes with everything.
    waitOrThrow(hub.libraryJobs().reconstructLibrary());
    ASSERT_TRUE(waitUntil([&] { return child<QLabel>(pane, "reconstructLibrarySummary")->isVisible(); }));
    child<QPushButton>(pane, "deleteAll")->click();
    ASSERT_NE(pane.deleteConfirmation(), nullptr);
    pane.deleteConfirmation()->findChild<QPushButton*>(QStringLiteral("confirmDeleteAll"))->click();
    ASSERT_TRUE(waitUntil([&] { return !hub.lastMaintenanceSummary().isNull(); }));
    EXPECT_TRUE(hub.repository().fetchSummaries().empty());
    // Said under « Zone de danger », and under no other box.
    ASSERT_TRUE(waitUntil([&] { return child<QLabel>(pane, "deleteAllSummary")->isVisible(); }));
    EXPECT_EQ(child<QLabel>(pane, "deleteAllSummary")->text(), hub.lastMaintenanceSummary());
    for (const char* name : {"renameAllSummary", "recalculateSourcesSummary", "reprocessAllSummary",
                             "reconstructLibrarySummary"})
        EXPECT_FALSE(child<QLabel>(pane, name)->isVisible()) << name;
}

// ---- Organisation

TEST_F(Panes, OrganisationTellsATidyLibraryAndAFailedPlanApart)
{
    import(1);
    OrganizationPreferencesView pane(hub);
    pane.show();
    auto* status = child<QLabel>(pane, "reorganizeStatus");
    child<QPushButton>(pane, "reorganizeNow")->click();
    // The activity has just been filed by the import under the current template, so the plan has
    // nothing to move and no confirmation opens.
    ASSERT_TRUE(waitUntil([&] { return pane.model().reorganizeAlreadyTidy(); }));
    EXPECT_EQ(status->text(), QStringLiteral("Déjà organisé selon le modèle."));
    EXPECT_EQ(pane.reorganizeConfirmation(), nullptr);

    // Renaming a column makes the plan's query fail inside the database, a failure that reaches
    // the pane by the ordinary route.
    hub.persistence().write([](StoreConnection& c) { c.execute("ALTER TABLE Activity RENAME COLUMN title TO gone"); });
    child<QPushButton>(pane, "reorganizeNow")->click();
    ASSERT_TRUE(waitUntil([&] { return !pane.model().reorganizeFailure().isNull(); }));
    // The first run left this flag set, so the second must clear it; otherwise a failed plan would
    // still be announced as a tidy library.
    EXPECT_FALSE(pane.model().reorganizeAlreadyTidy());
    EXPECT_NE(status->text(), QStringLiteral("Déjà organisé selon le modèle."));
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Impossible de préparer la réorganisation")));
}

// Plans the same moves twice: the first plan is cancelled and must leave everything as it was, the
// second is confirmed and watched while it runs.
TEST_F(Panes, OrganisationConfirmsTheMovesAndCancelMovesNothing)
{
    // The title changes after the file was put in place, so each file's path no longer matches the
    // template and three moves are due.
    for (int day = 1; day <= 3; ++day)
        hub.repository().updateTitle(import(day), "Nouveau titre");
    OrganizationPreferencesView pane(hub);
    pane.show();
    child<QPushButton>(pane, "reorganizeNow")->click();
    ASSERT_TRUE(waitUntil([&] { return pane.reorganizeConfirmation() != nullptr; }));
    QMessageBox* box = pane.reorganizeConfirmation();
    EXPECT_EQ(box->findChild<QPushButton*>(QStringLiteral("confirmReorganize"))->text(),
              QStringLiteral("Déplacer 3 fichier(s)"));
    EXPECT_TRUE(box->informativeText().startsWith(QStringLiteral("3 fichier(s) seront déplacés dans le dossier synchronisé")));
    box->findChild<QPushButton*>(QStringLiteral("cancelReorganize"))->click();
    ASSERT_TRUE(test::quiesce()); // a move would run on the pool
    // Cancelling drops the move and not the plan: the count stays at 3, and the missing summary
    // shows that no reorganisation finished.
    EXPECT_EQ(hub.pendingReorganizeCount(), 3);
    EXPECT_TRUE(hub.lastMaintenanceSummary().isNull());

    child<QPushButton>(pane, "reorganizeNow")->click();
    ASSERT_TRUE(waitUntil([&] { return pane.reorganizeConfirmation() != nullptr; }));
    bool disabledWhileRunning = false;
    QObject context;
    const JobProgress& reorganization = hub.libraryJobs().reorganization();
    QObject::connect(&reorganization, &JobProgress::changed, &context, [&] {
        // Sampled while the job runs with a progress line, the only time the button is disabled
        // and the status text shown. Each such change overwrites the flag, so the last one
        // decides.
        if (reorganization.running() && !reorganization.summary().isNull())
            disabledWhileRunning = !child<QPushButton>(pane, "reorganizeNow")->isEnabled()
                && child<QLabel>(pane, "reorganizeStatus")->text() == QStringLiteral("Réorganisation des fichiers…");
    });
    pane.reorganizeConfirmation()->findChild<QPushButton*>(QStringLiteral("confirmReorganize"))->click();
    ASSERT_TRUE(waitUntil([&] { return !hub.lastMaintenanceSummary().isNull(); }));
    EXPECT_EQ(hub.lastMaintenanceSummary(), QStringLiteral("3 fichier(s) réorganisé(s)."));
    EXPECT_TRUE(disabledWhileRunning);
}

// Takes the pane through a folder that fails, one that works, then forgetting it, and checks at
// each stage that the label, the button and the stored bookmark agree.
TEST_F(Panes, OrganisationWatchedFolderChosenForgottenAndRefused)
{
    OrganizationPreferencesView pane(hub);
    std::optional<QString> chosen;
    // Replaces the folder dialog. `chosen` is captured by reference, so giving it a new value
    // before a click decides what that click receives.
    pane.setFolderPicker([&](QWidget*) { return chosen; });
    pane.show();
    auto* path = child<QLabel>(pane, "watchedFolderPath");
    auto* forget = child<QPushButton>(pane, "forgetWatchedFolder");
    // The saved folder is looked up after the pane is built, so even the text for no folder has to
    // be waited for.
    ASSERT_TRUE(waitUntil([&] { return path->text() == QStringLiteral("Aucun dossier configuré."); }));
    EXPECT_FALSE(forget->isEnabled());

    // A folder that cannot be bookmarked: an error, and no path.
    chosen = QString::fromStdString((home.path() / "nulle-part").string());
    child<QPushButton>(pane, "chooseWatchedFolder")->click();
    ASSERT_TRUE(waitUntil([&] { return !pane.model().folderFailure().isNull(); }));
    EXPECT_TRUE(child<QLabel>(pane, "watchedFolderFailure")->isVisible());
    EXPECT_TRUE(pane.model().watchedFolderPath().isEmpty());
    EXPECT_EQ(path->text(), QStringLiteral("Aucun dossier configuré."));
    EXPECT_FALSE(hub.defaults().contains(PreferenceKeys::watchedImportFolderBookmark.name));

    chosen = QString::fromStdString(files.path().string());
    child<QPushButton>(pane, "chooseWatchedFolder")->click();
    ASSERT_TRUE(waitUntil([&] { return !pane.model().watchedFolderPath().isEmpty(); }));
    // A successful choice also removes the message left by the failed one.
    EXPECT_FALSE(child<QLabel>(pane, "watchedFolderFailure")->isVisible());
    EXPECT_TRUE(forget->isEnabled());
    EXPECT_TRUE(hub.defaults().contains(PreferenceKeys::watchedImportFolderBookmark.name));
    EXPECT_FALSE(hub.defaults().contains(PreferenceKeys::watchedImportFolderLastScanDate.name)); // the choice scans nothing

    // Choosing a folder records no scan date, so one is set by hand; otherwise its absence after
    // forgetting would prove nothing.
    WatchedFolderStore::setWatchedFolderLastScanDate(hub.defaults(), now());
    forget->click();
    EXPECT_FALSE(onDisk().contains(PreferenceKeys::watchedImportFolderBookmark.name));
    EXPECT_FALSE(onDisk().contains(PreferenceKeys::watchedImportFolderLastScanDate.name));
    EXPECT_EQ(path->text(), QStringLiteral("Aucun dossier configuré."));
}

// Checks the shape of the shortened path rather than its exact text, which depends on the
// temporary folder's name.
TEST_F(Panes, OrganisationShowsALongPathOnTwoLinesCutInTheMiddle)
{
    fs::path deep = files.path();
    // Twelve nested names of 28 or 29 characters, with their separators, add 350 characters, too
    // many for two lines at the width set below.
    for (int i = 0; i < 12; ++i)
        deep /= fmt::format("dossier-synchronise-numero-{}", i);
    fs::create_directories(deep);
    ASSERT_TRUE(WatchedFolderStore::setWatchedFolder(hub.defaults(), deep));
    OrganizationPreferencesView pane(hub);
    pane.resize(560, 400);
    pane.show();
    ASSERT_TRUE(waitUntil([&] { return !pane.model().watchedFolderPath().isEmpty(); }));
    const QString shown = child<QLabel>(pane, "watchedFolderPath")->text();
    const QStringList lines = shown.split(u'\n');
    ASSERT_EQ(lines.size(), 2) << shown.toStdString();
    // The first line is the untouched start of the path. The ellipsis falls in the second, which
    // keeps the end so that the chosen folder's own name stays readable.
    EXPECT_TRUE(QString::fromStdString(deep.string()).startsWith(lines[0]));
    EXPECT_TRUE(lines[1].contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("numero-11")));
}

// ---- Strava

TEST_F(Panes, StravaWithoutCredentialsCannotConnectAndSaysWhereTheyGo)
{
    // With this client id and an empty secret the pane counts the credentials as missing: it
    // disables the connection and names the variable to set. Importing an archive needs no account
    // and stays possible.
    StravaAuthService strava(StravaOAuth{"TODO", ""});
    StravaPreferencesView pane(strava, hub);
    pane.show();
    EXPECT_FALSE(child<QPushButton>(pane, "stravaConnect")->isEnabled());
    auto* missing = child<QLabel>(pane, "stravaMissingCredentials");
    EXPECT_TRUE(missing->isVisible());
    EXPECT_TRUE(missing->text().contains(QStringLiteral("CORVEL_STRAVA_CLIENT_ID")));
    EXPECT_TRUE(child<QPushButton>(pane, "stravaImportExport")->isEnabled());

    // A scan of the watched folder (the job the archive import shares)
    // disables the import; its words are not this pane's.
    hub.imports().watchedFolderScan().start(QStringLiteral("Analyse 2/5…"));
    // The button follows the shared job because the two imports must not run together, but the
    // progress label stays hidden, as the text describes the scan.
    EXPECT_FALSE(child<QPushButton>(pane, "stravaImportExport")->isEnabled());
    EXPECT_FALSE(child<QLabel>(pane, "stravaImportProgress")->isVisible());
}

// The connect button's whole text is laid out: what it needs fits in what
// the pane gives it.
TEST_F(Panes, StravaConnectButtonShowsItsWholeText)
{
    StravaAuthService strava(StravaOAuth{"12345", "secret"});
    StravaPreferencesView pane(strava, hub);
    pane.resize(556, 520);
    pane.show();
    // Sizes are final only once the window has been laid out and exposed; measured earlier, they
    // could be default ones.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    auto* button = child<QPushButton>(pane, "stravaConnect");
    EXPECT_EQ(button->text(), QStringLiteral("Se connecter avec Strava"));
    EXPECT_GE(button->width(), button->sizeHint().width());
    EXPECT_GE(button->height(), button->sizeHint().height());
    // Adds up the text and the icon separately, so a size hint that was itself too small would not
    // let a cut label through.
    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + button->iconSize().width());
    // The button's geometry is relative to its parent. Adding the parent's origin, expressed in
    // the pane's coordinates, allows the comparison with the pane's own rectangle: a button at
    // (10, 5) in a parent at (20, 100) lies at (30, 105).
    EXPECT_TRUE(pane.rect().contains(button->geometry().translated(button->parentWidget()->mapTo(&pane, QPoint()))));
}

// Goes from disconnected to connected and back on one pane, with a token store under a random name
// so that no saved account interferes.
TEST_F(Panes, StravaConnectedWithoutAthleteNameAndDisconnected)
{
    StravaAuthService strava(StravaOAuth{"12345", "secret"},
                             StravaTokenStore(SecretStore{"com.velmont.Corvel.tests." + Uuid::random().toString(),
                                                          SecretStore::sessionCollection}));
    // Reading the stored tokens must be over before the test sets its own, so that the two do not
    // overlap.
    test::await(strava.loaded());
    StravaPreferencesView pane(strava, hub);
    pane.show();
    EXPECT_TRUE(child<QPushButton>(pane, "stravaConnect")->isEnabled());
    EXPECT_FALSE(child<QLabel>(pane, "stravaMissingCredentials")->isVisible());

    // The last field is an empty name: the account counts as connected, but the athlete label
    // stays hidden rather than showing a blank.
    strava.setTokens(StravaTokens{"a", "r", now() + std::chrono::hours(1), 7, std::string()});
    ASSERT_TRUE(waitUntil([&] { return child<QPushButton>(pane, "stravaDisconnect")->isVisible(); }));
    EXPECT_FALSE(child<QLabel>(pane, "stravaAthlete")->isVisible());
    EXPECT_FALSE(child<QPushButton>(pane, "stravaConnect")->isVisible());

    EXPECT_TRUE(child<QGroupBox>(pane, "stravaSync")->isVisible());
    EXPECT_FALSE(child<QLabel>(pane, "stravaLastSync")->isVisible());

    child<QPushButton>(pane, "stravaDisconnect")->click();
    ASSERT_TRUE(waitUntil([&] { return child<QPushButton>(pane, "stravaConnect")->isVisible(); }));
    EXPECT_FALSE(strava.tokens());
    EXPECT_FALSE(child<QGroupBox>(pane, "stravaSync")->isVisible());
}

// ---- Window

// Escape and Ctrl+W close the window, whichever pane has the focus.
TEST_F(Panes, EscapeAndCtrlWCloseTheWindow)
{
    SecretStore secrets{"com.velmont.Corvel.tests." + Uuid::random().toString(), SecretStore::sessionCollection};
    PreferencesView window(hub, secrets);
    // Both shortcuts are tried on the first tab and each on one other, so a pane that swallowed a
    // key would be noticed.
    const struct {
        QKeySequence keys;
        int tab;
    } cases[] = {{QKeySequence(Qt::Key_Escape), 0}, {QKeySequence(Qt::CTRL | Qt::Key_W), 2},
                 {QKeySequence(Qt::CTRL | Qt::Key_W), 0}, {QKeySequence(Qt::Key_Escape), 4}};
    for (const auto& c : cases) {
        // The same window is used for all the cases, so closing it must only hide it and leave it
        // able to open again.
        window.setCurrentTab(c.tab);
        window.show();
        window.activateWindow();
        // Shortcuts act in the active window only; keys sent before it is active could be lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The widget after the pane in the focus chain takes the focus, so the key arrives as it
        // would while the user works in that tab.
        QWidget* focus = window.pane(c.tab)->nextInFocusChain();
        focus->setFocus();
        QTest::keySequence(&window, c.keys);
        EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); })) << c.keys.toString().toStdString();
    }
}

// Compares the whole list at once, so a tab missing, added or moved fails the test. The order
// matters beyond the display, since panes are also fetched by index, as with 5 for the last.
TEST_F(Panes, WindowHoldsTheSixTabsInOrderAtItsFixedSize)
{
    SecretStore secrets{"com.velmont.Corvel.tests." + Uuid::random().toString(), SecretStore::sessionCollection};
    PreferencesView window(hub, secrets);
    EXPECT_EQ(window.size(), QSize(580, 600));
    QStringList labels;
    for (int i = 0; i < window.tabCount(); ++i)
        labels << window.tabText(i);
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Général"), QStringLiteral("Dossier synchronisé"),
                                   QStringLiteral("Itinéraire"), QStringLiteral("Maintenance"),
                                   QStringLiteral("Strava"), QStringLiteral("À propos")}));
    auto* about = window.pane(5);
    EXPECT_EQ(about->findChild<QLabel*>(QStringLiteral("aboutVersion"))->text(),
              QString::fromStdString(AppInfo::shortVersion()));
}

// A change made while the settings' disk is full: the window says so under
// every pane, the pane keeps the new value, and once there is room the file
// gets it without a further change and the notice goes.
TEST(PanesOnAFullDisk, AChangeThatCannotBeSavedIsSaidAndSavedOnceThereIsRoom)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    test::TempDir home;
    // Mounted before the hub starts, so the settings file is created on the small disk and not
    // underneath it.
    test::SmallDisk disk(home / "config", "size=64k");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs: " << disk.error();
    AppServices hub{AppServices::Folders::under(home.path())};
    // Saves whatever the start left pending while there is still room, so the click below is the
    // change that fails.
    hub.defaults().flush();
    SecretStore secrets{"com.velmont.Corvel.tests." + Uuid::random().toString(), SecretStore::sessionCollection};
    PreferencesView window(hub, secrets);
    window.show();
    auto* notice = child<QLabel>(window, "settingsSaveFailure");
    EXPECT_FALSE(notice->isVisible());
    {
        std::ofstream filler(home / "config" / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Writes until the disk refuses more. The surrounding block closes the file, so its last
        // buffered bytes are on the disk before the setting is changed.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            ;
    }
    auto* photos = child<QCheckBox>(window, "photosSelectedByDefault");
    ASSERT_TRUE(photos->isChecked());
    photos->click();
    hub.defaults().flush();
    const QString file = QString::fromStdString((home / "config" / "Settings.json").string());
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->text(), QStringLiteral("Le disque est plein : vos derniers changements n’ont pas pu être "
                                             "enregistrés dans les réglages de Corvel (%1). Ils restent appliqués et "
                                             "seront enregistrés dès que de la place sera libérée.")
                                  .arg(file));
    // The new value is in the checkbox and in memory, but not on the disk, where the file must
    // still be readable as it was before.
    EXPECT_FALSE(photos->isChecked());
    EXPECT_FALSE(hub.defaults().boolean("photosSelectedByDefault"));
    EXPECT_FALSE(Settings(hub.defaults().file()).contains("photosSelectedByDefault"));

    std::filesystem::remove(home / "config" / "filler");
    // Up to four minutes, far more than `waitUntil` allows: no further change is made, so the save
    // depends on the program trying again by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notice->isVisible(); }, 4 * 60000));
    // Reads the file anew, as the next start would, so the value cannot come from the running hub.
    const Settings restarted(hub.defaults().file());
    ASSERT_TRUE(restarted.contains("photosSelectedByDefault"));
    EXPECT_FALSE(restarted.boolean("photosSelectedByDefault"));
}

// The pause changed from 7 to 9 in the pane while the disk of the user
// defaults, of the synced folder or of both is full: the window says so, the
// pane keeps 9, and 9 is what the next start reads, whether room came back
// before the quit or, for one disk of the two, not at all (the other store's
// older 7 never undoes the later change).
TEST(PanesOnAFullDisk, APauseChangedOnAFullDiskIsSaidAndReadAfterARestart)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Both disks still full at the quit is not among the cases, since the new value would then
    // have nowhere to be written.
    const struct {
        const char* name;
        bool config;
        bool drive;
        bool roomBeforeQuit;
    } cases[] = {
        {"the user defaults' disk, room again", true, false, true},
        {"the synced folder's disk, room again", false, true, true},
        {"both disks, room again", true, true, true},
        {"the user defaults' disk, still full at the quit", true, false, false},
        {"the synced folder's disk, still full at the quit", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir home;
        const auto folders = AppServices::Folders::under(home.path());
        // Declared outside the blocks that hold the hubs, so the disks stay mounted from one start
        // to the next, and after `home`, so they go before the folder that contains them.
        std::optional<test::SmallDisk> configDisk;
        std::optional<test::SmallDisk> driveDisk;
        if (c.config)
            configDisk.emplace(home / "config", "size=64k");
        if (c.drive)
            driveDisk.emplace(folders.driveRoot, "size=256k");
        if ((configDisk && !configDisk->mounted()) || (driveDisk && !driveDisk->mounted()))
            GTEST_SKIP() << "no tmpfs here";
        {
            // First start, with room: the value 7 reaches both stores and is flushed to both
            // files. This is the older value the later starts must not bring back.
            AppServices hub{folders};
            hub.importer().commitImport(hub.importer().proposeImport(test::writeGpx(home / "a.gpx", 1)),
                                        ActivityType::hiking, "Sortie");
            hub.defaults().set(PreferenceKeys::pauseThresholdMinutes, 7.0);
            ASSERT_TRUE(waitUntil([&] { return hub.keyValueStore().number("pauseThresholdMinutes") == 7.0; }));
            hub.defaults().flush();
            hub.keyValueStore().flush();
        }
        std::vector<fs::path> fillers;
        if (c.config)
            fillers.push_back(home / "config" / "filler");
        if (c.drive)
            fillers.push_back(folders.driveRoot / "filler");
        {
            AppServices hub{folders};
            SecretStore secrets{"com.velmont.Corvel.tests." + Uuid::random().toString(), SecretStore::sessionCollection};
            PreferencesView window(hub, secrets);
            window.show();
            auto* notice = child<QLabel>(window, "settingsSaveFailure");
            // The disks are filled only once the second start is complete, so opening the hub and
            // the window has the room it needs.
            for (const fs::path& filler : fillers) {
                std::ofstream out(filler, std::ios::binary);
                const std::string block(4096, 'x');
                while (out.write(block.data(), static_cast<std::streamsize>(block.size())))
                    ;
            }
            auto* pause = child<QDoubleSpinBox>(window, "pauseThresholdMinutes");
            ASSERT_EQ(pause->value(), 7.0);
            pause->setValue(9.0);
            // The pane writes to the user defaults and the value is then passed on to the synced
            // store, so both hold 9 in memory before either is asked to save.
            ASSERT_TRUE(waitUntil([&] { return hub.keyValueStore().number("pauseThresholdMinutes") == 9.0; }));
            hub.defaults().flush();
            hub.keyValueStore().flush();
            ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
            EXPECT_TRUE(notice->text().startsWith(QStringLiteral("Le disque est plein : "))) << notice->text().toStdString();
            // A line for each full disk: two when both are, otherwise one.
            EXPECT_EQ(notice->text().count(QStringLiteral("Le disque est plein")), c.config && c.drive ? 2 : 1);
            EXPECT_EQ(pause->value(), 9.0);
            EXPECT_EQ(hub.defaults().number("pauseThresholdMinutes"), 9.0);
            // Done while the hub still exists, as the last writes happen when it is destroyed at
            // the end of this block.
            if (c.roomBeforeQuit)
                for (const fs::path& filler : fillers)
                    fs::remove(filler);
        } // quitting: both stores write what they hold
        AppServices restarted{folders};
        // Gives queued work from the start a turn before the values are read.
        QCoreApplication::processEvents();
        // With one disk still full at the quit, one file says 7 and the other 9. Both stores must
        // settle on 9, the later change, whichever of the two files held it.
        EXPECT_EQ(restarted.defaults().number("pauseThresholdMinutes"), 9.0);
        EXPECT_EQ(restarted.keyValueStore().number("pauseThresholdMinutes"), 9.0);
    }
}

} // namespace
} // namespace corvel
