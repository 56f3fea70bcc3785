// The PDF report: its text rules, the statistic cards and their grid, the
// profile page's legends, and documents built from a real store (pages, media
// box, what the map picture is asked for, what happens without one).

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QImage>

#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelRender/Pdf/PdfPages.h"
#include "CorvelRender/Pages/PageText.h"
#include "CorvelRender/Pdf/PdfReport.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "tests/Store/StoreTestSupport.h"

using namespace corvel;
using namespace corvel::Pdf;
using corvel::Pages::trackRegion;

namespace {

QByteArray pngOf(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

int pageCount(const QByteArray& pdf)
{
    static const std::regex page(R"(/Type\s*/Page[^s])");
    const std::string text = pdf.toStdString();
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), page), std::sregex_iterator()));
}

bool hasA4MediaBox(const QByteArray& pdf)
{
    static const std::regex box(R"(/MediaBox\s*\[\s*0\s+0\s+595(\.0+)?\s+842(\.0+)?\s*\])");
    return std::regex_search(pdf.toStdString(), box);
}

// The document's text as pdftotext reads it (ligatures spelled out); `raw`,
// in the order it was drawn.
QString pdfText(const QByteArray& pdf, bool raw = false)
{
    test::TempDir dir;
    const QString file = QString::fromStdString((dir.path() / "report.pdf").string());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(pdf);
    out.close();
    QProcess process;
    QStringList arguments{file, QStringLiteral("-")};
    if (raw)
        arguments.prepend(QStringLiteral("-raw"));
    process.start(QStringLiteral("pdftotext"), arguments);
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).replace(QChar(0xFB01), QStringLiteral("fi"));
}

std::vector<std::string> labels(const std::vector<PDFStatCard>& cards)
{
    std::vector<std::string> out;
    for (const auto& c : cards)
        out.push_back(c.label);
    return out;
}

} // namespace

// The report's durations, on its cards and beside its profiles, are the
// page's words for them: the seconds under an hour, as the page shows them.
TEST(PdfReportText, DurationsReadAsOnThePage)
{
    const std::pair<double, const char*> durations[] = {
        {0, "0m 00s"},       {59.9, "0m 59s"},     {3380, "56m 20s"},        {3599, "59m 59s"},
        {3600, "1h 00m"},    {3725, "1h 02m"},     {90000, "25h 00m"},       {std::nan(""), "0m 00s"},
    };
    for (const auto& [seconds, text] : durations) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(Pages::formatDuration(seconds), text);
        PDFReportPage report;
        report.activity.duration = seconds;
        report.activity.movingDuration = seconds;
        const auto cards = report.cards();
        EXPECT_EQ(cards[3].label, "Durée totale");
        EXPECT_EQ(cards[3].value, text);
        EXPECT_EQ(cards[4].label, "En mouvement");
        EXPECT_EQ(cards[4].value, text);
        PDFProfilesPage profiles;
        profiles.movingTime = seconds;
        profiles.pausedTime = 0;
        EXPECT_TRUE(profiles.movingLegend().starts_with(std::string("En mouvement : ") + text))
            << profiles.movingLegend();
    }
}

TEST(PdfReportText, DistancesAndShares)
{
    const std::pair<double, const char*> distances[] = {
        {0, "0 m"}, {999.9, "999 m"}, {1000, "1.00 km"}, {12345, "12.35 km"},
    };
    for (const auto& [metres, text] : distances)
        EXPECT_EQ(formattedDistance(metres), text) << metres;
    // Part and total: 12.5 % and 99.6 % of the total, nothing to share.
    EXPECT_EQ(shareText(5400, 6000), " (90 %)");
    EXPECT_EQ(shareText(600, 6000), " (10 %)");
    EXPECT_EQ(shareText(125, 1000), " (13 %)");
    EXPECT_EQ(shareText(996, 1000), " (100 %)");
    EXPECT_EQ(shareText(0, 0), "");
    EXPECT_EQ(PDFReportError(PDFReportErrorKind::renderFailed).what(), std::string("Échec de la génération du PDF."));
    EXPECT_EQ(PDFReportError(PDFReportErrorKind::noTrackData).errorDescription(),
              "Cette activité ne contient pas de trace.");
}

TEST(PdfReportText, TimeLegendsCarryDurationsAndShares)
{
    PDFProfilesPage page;
    page.movingTime = 5400;
    page.pausedTime = 600;
    EXPECT_EQ(page.movingLegend(), "En mouvement : 1h 30m (90 %)");
    EXPECT_EQ(page.pausedLegend(), "Pause : 10m 00s (10 %)");
    page.movingTime = page.pausedTime = 0;
    EXPECT_EQ(page.movingLegend(), "En mouvement : 0m 00s");
    EXPECT_EQ(page.pausedLegend(), "Pause : 0m 00s");
}

