/*
 * Exercises the repository's per-attribute reads and writes against one activity row that SetUp
 * creates before every test. Writes mostly go through expectStamped, which ages the row first, so
 * a write that forgets to move updatedAt is caught. Values are then read back through the
 * attribute's own fetch, the summary list or plain SQL. The last two tests turn to damaged or
 * mistyped data: first at the level of a single statement column, then through StoredOuting::read,
 * which gathers track, title, places, cover and media together.
 */
#include <gtest/gtest.h>

#include <functional>

#include "CorvelCore/Store/StoredOuting.h"
#include "CorvelCore/Track/MediaStateCodec.h"
#include "CorvelCore/Track/POICodec.h"
#include "tests/Store/StoreTestSupport.h"

using namespace corvel;
using corvel::test::makePayload;
using Bytes = std::vector<std::uint8_t>;

namespace {

class ActivityAttributesTest : public ::testing::Test, public test::StoreFixture {
protected:
    void SetUp() override
    {
        payload = makePayload();
        repository.createActivity(payload);
    }
    /// Runs `write` on an aged row and checks that it moved updatedAt.
    void expectStamped(const std::function<void()>& write)
    {
        // Ageing has to come before every write: a stamp left by an earlier write in the same test
        // already lies above 1000 s, and would hide a write that stamped nothing.
        ageRow(payload.id);
        write();
        auto stamp = updatedAt(payload.id);
        // A fatal assertion leaves only this helper, not the calling test; it is here to protect
        // the dereference below.
        ASSERT_TRUE(stamp);
        EXPECT_GT(*stamp, dateFromSeconds(1000));
    }
    ActivityCreationPayload payload;
};

using SqliteRepo = SqliteActivityRepository;
// Member pointers let one loop drive every attribute that shares this pair of signatures. A
// further bytes attribute needs only another row in the table; the name serves to label failures.
struct BytesAttribute {
    const char* name;
    std::optional<Bytes> (SqliteRepo::*read)(const Uuid&);
    void (SqliteRepo::*write)(const Uuid&, const std::optional<Bytes>&);
};
const BytesAttribute bytesAttributes[] = {
    {"mediaState", &SqliteRepo::fetchMediaState, &SqliteRepo::updateMediaState},
    {"poiData", &SqliteRepo::fetchPOIData, &SqliteRepo::updatePOIData},
    {"coverImageData", &SqliteRepo::fetchCoverImageData, &SqliteRepo::updateCoverImageData},
    {"routeWaypointsData", &SqliteRepo::fetchRouteWaypointsData, &SqliteRepo::updateRouteWaypointsData},
    {"videoLayoutData", &SqliteRepo::fetchVideoLayoutData, &SqliteRepo::updateVideoLayoutData},
    {"segmentsData", &SqliteRepo::fetchSegmentsData, &SqliteRepo::updateSegmentsData},
};

} // namespace

TEST_F(ActivityAttributesTest, ByteAttributesAreStoredWholeClearedByNothingAndStampTheRow)
{
    // Multiplying by 7 and keeping the low byte runs through all 256 values, zero included (index
    // 37 gives 259, stored as 3), so a blob cut at a zero byte would show. At 300000 bytes it is
    // also larger than any SQLite page.
    Bytes large(300000);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 7);
    for (const auto& a : bytesAttributes) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ((repository.*a.read)(payload.id), std::nullopt);
        expectStamped([&] { (repository.*a.write)(payload.id, large); });
        EXPECT_EQ((repository.*a.read)(payload.id), large);
        // The same value again still stamps.
        expectStamped([&] { (repository.*a.write)(payload.id, large); });
        // Writing nothing clears the attribute, and clearing counts as a change, so the row is
        // stamped here too.
        expectStamped([&] { (repository.*a.write)(payload.id, std::nullopt); });
        EXPECT_EQ((repository.*a.read)(payload.id), std::nullopt);
        // An unknown identifier reads nothing and writes nothing, without error.
        const auto unknown = Uuid::random();
        (repository.*a.write)(unknown, large);
        EXPECT_EQ((repository.*a.read)(unknown), std::nullopt);
    }
    // Each pass wrote to an unknown identifier; a count still at 1 proves that those updates did
    // not insert rows.
    EXPECT_EQ(count("SELECT count(*) FROM Activity"), 1);
}

