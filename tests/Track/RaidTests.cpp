/*
 * Checks that raids and participants compare and hash by content, and that the participant codec
 * turns a list into JSON bytes and back. The codec tests run both ways: encoded lists are decoded
 * again and their text searched, while hand-written documents go through bytes() straight into
 * decode. A document that cannot be read gives an empty list, not an error.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "CorvelCore/Track/Raid.h"
#include "RecordTestSupport.h"

using namespace corvel;
using corvel::test::bytes;
using corvel::test::text;

namespace {

const Uuid idA = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid idB = *Uuid::parse("0D7E3F0A-1B2C-4D5E-8F90-A1B2C3D4E5F6");

Raid sampleRaid()
{
    // Filled by position, so the values must follow the member order of Raid. The tests alter
    // copies of it, one field at a time.
    return Raid{idA, "Traversée des Alpes", "GTA", "Alpes", std::nullopt, dateFromSeconds(1.7e9),
                dateFromSeconds(1.7e9 + 86400 * 7), std::vector<std::uint8_t>{1, 2, 3},
                {RaidParticipant{idB, "Léa", std::nullopt}}, dateFromSeconds(1.6e9), dateFromSeconds(1.65e9),
                true};
}

} // namespace

TEST(Raid, EqualityAndHashTakeEveryField)
{
    const Raid a = sampleRaid();
    Raid b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Raid>{}(a), std::hash<Raid>{}(b));
    b.name = "Autre";
    EXPECT_NE(a, b); // same identity, different record
    b = a;
    b.participants[0].avatarImageData = std::vector<std::uint8_t>{};
    EXPECT_NE(a, b); // an empty portrait is still a portrait
    b = a;
    b.isPublished = false;
    EXPECT_NE(a, b);
    // Equal participants must hash alike, or the set would keep both.
    std::unordered_set<RaidParticipant> set{a.participants[0], a.participants[0]};
    EXPECT_EQ(set.size(), 1u);
}

TEST(RaidParticipantCodec, RoundTripAndWrittenForm)
{
    std::vector<std::uint8_t> portrait;
    // Every byte value once; 256 is one more than a multiple of 3, so the base64 text also ends in
    // padding.
    for (int i = 0; i < 256; ++i)
        portrait.push_back(static_cast<std::uint8_t>(i));
    const std::vector<RaidParticipant> list{{idA, "Léa \"la rapide\"", portrait}, {idB, "Marc", std::nullopt}};
    const auto encoded = RaidParticipantCodec::encode(list);
    EXPECT_EQ(RaidParticipantCodec::decode(encoded), list);

    const std::string written = text(encoded);
    // Found at 1, just after the opening bracket: the id is written first, in upper case.
    EXPECT_EQ(written.find("{\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\"name\":"), 1u) << written;
    EXPECT_EQ(written.find("avatarImageData", written.find("Marc")), std::string::npos) << written;

    EXPECT_EQ(text(RaidParticipantCodec::encode({})), "[]");
    EXPECT_TRUE(RaidParticipantCodec::decode(bytes("[]")).empty());
}

TEST(RaidParticipantCodec, HandWrittenDocumentInAnyKeyOrder)
{
    // An unknown key is skipped, a lower-case id is accepted, and a null portrait reads as none.
    const auto read = RaidParticipantCodec::decode(bytes(R"([
        {"name":"Léa","colour":"red","avatarImageData":"AQID","id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
        {"avatarImageData":null,"id":"0D7E3F0A-1B2C-4D5E-8F90-A1B2C3D4E5F6","name":"Marc"}])"));
    const std::vector<RaidParticipant> expected{{idA, "Léa", std::vector<std::uint8_t>{1, 2, 3}},
                                                {idB, "Marc", std::nullopt}};
    EXPECT_EQ(read, expected);
}

TEST(RaidParticipantCodec, UndecodableDocumentsReadAsNoParticipants)
{
    // One bad entry costs the whole list: in the fourth document Léa is complete, but the second
    // entry has no name.
    const char* cases[] = {
        "",
        "not json",
        "{}",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Léa"},{"id":"0D7E3F0A-1B2C-4D5E-8F90-A1B2C3D4E5F6"}])",
        R"([{"id":"nope","name":"Léa"}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":7}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Léa","avatarImageData":"@@@"}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Léa"}] trailing)",
        R"([42])",
    };
    for (const char* c : cases)
        EXPECT_TRUE(RaidParticipantCodec::decode(bytes(c)).empty()) << c;
}