TEST(PdfReportCards, SevenWithoutHeartRateNineWithItInThreeColumns)
{
    PDFReportPage page;
    page.activity.distance = 999.9;
    page.activity.elevationGain = 12.5;
    page.activity.elevationLoss = 12.4;
    page.activity.duration = 3725;
    page.activity.movingDuration = 3000;
    page.activity.avgSpeed = 5;
    page.activity.maxSpeed = 10;
    auto cards = page.cards();
    EXPECT_EQ(labels(cards), (std::vector<std::string>{"Distance", "Dénivelé +", "Dénivelé \u2212", "Durée totale",
                                                       "En mouvement", "Vitesse moy.", "Vitesse max"}));
    EXPECT_EQ(cards[0].value, "999 m");
    EXPECT_EQ(cards[1].value, "13 m");
    EXPECT_EQ(cards[2].value, "12 m");
    EXPECT_EQ(cards[3].value, "1h 02m");
    EXPECT_EQ(cards[4].value, "50m 00s");
    EXPECT_EQ(cards[5].value, "18.0 km/h");
    EXPECT_EQ(cards[6].value, "36.0 km/h");
    // Whatever the profile found, the cards are the stored figures: one figure per concept.
    page.movingTime = 0;  // a profile without times
    EXPECT_EQ(page.cards()[4].value, "50m 00s");
    EXPECT_EQ(page.cards()[5].value, "18.0 km/h");
    page.activity.distance = 9000;
    page.movingTime = 3600;
    EXPECT_EQ(page.cards()[4].value, "50m 00s");
    EXPECT_EQ(page.cards()[5].value, "18.0 km/h");
    page.movingTime.reset();
    page.activity.distance = 999.9;

    // Seven cards: two full rows and one card alone, in the first column.
    auto frames = PdfPages::cardGrid(cards.size(), {36, 100}, 523, 50);
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_DOUBLE_EQ(frames[6].left(), 36);
    EXPECT_DOUBLE_EQ(frames[6].top(), 100 + 2 * 60);
    EXPECT_DOUBLE_EQ(frames[2].right(), 36 + 523);
    EXPECT_DOUBLE_EQ(frames[1].left() - frames[0].right(), 10);

    // Sailing reads in nautical miles and knots, as its page does.
    page.activity.activityType = ActivityType::sailing;
    page.activity.distance = 18520;
    EXPECT_EQ(page.cards()[0].value, "10.00 NM");
    EXPECT_EQ(page.cards()[5].value, "9.7 nœuds (sur 8.10 NM chronométrés)");
    EXPECT_EQ(page.cards()[6].value, "19.4 nœuds");
    page.activity.activityType = ActivitySummary{}.activityType;
    page.activity.distance = 999.9;

    page.activity.avgHeartRate = 141.5;
    page.activity.maxHeartRate = 180.2;
    cards = page.cards();
    ASSERT_EQ(cards.size(), 9u);
    EXPECT_EQ(cards[7].label, "FC moyenne");
    EXPECT_EQ(cards[7].value, "142 bpm");
    EXPECT_EQ(cards[8].value, "180 bpm");
}

namespace {

class PdfRender : public ::testing::Test, public test::StoreFixture {
protected:
    void SetUp() override
    {
        sources.mapPicture = [this](MapLayer layer, MapRect region, const TrackOverlayInput& t, int size, QColor color) {
            ++mapCalls;
            lastLayer = layer;
            lastRegion = region;
            lastSize = size;
            lastColor = color;
            lastCount = t.coordinates.size();
            if (mapThrows)
                throw std::runtime_error("no network");
            return std::optional<QByteArray>(mapBytes);
        };
        request.layer = MapLayer::osm;
        request.exportedAt = dateFromSeconds(1.75e9);
    }
    void store(std::vector<std::uint8_t> blob, std::optional<std::string> notes = {})
    {
        ActivityCreationPayload p = test::makePayload();
        p.trackData = std::move(blob);
        // The store holds the one computation's figures, as an import leaves them.
        if (!p.trackData.empty()) {
            const TrackPointCodec::PartedTrack track = TrackPointCodec::decodeParted(p.trackData);
            const ActivityStatsCalculator::FigureRule rule{request.pauses, p.activityType};
            p.stats = ActivityStatsCalculator::compute(track.points, track.partStarts, rule);
            p.figureStamp = ActivityStatsCalculator::stamp(rule);
        }
        repository.createActivity(p);
        if (notes)
            repository.updateNotes(p.id, *notes);
        request.activity = repository.fetchSummary(p.id).value();
    }
    QByteArray render() { return Pdf::render(request, repository, sources); }