TEST_F(ActivityAttributesTest, TextAttributes)
{
    expectStamped([&] { repository.updateTitle(payload.id, ""); });
    EXPECT_EQ(repository.fetchTitle(payload.id), "");
    // The quote would end a string literal if the title were pasted into the SQL. Reading back the
    // identical text shows it is handled as a value.
    repository.updateTitle(payload.id, "Col de l'Iseran ' OR 1=1");
    EXPECT_EQ(repository.fetchTitle(payload.id), "Col de l'Iseran ' OR 1=1");

    expectStamped([&] { repository.updateNotes(payload.id, ""); });
    EXPECT_EQ(repository.fetchSummaries().at(0).notes, "");

    expectStamped([&] { repository.updateSourceFileName(payload.id, "2025/01/nouveau.gpx"); });
    expectStamped([&] { repository.updateActivityType(payload.id, ActivityType::trailRunning); });
    expectStamped([&] { repository.updateSourceApp(payload.id, "Wahoo"); });
    // Read once after all three writes, so a write that disturbed a neighbouring column would show
    // as well.
    auto s = repository.fetchSummaries().at(0);
    EXPECT_EQ(s.sourceFileName, "2025/01/nouveau.gpx");
    EXPECT_EQ(s.activityType, ActivityType::trailRunning);
    EXPECT_EQ(s.sourceApp, "Wahoo");
    repository.updateSourceApp(payload.id, std::nullopt);
    EXPECT_EQ(repository.fetchSummaries().at(0).sourceApp, std::nullopt);

    // The stored file and its format move together; one summary reads as the list does.
    expectStamped([&] { repository.updateSourceFile(payload.id, "2025/01/nouveau.gpx", SourceFileFormat::tcx); });
    // A row from makePayload starts as gpx, so tcx can only come from the write above.
    EXPECT_EQ(repository.fetchSourceRecomputeEntry(payload.id)->format, SourceFileFormat::tcx);
    // The new activity is listed ahead of the first one, which moves to index 1. From here on,
    // at(0) no longer means the fixture's row.
    repository.createActivity(makePayload(1.8e9));
    const auto list = repository.fetchSummaries();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(repository.fetchSummary(payload.id), list.at(1));
    EXPECT_EQ(repository.fetchSummary(Uuid::random()), std::nullopt);

    // The origin is a random identifier with no row of its own, so the link may name an activity
    // that is not in the store.
    const auto origin = Uuid::random();
    expectStamped([&] { repository.updateEditedFromActivityId(payload.id, origin); });
    EXPECT_EQ(count("SELECT count(*) FROM Activity WHERE editedFromActivityId = '" + origin.toString() + "'"), 1);

    EXPECT_EQ(repository.fetchTitle(Uuid::random()), std::nullopt);
}

TEST_F(ActivityAttributesTest, WebAndFilmPublication)
{
    expectStamped([&] { repository.updateWebPublication(payload.id, "https://w.example/a", "{\"theme\":1}"); });
    EXPECT_EQ(repository.fetchWebPublishedURL(payload.id), "https://w.example/a");
    EXPECT_EQ(repository.fetchWebPublishConfig(payload.id), "{\"theme\":1}");
    EXPECT_TRUE(repository.fetchSummaries().at(0).isPublished);

    // Publishing again replaces address and configuration as a pair: without a configuration the
    // old theme is erased, not kept.
    repository.updateWebPublication(payload.id, "https://w.example/b", std::nullopt);
    EXPECT_EQ(repository.fetchWebPublishedURL(payload.id), "https://w.example/b");
    EXPECT_EQ(repository.fetchWebPublishConfig(payload.id), std::nullopt);

    expectStamped([&] { repository.clearWebPublication(payload.id); });
    EXPECT_EQ(repository.fetchWebPublishedURL(payload.id), std::nullopt);
    EXPECT_EQ(repository.fetchWebPublishConfig(payload.id), std::nullopt);
    EXPECT_FALSE(repository.fetchSummaries().at(0).isPublished);

    // The web publication was cleared just above, so a film address alone is enough to make the
    // summary count as published.
    expectStamped([&] { repository.updateFilmPublishedURL(payload.id, "https://f.example/1"); });
    EXPECT_EQ(repository.fetchFilmPublishedURL(payload.id), "https://f.example/1");
    EXPECT_TRUE(repository.fetchSummaries().at(0).isPublished);
}

