// The raid site built from a real store: its file set, the stage colours and
// numbering, the participants' pictures, progress, the notes rule, the
// failure of a stage page, and the overview's totals over real tracks.

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/TitleLimit.h"
#include "CorvelRender/Pages/PageText.h"
#include "CorvelRender/Pages/RaidSite.h"
#include "CorvelRender/Pdf/PdfReport.h"
#include "tests/Store/StoreTestSupport.h"

using namespace corvel;
using namespace corvel::Pages;

namespace {

const std::vector<std::uint8_t> sitePngBytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const std::vector<std::uint8_t> siteJpegBytes{0xFF, 0xD8, 0xFF, 0xE0};

class RaidSite : public ::testing::Test, public test::StoreFixture {
protected:
    ActivitySummary stage(const std::string& title, double start, bool withTrack = true)
    {
        ActivityCreationPayload p = test::makePayload(start, 12000);
        p.title = title;
        p.trackData = withTrack ? test::trackBlob(50, true) : std::vector<std::uint8_t>{};
        repository.createActivity(p);
        if (!withTrack)
            repository.updateTrack(p.id, {}, p.stats);
        return repository.fetchSummary(p.id).value();
    }
    RaidSiteRequest request(std::vector<ActivitySummary> activities)
    {
        RaidSiteRequest r;
        r.raid.id = Uuid::random();
        r.raid.name = "Raid \"Alpes\" & <co>";
        r.raid.notes = "  Ligne 1\nLigne 2\n";
        r.activities = std::move(activities);
        return r;
    }
    // A real file stored as the import stores it (its parts given to the statistics).
    ActivitySummary realStage(const std::string& file, ActivityType type)
    {
        const std::filesystem::path path = std::filesystem::path(CORVEL_REALDATA_DIR) / file;
        const ParsedTrack track = path.extension() == ".fit" ? FITParser{}.parseFile(path) : GPXParser::parseFile(path);
        ActivityCreationPayload p = test::makePayload();
        p.title = file;
        p.activityType = type;
        p.trackData = TrackPointCodec::encode(track.points, track.partStarts);
        p.stats = ActivityStatsCalculator::compute(track.points, track.partStarts, {});
        p.startDate = track.startDate.value_or(p.startDate);
        p.endDate = track.endDate.value_or(p.startDate);
        repository.createActivity(p);
        return repository.fetchSummary(p.id).value();
    }
};

// The value written on a page's card of this label.
std::string cardValue(const std::string& html, const std::string& label)
{
    const std::size_t end = html.find("</span><span class=\"l\">" + label + "</span>");
    if (end == std::string::npos)
        return "(absent)";
    const std::string open = "<span class=\"v\">";
    const std::size_t start = html.rfind(open, end) + open.size();
    return html.substr(start, end - start);
}

// What a reader takes a card's text for: "12.34 km" or "850 m" in metres,
// "1h 05m" or "42m 07s" in seconds.
double readFigure(const std::string& text)
{
    const auto number = [&](std::size_t from, std::size_t to) {
        return Numbers::parseDouble(text.substr(from, to - from)).value_or(-1e9);
    };
    if (text.ends_with(" km"))
        return number(0, text.size() - 3) * 1000;
    if (text.ends_with(" m") && text.find('h') == std::string::npos)
        return number(0, text.size() - 2);
    const std::size_t space = text.find(' ');
    if (text.find('h') != std::string::npos)
        return number(0, text.find('h')) * 3600 + number(space + 1, text.size() - 1) * 60;
    return number(0, text.find('m')) * 60 + number(space + 1, text.size() - 1);
}

// The same store for activity pages and reports of real files.
class RealPages : public RaidSite {};

} // namespace

