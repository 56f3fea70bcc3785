// The PDF report over the application: a real ride with its heart rate and a
// map picture from tiles on loopback, read back with poppler's tools and
// rasterised for a person to look at; the map picture waited for from a
// worker and from the main thread; the activity screen's PDF button.

// The FIT reader first: Qt's keyword macros would rewrite its members.
#include "CorvelCore/Import/FITParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "Corvel/Activity/ActivityActionsBar.h"
#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityPdfExport.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/View/MapImageExporter.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/OverviewMapFixtures.h"
#include "tests/support/TileServer.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

/// The standard output of a poppler tool, or nothing when it failed.
std::optional<QString> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::optional<QByteArray> waitedPicture(MapRect region)
{
    TrackOverlayInput track;
    track.coordinates = {{45.0, 6.0}, {45.01, 6.01}};
    return MapImageExporter::exportImageWaiting(MapLayer::osm, region, {track}, 600, false, Qt::red,
                                                std::chrono::seconds(60));
}

class PdfExport : public test::ActivityTest {
protected:
    void SetUp() override { setConfiguredTileServers(TileServers::allAt(tiles.baseUrl())); }
    void TearDown() override { setConfiguredTileServers(TileServers::allAt(tiles.baseUrl())); }

    std::unique_ptr<ActivityDetailModel> makeModel(const Uuid& id)
    {
        ActivityDetailModel::Environment env;
        env.services = &hub;
        env.listVM = &model;
        env.window = &window;
        return std::make_unique<ActivityDetailModel>(env, summaryOf(id));
    }
    void answer(std::optional<fs::path> file)
    {
        panel = std::make_shared<test::ScriptedSavePanel>(std::move(file));
        window.setSavePanel(panel);
    }
    static bool pdfBusy(const ActivityDetailModel& m)
    {
        for (const auto& b : m.actionsModel().actionButtons())
            if (b.action == ActivityAction::exportPDF)
                return b.busy;
        return false;
    }
    /// One export through the model, waited for until its busy state ends.
    void exportThroughModel(ActivityDetailModel& m)
    {
        m.actionsModel().exportPDF();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !pdfBusy(m); }, 120000));
    }

    // Map pictures come from tiles on loopback, never from a public server.
    test::TileServer tiles;
    WindowModel window{hub.repository()};
    std::shared_ptr<test::ScriptedSavePanel> panel;
};

} // namespace

TEST_F(PdfExport, TheMapPictureIsWaitedForFromAWorkerAndFromTheMainThread)
{
    Track corners(2);
    corners[0].latitude = 45.0;
    corners[0].longitude = 6.0;
    corners[1].latitude = 45.01;
    corners[1].longitude = 6.01;
    const MapRect region = *PDFReportRenderer::trackRegion(corners);
    // On the main thread the tiles still arrive: its loop runs while the picture is waited for.
    auto here = waitedPicture(region);
    ASSERT_TRUE(here);
    EXPECT_FALSE(QImage::fromData(*here).isNull());

    // From a worker, while the main thread goes on with its loop.
    std::optional<QByteArray> there;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        there = waitedPicture(region);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000));
    worker.join();
    ASSERT_TRUE(there);
    EXPECT_EQ(QImage::fromData(*there).size(), QImage::fromData(*here).size());
    EXPECT_GT(tiles.requestCount(), 0u);
}

