/*
 * Checks three helpers used around track edits: reading a name out of GPX text, copying a stage to
 * another activity, and deleting a temporary file. The name reader and the stage copy work on
 * values alone, while the deletion runs against a real temporary folder. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Corvel/Services/TrackEditUtilities.h"
#include "tests/support/TempDir.h"

using namespace corvel;

// The first plain <name> in the document wins, whichever element holds it, so a waypoint's
// "Refuge" comes before the track's "Trace". A tag with attributes does not match, an unclosed or
// blank name gives nothing, and an unknown entity stays as written.
TEST(TrackEditUtilities, NameOfAGpxDocument)
{
    const struct { const char* document; std::optional<std::string> name; } cases[] = {
        {"<gpx><metadata><name> Col du Galibier </name></metadata><trk><name>x</name></trk></gpx>", "Col du Galibier"},
        {"<name>Tour de l&apos;Oisans</name>", "Tour de l'Oisans"},
        {"<name>A &amp;lt; B</name>", "A &lt; B"}, // decoded once, never twice
        {"<name>R&amp;D</name>", "R&D"},
        {"<name>&quot;Q&quot; &gt; &unknown;</name>", "\"Q\" > &unknown;"},
        {"<gpx><wpt lat=\"1\" lon=\"2\"><name>Refuge</name></wpt><trk><name>Trace</name></trk></gpx>", "Refuge"},
        {"<name></name>", std::nullopt},
        {"<name>  \n </name>", std::nullopt},
        {"<name>sans fin", std::nullopt},
        {"<name lang=\"fr\">Galibier</name>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractGPXName(c.document), c.name) << c.document;
}

TEST(TrackEditUtilities, CopiedStageKeepsItsFieldsUnderANewIdentity)
{
    const Uuid route = Uuid::random();
    const Uuid other = Uuid::random();
    const Stage original(Uuid::random(), route, 2, "Étape 2", std::string("notes"), 10, 40, Uuid::random(),
                         std::vector<std::uint8_t>{1, 2}, 45.1, 6.2, std::vector<std::uint8_t>{3},
                         std::vector<std::uint8_t>{4}, dateFromSeconds(1.8e9), dateFromSeconds(1e9),
                         dateFromSeconds(1.1e9));
    // The time is passed in, so both dates of the copy can be compared exactly; the original's 1e9
    // and 1.1e9 must not survive.
    const Date now = dateFromSeconds(1.75e9);
    const Stage copy = copyStage(original, other, now);
    EXPECT_NE(copy.id, original.id);
    EXPECT_EQ(copy.activityId, other);
    EXPECT_EQ(copy.order, 2);
    EXPECT_EQ(copy.name, "Étape 2");
    EXPECT_EQ(copy.startIndex, 10);
    EXPECT_EQ(copy.endIndex, 40);
    EXPECT_EQ(copy.stopWaypointId, original.stopWaypointId);
    EXPECT_EQ(copy.plannedDate, original.plannedDate);
    EXPECT_EQ(copy.endConnectorData, original.endConnectorData);
    EXPECT_EQ(copy.startConnectorData, original.startConnectorData);
    EXPECT_EQ(copy.endOffTrackLatitude, 45.1);
    EXPECT_EQ(copy.createdAt, now);
    EXPECT_EQ(copy.updatedAt, now);
}

// A path that is already gone, or whose folder never existed, must not throw.
TEST(TrackEditUtilities, RemovingATemporaryFileNeverFails)
{
    test::TempDir dir;
    const auto file = dir / "edit.gpx";
    { std::ofstream(file) << "<gpx/>"; }
    removeTemporaryFile(file);
    EXPECT_FALSE(std::filesystem::exists(file));
    removeTemporaryFile(file);               // already gone
    removeTemporaryFile(dir / "no/such/dir"); // never existed
}
