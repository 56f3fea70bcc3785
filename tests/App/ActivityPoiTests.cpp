// The points of interest of the activity screen over a real hub and store:
// the section's changes and what they store, the editor's position, name and
// validation, and the name suggestion against a loopback geocoding server
// (Nominatim reverse answers and Photon searches), with its log lines and its
// pace of one reverse lookup a second.
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityPoiModel.h"
#include "Corvel/RouteEditing/PhotonPlaceSearch.h"
#include "CorvelCore/Import/NominatimGeocoder.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/POICodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/Platform/LoopbackServer.h"

namespace corvel {
namespace {

using Clock = std::chrono::steady_clock;
using PoiKind = TrackPOI::Kind;

/// A geocoding service on 127.0.0.1: Nominatim's reverse and Photon's search, answers set by the test.
struct GeocodingServer {
    // Routes are installed before the server starts, so no request can arrive without its handler.
    // The handlers run on the server's threads while the test runs on its own, which is why they
    // take the mutex.
    GeocodingServer()
    {
        server.http.Get("/reverse", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // The arrival is noted before the status is looked at, so a lookup answered with 503
            // counts in the pace as much as a successful one.
            reverseAt.push_back(Clock::now());
            res.status = reverseStatus;
            res.set_content(reverseBody, "application/json");
        });
        server.http.Get("/api", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // Keeps the search text as received, in order of arrival. Tests use the list both for
            // which word was searched and for whether a search took place at all.
            searched.push_back(req.get_param_value("q"));
            res.set_content(searchBody, "application/json");
        });
        server.start();
    }
    // Returns a copy made under the lock, so the caller can walk it while the server goes on
    // adding arrivals.
    std::vector<Clock::time_point> reverses()
    {
        std::lock_guard lock(mutex);
        return reverseAt;
    }
    std::vector<std::string> searches()
    {
        std::lock_guard lock(mutex);
        return searched;
    }

    test::LoopbackServer server;
    std::mutex mutex;
    int reverseStatus = 200;
    // By default neither service finds anything: the reverse answer carries an error with status
    // 200, and the search an empty collection. A test sets only the answers it needs.
    std::string reverseBody = R"({"error":"Unable to geocode"})";
    std::string searchBody = R"({"type":"FeatureCollection","features":[]})";
    std::vector<Clock::time_point> reverseAt;
    std::vector<std::string> searched;
};

// One GeoJSON point. The format puts longitude before latitude, the opposite of this function's
// parameters. The name goes in unescaped, so it must not contain a quote or a backslash.
std::string feature(const std::string& name, double latitude, double longitude)
{
    return R"({"type":"Feature","geometry":{"type":"Point","coordinates":[)" + Numbers::format(longitude) + ","
         + Numbers::format(latitude) + R"(]},"properties":{"name":")" + name + R"("}})";
}

// The comma goes before each entry but the first, so an empty list still gives a valid collection.
std::string features(const std::vector<std::string>& list)
{
    std::string out = R"({"type":"FeatureCollection","features":[)";
    for (std::size_t i = 0; i < list.size(); ++i)
        out += (i ? "," : "") + list[i];
    return out + "]}";
}

class ActivityPoiTest : public test::ActivityTest {
protected:
    // Both addresses of the place search point to the loopback server, so a test never reaches the
    // public services. The server is a member and has already started when this body runs.
    ActivityPoiTest()
    {
        PhotonPlaceSearch::Configuration c;
        c.photon = geo.server.base();
        c.nominatim = geo.server.base();
        search = std::make_unique<PhotonPlaceSearch>(c);
    }

    // Opens the activity as the screen does and waits until its loading has settled, points
    // included. The model keeps the addresses of the hub and of the list model; the latter is
    // where the tests read the error messages.
    std::unique_ptr<ActivityDetailModel> screenFor(const Uuid& id)
    {
        ActivityDetailModel::Environment env;
        env.services = &hub;
        env.listVM = &model;
        auto m = std::make_unique<ActivityDetailModel>(env, summaryOf(id));
        m->appear();
        EXPECT_TRUE(settle(*m));
        return m;
    }