TEST(RaidSitePieces, PaletteDatesAndParticipants)
{
    EXPECT_EQ(raidStageColor(1), "#e6194B");
    EXPECT_EQ(raidStageColor(9), "#9A6324");
    EXPECT_EQ(raidStageColor(13), "#a9a9a9");
    EXPECT_EQ(raidStageColor(14), "#e6194B");

    Raid raid;
    EXPECT_EQ(raidDateRange(raid), "");
    raid.endDate = dateFromSeconds(1752408000);
    EXPECT_EQ(raidDateRange(raid), "");
    raid.startDate = raid.endDate;
    EXPECT_EQ(raidDateRange(raid), "13 juil. 2025 → 13 juil. 2025");

    RaidParticipant named{Uuid::random(), "Élodie <x>", std::nullopt};
    EXPECT_EQ(participantItem(0, named, {""}), "<div class=\"pp\"><span class=\"pp-ph\">É</span><span><bdi>Élodie &lt;x&gt;</bdi></span></div>");
    EXPECT_EQ(participantItem(0, named, {"../assets/avatar-1.png"}),
              "<div class=\"pp\"><img src=\"../assets/avatar-1.png\" alt=\"Élodie &lt;x&gt;\"><span><bdi>Élodie &lt;x&gt;</bdi></span></div>");
    EXPECT_EQ(participantItem(0, RaidParticipant{}, {}), "<div class=\"pp\"><span class=\"pp-ph\"></span><span><bdi></bdi></span></div>");

    RaidStage s{2, "Col & \"lac\"", "13 juil. 2025", 45200, 1233.5, {{45.1, 6.25}}, "#3cb44b", {}};
    EXPECT_EQ(raidStageGroup(s), "{color:\"#3cb44b\",coords:[[45.100000,6.250000]]}");
    RaidStage parted{3, "Trois jours", "", 0, 0, {{45.1, 6.25}, {45.2, 6.3}, {45.3, 6.35}}, "#4363d8", {1, 2}};
    EXPECT_EQ(raidStageGroup(parted), "{color:\"#4363d8\",coords:[[45.100000,6.250000],[45.200000,6.300000],"
                                      "[45.300000,6.350000]],parts:[1,2]}");
    EXPECT_NE(raidNavItem(s).find("<span class=\"sm\">13 juil. 2025 · 45.20 km · 1234 m D+</span>"), std::string::npos);
    EXPECT_NE(raidLegendItem(s).find("J2 · <bdi>Col &amp; &quot;lac&quot;</bdi>"), std::string::npos);
}

TEST_F(RaidSite, ThreeStagesPicturesAndProgress)
{
    auto r = request({stage("Étape un", 1.7e9), stage("Étape deux", 1.7e9 + 86400), stage("Étape trois", 1.7e9 + 172800)});
    r.raid.coverImageData = std::vector<std::uint8_t>{};
    r.raid.participants = {RaidParticipant{Uuid::random(), "Anne", sitePngBytes}, RaidParticipant{Uuid::random(), "Bruno", std::nullopt},
                           RaidParticipant{Uuid::random(), "Chloé", siteJpegBytes}};
    std::vector<std::pair<std::string, double>> calls;
    auto out = renderRaidSite(r, repository, {}, [&](const std::string& l, double f) { calls.emplace_back(l, f); });

    ASSERT_EQ(calls.size(), 4u);
    const double fractions[] = {0, 0.25, 0.5, 0.75};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(calls[i].second, fractions[i]);
    EXPECT_EQ(calls[1].first, "Étape 2/3 — Étape deux");
    EXPECT_EQ(calls[3].first, "Page du raid…");

    for (const char* path : {"index.html", "apercu/index.html", "etape-1/index.html", "etape-2/index.html",
                             "etape-3/index.html", "assets/avatar-1.png", "assets/avatar-3.jpg", "assets/cover.jpg"})
        EXPECT_TRUE(out.files.contains(path)) << path;
    EXPECT_FALSE(out.files.contains("assets/avatar-2.png"));
    EXPECT_FALSE(out.files.contains("assets/avatar-2.jpg"));
    EXPECT_TRUE(out.files.at("assets/cover.jpg").isEmpty());

    std::string overview = out.files.at("apercu/index.html").toStdString();
    EXPECT_NE(overview.find("<img src=\"../assets/avatar-1.png\""), std::string::npos);
    EXPECT_NE(overview.find("<span class=\"pp-ph\">B</span>"), std::string::npos);
    EXPECT_NE(overview.find("<img src=\"../assets/avatar-3.jpg\""), std::string::npos);
    // No direction mark in a title, which bookmarks keep: none left open can reorder the words after the name.
    EXPECT_NE(overview.find("<title>Raid &quot;Alpes&quot; &amp; &lt;co&gt; — Carte d'ensemble</title>"),
              std::string::npos);
    EXPECT_NE(overview.find("leaflet@1.9.4/dist/leaflet.js"), std::string::npos);
    EXPECT_NE(overview.find("<p class=\"notes\" dir=\"auto\">Ligne 1<br>Ligne 2</p>"), std::string::npos);
    EXPECT_NE(overview.find("{color:\"#4363d8\",coords:[[45.000000,6.000000],"), std::string::npos);
    EXPECT_EQ(overview.find("@@"), std::string::npos);
    std::string shell = out.files.at("index.html").toStdString();
    EXPECT_NE(shell.find("background-image:url('assets/cover.jpg')"), std::string::npos);
    EXPECT_NE(shell.find("<span class=\"sm\">3 étapes · 36.00 km</span>"), std::string::npos);
    EXPECT_NE(shell.find("href=\"etape-3/index.html\" data-target=\"etape-3/index.html\""), std::string::npos);
    // Every link of the shell names a file of the site, never a folder: opened
    // from its folder, a folder link shows the browser's directory listing.
    for (const std::string attribute : {"href=\"", "data-target=\""})
        for (std::size_t at = shell.find(attribute); at != std::string::npos; at = shell.find(attribute, at + 1)) {
            const std::size_t start = at + attribute.size();
            const std::string target = shell.substr(start, shell.find('"', start) - start);
            if (target.starts_with("http") || target.starts_with("#"))
                continue;
            EXPECT_TRUE(out.files.contains(target)) << attribute << target;
        }

    // The raid's notes follow the notes option, as the stage pages do.
    r.options.includeNotes = false;
    out = renderRaidSite(r, repository);
    EXPECT_EQ(out.files.at("apercu/index.html").toStdString().find("<h2>Notes</h2>"), std::string::npos);
}