TEST_F(PdfExport, ARealRideWithHeartRateReadBackAndRasterised)
{
    ParsedTrack ride =
        FITParser{}.parseFile(fs::path(CORVEL_REALDATA_DIR) / "python-fitparse" / "garmin-edge-500-activity.fit");
    ASSERT_GT(ride.points.size(), 100u);
    ActivityCreationPayload p;
    p.id = Uuid::random();
    p.title = "Sortie vélo / Edge 500";
    p.activityType = ActivityType::cyclingRoad;
    p.sourceFileFormat = SourceFileFormat::fit;
    p.sourceFileName = "garmin-edge-500-activity.fit";
    p.trackData = TrackPointCodec::encode(ride.points);
    p.stats = ActivityStats::fromPoints(ride.points);
    p.startDate = ride.startDate.value_or(dateFromSeconds(1.7e9));
    p.endDate = ride.endDate.value_or(p.startDate);
    hub.repository().createActivity(p);
    hub.repository().updateNotes(p.id, "Boucle du matin, vent de face au retour.");
    const ActivitySummary activity = summaryOf(p.id);
    ASSERT_TRUE(activity.avgHeartRate);

    PDFReportRequest request;
    request.activity = activity;
    request.layer = MapLayer::osm;
    request.exportedAt = dateFromSeconds(1.75e9);
    PageSources sources;
    sources.mapPicture = [](MapLayer layer, MapRect region, const TrackOverlayInput& track, int size, QColor color) {
        return MapImageExporter::exportImageWaiting(layer, region, {track}, size, false, color, std::chrono::minutes(1));
    };
    const QByteArray pdf = PDFReportRenderer::render(request, hub.repository(), sources, iconSvg);
    ASSERT_TRUE(pdf.startsWith("%PDF"));

    const fs::path shots(CORVEL_SCREENS_DIR);
    fs::create_directories(shots);
    const fs::path file = shots / "pdf-report.pdf";
    std::ofstream(file, std::ios::binary).write(pdf.constData(), pdf.size());
    const QString path = QString::fromStdString(file.string());

    auto info = run(QStringLiteral("pdfinfo"), {path});
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n")))) << info->toStdString();
    EXPECT_TRUE(info->contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts")))) << info->toStdString();
    auto text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    ASSERT_TRUE(text);
    text->replace(QChar(0xFB01), QStringLiteral("fi"));  // the font's ligature
    for (const char* expected : {"Sortie vélo / Edge 500", "Dénivelé \u2212", "FC moyenne", "FC max", "Notes",
                                 "vent de face", "Corvel — exporté le", "Profil altimétrique — distance / pente",
                                 "Profil altimétrique — temps / mouvement", "Fréq. cardiaque", "Descente",
                                 "Altitude (m)", "Distance (km)"})
        EXPECT_TRUE(text->contains(QString::fromUtf8(expected))) << expected;

    // The pages as a person sees them, at 2 pixels per point.
    const QString prefix = QString::fromStdString((shots / "pdf-report").string());
    ASSERT_TRUE(run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                                 path, prefix}));
    const QImage first(prefix + QStringLiteral("-1.png"));
    const QImage second(prefix + QStringLiteral("-2.png"));
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(first.size(), QSize(1190, 1684));
    // The map fills the box under the header: no white in its middle.
    EXPECT_NE(first.pixelColor(595, 2 * (36 + 60 + 190)), QColor(Qt::white));
}

TEST_F(PdfExport, TheButtonSavesTheReportWhereThePanelSays)
{
    const Uuid id = addActivity({.title = "Col / Lac", .heartRates = {120, 130, 140}, .notes = std::string("Au bord.")});
    auto m = makeModel(id);
    m->appear();
    ASSERT_TRUE(settle(*m));
    ActivityActionsBar bar(*m);
    QToolButton* button = bar.button(ActivityAction::exportPDF);
    ASSERT_TRUE(button->isEnabled());

    const fs::path target = home.path() / "Col - Lac.pdf";
    answer(target);
    QSignalSpy actions(&m.get()->actionsModel(), &ActivityActionsModel::actionsChanged);
    button->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(target); }, 120000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pdfBusy(*m); }, 10000));
    EXPECT_GE(actions.count(), 2);  // busy, then not
    EXPECT_EQ(panel->title, "Exporter en PDF");
    EXPECT_EQ(panel->proposedName, "Col - Lac.pdf");
    std::ifstream in(target, std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");
    EXPECT_TRUE(m->actionsModel().exportError().isEmpty());
    EXPECT_TRUE(button->isEnabled());

    // Cancelled: nothing written, nothing said.
    answer(std::nullopt);
    exportThroughModel(*m);
    EXPECT_TRUE(m->actionsModel().exportError().isEmpty());

    // A folder that does not exist: the write fails with its French text.
    answer(home.path() / "absent" / "x.pdf");
    exportThroughModel(*m);
    EXPECT_EQ(m->actionsModel().exportError(), "Échec de l'écriture du fichier.");
}

TEST_F(PdfExport, WithoutATrackTheReportsErrorIsShownUnchanged)
{
    const Uuid id = addActivity({.points = 0});
    auto m = makeModel(id);
    m->appear();
    ASSERT_TRUE(settle(*m));
    answer(home.path() / "x.pdf");
    exportThroughModel(*m);
    EXPECT_EQ(m->actionsModel().exportError(), "Cette activité ne contient pas de trace.");
    EXPECT_EQ(panel->asked, 0);
}