    // The lambda captures the fixture and the search is a bare pointer, so an editor using these
    // lookups must not outlive the test. The pace of reverse lookups stays at its default here;
    // tests that make several set it to zero on their copy.
    PoiLookups lookups()
    {
        PoiLookups l;
        l.reverseGeocode = [this](double lat, double lon) { return nominatim.reverseGeocode(lat, lon); };
        l.search = search.get();
        return l;
    }

    // Runs the load to its end, so the track, the profile and the starting position are ready on
    // return. The editor works on the screen it is given, which must live longer.
    std::unique_ptr<ActivityPoiEditorModel> editorFor(ActivityDetailModel& screen, std::optional<TrackPOI> poi = {})
    {
        auto e = std::make_unique<ActivityPoiEditorModel>(screen, std::move(poi), lookups());
        test::run(e->load());
        return e;
    }

    // Decodes what the store holds, not what the section shows; comparing the two proves that a
    // change was written. Missing data gives an empty list.
    std::vector<TrackPOI> stored(const Uuid& id)
    {
        const auto data = hub.repository().fetchPOIData(id);
        return data ? POICodec::decode(*data) : std::vector<TrackPOI>{};
    }

    static std::vector<std::string> names(const std::vector<TrackPOI>& list)
    {
        std::vector<std::string> out;
        for (const auto& p : list)
            out.push_back(p.name);
        return out;
    }

    // The order matters: the geocoder's initialiser asks the server for its address, so the server
    // has to be built before it.
    GeocodingServer geo;
    NominatimGeocoder nominatim{NominatimGeocoder::Configuration{geo.server.base(), "fr"}};
    std::unique_ptr<PhotonPlaceSearch> search;
};

TEST_F(ActivityPoiTest, SavedPointsAreSortedStablyStoredWholeAndTheLastRemovalStoresNoData)
{
    const Uuid id = addActivity({.pois = {TrackPOI{Uuid::random(), "Lac", PoiKind::other, 1000}}});
    auto screen = screenFor(id);
    ActivityPoiSectionModel section(*screen);
    ASSERT_EQ(names(section.pois()), (std::vector<std::string>{"Lac"}));
    const TrackPOI col{Uuid::random(), "Col", PoiKind::pass, 3000};
    test::run(section.upsert(col));
    // Saved last with the same 1000 m as "Lac", it must come after it; "Col" at 3000 m was saved
    // earlier and still ends up last. The list is thus ordered by position, and by arrival only
    // between equals.
    test::run(section.upsert(TrackPOI{Uuid::random(), "Refuge", PoiKind::other, 1000}));
    EXPECT_EQ(names(section.pois()), (std::vector<std::string>{"Lac", "Refuge", "Col"})) << "an equal position goes after";
    EXPECT_EQ(names(stored(id)), names(section.pois()));
    EXPECT_EQ(screen->poiMapItems().size(), 3u) << "the map follows";

    // A copy with the same identifier: upsert replaces the stored point and sorts again. At 500 m
    // it moves from the last place to the first, and the list stays at three.
    TrackPOI moved = col;
    moved.posMeters = 500;
    moved.name = "Col bas";
    test::run(section.upsert(moved));
    EXPECT_EQ(names(section.pois()), (std::vector<std::string>{"Col bas", "Lac", "Refuge"}));
    EXPECT_EQ(section.pois()[0].id, col.id);

    // The loop walks a copy because each removal changes the section's own list.
    for (const TrackPOI& p : std::vector<TrackPOI>(section.pois()))
        test::run(section.remove(p.id));
    EXPECT_TRUE(section.pois().empty());
    EXPECT_FALSE(hub.repository().fetchPOIData(id)) << "an empty list stores no data";

    // From here the store refuses the update. The change stays on screen and the failure is
    // reported through the list model's error.
    refuseActivityUpdates();
    test::run(section.upsert(col));
    EXPECT_EQ(section.pois().size(), 1u) << "the list on screen keeps the change";
    EXPECT_TRUE(model.error().startsWith(QStringLiteral("Échec de l'enregistrement des points d'intérêt : ")))
        << model.error().toStdString();
}