    PDFReportRequest request;
    PageSources sources;
    QByteArray mapBytes = pngOf(440, 320);
    bool mapThrows = false;
    int mapCalls = 0;
    MapLayer lastLayer = MapLayer::ignScan25;
    MapRect lastRegion;
    int lastSize = 0;
    QColor lastColor;
    std::size_t lastCount = 0;
};

Track flatTrack(std::size_t count, bool altitudes, bool sameSpot = false)
{
    Track points(count);
    for (std::size_t i = 0; i < count; ++i) {
        points[i].latitude = sameSpot ? 45.0 : 45.0 + 0.0005 * static_cast<double>(i);
        points[i].longitude = 6.0;
        points[i].timestamp = dateFromSeconds(1.7e9 + 10.0 * static_cast<double>(i));
        if (altitudes)
            points[i].altitude = 1000 + static_cast<double>(i % 50);
    }
    return points;
}

} // namespace

TEST_F(PdfRender, TwoA4PagesWithTheMapAskedInRedAt2200)
{
    const Track points = flatTrack(120, true);
    store(TrackPointCodec::encode(points), std::string("Une belle sortie."));
    const QByteArray pdf = render();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_TRUE(hasA4MediaBox(pdf));
    EXPECT_EQ(pageCount(pdf), 2);
    EXPECT_EQ(mapCalls, 1);
    EXPECT_EQ(lastLayer, MapLayer::osm);
    EXPECT_EQ(lastSize, 2200);
    EXPECT_EQ(lastColor, MapTrackPalette::paletteColor(1));
    EXPECT_GT(lastColor.red(), 2 * lastColor.green());
    EXPECT_EQ(lastCount, 120u);
    // The track's region widened to the frame's proportions, around the same centre.
    EXPECT_EQ(lastRegion, *mapRegion(TrackGeometry(points, {})));
    const MapRect grown = *Pages::trackRegion(points);
    EXPECT_NEAR(lastRegion.width / lastRegion.height, mapFrameWidth / mapFrameHeight, 1e-9);
    EXPECT_LE(lastRegion.x, grown.x);
    EXPECT_LE(lastRegion.y, grown.y);
    EXPECT_GE(lastRegion.x + lastRegion.width, grown.x + grown.width - 1e-6);
    EXPECT_GE(lastRegion.y + lastRegion.height, grown.y + grown.height - 1e-6);
    EXPECT_NEAR(lastRegion.x + lastRegion.width / 2, grown.x + grown.width / 2, 1e-6);

    const PreparedPages pages = preparePages(request, repository, sources);
    ASSERT_TRUE(pages.report.mapImage);
    EXPECT_EQ(pages.report.mapImage->size(), QSize(440, 320));
    ASSERT_TRUE(pages.profiles);
    EXPECT_FALSE(pages.profiles->distanceSamples.empty());
    EXPECT_TRUE(pages.profiles->time.available);
    ASSERT_TRUE(pages.report.movingTime);
    EXPECT_DOUBLE_EQ(*pages.report.movingTime, pages.profiles->movingTime);
}

// A ride without altitudes, 83 minutes with a 15-minute stop: the report and
// the static page find the same pauses and show the same moving time and
// average; neither has a profile to draw.
TEST_F(PdfRender, WithoutAltitudesOnePageAndThePagesFigures)
{
    Track points = flatTrack(500, false);
    double latitude = 45.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i < 200 || i >= 290)
            latitude += 0.0005;
        points[i].latitude = latitude;
    }
    store(TrackPointCodec::encode(points));
    const PreparedPages pages = preparePages(request, repository, sources);
    EXPECT_FALSE(pages.profiles);
    ASSERT_TRUE(pages.report.movingTime);

    ActivityPageRequest page;
    page.activity = request.activity;
    page.pauses = request.pauses;
    page.options.map = WebExportOptions::MapRendering::staticImage;
    page.options.profile = WebExportOptions::ProfileRendering::staticImage;
    const auto built = Pages::renderActivityPage(page, repository, {});
    EXPECT_DOUBLE_EQ(*pages.report.movingTime, built.figures.movingTime);
    EXPECT_EQ(built.files.count("images/profil-distance.png") + built.files.count("images/profil-temps.png"), 0u);
    // The stop is found: the moving time is well under the track's 4,990 s.
    EXPECT_GT(built.figures.movingTime, 3600);
    EXPECT_LT(built.figures.movingTime, 4990 - 600);

    const std::string html = built.files.at("index.html").toStdString();
    auto shown = [&](const std::string& label) {
        const std::string after = "</span><span class=\"l\">" + label + "</span>";
        const auto end = html.find(after);
        const auto start = html.rfind("<span class=\"v\">", end);
        return end == std::string::npos ? std::string() : html.substr(start + 16, end - start - 16);
    };
    std::map<std::string, std::string> cards;
    for (const auto& card : pages.report.cards())
        cards[card.label] = card.value;
    for (const char* label : {"En mouvement", "Vitesse moy."}) {
        SCOPED_TRACE(label);
        EXPECT_FALSE(shown(label).empty());
        EXPECT_EQ(cards[label], shown(label));
    }
    const QByteArray pdf = drawDocument(pages, request.exportedAt, {});
    EXPECT_TRUE(hasA4MediaBox(pdf));
    EXPECT_EQ(pageCount(pdf), 1);
    // The card's long label is whole (on two lines), not cut with an ellipsis.
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.simplified().contains(QString::fromUtf8("En mouvement"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("…")));
}

