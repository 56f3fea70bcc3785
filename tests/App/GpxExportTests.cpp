// The GPX export of one activity: the order of its failures, the proposed
// name, the written document, the private share folder, and the window
// model's reporting of the outcome.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "Corvel/Shell/GpxExport.h"
#include "CorvelQt/WaitFor.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/ShareDialog.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Store/ActivityCreationPayload.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelCore/Track/POICodec.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/HubFixtures.h"
#include "tests/App/ShellFixtures.h"
#include "tests/support/TextFile.h"

namespace corvel::test {
namespace {

/// Answers with `answer` and remembers what it was shown.
class ScriptedSavePanel final : public SavePanel {
public:
    // Empty until a test sets it, so a fresh panel behaves like one the user cancels.
    std::optional<std::filesystem::path> answer;
    // Lets a test prove that a failure came before the user was asked anything.
    int shown = 0;
    QString title, proposedName;
    QStringList filters;

    // Keeps the arguments of the last call only; the count alone tells whether there were several.
    std::optional<std::filesystem::path> choose(const QString& t, const QString& name, const QStringList& f) override
    {
        ++shown;
        title = t;
        proposedName = name;
        filters = f;
        return answer;
    }
};

// The search resumes one character after the last match, so overlapping matches count too. Callers
// pass an opening such as "<trkpt" without its bracket: it matches a tag with attributes but not
// the closing "</trkpt>".
std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Every test gets its own home and panel. The usual path is store(), then an export task handed to
// run() when it should succeed, or to failureOf() or kindOf() when it should fail.
struct GpxExportTest : ::testing::Test {
    ShellHome home;
    ScriptedSavePanel panel;

    /// An activity with `points` stored points (none: no blob at all) and stored route waypoints.
    ActivitySummary store(const std::string& title, std::optional<int> points, std::vector<std::uint8_t> blob = {})
    {
        ActivityCreationPayload payload;
        payload.id = Uuid::random();
        payload.title = title;
        payload.activityType = ActivityType::hiking;
        payload.sourceFileName = "2024/05/x.gpx";
        // A point count wins over the blob, which is then ignored. Without a count the caller's
        // bytes are stored as they are: the empty default plays the activity without a track,
        // arbitrary bytes play a damaged one.
        if (points) {
            std::vector<TrackPoint> track;
            // Point i lies i thousandths of a degree north of 45°, i metres above 1000 m and i
            // minutes after the start. The coordinates and altitudes expected in the written files
            // come from this.
            for (int i = 0; i < *points; ++i)
                track.push_back(TrackPoint{45.0 + 0.001 * i, 6.0, 1000.0 + i, dateFromSeconds(1.7e9 + 60 * i), {}, {}, {}});
            payload.trackData = TrackPointCodec::encode(track);
        } else {
            payload.trackData = std::move(blob);
        }
        // Every stored activity carries this route waypoint, so a test that finds no "<wpt" proves
        // that route waypoints stay out of the export.
        RouteWaypoint stop;
        stop.latitude = 45.0;
        stop.longitude = 6.0;
        stop.name = "Refuge";
        stop.role = RouteWaypoint::Role::poi;
        payload.routeWaypointsData = RouteWaypointCodec::encode(std::vector<RouteWaypoint>{stop});
        home.services.repository().createActivity(payload);
        // The optional is read unchecked because the activity was created just above under this
        // id.
        return *home.services.repository().fetchSummary(payload.id);
    }

    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return corvel::waitOrThrow(std::move(task));
    }

    /// The failure of the task, caught inside a coroutine (waitFor does not carry exceptions).
    std::exception_ptr failureOf(QCoro::Task<std::filesystem::path> task)
    {
        // Carries the failure out as the coroutine's ordinary result; a null pointer means the
        // task succeeded.
        struct Caught {
            std::exception_ptr error;
        };
        // The task comes in as a parameter, not as a capture: parameters are moved into the
        // coroutine's own frame and live as long as it does, while captures would live in the
        // lambda object.
        auto catching = [](QCoro::Task<std::filesystem::path> inner) -> QCoro::Task<Caught> {
            Caught caught;
            try {
                co_await inner;
            } catch (...) {
                // Has to be taken inside the handler. The pointer keeps the exception alive after
                // the handler is left.
                caught.error = std::current_exception();
            }
            co_return caught;
        };
        return corvel::waitOrThrow(catching(std::move(task))).error;
    }