TEST_F(ActivityPoiTest, APointListThatFailedToReadIsNeverWrittenOver)
{
    const Uuid id = addActivity({.pois = {TrackPOI{Uuid::random(), "Précieux", PoiKind::pass, 1000}}});
    // The column cannot be read: the screen's read throws.
    sql("ALTER TABLE Activity RENAME COLUMN poiData TO poiDataHidden");
    auto screen = screenFor(id);
    EXPECT_FALSE(screen->poisLoaded());
    EXPECT_TRUE(screen->pois().empty());
    // The column is back before the change is made, so a write would now succeed. Only the
    // screen's memory of the failed read protects the stored list: writing "Nouveau" alone would
    // erase "Précieux".
    sql("ALTER TABLE Activity RENAME COLUMN poiDataHidden TO poiData");
    ActivityPoiSectionModel section(*screen);
    test::run(section.upsert(TrackPOI{Uuid::random(), "Nouveau", PoiKind::city, 200}));
    // Waits for pending saves; without it the store could be read before a wrong write had landed,
    // and the test would pass by luck.
    test::run(section.whenSaved());
    EXPECT_EQ(names(stored(id)), (std::vector<std::string>{"Précieux"}));
    EXPECT_TRUE(model.error().startsWith(QStringLiteral("Échec de la lecture des points d'intérêt"))) << model.error().toStdString();

    // Read again, the list loads and changes are written.
    auto reopened = screenFor(id);
    EXPECT_TRUE(reopened->poisLoaded());
    ActivityPoiSectionModel again(*reopened);
    test::run(again.upsert(TrackPOI{Uuid::random(), "Nouveau", PoiKind::city, 200}));
    // Both points are there, sorted by position: 200 m, then 1000 m.
    EXPECT_EQ(names(stored(id)), (std::vector<std::string>{"Nouveau", "Précieux"}));
}

TEST_F(ActivityPoiTest, AStoredPointListThatDoesNotDecodeIsKeptAndSaidSo)
{
    // Valid JSON whose position is a word instead of a number, so the failure comes from decoding
    // and not from reading the column as in the test above.
    const std::string damaged = R"([{"name":"Précieux","kind":"pass","posMeters":"loin"}])";
    const std::vector<std::uint8_t> bytes(damaged.begin(), damaged.end());
    const Uuid id = addActivity({});
    hub.repository().updatePOIData(id, bytes);
    auto screen = screenFor(id);
    EXPECT_FALSE(screen->poisLoaded());
    ActivityPoiSectionModel section(*screen);
    test::run(section.upsert(TrackPOI{Uuid::random(), "Nouveau", PoiKind::city, 200}));
    test::run(section.whenSaved());
    // Compares the bytes, since the list cannot be decoded. Missing data would fail as well: an
    // empty optional never equals a value.
    EXPECT_EQ(hub.repository().fetchPOIData(id), bytes);
    EXPECT_TRUE(model.error().startsWith(QStringLiteral("Échec de la lecture des points d'intérêt"))) << model.error().toStdString();
}

