// The raid site built from a real store: its file set, the stage colours and
// numbering, the participants' pictures, progress, the notes rule and the
// failure of a stage page.

#include <gtest/gtest.h>

#include "CorvelRender/Pages/RaidSite.h"
#include "tests/Store/StoreTestSupport.h"

using namespace corvel;
using namespace corvel::HTMLReportRenderer;

namespace {

const std::vector<std::uint8_t> pngBytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const std::vector<std::uint8_t> jpegBytes{0xFF, 0xD8, 0xFF, 0xE0};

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
};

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
    EXPECT_EQ(participantItem(0, named, {""}), "<div class=\"pp\"><span class=\"pp-ph\">É</span><span>Élodie &lt;x&gt;</span></div>");
    EXPECT_EQ(participantItem(0, named, {"../assets/avatar-1.png"}),
              "<div class=\"pp\"><img src=\"../assets/avatar-1.png\" alt=\"Élodie &lt;x&gt;\"><span>Élodie &lt;x&gt;</span></div>");
    EXPECT_EQ(participantItem(0, RaidParticipant{}, {}), "<div class=\"pp\"><span class=\"pp-ph\"></span><span></span></div>");

    RaidStage s{2, "Col & \"lac\"", "13 juil. 2025", 45200, 1233.5, {{45.1, 6.25}}, "#3cb44b"};
    EXPECT_EQ(raidStageGroup(s), "{color:\"#3cb44b\",coords:[[45.100000,6.250000]]}");
    EXPECT_NE(raidNavItem(s).find("<span class=\"sm\">13 juil. 2025 · 45.20 km · 1234 m D+</span>"), std::string::npos);
    EXPECT_NE(raidLegendItem(s).find("J2 · Col &amp; &quot;lac&quot;"), std::string::npos);
}

TEST_F(RaidSite, ThreeStagesPicturesAndProgress)
{
    auto r = request({stage("Étape un", 1.7e9), stage("Étape deux", 1.7e9 + 86400), stage("Étape trois", 1.7e9 + 172800)});
    r.raid.coverImageData = std::vector<std::uint8_t>{};
    r.raid.participants = {RaidParticipant{Uuid::random(), "Anne", pngBytes}, RaidParticipant{Uuid::random(), "Bruno", std::nullopt},
                           RaidParticipant{Uuid::random(), "Chloé", jpegBytes}};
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
    EXPECT_NE(overview.find("<title>Raid &quot;Alpes&quot; &amp; &lt;co&gt; — Carte d'ensemble</title>"), std::string::npos);
    EXPECT_NE(overview.find("leaflet@1.9.4/dist/leaflet.js"), std::string::npos);
    EXPECT_NE(overview.find("<p class=\"notes\">Ligne 1<br>Ligne 2</p>"), std::string::npos);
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