TEST_F(ActivityAttributesTest, AValueOfAnotherKindReadsAsNothing)
{
    exec("UPDATE Activity SET title = NULL, poiData = NULL");
    EXPECT_EQ(repository.fetchTitle(payload.id), std::nullopt);
    // Track data written as text by another program is no blob.
    exec("DROP TABLE IF EXISTS Other; CREATE TABLE Other(x)");
    controller.write([&](StoreConnection& c) {
        // Columns 0, 1 and 2 hold a blob, a text and an integer. SQLite itself would convert
        // between them on request; these readers must give nothing instead. The exception is
        // real(), which accepts the integer 12 as 12.0.
        auto s = c.prepare("SELECT CAST('abc' AS BLOB), 'abc', 12");
        ASSERT_TRUE(s.step());
        EXPECT_TRUE(s.bytes(0).has_value());
        EXPECT_FALSE(s.bytes(1).has_value());
        EXPECT_FALSE(s.text(0).has_value());
        EXPECT_FALSE(s.text(2).has_value());
        // The column is text, as an identifier should be, but 'abc' does not parse as one.
        EXPECT_FALSE(s.uuid(1).has_value());
        EXPECT_EQ(s.real(2), 12.0);
    });
}

TEST_F(ActivityAttributesTest, AFilmOrAPageReadsTheActivityInOneVisitWhateverPartCannotBeRead)
{
    // Stored out of order by another program; two at one place keep their order.
    const std::vector<TrackPOI> pois{{Uuid::random(), "Col", TrackPOI::Kind::pass, 900},
                                     {Uuid::random(), "Village", TrackPOI::Kind::city, 100},
                                     {Uuid::random(), "Pont", TrackPOI::Kind::other, 100}};
    repository.updatePOIData(payload.id, POICodec::encode(pois));
    const MediaPlacement placed{"IMG_1.jpg", 1.7e9, false, 250.0, false, true};
    repository.updateMediaState(payload.id, MediaStateCodec::encode({{placed.key(), placed}}));
    repository.updateCoverImageData(payload.id, Bytes{1, 2, 3});

    StoredOuting stored = StoredOuting::read(repository, payload.id);
    ASSERT_TRUE(stored.track);
    EXPECT_EQ(stored.track->size(), 3U);
    EXPECT_EQ(stored.title, std::optional<std::string>("Sortie à vélo"));
    std::vector<std::string> names;
    for (const TrackPOI& poi : stored.pois)
        names.push_back(poi.name);
    // Ordered by distance, 100, 100, 900. Village and Pont tie and stay as stored, so the sort has
    // to be stable.
    EXPECT_EQ(names, (std::vector<std::string>{"Village", "Pont", "Col"}));
    EXPECT_EQ(stored.cover, std::optional<Bytes>(Bytes{1, 2, 3}));
    ASSERT_EQ(stored.media.state().count(placed.key()), 1U);
    EXPECT_EQ(stored.media.state().at(placed.key()), placed);

    // Placements and points of interest that cannot be decoded are none; the rest is read.
    repository.updateMediaState(payload.id, Bytes{'n', 'o', 'p', 'e'});
    repository.updatePOIData(payload.id, Bytes{0xff});
    stored = StoredOuting::read(repository, payload.id);
    ASSERT_TRUE(stored.track);
    EXPECT_TRUE(stored.media.state().empty());
    EXPECT_TRUE(stored.pois.empty());
    EXPECT_EQ(stored.cover, std::optional<Bytes>(Bytes{1, 2, 3}));

    // No track, or one that cannot be decoded: nothing else is read.
    for (const char* track : {"NULL", "X'00'"}) {
        // Each entry is an SQL fragment: a null, then a blob of one zero byte. The row still holds
        // its title and cover, so their absence below shows that reading stops at the track.
        exec(std::string("UPDATE Activity SET trackData = ") + track);
        stored = StoredOuting::read(repository, payload.id);
        EXPECT_FALSE(stored.track) << track;
        EXPECT_FALSE(stored.title) << track;
        EXPECT_FALSE(stored.cover) << track;
    }
}