TEST_F(ActivityPoiTest, TheEditorPlacesANewPointHalfwayAndKeepsItOnTheTrack)
{
    // A stored preference that matches no layer: the editor must fall back on its default, checked
    // below, instead of failing.
    hub.defaults().set(PreferenceKeys::defaultMapLayer, std::string("pas_une_couche"));
    const Uuid id = addActivity({});
    auto screen = screenFor(id);
    auto editor = editorFor(*screen);
    ASSERT_TRUE(editor->hasTrack());
    EXPECT_EQ(editor->title(), QStringLiteral("Nouveau point d'intérêt"));
    EXPECT_EQ(editor->layer(), MapLayer::ignScan25);
    const double total = editor->totalDistance();
    EXPECT_NEAR(total, 4975, 5);
    // Half of about 4975 m, so a new point starts near 2487 m.
    EXPECT_DOUBLE_EQ(editor->meters(), total / 2);
    // The profile is capped at 600 points however many the track has.
    EXPECT_LE(editor->profile().size(), 600u);
    // The chart speaks in kilometres and the model in metres. Positions are clamped to the track:
    // -1 gives 0, 99 gives the total, and 1.25 lies inside and becomes 1250.
    editor->setPositionFromChart(-1);
    EXPECT_EQ(editor->meters(), 0);
    editor->setPositionFromChart(99);
    EXPECT_EQ(editor->meters(), total);
    editor->setPositionFromChart(1.25);
    EXPECT_EQ(editor->meters(), 1250);
    ASSERT_TRUE(editor->altitudeAt(1250));

    EXPECT_FALSE(editor->canCommit());
    editor->setName(QStringLiteral("   "));
    EXPECT_FALSE(editor->canCommit()) << "a blank name blocks « Valider »";
    // Blanks are trimmed at both ends, line break included, while the space inside the name stays.
    editor->setName(QStringLiteral("  Col d'Izoard \n"));
    editor->setKind(PoiKind::pass);
    ASSERT_TRUE(editor->canCommit());
    const TrackPOI made = editor->commit();
    EXPECT_EQ(made.name, "Col d'Izoard");
    EXPECT_EQ(made.kind, PoiKind::pass);
    EXPECT_EQ(made.posMeters, 1250);
    // commit only builds the point and can be called again; for a new point each call draws
    // another identifier, so a caller must keep the result it saves.
    EXPECT_NE(editor->commit().id, made.id) << "a new point gets a new identifier each time";

    // An edited point keeps its identifier and its stored position, even past the track's end.
    const TrackPOI far{Uuid::random(), "Loin", PoiKind::summit, 9000};
    auto edit = editorFor(*screen, far);
    EXPECT_EQ(edit->title(), QStringLiteral("Modifier le point d'intérêt"));
    // 9000 m is well past the end of a track of about 4975 m. Clamping applies to positions taken
    // from the chart, not to the one a point arrives with, so opening and validating does not move
    // it.
    EXPECT_EQ(edit->meters(), 9000);
    EXPECT_EQ(edit->name(), QStringLiteral("Loin"));
    EXPECT_EQ(edit->kind(), PoiKind::summit);
    EXPECT_EQ(edit->commit().id, far.id);
}

// A track in two parts 11 km apart: the editor's profile and positions run
// on the ground covered, as the screen's profile does, so a point put on the
// second part's profile lies on the second part.
TEST_F(ActivityPoiTest, OnATrackInPartsTheEditorMeasuresTheGroundCovered)
{
    const Uuid id = addActivity({});
    Track track = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id));
    // Moves the second half north by 0.1 degree, about 11 km. The part begins at index 100, the
    // same index given to the encoder and to the statistics below.
    for (std::size_t i = 100; i < track.size(); ++i)
        track[i].latitude += 0.1;
    const std::vector<std::size_t> parts{100};
    // The statistics are computed with the same parts as the encoded track, so the summary and the
    // points agree about the gap.
    hub.repository().updateTrack(id, TrackPointCodec::encode(track, parts), ActivityStatsCalculator::compute(track, parts, {}));
    // The summary was read before the track changed; without a reload the screen would open on the
    // old one.
    reload();
    auto screen = screenFor(id);
    auto editor = editorFor(*screen);
    ASSERT_TRUE(editor->hasTrack());
    ASSERT_TRUE(editor->resolver());
    const std::vector<double> ground = ElevationProfileBuilder::trackDistances(track, parts);
    EXPECT_NEAR(editor->totalDistance(), ground.back(), 1e-6);
    ASSERT_FALSE(editor->profile().empty());
    EXPECT_NEAR(editor->profile().back().distanceFromStart, ground.back(), 1e-6);
    // Puts the point at the distance of track point 150, halfway into the second part. If the
    // editor counted the 11 km gap, the same distance would resolve to another place and the
    // latitude check would fail.
    editor->setPositionFromChart(ground[150] / 1000);
    EXPECT_NEAR(editor->resolver()->coordinate(editor->meters()).latitude, track[150].latitude, 1e-9);
}