// Every figure of the cards whole, however long: an average of the timed
// stretches with the distance it covers, and the longest figures a library
// holds, wrap in their card instead of being cut.
TEST_F(PdfRender, LongFiguresWrapWholeInTheirCards)
{
    store(TrackPointCodec::encode(flatTrack(120, true)));
    PreparedPages pages = preparePages(request, repository, sources);
    struct Case {
        const char* slug;
        double distance, moving, avgSpeed, duration, maxSpeed;
    };
    const Case cases[] = {
        {"timed-average", 4321.0, 1800, 0.7, 3725, 3.2},  // 1.26 km timed of 4.32 km
        {"long-figures", 12345678.9, 3.6e6, 0.3, 4.0e6, 1234.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slug);
        ActivitySummary& a = pages.report.activity;
        a.distance = c.distance;
        a.movingDuration = c.moving;
        a.avgSpeed = c.avgSpeed;
        a.duration = c.duration;
        a.maxSpeed = c.maxSpeed;
        a.avgHeartRate = 141.5;
        a.maxHeartRate = 180;
        // The longest title the program lets a user type, whole over its lines.
        a.title = "Traversée intégrale des crêtes du Vercors par les hauts plateaux, du col de la Croix-Perrin "
                  "au Grand Veymont et retour par la Grande Moucherolle";
        const QByteArray pdf = drawDocument(pages, request.exportedAt, {});
        const QString text = pdfText(pdf, true).simplified();
        EXPECT_FALSE(text.contains(QStringLiteral("…"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromStdString(a.title))) << text.toStdString();
        for (const PDFStatCard& card : pages.report.cards())
            EXPECT_TRUE(text.contains(QString::fromStdString(card.value))) << card.value << " in " << text.toStdString();
        if (std::string(c.slug) == "timed-average")
            EXPECT_TRUE(text.contains(QStringLiteral("(sur 1.26 km chronométrés)"))) << text.toStdString();

        std::filesystem::create_directories(CORVEL_SCREENS_DIR);
        const std::string base = (std::filesystem::path(CORVEL_SCREENS_DIR) / (std::string("pdf-cards-") + c.slug)).string();
        QFile out(QString::fromStdString(base + ".pdf"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pdf);
        out.close();
        QProcess raster;
        raster.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-png"),
                                                  QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                  QStringLiteral("1"), QString::fromStdString(base + ".pdf"),
                                                  QString::fromStdString(base)});
        ASSERT_TRUE(raster.waitForFinished(60000));
        EXPECT_EQ(raster.exitCode(), 0);
    }
}

// No map when the points share one place; when the export fails or gives no
// picture, the track on a plain background, which the report says it is.
TEST_F(PdfRender, NoMapWhenThePointsShareOnePlaceAndAPlainOneWhenTheExportFails)
{
    store(TrackPointCodec::encode(flatTrack(30, true, true)));
    EXPECT_FALSE(preparePages(request, repository, sources).report.mapImage);
    EXPECT_EQ(mapCalls, 0);

    store(TrackPointCodec::encode(flatTrack(30, true)));
    EXPECT_FALSE(preparePages(request, repository, sources).report.plainMap);
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws ? "throws" : "not a picture");
        mapThrows = throws;
        mapBytes = throws ? mapBytes : QByteArray("not a picture");
        const Pdf::PreparedPages pages = preparePages(request, repository, sources);
        ASSERT_TRUE(pages.report.mapImage);
        EXPECT_TRUE(pages.report.plainMap);
        EXPECT_EQ(pages.report.mapImage->pixelColor(2, 2), QColor(236, 238, 233));
    }
    mapThrows = false;
    EXPECT_TRUE(render().startsWith("%PDF"));
}