// A title of 10,000 characters is written once, as its page's own heading, up
// to the title limit as the PDF shows it (a row older than the limit at every
// import), shortened further wherever it is a label (the shell's navigation,
// the overview's legend, the window's title); a subtitle with an override left
// open is closed before the dates that follow it.
TEST_F(RaidSite, LongTitlesAreWrittenInFullOnceAndOpenOverridesAreClosed)
{
    const std::string title = "Traversée " + std::string(10'000, 'x');
    auto r = request({stage(title, 1.7e9), stage(title, 1.7e9 + 86400)});
    r.raid.name = "Raid " + std::string(10'000, 'y');
    r.raid.subtitle = "\u202Egpj.exe41";
    r.raid.startDate = dateFromSeconds(1752321600);
    r.raid.endDate = dateFromSeconds(1752494400);
    const auto out = renderRaidSite(r, repository);
    const auto count = [](const QByteArray& page, const std::string& what) {
        const std::string text = page.toStdString();
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++n;
        return n;
    };
    const std::string wholeTitle(10'000, 'x'), wholeName(10'000, 'y');
    const QByteArray shell = out.files.at("index.html"), overview = out.files.at("apercu/index.html");
    EXPECT_EQ(count(shell, wholeTitle), 0u);
    EXPECT_EQ(count(shell, wholeName), 0u);
    EXPECT_EQ(count(overview, wholeTitle), 0u);
    EXPECT_EQ(count(overview, wholeName), 1u);
    EXPECT_LT(shell.size(), 40'000);
    EXPECT_LT(overview.size(), 60'000);
    for (const char* page : {"etape-1/index.html", "etape-2/index.html"}) {
        EXPECT_EQ(count(out.files.at(page), wholeTitle), 0u) << page;
        // Its heading, and the window's title, which the limit leaves shorter than a label's.
        EXPECT_EQ(count(out.files.at(page), "<bdi>" + limitedTitle(title) + "</bdi></h1>"), 1u) << page;
        EXPECT_EQ(count(out.files.at(page), ">" + limitedTitle(title) + "<"), 2u) << page;
    }
    EXPECT_NE(shell.toStdString().find("<bdi>\u202Egpj.exe41\u202C</bdi> · <span>12 juil. 2025"), std::string::npos);
}

TEST_F(RaidSite, NoStagesAndAFailingStage)
{
    std::vector<std::pair<std::string, double>> calls;
    auto out = renderRaidSite(request({}), repository, {}, [&](const std::string& l, double f) { calls.emplace_back(l, f); });
    EXPECT_EQ(out.files.size(), 2u);
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, double>>{{"Page du raid…", 0.5}}));
    std::string shell = out.files.at("index.html").toStdString();
    EXPECT_NE(shell.find("<span class=\"sm\">0 étapes · 0 m</span>"), std::string::npos);
    EXPECT_NE(shell.find("--accent: #007AFF"), std::string::npos);

    auto failing = request({stage("Bonne", 1.7e9), stage("Sans trace", 1.7e9 + 86400, false)});
    try {
        renderRaidSite(failing, repository);
        FAIL() << "a stage without track gave a site";
    } catch (const HTMLReportError& e) {
        EXPECT_EQ(e.kind(), HTMLReportErrorKind::noTrackData);
    }
}

// A raid of real tracks (a hike recorded in several parts with stops, a ride,
// a run, a hike of under an hour): each total of the overview is the sum of
// the stages' stored figures rounded once, as the raid screen adds them (not
// of the pages' rounded figures, which drift over thirty stages), and the
// overview's entry in the side navigation carries the same distance.
TEST_F(RaidSite, TheOverviewTotalsAreTheSumsOfTheStoredFigures)
{
    auto r = request({realStage("gpxpy/cerknicko-jezero.gpx", ActivityType::hiking),
                      realStage("python-fitparse/garmin-edge-500-activity.fit", ActivityType::cyclingRoad),
                      realStage("strava-export-2018/activities/1636510221.gpx", ActivityType::running),
                      realStage("gpxpy/korita-zbevnica.gpx", ActivityType::hiking)});
    const auto out = renderRaidSite(r, repository);
    const std::string overview = out.files.at("apercu/index.html").toStdString();

    const std::string labels[] = {"Distance", "Dénivelé +", "Dénivelé −", "Durée totale", "En mouvement"};
    std::map<std::string, double> sums;
    bool underAnHour = false;
    for (std::size_t i = 0; i < r.activities.size(); ++i) {
        const std::string page = out.files.at("etape-" + std::to_string(i + 1) + "/index.html").toStdString();
        for (const std::string& label : labels) {
            const std::string value = cardValue(page, label);
            SCOPED_TRACE(label + " = " + value);
            ASSERT_GE(readFigure(value), 0);
            sums[label] += readFigure(value);
        }
        underAnHour = underAnHour || cardValue(page, "Durée totale").find('h') == std::string::npos;
        // The page's moving time is the stored one, the pause settings' (one figure, one label).
        EXPECT_EQ(cardValue(page, "En mouvement"), formatDuration(r.activities[i].movingDuration)) << i;
    }
    ASSERT_TRUE(underAnHour) << "a stage shows its seconds";
    std::map<std::string, double> stored;
    for (const ActivitySummary& a : r.activities) {
        stored["Distance"] += a.distance;
        stored["Dénivelé +"] += a.elevationGain;
        stored["Dénivelé −"] += a.elevationLoss;
        stored["Durée totale"] += a.duration;
        stored["En mouvement"] += a.movingDuration;
    }
    EXPECT_EQ(cardValue(overview, "Étapes"), "4");
    EXPECT_EQ(cardValue(overview, "Distance"), formatDistance(std::round(stored["Distance"])));
    EXPECT_EQ(cardValue(overview, "Dénivelé +"), fmt::format("{} m", std::llround(stored["Dénivelé +"])));
    EXPECT_EQ(cardValue(overview, "Dénivelé −"), fmt::format("{} m", std::llround(stored["Dénivelé −"])));
    EXPECT_EQ(cardValue(overview, "Durée totale"), formatDuration(std::round(stored["Durée totale"])));
    EXPECT_EQ(cardValue(overview, "En mouvement"), formatDuration(std::round(stored["En mouvement"])));
    // Each page's figures, rounded, add up to within their rounding.
    EXPECT_NEAR(sums["Dénivelé +"], stored["Dénivelé +"], 2.0 * static_cast<double>(r.activities.size()));
    for (const auto& [name, html] : out.files)
        EXPECT_EQ(html.toStdString().find("pauses réglées"), std::string::npos) << name;

    const std::string shell = out.files.at("index.html").toStdString();
    EXPECT_NE(shell.find("<span class=\"sm\">4 étapes · " + formatDistance(stored["Distance"]) + "</span>"),
              std::string::npos);
}

// A walk over three days, its parts 11 km apart, beside a stage of one part:
// the overview map's data cuts the walk's line where each part opens, so each
// part is a line of its own and no line takes the step between two.
TEST_F(RaidSite, TheOverviewMapDrawsEachPartOfAStageAsItsOwnLine)
{
    const ParsedTrack walk =
        GPXParser::parseFile(std::filesystem::path(CORVEL_REALDATA_DIR) / "togeojson" / "multitrackgpx.gpx");
    ASSERT_EQ(walk.partStarts.size(), 2u);
    const auto r = request({realStage("togeojson/multitrackgpx.gpx", ActivityType::hiking), stage("Un jour", 1.7e9)});
    const std::string overview = renderRaidSite(r, repository).files.at("apercu/index.html").toStdString();

    const std::string open = "{color:\"" + raidStageColor(1) + "\",coords:";
    const std::size_t at = overview.find(open);
    ASSERT_NE(at, std::string::npos);
    const std::size_t partsAt = overview.find(",parts:", at);
    const std::size_t end = overview.find("]}", partsAt);
    ASSERT_NE(end, std::string::npos);
    const auto coords = nlohmann::json::parse(overview.substr(at + open.size(), partsAt - at - open.size()));
    const auto parts = nlohmann::json::parse(overview.substr(partsAt + 7, end + 1 - partsAt - 7));
    ASSERT_EQ(parts.size(), 2u);
    std::vector<std::size_t> firsts{0, parts[0].get<std::size_t>(), parts[1].get<std::size_t>(), coords.size()};
    const std::vector<std::size_t> walkFirsts{0, walk.partStarts[0], walk.partStarts[1]};
    double longest = 0, shortestStep = 1e12;
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_LT(firsts[k] + 1, firsts[k + 1]);
        // Each line opens where its part does.
        const TrackPoint& first = walk.points[walkFirsts[k]];
        EXPECT_NEAR(coords[firsts[k]][0].get<double>(), first.latitude, 1e-6);
        EXPECT_NEAR(coords[firsts[k]][1].get<double>(), first.longitude, 1e-6);
        for (std::size_t i = firsts[k] + 1; i < firsts[k + 1]; ++i)
            longest = std::max(longest, GeoMath::haversine(coords[i - 1][0], coords[i - 1][1], coords[i][0], coords[i][1]));
        if (k > 0) {
            const auto& a = coords[firsts[k] - 1];
            const auto& b = coords[firsts[k]];
            shortestStep = std::min(shortestStep, GeoMath::haversine(a[0], a[1], b[0], b[1]));
        }
    }
    EXPECT_LT(longest, 1000);
    EXPECT_GT(shortestStep, 5000);
    // A stage of one part carries no cuts.
    const std::size_t other = overview.find("{color:\"" + raidStageColor(2) + "\",coords:");
    ASSERT_NE(other, std::string::npos);
    EXPECT_EQ(overview.substr(other, overview.find("]]}", other) - other).find("parts:"), std::string::npos);
}

// Real files whose pause rule's own pause is not what their duration leaves
// after the moving time: a multi-day file (the nights between its parts), a
// file whose times jump years, a FIT file whose altitudes stop, and a plain
// outing. The page's "En pause" and the report's pause legend are the
// duration less the moving time shown beside it.
TEST_F(RealPages, ThePauseShownIsTheDurationLessTheMovingTime)
{
    const char* files[] = {"togeojson/blue_hills.gpx", "togeojson/osm.gpx",
                           "python-fitparse/sample_mulitple_header.fit", "gpxpy/cerknicko-jezero.gpx"};
    int reports = 0;
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const ActivitySummary activity = realStage(file, ActivityType::hiking);
        ActivityPageRequest page;
        page.activity = activity;
        const Output out = renderActivityPage(page, repository);
        const std::string html = out.files.at("index.html").toStdString();
        const double duration = readFigure(cardValue(html, "Durée totale"));
        const double moving = readFigure(cardValue(html, "En mouvement"));
        ASSERT_GE(moving, 0);
        ASSERT_LE(moving, duration);
        const std::string pause = cardValue(html, "En pause");
        if (out.figures.pauseTime > 0) {
            // Each figure to the minute from an hour on: the reader's difference within a minute.
            EXPECT_NEAR(readFigure(pause), duration - moving, 60) << pause;
            EXPECT_EQ(pause, formatDuration(activity.duration - out.figures.movingTime));
        } else {
            EXPECT_EQ(pause, "(absent)");
            EXPECT_LE(activity.duration, out.figures.movingTime + 1e-6);
        }

        PDFReportRequest report;
        report.activity = activity;
        const Pdf::PreparedPages pdf = Pdf::preparePages(report, repository, {});
        // Without altitudes the report has no profiles and shows the stored moving time.
        if (!pdf.profiles)
            continue;
        ++reports;
        ASSERT_TRUE(pdf.report.movingTime);
        EXPECT_DOUBLE_EQ(*pdf.report.movingTime, out.figures.movingTime);
        EXPECT_DOUBLE_EQ(pdf.profiles->pausedTime, out.figures.pauseTime);
        EXPECT_NE(pdf.profiles->pausedLegend().find(Pages::formatDuration(out.figures.pauseTime)),
                  std::string::npos)
            << pdf.profiles->pausedLegend();
    }
    EXPECT_GE(reports, 3);
}