TEST_F(ActivityPoiTest, WithoutATrackTheEditorStillSavesAtTheStart)
{
    const Uuid id = addActivity({.points = 0});
    auto screen = screenFor(id);
    auto editor = editorFor(*screen);
    // Loading ends normally without a track; having no track is a state, not a failure. There is
    // then no coordinate to look up, so no name can be suggested.
    EXPECT_TRUE(editor->isLoaded());
    EXPECT_FALSE(editor->hasTrack());
    EXPECT_FALSE(editor->canSuggest());
    editor->setName(QStringLiteral("Départ"));
    EXPECT_EQ(editor->commit().posMeters, 0);
}

TEST_F(ActivityPoiTest, ATownIsNamedAfterTheLocalityElseTheSubLocalityElseThePlace)
{
    const Uuid id = addActivity({});
    auto screen = screenFor(id);
    auto editor = editorFor(*screen);
    struct Case {
        std::string body;
        QString name;
    };
    // Each answer lacks the field that won in the one before: the village beats the hamlet, the
    // hamlet beats the name, and the name is what remains.
    const std::vector<Case> cases = {
        {R"({"name":"Église","address":{"village":"Névache","hamlet":"Roubion"}})", QStringLiteral("Névache")},
        {R"({"name":"Église","address":{"hamlet":"Roubion"}})", QStringLiteral("Roubion")},
        {R"({"name":"Église","address":{}})", QStringLiteral("Église")},
    };
    PoiLookups fast = lookups();
    // Without this the three lookups would be spaced by the default pace and the test would take
    // seconds.
    fast.reverseInterval = std::chrono::milliseconds(0);
    editor = std::make_unique<ActivityPoiEditorModel>(*screen, std::nullopt, fast);
    test::run(editor->load());
    for (const Case& c : cases) {
        geo.reverseBody = c.body;
        test::run(editor->suggestName());
        EXPECT_EQ(editor->name(), c.name);
        EXPECT_FALSE(editor->isSuggesting());
    }
    // The list covers all three runs: a town is named from the reverse answer alone.
    EXPECT_TRUE(geo.searches().empty()) << "no search for a town";
    EXPECT_EQ(editor->kind(), PoiKind::city) << "the kind is never changed";
}

