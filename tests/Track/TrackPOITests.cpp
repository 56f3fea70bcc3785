/*
 * Pins how points of interest are stored: the fixed strings of each kind, and the JSON that
 * POICodec writes and reads. Encoding sorts a copy by distance, gives nothing for an empty list
 * and throws on a distance that is not finite. Decoding sorts too and forgives an unknown kind or
 * an absent id, but one element it cannot read empties the whole result. The ids are fixed so that
 * points can be compared whole, identity included.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CorvelCore/Track/POICodec.h"
#include "CorvelCore/Track/RecordEncodingError.h"
#include "RecordTestSupport.h"

using namespace corvel;
using corvel::test::bytes;
using corvel::test::text;

namespace {
const Uuid poiIdA = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid poiIdB = *Uuid::parse("0D7E3F0A-1B2C-4D5E-8F90-A1B2C3D4E5F6");
const Uuid idC = *Uuid::parse("11111111-2222-4333-8444-555555555555");
} // namespace

TEST(TrackPOIKind, StoredStringsLabelsAndSymbols)
{
    struct Row {
        TrackPOI::Kind kind;
        const char* key;
        const char* label;
        const char* symbol;
    };
    // The rows stand in the order of allCases, because the loop pairs them by index. A kind added
    // to the enum needs its row at the same place.
    const Row rows[] = {
        {TrackPOI::Kind::city, "city", "Ville", "building.2"},
        {TrackPOI::Kind::pass, "pass", "Col", "road.lanes.curved.right"},
        {TrackPOI::Kind::summit, "summit", "Sommet", "mountain.2"},
        {TrackPOI::Kind::other, "other", "Autre", "mappin"},
    };
    const auto cases = allCases<TrackPOI::Kind>();
    // Has to stop the test on a mismatch: the loop runs over cases and would read past the end of
    // rows.
    ASSERT_EQ(cases.size(), std::size(rows));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i], rows[i].kind);
        EXPECT_EQ(rawValue(rows[i].kind), rows[i].key);
        EXPECT_EQ(displayName(rows[i].kind), rows[i].label);
        EXPECT_EQ(symbolName(rows[i].kind), rows[i].symbol);
        EXPECT_EQ(fromRawValue<TrackPOI::Kind>(rows[i].key), rows[i].kind);
    }
    // Matching is case-sensitive and gives no value for an unknown string. Falling back to other
    // is the decoder's doing, not this function's.
    EXPECT_EQ(fromRawValue<TrackPOI::Kind>("City"), std::nullopt);
}

TEST(POICodec, EncodesSortedWithoutTouchingTheListAndReadsBack)
{
    // The distances run downwards, so sorting must reverse the list. One third has no finite
    // decimal form: it compares equal after reading back only if enough digits are written.
    const std::vector<TrackPOI> list{{poiIdA, "Col du Galibier", TrackPOI::Kind::pass, 500.25},
                                     {poiIdB, "Valloire", TrackPOI::Kind::city, 100.0},
                                     {idC, "Sommet", TrackPOI::Kind::summit, 1.0 / 3.0}};
    const auto copy = list;
    const auto encoded = POICodec::encode(list);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(list, copy);
    const std::vector<TrackPOI> sorted{list[2], list[1], list[0]};
    EXPECT_EQ(POICodec::decode(*encoded), sorted);
    // Pins the key order but stops before the number, whose digits are left open. The id that
    // sorts first has no letters, so their case plays no part here.
    EXPECT_EQ(text(*encoded).rfind(R"([{"id":"11111111-2222-4333-8444-555555555555","name":"Sommet","kind":"summit","posMeters":)", 0), 0u)
        << text(*encoded);
    EXPECT_EQ(POICodec::encode({}), std::nullopt);
}

TEST(POICodec, ANonFiniteDistanceIsReportedNotWrittenAsNothing)
{
    // JSON has no number for NaN or infinity. The throw keeps this case apart from nullopt, the
    // answer for an empty list.
    for (double bad : {NAN, INFINITY}) {
        const std::vector<TrackPOI> list{{poiIdA, "Valloire", TrackPOI::Kind::city, 100.0},
                                         {poiIdB, "Col", TrackPOI::Kind::pass, bad}};
        EXPECT_THROW(POICodec::encode(list), RecordEncodingError);
    }
}

TEST(POICodec, HandWrittenDocument)
{
    // Keys come in any order and the unknown "note" is skipped. "lake" and the number 3 both read
    // as other, and a null id does not reject its point. Sorting 500, 250, 250, 100 gives Ville,
    // Lac, Pont, Col.
    const auto read = POICodec::decode(bytes(R"([
        {"posMeters":500,"kind":"pass","note":"x","name":"Col","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        {"name":"Lac","posMeters":250,"kind":"lake","id":"0D7E3F0A-1B2C-4D5E-8F90-A1B2C3D4E5F6"},
        {"name":"Pont","posMeters":250,"kind":3,"id":"11111111-2222-4333-8444-555555555555"},
        {"name":"Ville","posMeters":100,"kind":"city","id":null}])"));
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].name, "Ville");
    EXPECT_EQ(read[0].kind, TrackPOI::Kind::city);
    EXPECT_EQ(read[1], (TrackPOI{poiIdB, "Lac", TrackPOI::Kind::other, 250}));
    EXPECT_EQ(read[2], (TrackPOI{idC, "Pont", TrackPOI::Kind::other, 250})); // document order kept at 250 m
    EXPECT_EQ(read[3], (TrackPOI{poiIdA, "Col", TrackPOI::Kind::pass, 500}));
}

TEST(POICodec, MissingIdGetsAFreshIdentityEachTime)
{
    const auto data = bytes(R"([{"name":"Ville","posMeters":100}])");
    const auto first = POICodec::decode(data);
    const auto second = POICodec::decode(data);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0].id, second[0].id);
    EXPECT_EQ(first[0].kind, TrackPOI::Kind::other);
}

TEST(POICodec, UndecodableDocumentsReadAsNoPoints)
{
    // In the fifth case A and C are well formed, yet B without a distance discards them too. An id
    // may be left out, but one that is a malformed string or a number makes the document
    // unreadable.
    const char* cases[] = {
        "",
        "[]",
        "{}",
        "[{",
        R"([{"name":"A","posMeters":1},{"name":"B"},{"name":"C","posMeters":3}])",
        R"([{"name":"A","posMeters":"1"}])",
        R"([{"name":null,"posMeters":1}])",
        R"([{"name":"A","posMeters":1,"id":"not-a-uuid"}])",
        R"([{"name":"A","posMeters":1,"id":12}])",
        R"(["A"])",
    };
    for (const char* c : cases)
        EXPECT_TRUE(POICodec::decode(bytes(c)).empty()) << c;
}
