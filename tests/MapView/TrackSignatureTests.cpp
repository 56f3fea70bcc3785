/*
 * Checks the texts that stand for drawn tracks and ranges, which are compared as plain strings to
 * tell whether something changed. The tests build up from the colour part to whole track
 * signatures and then to ranges. Expected texts are written out where the format matters, and
 * signatures are compared with one another where it matters that a change shows. The helpers above
 * the tests supply colour runs and a minimal track.
 */
#include <gtest/gtest.h>

#include "CorvelMapKit/View/TrackSignature.h"

using namespace corvel;
namespace sig = corvel::TrackSignature;

namespace {

// Gives changes + 1 colours, since the first red is no change: alternating(2) is red, blue, red,
// with changes at indexes 1 and 2.
std::vector<QColor> alternating(int changes)
{
    std::vector<QColor> out{Qt::red};
    for (int i = 0; i < changes; ++i)
        out.push_back(i % 2 == 0 ? QColor(Qt::blue) : QColor(Qt::red));
    return out;
}

struct Track {
    Uuid activityId;
    std::vector<Coordinate> coordinates;
    std::optional<std::vector<QColor>> segmentColors;
};

} // namespace

TEST(TrackSignature, ColourPartTable)
{
    const QColor r(Qt::red), b(Qt::blue);
    std::string upTo64 = "65:b:";
    for (int i = 1; i <= 64; ++i)
        upTo64 += (i > 1 ? "," : "") + std::to_string(i);
    struct Case {
        std::optional<std::vector<QColor>> colors;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "u"},
        {std::vector<QColor>{}, "0:b:"},
        {std::vector<QColor>{r}, "1:b:"},
        {std::vector<QColor>{r, r, b, b, r}, "5:b:2,4"},
        {alternating(64), upTo64},
        // The 65th change index gives the count and the two end colours instead.
        {alternating(65), "66:#ffff0000:#ff0000ff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sig::colorPart(c.colors), c.expected);
}

TEST(TrackSignature, TracksSignatureNoticesMovedPointsAndColouring)
{
    const Uuid id = *Uuid::parse("0A5F3C2E-0000-4000-8000-00000000000A");
    const Track a{id, {{45, 6}, {45.1, 6.1}}, std::nullopt};
    Track moved = a;
    moved.coordinates[1].longitude = 6.2;
    Track colored = a;
    colored.segmentColors = std::vector<QColor>{Qt::red, Qt::red};

    const std::string s = sig::ofTracks(std::vector<Track>{a});
    // The 41 characters are 36 for the id and 5 for "|2|u|", so what follows from the coordinates
    // is left open here.
    EXPECT_EQ(s.substr(0, 41), "0A5F3C2E-0000-4000-8000-00000000000A|2|u|");
    EXPECT_EQ(sig::ofTracks(std::vector<Track>{a}), s);
    // Same count and colours, other points: a new signature, so the lines are redrawn.
    EXPECT_NE(sig::ofTracks(std::vector<Track>{moved}), s);
    EXPECT_NE(sig::ofTracks(std::vector<Track>{colored}), s);

    const std::string two = sig::ofTracks(std::vector<Track>{a, colored});
    // The separator stands between tracks, with none at the end.
    EXPECT_EQ(two, s + ";" + sig::ofTracks(std::vector<Track>{colored}));
    EXPECT_EQ(sig::ofTracks(std::vector<Track>{}), "");
}

TEST(TrackSignature, RangeSignatureAndDegrees)
{
    EXPECT_EQ(sig::degrees(45), "45.0");
    EXPECT_EQ(sig::degrees(-3), "-3.0");
    EXPECT_EQ(sig::degrees(45.1885), "45.1885");
    // The sum needs 17 digits to read back as the same double; rounding to fewer would hide small
    // moves.
    EXPECT_EQ(sig::degrees(0.1 + 0.2), "0.30000000000000004");

    const std::vector<Coordinate> none, one{{45, 6}}, three{{45, 6}, {45.5, 6.25}, {46, 6.5}};
    EXPECT_EQ(sig::ofRange(none), "");
    EXPECT_EQ(sig::ofRange(one), "");
    // The middle point is left out: a range is told by its count and its two ends.
    EXPECT_EQ(sig::ofRange(three), "3|45.0,6.0|46.0,6.5");
}