TEST_F(ActivityPoiTest, APassTakesTheAreaOfInterestElseTheNearestNamedPlaceWithinThreeKilometres)
{
    const Uuid id = addActivity({});
    auto screen = screenFor(id);
    PoiLookups fast = lookups();
    fast.reverseInterval = std::chrono::milliseconds(0);
    ActivityPoiEditorModel editor(*screen, std::nullopt, fast);
    test::run(editor.load());
    editor.setKind(PoiKind::pass);
    // The editor's point, halfway along the track. The places below are offset from it in latitude
    // only, where 0.001 degree is about 111 m, so their distances are easy to work out.
    const auto spot = editor.resolver()->coordinate(editor.meters());

    // The category makes this name an area of interest. The search answer offers a pass only 111 m
    // away, so the test would notice if a search were made and preferred.
    geo.reverseBody = R"({"name":"Col de l'Échelle","category":"mountain_pass","address":{"village":"Névache"}})";
    geo.searchBody = features({feature("Col plus près", spot.latitude + 0.001, spot.longitude)});
    testing::internal::CaptureStderr();
    test::run(editor.suggestName());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(editor.name(), QStringLiteral("Col de l'Échelle"));
    EXPECT_TRUE(geo.searches().empty()) << "the area of interest wins without a search";
    EXPECT_NE(log.find("[com.velmont.Corvel:poi] Suggestion via areasOfInterest : Col de l'Échelle"), std::string::npos)
        << log;

    // No area of interest: both names contain « col », the nearer wins.
    geo.reverseBody = R"({"name":"Chemin des Vignes","address":{"village":"Névache"}})";
    // The distances are about 2.5 km, 800 m and 111 m. "Lac" is the nearest but lacks the word
    // searched for; among the two that contain it, the one at 800 m wins although its name does
    // not begin with it.
    geo.searchBody = features({feature("Col de la Croix", spot.latitude + 0.0225, spot.longitude),
                               feature("Refuge du Col", spot.latitude + 0.0072, spot.longitude),
                               feature("Lac", spot.latitude + 0.001, spot.longitude)});
    testing::internal::CaptureStderr();
    test::run(editor.suggestName());
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(editor.name(), QStringLiteral("Refuge du Col"));
    // A single entry after two suggestions: the first one made no search.
    EXPECT_EQ(geo.searches(), (std::vector<std::string>{"col"}));
    EXPECT_NE(log.find("[com.velmont.Corvel:poi] Recherche « col » : 3 résultats"), std::string::npos) << log;
    // 0.0072 degree is about 800 m. The expected text stops after "80", leaving the last digit to
    // rounding.
    EXPECT_NE(log.find("[com.velmont.Corvel:poi] Suggestion retenue : Refuge du Col (à 80"), std::string::npos) << log;

    // A summit: nothing named « sommet » near, so the only place within 3 km; one at 3 km and more is out.
    editor.setKind(PoiKind::summit);
    // At about 4.4 km the place with the right word is out of range, so the distance limit comes
    // before the match on the name. "Pic Blanc", at about 1.5 km, is taken without containing the
    // word.
    geo.searchBody = features({feature("Sommet lointain", spot.latitude + 0.04, spot.longitude),
                               feature("Pic Blanc", spot.latitude + 0.0135, spot.longitude)});
    test::run(editor.suggestName());
    EXPECT_EQ(editor.name(), QStringLiteral("Pic Blanc"));

    // Nothing within 3 km: the placemark's name.
    editor.setKind(PoiKind::other);
    // 0.0270 degree is about 3002 m, just over the limit. The place contains the word searched for
    // and is still refused, so the name falls back on the reverse answer.
    geo.searchBody = features({feature("Lieu-dit lointain", spot.latitude + 0.0270, spot.longitude)});
    test::run(editor.suggestName());
    EXPECT_EQ(editor.name(), QStringLiteral("Chemin des Vignes"));
    EXPECT_EQ(geo.searches().back(), "lieu");
}

TEST_F(ActivityPoiTest, AFailedReverseLookupIsLoggedAndReverseLookupsKeepOneASecond)
{
    const Uuid id = addActivity({});
    auto screen = screenFor(id);
    // Uses the default pace, unlike the tests above: the spacing measured at the end depends on
    // it.
    auto editor = editorFor(*screen);
    // A name typed beforehand shows whether a failed lookup overwrites or clears the field.
    editor->setName(QStringLiteral("Tapé"));
    geo.reverseStatus = 503;
    testing::internal::CaptureStderr();
    test::run(editor->suggestName());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(editor->name(), QStringLiteral("Tapé")) << "a town gets nothing when the lookup fails";
    EXPECT_NE(log.find("[com.velmont.Corvel:poi] erreur : Géocodage inverse en échec : "), std::string::npos) << log;
    EXPECT_FALSE(editor->isSuggesting());
    // The editor says why no name came.
    EXPECT_EQ(editor->suggestionNote(),
              QStringLiteral("Aucun nom suggéré : le service de géocodage n'a pas pu être joint. "
                             "Réessayez quand le réseau sera revenu."));

    // The service answers again, but with the default body that finds no place. The check on the
    // note therefore applies only if a name did arrive.
    geo.reverseStatus = 200;
    test::run(editor->suggestName());
    if (editor->name() != QStringLiteral("Tapé"))
        EXPECT_TRUE(editor->suggestionNote().isEmpty()) << "a name came: nothing to explain";
    test::run(editor->suggestName());
    const auto at = geo.reverses();
    // Three suggestions mean at least three arrivals, the failed one included, so the loop
    // compares at least two gaps, and the first of them follows the failure.
    ASSERT_GE(at.size(), 3u);
    // Lookups leave a second apart; on a loaded machine one can reach the
    // server a few hundred milliseconds after its turn, the next one on time.
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], std::chrono::milliseconds(700)) << "lookup " << i;
}

} // namespace
} // namespace corvel