TEST_F(PdfRender, WithoutATrackNoTrackDataAndNothingAsked)
{
    store({});
    try {
        render();
        ADD_FAILURE() << "rendered without a track";
    } catch (const PDFReportError& e) {
        EXPECT_EQ(e.kind(), PDFReportErrorKind::noTrackData);
    }
    EXPECT_EQ(mapCalls, 0);
}

// The notes flow whole from the first page on: below the charts of the
// profile page, then over pages of their own, each with its header and
// footer; never cut. A 2,000-character note with paragraphs, and one of
// 20,000 characters with a word wider than the page, on a profile page with
// the time chart alone and a title too long for its line.
TEST_F(PdfRender, NotesFlowWholeOverThePagesBelowTheChartsThenOnPagesOfTheirOwn)
{
    // "mot1 mot2 …" of about `length` characters, a paragraph after every `paragraph` words.
    auto words = [](std::size_t length, int paragraph) {
        std::string text;
        for (int i = 1; text.size() < length; ++i)
            text += (i == 1 ? "" : (i - 1) % paragraph == 0 ? "\n\n" : " ") + ("mot" + std::to_string(i));
        return text;
    };
    struct Case {
        const char* slug;
        std::string notes;
    };
    const Case cases[] = {
        {"notes-2000", words(1986, 40) + " fin des notes"},
        {"notes-20000", std::string(400, 'b') + " " + words(19585, 300) + " fin des notes"},
    };
    const Track points = flatTrack(200, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slug);
        store(TrackPointCodec::encode(points), c.notes);
        PreparedPages pages = preparePages(request, repository, sources);
        ASSERT_TRUE(pages.profiles);
        pages.profiles->distanceSamples.clear();
        pages.report.activity.title = std::string(300, 'T');
        pages.profiles->activity.title = pages.report.activity.title;
        const QByteArray pdf = drawDocument(pages, request.exportedAt, {});
        const int count = pageCount(pdf);
        EXPECT_GE(count, 2);

        std::filesystem::create_directories(CORVEL_SCREENS_DIR);
        const std::string base = (std::filesystem::path(CORVEL_SCREENS_DIR) / (std::string("pdf-") + c.slug)).string();
        QFile out(QString::fromStdString(base + ".pdf"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pdf);
        out.close();
        const QString text = pdfText(pdf);
        EXPECT_FALSE(text.contains(QStringLiteral("distance / pente")));
        EXPECT_TRUE(text.contains(QStringLiteral("Profil altimétrique — temps / mouvement")));
        EXPECT_TRUE(text.contains(QStringLiteral("En mouvement : ")));
        EXPECT_FALSE(text.contains(QStringLiteral("Fréq. cardiaque")));  // no heart rate in this track
        // A header and a footer on every page, the notes' headline on each page that carries them.
        EXPECT_EQ(text.count(QStringLiteral("Corvel — exporté le")), count);
        EXPECT_EQ(text.count(QStringLiteral("Notes (suite)")), count - 1);
        // Every word of the notes, in order, and nothing cut; the word wider
        // than the page whole over its lines (and here over a page break).
        const QString joined = text.simplified();
        qsizetype at = 0;
        for (const QString& word : QString::fromStdString(c.notes).simplified().split(QLatin1Char(' '))) {
            if (word.size() > 100) {
                qsizetype pieces = 0;  // the runs of its letter that begin lines
                for (const QString& line : text.split(QLatin1Char('\n'))) {
                    qsizetype run = 0;
                    while (run < line.size() && line[run] == word.front())
                        ++run;
                    pieces += run >= 10 ? run : 0;
                }
                EXPECT_EQ(pieces, word.size());
                continue;
            }
            const qsizetype found = joined.indexOf(word, at);
            ASSERT_GE(found, 0) << word.toStdString() << " missing after " << joined.mid(at, 200).toStdString();
            at = found + word.size();
        }
        // Only the title's line is cut, with its ellipsis.
        EXPECT_EQ(text.count(QStringLiteral("…")), count);

        // The pages as a person sees them.
        QProcess raster;
        raster.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-png"),
                                                  QString::fromStdString(base + ".pdf"), QString::fromStdString(base)});
        ASSERT_TRUE(raster.waitForFinished(60000));
        EXPECT_EQ(raster.exitCode(), 0);
    }
}
