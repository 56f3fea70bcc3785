// A title of 300 characters through every door into the store, over a real
// hub and a real ride (its GPX's own name made that long): the review sheet's
// "Tout importer", one confirmed import, a Strava export archive, a title
// edited later and a raid's name. Each is stored within the limit, cut as
// every surface cuts it, whatever the file or the caller gave.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Style/TitleField.h"
#include <map>
#include "CorvelCore/Track/TrackPointCodec.h"
#include "Corvel/Services/TrackEdits.h"
#include "Corvel/Services/ProposalDisplayTitle.h"
#include "CorvelCore/Track/Raid.h"
#include "CorvelCore/Track/TitleLimit.h"
#include "tests/App/HubFixtures.h"
#include "tests/Import/ZipBuilder.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

/// 300 code points, accented letters among them (two bytes each).
std::string longTitle()
{
    std::string title;
    for (int i = 0; title.size() < 2000; ++i) {
        title += "Étape " + std::to_string(i) + " — crête ";
        std::size_t points = 0;
        for (const char c : title)
            points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (points >= 300) {
            while (points > 300) {
                while ((static_cast<unsigned char>(title.back()) & 0xC0) == 0x80)
                    title.pop_back();
                title.pop_back();
                --points;
            }
            break;
        }
    }
    return title;
}