    // No value means either success or an exception that is not an ExportError. A test expecting a
    // kind fails in both cases; one that needs another exception type must use failureOf().
    std::optional<ExportErrorKind> kindOf(QCoro::Task<std::filesystem::path> task)
    {
        try {
            if (const std::exception_ptr error = failureOf(std::move(task)))
                std::rethrow_exception(error);
        } catch (const ExportError& error) {
            return error.kind();
        } catch (...) {
        }
        return std::nullopt;
    }
};

TEST_F(GpxExportTest, WritesTitleTypeAndEveryPointButNoWaypointWhereTheUserChooses)
{
    // The slash would split a file name into folder and file. It becomes a dash in the proposed
    // name, while the title inside the document keeps it.
    const ActivitySummary activity = store("Tour/Boucle", 7);
    panel.answer = home.dir / "choisi.gpx";
    const auto written = run(exportActivityAsGPX(activity, home.services.repository(), panel));
    EXPECT_EQ(written, home.dir / "choisi.gpx");
    EXPECT_EQ(panel.title, QStringLiteral("Exporter en GPX"));
    EXPECT_EQ(panel.proposedName, QStringLiteral("Tour-Boucle.gpx"));
    EXPECT_TRUE(panel.filters.first().contains(QStringLiteral("*.gpx")));
    const std::string text = readText(written);
    EXPECT_NE(text.find("<name>Tour/Boucle</name>"), std::string::npos);
    EXPECT_NE(text.find("hiking"), std::string::npos);
    EXPECT_EQ(occurrences(text, "<trkpt"), 7u);
    // The activity does have a stored route waypoint, "Refuge"; it must not appear here.
    EXPECT_EQ(occurrences(text, "<wpt"), 0u);

    // An existing file is replaced.
    const ActivitySummary other = store("Autre", 3);
    // The panel still answers with the same path. Seven points were there before and three are
    // expected now, so appending to the old file would show.
    run(exportActivityAsGPX(other, home.services.repository(), panel));
    EXPECT_EQ(occurrences(readText(written), "<trkpt"), 3u);
}

TEST_F(GpxExportTest, ThePointsOfInterestBecomeWaypointsWhereTheyLie)
{
    // Seven points 0.001° apart going north: a point of interest halfway lies at 45.003°.
    const ActivitySummary activity = store("Avec POI", 7);
    const std::optional<std::vector<std::uint8_t>> blob = home.services.repository().fetchTrackData(activity.id);
    ASSERT_TRUE(blob);
    // Points of interest are stored as a distance along the track, so the test needs the track's
    // length as the resolver measures it.
    const MediaTrackResolver resolver(TrackPointCodec::decodePointsOnly(*blob));
    // Seven points make six equal steps: half the length is three steps, at 45.003°. Four times
    // the length lies past the end and must fall back to the seventh point, at 45.006°. The
    // ampersand in the first name checks the XML escaping.
    const std::vector<TrackPOI> pois{{Uuid::random(), "Col & lac", TrackPOI::Kind::pass, resolver.totalDistance() / 2},
                                     {Uuid::random(), "Sommet", TrackPOI::Kind::summit, resolver.totalDistance() * 4}};
    home.services.repository().updatePOIData(activity.id, POICodec::encode(pois));
    panel.answer = home.dir / "poi.gpx";
    const std::string text = readText(run(exportActivityAsGPX(activity, home.services.repository(), panel)));
    EXPECT_EQ(occurrences(text, "<wpt"), 2u);
    EXPECT_NE(text.find("<wpt lat=\"45.0030000\" lon=\"6.0000000\"><name>Col &amp; lac</name></wpt>"),
              std::string::npos)
        << text;
    // One beyond the track's end stays at its last point.
    EXPECT_NE(text.find("<wpt lat=\"45.0060000\" lon=\"6.0000000\"><name>Sommet</name></wpt>"), std::string::npos);
    // Every altitude with the same two decimals.
    EXPECT_NE(text.find("<ele>1000.00</ele>"), std::string::npos);
}

TEST_F(GpxExportTest, FailuresComeInTheirOrderAndBeforeAnyPanel)
{
    // The panel is ready to accept, so a count of zero below can only mean that it was not
    // reached.
    panel.answer = home.dir / "x.gpx";
    // Takes the panel by reference through the fixture, so a change of answer between two calls
    // takes effect.
    const auto failure = [this](const ActivitySummary& activity) {
        return kindOf(exportActivityAsGPX(activity, home.services.repository(), panel));
    };
    EXPECT_EQ(failure(store("Sans blob", std::nullopt)), ExportErrorKind::noTrackData);
    EXPECT_EQ(panel.shown, 0);

    // A blob that does not decode passes the decoder's own failure.
    const ActivitySummary broken = store("Abîmé", std::nullopt, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Goes through failureOf() because kindOf() would turn the decoder's exception into no value,
    // the same as a success.
    EXPECT_THROW(std::rethrow_exception(failureOf(exportActivityAsGPX(broken, home.services.repository(), panel))),
                 TrackPointCodecError);
    EXPECT_EQ(panel.shown, 0);

    // Cancelled: nothing written.
    panel.answer.reset();
    EXPECT_EQ(failure(store("Annulé", 4)), ExportErrorKind::userCancelled);
    // The count moves from 0 to 1 here: with a readable track the export does get as far as
    // asking.
    EXPECT_EQ(panel.shown, 1);
    EXPECT_FALSE(std::filesystem::exists(home.dir / "x.gpx"));

    // A folder that does not exist cannot be written.
    panel.answer = home.dir / "absent" / "x.gpx";
    EXPECT_EQ(failure(store("Perdu", 4)), ExportErrorKind::writeFailed);
    // The export must not create the missing folder in order to succeed.
    EXPECT_FALSE(std::filesystem::exists(home.dir / "absent"));

    EXPECT_EQ(localizedDescription(ExportErrorKind::noTrackData), QStringLiteral("Aucune donnée de trace pour cette activité."));
    EXPECT_EQ(localizedDescription(ExportErrorKind::writeFailed), QStringLiteral("Échec de l'écriture du fichier."));
    // Null, not merely empty: cancelling is a choice of the user and leaves nothing to report.
    EXPECT_TRUE(localizedDescription(ExportErrorKind::userCancelled).isNull());
}

TEST_F(GpxExportTest, TheShareCopyGoesToAPrivateFolderAndReplacesTheLastOne)
{
    const ActivitySummary first = store("Tour/Boucle", 5);
    const std::filesystem::path folder = home.dir / "share";
    const auto path = run(writeTemporaryActivityGPX(first, home.services.repository(), folder));
    EXPECT_EQ(path, folder / "Tour-Boucle.gpx");
    // Another activity with the same title. The file name comes from the title alone, so both
    // copies share one path and the second replaces the first: two points remain, not five.
    const ActivitySummary second = store("Tour/Boucle", 2);
    run(writeTemporaryActivityGPX(second, home.services.repository(), folder));
    EXPECT_EQ(occurrences(readText(path), "<trkpt"), 2u);

    ::setenv("CORVEL_HOME", home.dir.path().c_str(), 1);
    const std::filesystem::path shared = privateShareFolder();
    ::unsetenv("CORVEL_HOME");
    // lstat describes the entry itself and does not follow a link, so a link in the folder's place
    // would not pass for the folder.
    struct stat info {};
    ASSERT_EQ(::lstat(shared.c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be exactly the owner's rights, with
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(shared.parent_path().parent_path(), home.dir.path());

    // A folder already there with looser rights is brought back to 0700; a
    // link put in its place is refused.
    ::chmod(shared.c_str(), 0755);
    ::setenv("CORVEL_HOME", home.dir.path().c_str(), 1);
    // The folder was just opened to 0755. The call returns the same path and has to tighten the
    // rights again, not only set them on creation.
    EXPECT_EQ(privateShareFolder(), shared);
    ::lstat(shared.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The name must be free before the link can take it. The link leads to a real directory, so a
    // check that follows links would accept it.
    std::filesystem::remove_all(shared);
    std::filesystem::create_directory_symlink(home.dir.path(), shared);
    EXPECT_THROW(privateShareFolder(), ExportError);
    ::unsetenv("CORVEL_HOME");
}

TEST_F(GpxExportTest, TheWindowModelExportsTheFirstListedAndReportsInTheListErrorText)
{
    const ActivitySummary empty = store("Vide", std::nullopt);
    const ActivitySummary b = store("B", 3), a = store("A", 4);
    auto fixed = std::make_unique<FixedListModel>(std::vector<ActivitySummary>{b, a, empty});
    // Kept because the pointer's owner moves into the window model on the next line. It is good
    // for reading the error text only while the model holds the list.
    FixedListModel* list = fixed.get();
    WindowModel model(home.services.repository(), std::move(fixed));
    auto scripted = std::make_shared<ScriptedSavePanel>();
    model.setSavePanel(scripted);

    // The selection names A before B while the list shows B before A, so the proposed name tells
    // which order decides.
    model.navigation().setListSelection({a.id, b.id});
    scripted->answer = home.dir / "sortie.gpx";
    await(model.exportFirstSelectedAsGPX());
    EXPECT_EQ(scripted->proposedName, QStringLiteral("B.gpx")) << "the first in the list's order";
    EXPECT_TRUE(list->error().isNull());

    scripted->answer.reset();
    await(model.exportFirstSelectedAsGPX());
    EXPECT_TRUE(list->error().isNull()) << "a cancelled panel is silent";

    model.navigation().setListSelection({empty.id});
    await(model.exportFirstSelectedAsGPX());
    // The panel would still cancel at this point, yet a text appears: the missing track is found
    // before the panel is shown, so the silence of a cancellation does not hide it.
    EXPECT_EQ(list->error(), QStringLiteral("Aucune donnée de trace pour cette activité."));
}

} // namespace
} // namespace corvel::test

namespace corvel::test {
namespace {

TEST_F(GpxExportTest, TheSharedFileHasACleanedNameOfAtMost200BytesInsideTheShareFolder)
{
    const std::filesystem::path folder = home.dir / "share";
    struct Case {
        std::string title;
        std::string name;
    };
    // Slashes become dashes, control characters vanish and leading dots are dropped:
    // "../../etc/passwd" turns into "..-..-etc-passwd" and then "-..-etc-passwd". When nothing is
    // left, as with ".." or an empty title, the name falls back to "Activité".
    for (const Case& c : {Case{"../../etc/passwd", "-..-etc-passwd.gpx"}, Case{"Sortie\n\tdu\x01 soir", "Sortiedu soir.gpx"},
                          Case{"..", "Activité.gpx"}, Case{"", "Activité.gpx"}}) {
        const ActivitySummary activity = store(c.title, 3);
        const auto file = run(writeTemporaryActivityGPX(activity, home.services.repository(), folder));
        EXPECT_EQ(file.parent_path(), folder) << c.title;
        EXPECT_EQ(file.filename().string(), c.name) << c.title;
        EXPECT_TRUE(std::filesystem::exists(file));
    }
    // A long title is cut on a character boundary: the name stays valid UTF-8 within 200 bytes.
    std::string longTitle;
    // Each "é" takes two bytes in UTF-8, so the title is 300 bytes long and has to be cut.
    for (int i = 0; i < 150; ++i)
        longTitle += "é";
    const auto file = run(writeTemporaryActivityGPX(store(longTitle, 3), home.services.repository(), folder));
    const std::string name = file.filename().string();
    EXPECT_LE(name.size(), 200u);
    // A cut through the middle of a character would leave half an "é" before the extension. The
    // extension counts in the limit too: 200 bytes less 4 leaves room for at most 98 of them.
    EXPECT_TRUE(name.ends_with("é.gpx"));
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(GpxExportTest, TheShareDialogCopiesTheFileAddressAndSavesACopy)
{
    const ActivitySummary activity = store("Tour/Boucle", 4);
    const auto file = run(writeTemporaryActivityGPX(activity, home.services.repository(), home.dir / "share"));
    ShareDialog dialog(file);
    dialog.copyToClipboard();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    // Stops the test here, since the next lines read through the pointer.
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->urls().size(), 1);
    EXPECT_EQ(copied->urls().first(), QUrl::fromLocalFile(QString::fromStdString(file.string())));

    auto scripted = std::make_shared<ScriptedSavePanel>();
    dialog.setSavePanel(scripted);
    // The new panel has no answer yet, which reads as a cancellation.
    EXPECT_FALSE(dialog.saveCopy()) << "cancelled";
    scripted->answer = home.dir / "copie.gpx";
    EXPECT_TRUE(dialog.saveCopy());
    // The proposed name is that of the shared file, already cleaned, and not the activity's title.
    EXPECT_EQ(scripted->proposedName, QStringLiteral("Tour-Boucle.gpx"));
    EXPECT_EQ(readText(home.dir / "copie.gpx"), readText(file));
}

TEST(ShareSheetPresenterTest, ShowsOnceBothTheFlagAndAFileAreThere)
{
    QWidget anchor;
    ShareSheetPresenter presenter(&anchor);
    bool presented = true;
    // The callback stands for the owner's flag: the presenter calls it to say that the request has
    // been served. With no file yet it must leave the flag up, so that a later update can still
    // show the dialog.
    presenter.update(presented, std::nullopt, [&presented] { presented = false; });
    // Gives a wrongly queued dialog its chance to appear before the checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(presented);
    EXPECT_EQ(presenter.dialog(), nullptr);

    presenter.update(presented, std::filesystem::path("/tmp/x.gpx"), [&presented] { presented = false; });
    EXPECT_EQ(presenter.dialog(), nullptr) << "shown one turn later";
    // The turn of the event loop in which the queued dialog is made and the flag goes down.
    QCoreApplication::processEvents();
    ASSERT_NE(presenter.dialog(), nullptr);
    EXPECT_FALSE(presented);
    presenter.dialog()->close();
}

} // namespace
} // namespace corvel::test
