/*
 * Checks the key a media placement gives itself, when it counts as holding no decision, and how a
 * map of placements goes to JSON and back. Encoding leaves out placements without a decision;
 * decoding files each entry under a key built from its own fields, whatever key it had in the map
 * before. The expected JSON is compared as exact text, so a change of field order or number form
 * fails here.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CorvelCore/Track/MediaStateCodec.h"
#include "CorvelCore/Track/RecordEncodingError.h"
#include "RecordTestSupport.h"

using namespace corvel;
using corvel::test::bytes;
using corvel::test::text;

TEST(MediaPlacement, KeyCutsTheDateTowardZero)
{
    struct Case {
        std::optional<double> date;
        const char* key;
    };
    // The fraction is dropped, so -0.5 gives 0 where rounding down would give -1. A NaN date keys
    // like no date, and a date too large for 64 bits stops at the nearest limit.
    const Case cases[] = {
        {12.9, "IMG_1.JPG|12"}, {-0.5, "IMG_1.JPG|0"}, {-12.9, "IMG_1.JPG|-12"},
        {std::nullopt, "IMG_1.JPG|"}, {1700000000.75, "IMG_1.JPG|1700000000"}, {NAN, "IMG_1.JPG|"},
        {1e300, "IMG_1.JPG|9223372036854775807"}, {-1e300, "IMG_1.JPG|-9223372036854775808"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaPlacement::key("IMG_1.JPG", c.date), c.key);
    EXPECT_EQ((MediaPlacement{"a", 3.5, {}, {}, false, false}).key(), "a|3");
    // Where two cameras' files share a name and a second, the size tells them apart.
    EXPECT_EQ(MediaPlacement::key("IMG_1.JPG", 12.9, 2048), "IMG_1.JPG|12/2048");
    EXPECT_EQ((MediaPlacement{"a", {}, {}, {}, false, false, 7}).key(), "a|/7");
}

TEST(MediaPlacement, DefaultMeansNoDecision)
{
    EXPECT_TRUE((MediaPlacement{"a", 3.0, {}, {}, false, false}.isDefault()));
    // What counts is that a value is present: false for onMap and a position of 0.0 are decisions,
    // while a file name and date alone are not.
    EXPECT_FALSE((MediaPlacement{"a", {}, false, {}, false, false}.isDefault()));
    EXPECT_FALSE((MediaPlacement{"a", {}, {}, 0.0, false, false}.isDefault()));
    EXPECT_FALSE((MediaPlacement{"a", {}, {}, {}, true, false}.isDefault()));
    EXPECT_FALSE((MediaPlacement{"a", {}, {}, {}, false, true}.isDefault()));
}

TEST(MediaStateCodec, WritesOnlyDecisionsSortedByTheirOwnKeysAndReadsThemBack)
{
    MediaState state;
    // Its own key would be f.jpg|20, from 20.5 cut to 20, and decoding must put it there.
    state["stale key"] = MediaPlacement{"f.jpg", 20.5, true, 1234.5, false, true};
    state["a.jpg|10"] = MediaPlacement{"a.jpg", 10.0, {}, {}, true, false};
    state["c.jpg|"] = MediaPlacement{"c.jpg", {}, {}, {}, false, false}; // default: never stored
    state["\xC3\xA9.jpg|"] = MediaPlacement{"e\xCC\x81t\xC3\xA9.jpg", {}, false, {}, false, false};
    const auto encoded = MediaStateCodec::encode(state);
    ASSERT_TRUE(encoded);
    // The name beginning with a plain e and a combining accent comes after f.jpg, though comparing
    // bytes would put it before, and its bytes are written as they were given.
    EXPECT_EQ(text(*encoded),
              R"([{"file":"a.jpg","date":10.0,"appCreated":true,"attached":false},)"
              R"({"file":"f.jpg","date":20.5,"onMap":true,"posMeters":1234.5,"appCreated":false,"attached":true},)"
              "{\"file\":\"e\xCC\x81t\xC3\xA9.jpg\",\"onMap\":false,\"appCreated\":false,\"attached\":false}]");

    const MediaState read = MediaStateCodec::decode(*encoded);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read.at("a.jpg|10"), state["a.jpg|10"]);
    EXPECT_EQ(read.at("f.jpg|20"), state["stale key"]);
    EXPECT_EQ(read.at("e\xCC\x81t\xC3\xA9.jpg|"), state["\xC3\xA9.jpg|"]);

    const MediaState sized{{"x|1/5", {"x", 1.0, false, {}, false, false, 5}}};
    const auto withSize = MediaStateCodec::encode(sized);
    ASSERT_TRUE(withSize);
    EXPECT_EQ(text(*withSize), R"([{"file":"x","date":1.0,"onMap":false,"appCreated":false,"attached":false,"size":5}])");
    EXPECT_EQ(MediaStateCodec::decode(*withSize), sized);
}

TEST(MediaStateCodec, NothingToWrite)
{
    MediaState state{{"a|1", {"a", 1.0, {}, {}, false, false}}, {"b|2", {"b", 2.0, {}, {}, false, false}}};
    EXPECT_EQ(MediaStateCodec::encode(state), std::nullopt);
    EXPECT_EQ(MediaStateCodec::encode({}), std::nullopt);
    state["b|2"].attached = true;
    const auto encoded = MediaStateCodec::encode(state);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(text(*encoded), R"([{"file":"b","date":2.0,"appCreated":false,"attached":true}])");
}

TEST(MediaStateCodec, ANonFiniteNumberIsReported)
{
    // JSON has no form for infinity or NaN. Here onMap is set so that the entry is one that gets
    // written.
    const MediaState withDate{{"a|", {"a", INFINITY, true, {}, false, false}}};
    EXPECT_THROW(MediaStateCodec::encode(withDate), RecordEncodingError);
    const MediaState withPosition{{"a|", {"a", {}, {}, NAN, false, false}}};
    EXPECT_THROW(MediaStateCodec::encode(withPosition), RecordEncodingError);
}

TEST(MediaStateCodec, HandWrittenDocument)
{
    // Five entries give four placements: the first two share the key IMG_1.JPG|12 and the later
    // replaces the earlier whole, so attached is false again. A null reads as a field left out,
    // and the unknown rating is passed over.
    const MediaState read = MediaStateCodec::decode(bytes(R"([
        {"attached":true,"rating":5,"date":12.2,"file":"IMG_1.JPG"},
        {"onMap":null,"file":"IMG_1.JPG","date":12.8,"posMeters":42},
        {"file":"IMG_2.JPG","onMap":false,"appCreated":null},
        {"file":"IMG_1.JPG","date":12.5,"size":2048,"onMap":false},
        {"file":"IMG_3.JPG","size":1.5,"attached":true}])"));
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read.at("IMG_1.JPG|12/2048"), (MediaPlacement{"IMG_1.JPG", 12.5, false, {}, false, false, 2048}));
    EXPECT_EQ(read.at("IMG_3.JPG|"), (MediaPlacement{"IMG_3.JPG", {}, {}, {}, false, true})) << "no size of a fraction";
    EXPECT_EQ(read.at("IMG_1.JPG|12"), (MediaPlacement{"IMG_1.JPG", 12.8, {}, 42.0, false, false}));
    EXPECT_EQ(read.at("IMG_2.JPG|"), (MediaPlacement{"IMG_2.JPG", {}, false, {}, false, false}));
}

TEST(MediaStateCodec, UndecodableDocumentsGiveTheEmptyState)
{
    // One bad entry empties the whole result: the valid, attached a is lost along with the entry
    // that has no file. The outcome is an empty state, not an exception.
    const char* cases[] = {
        "",
        "[]",
        "{}",
        "[{\"file\":\"a\"}",
        R"([{"file":"a","attached":true},{"date":1}])",
        R"([{"file":"a","date":"1"}])",
        R"([{"file":"a","onMap":1}])",
        R"([{"file":7}])",
        R"([null])",
    };
    for (const char* c : cases)
        EXPECT_TRUE(MediaStateCodec::decode(bytes(c)).empty()) << c;
}