std::size_t codePoints(const std::string& text)
{
    std::size_t n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

/// The real ride's GPX with its track's name `name`.
std::string realRideNamed(const std::string& name)
{
    std::ifstream in(fs::path(CORVEL_REALDATA_DIR) / "sports-lib" / "3939576645.gpx", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    const std::string old = "<name>Meylan Road Cycling</name>";
    const auto at = text.find(old);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, old.size(), "<name>" + name + "</name>");
    return text;
}

class TitleDoors : public ::testing::Test {
protected:
    fs::path writeRide(const std::string& file)
    {
        const fs::path path = files / file;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << realRideNamed(title);
        return path;
    }
    void expectKept(const Uuid& id, const std::string& why)
    {
        const auto stored = hub.repository().fetchTitle(id);
        ASSERT_TRUE(stored) << why;
        EXPECT_EQ(codePoints(*stored), titleMaxCharacters) << why;
        EXPECT_EQ(*stored, limitedTitle(title)) << why;
    }

    const std::string title = longTitle();
    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
};

TEST_F(TitleDoors, ATitleOf300CharactersIsStoredWithinTheLimitAtEveryDoor)
{
    ASSERT_EQ(codePoints(title), 300u);
    const std::string kept = limitedTitle(title);
    ASSERT_EQ(codePoints(kept), 150u);
    ASSERT_TRUE(kept.ends_with("…"));

    // The review sheet offers it cut, and "Tout importer" stores it cut.
    const ImportProposal proposal = hub.importer().proposeImport(writeRide("tout/ride.gpx"));
    EXPECT_EQ(displayTitle(proposal, ActivityType::cyclingRoad), kept);
    hub.setPendingImports({proposal});
    test::await(hub.imports().confirmAllPendingImports(ActivityType::cyclingRoad));
    ASSERT_TRUE(hub.importError().isNull()) << hub.importError().toStdString();
    auto summaries = hub.repository().fetchSummaries();
    ASSERT_EQ(summaries.size(), 1u);
    expectKept(summaries[0].id, "Tout importer");
    const Uuid first = summaries[0].id;

    // A title typed elsewhere and handed to one confirmation, then an edit of it.
    hub.repository().deleteActivity(first);
    const ImportProposal again = hub.importer().proposeImport(writeRide("un/ride.gpx"));
    test::await(hub.imports().confirmImport(again, ActivityType::cyclingRoad, QString::fromStdString(title), false));
    summaries = hub.repository().fetchSummaries();
    ASSERT_EQ(summaries.size(), 1u);
    expectKept(summaries[0].id, "confirmImport");
    hub.repository().updateTitle(summaries[0].id, "Court");
    hub.repository().updateTitle(summaries[0].id, title);
    expectKept(summaries[0].id, "updateTitle");
    hub.repository().deleteActivity(summaries[0].id);

    // A Strava export archive whose file names its track so.
    const auto zip = files / "export_1.zip";
    std::ifstream in(writeRide("src/777.gpx"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const test::Bytes archive = test::makeZip({{"activities/777.gpx", test::bytesOf(bytes), true}});
    std::ofstream(zip, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    test::await(hub.imports().importStravaArchive(zip, ActivityType::other));
    const auto strava = hub.repository().findActivityByStravaId("777");
    ASSERT_TRUE(strava) << hub.imports().watchedFolderScan().summary().toStdString();
    expectKept(*strava, "Strava archive");

    // A raid's name, at its creation and at a rewrite.
    Raid raid;
    raid.id = Uuid::random();
    raid.name = title;
    hub.repository().createRaid(raid);
    ASSERT_EQ(hub.repository().fetchRaids().size(), 1u);
    EXPECT_EQ(hub.repository().fetchRaids()[0].name, kept);
    raid.name = title + " bis";
    hub.repository().updateRaid(raid);
    EXPECT_EQ(hub.repository().fetchRaids()[0].name, kept);
}

// The copies of a ride titled at the limit: each keeps its whole mark after
// the title cut to make room for it, so that no copy reads as its source; the
// merge of the two halves is the ride's merge, not a half's.
TEST_F(TitleDoors, CopiesOfATitleAtTheLimitKeepTheirMarks)
{
    const std::string atLimit = limitedTitle(title);
    const ImportProposal proposal = hub.importer().proposeImport(writeRide("ride/ride.gpx"));
    test::await(hub.imports().confirmImport(proposal, ActivityType::cyclingRoad, QString::fromStdString(atLimit), false));
    ASSERT_EQ(hub.repository().fetchSummaries().size(), 1u);
    const ActivitySummary ride = hub.repository().fetchSummaries()[0];
    ASSERT_EQ(ride.title, atLimit);
    test::await(hub.trackEdits().duplicateActivity(ride));
    test::await(hub.trackEdits().reverseActivity(ride));
    test::await(hub.trackEdits().splitActivity(ride, 200));
    ASSERT_TRUE(hub.importError().isNull()) << hub.importError().toStdString();
    std::map<std::string, ActivitySummary> byMark;
    for (const ActivitySummary& a : hub.repository().fetchSummaries()) {
        if (a.id == ride.id)
            continue;
        EXPECT_LE(codePoints(a.title), titleMaxCharacters) << a.title;
        EXPECT_NE(a.title, ride.title);
        const std::size_t marks = copyMarksStart(a.title);
        ASSERT_LT(marks, a.title.size()) << a.title;
        byMark[a.title.substr(marks)] = a;
        // The title before the mark is the ride's, cut with "…".
        EXPECT_TRUE(a.title.substr(0, marks).ends_with("…")) << a.title;
    }
    for (const char* mark : {" (copie)", " (sens inversé)", " (1/2)", " (2/2)"})
        EXPECT_TRUE(byMark.contains(mark)) << mark;
    auto piece = [&](const ActivitySummary& half) {
        const auto blob = hub.repository().fetchTrackData(half.id);
        return TrackEdits::MergePiece{half, std::make_shared<const Track>(TrackPointCodec::decodePointsOnly(*blob)),
                                      {}, false};
    };
    test::await(hub.trackEdits().mergeActivities({piece(byMark[" (1/2)"]), piece(byMark[" (2/2)"])}));
    ASSERT_TRUE(hub.importError().isNull()) << hub.importError().toStdString();
    bool merged = false;
    for (const ActivitySummary& a : hub.repository().fetchSummaries())
        if (a.title.ends_with(" (fusion)")) {
            merged = true;
            EXPECT_EQ(a.title.find("(1/2)"), std::string::npos) << a.title;
            EXPECT_LE(codePoints(a.title), titleMaxCharacters) << a.title;
            EXPECT_EQ(copyMarksStart(a.title), a.title.size() - std::string(" (fusion)").size()) << a.title;
        }
    EXPECT_TRUE(merged);
    // A short title takes its mark as it is.
    EXPECT_EQ(markedTitle("Sortie", " (1/2)"), "Sortie (1/2)");
    EXPECT_EQ(mergedTitle("Sortie (2/2)"), "Sortie (fusion)");
    EXPECT_EQ(copyMarksStart("Sortie (2/2) (sens inversé)"), std::string("Sortie").size());
    EXPECT_EQ(copyMarksStart("(copie)"), std::string("(copie)").size());
}

// The fields where a title or a name is typed hold the store's limit in code
// points, not in Qt's UTF-16 units: a stored title of 148 letters and a flag
// shows whole (Qt's own limit of 150 units cut it after half the flag), and
// what is typed or pasted past the limit ends after a whole character.
TEST(TitleField, HoldsTheLimitInWholeCharacters)
{
    const QString flag = QString::fromUtf8("\U0001F1EB\U0001F1F7");
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString letters148(148, QLatin1Char('a'));
    struct Case {
        const char* name;
        QString stored, pasted, shown;
    };
    const Case cases[] = {
        {"a stored title at the limit ending on a flag", letters148 + flag, {}, letters148 + flag},
        {"a title of flags at the limit", flag.repeated(75), {}, flag.repeated(75)},
        {"a flag pasted across the limit", letters148, QStringLiteral("b") + flag, letters148 + QStringLiteral("b")},
        {"joined emojis pasted across the limit", QString(146, QLatin1Char('c')), family,
         QString(146, QLatin1Char('c'))},
        {"an accent pasted past the limit", QString(149, QLatin1Char('d')), QString::fromUtf8("e\u0301f"),
         QString(149, QLatin1Char('d'))},
        {"letters pasted past the limit", {}, QString(400, QLatin1Char('g')), QString(150, QLatin1Char('g'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit field;
        holdToTitleLimit(field);
        field.setText(c.stored);
        if (!c.pasted.isEmpty()) {
            QApplication::clipboard()->setText(c.pasted);
            field.end(false);
            field.paste();
        }
        EXPECT_EQ(field.text(), c.shown);
        EXPECT_LE(static_cast<std::size_t>(field.text().toUcs4().size()), titleMaxCharacters);
    }
    // A letter typed at the limit does not go in.
    QLineEdit field;
    holdToTitleLimit(field);
    field.setText(letters148 + flag);
    field.end(false);
    QTest::keyClicks(&field, QStringLiteral("z"));
    EXPECT_EQ(field.text(), letters148 + flag);
}

} // namespace
} // namespace corvel
