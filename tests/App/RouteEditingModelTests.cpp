// The route editing model over a real hub: loading, undo and redo, the
// commands refused while busy, routing passes, naming, the autosave and the
// save, and the mended faults (a failed save stays pending, leaving during a
// pass or a save still saves, a leg whose ends changed meanwhile is dropped).
#include <QSignalSpy>

#include "tests/App/RouteEditingFixtures.h"
#include "CorvelQt/WaitFor.h"

#include "CorvelCore/Routing/GeodesicDistance.h"
#include "tests/Routing/GeodesicPoints.h"
#include "tests/support/CoordinatePrint.h"
#include "tests/support/Quiesce.h"

namespace corvel {

namespace {

using test::northOf;

using namespace std::chrono_literals;
using Role = RouteWaypoint::Role;
using test::RouteEditingTest;

std::vector<Uuid> ids(const std::vector<RouteWaypoint>& waypoints) { return test::idsOf(waypoints); }

// A waypoint lying on a track point becomes a cut, and the point at the cut belongs to both legs.
// The rejoined route counts it once. The second half covers a route that holds nothing yet.
TEST_F(RouteEditingTest, LoadCutsTheStoredTrackIntoLegs)
{
    const Uuid id = library.importRoute(9);
    const std::vector<RouteWaypoint> stored{test::waypoint(45.0, 6.0), test::waypoint(45.008, 6.0, Role::poi),
                                            test::waypoint(45.016, 6.0)};
    // The waypoints go straight into the store before the load, so the model has to read them back
    // through the codec, identifiers included, for the equality below to hold.
    library.setWaypoints(id, stored);
    corvel::waitOrThrow(model->load(id));
    EXPECT_EQ(model->activityId(), id);
    EXPECT_EQ(model->waypoints(), stored);
    ASSERT_EQ(model->segments().size(), 2u);
    // The nine points run from 45.000 to 45.016 in steps of 0.002, so the waypoint at 45.008 sits
    // on index 4. The legs are points 0 to 4 and 4 to 8, five each, and 5 + 5 - 1 gives the nine
    // coordinates checked below.
    EXPECT_EQ(model->segments()[0]->size(), 5u);
    EXPECT_EQ(model->segments()[1]->size(), 5u);
    EXPECT_EQ(model->routeCoordinates().size(), 9u);
    EXPECT_FALSE(model->dirty());

    // Neither waypoints nor a track: nothing to show, nothing to frame.
    const auto empty = corvel::waitOrThrow(hub.trackEdits().newRoute());
    corvel::waitOrThrow(model->load(*empty));
    EXPECT_TRUE(model->waypoints().empty());
    EXPECT_TRUE(model->segments().empty());
    EXPECT_TRUE(model->routeCoordinates().empty());
    EXPECT_TRUE(model->waypointMarkers().empty());
    // The spy is attached after the load, so it counts only what the explicit framing request
    // emits.
    QSignalSpy fits(model.get(), &RouteEditingModel::fitToRouteRequested);
    model->fitMapToRoute();
    EXPECT_EQ(fits.count(), 0);
}

// An undo step carries the whole editing state: the waypoints, the paths of their legs and the
// selection. A leg already routed therefore comes back with its path and needs no new pass.
TEST_F(RouteEditingTest, UndoAndRedoRestoreWaypointsLegsAndSelection)
{
    add(45.00, 6.0);
    add(45.01, 6.0);
    routeAll();
    ASSERT_EQ(routed(), std::vector<bool>{true});
    // These copies are taken before the next edit and are what the undo has to give back exactly.
    const auto routedLeg = model->segments();
    const auto before = model->waypoints();
    const auto selectedBefore = model->selectedWaypointId();

    add(45.02, 6.0); // beyond the arrival
    const auto added = model->waypoints().back();
    // Adding past the arrival creates one new leg without a path. The leg already routed shares no
    // changed end, so it keeps its own.
    EXPECT_EQ(routed(), (std::vector<bool>{true, false}));
    EXPECT_EQ(model->undoStack().undoText(), "Ajouter un point");

    model->undoStack().undo();
    EXPECT_EQ(model->waypoints(), before);
    EXPECT_EQ(model->segments(), routedLeg);
    EXPECT_EQ(model->selectedWaypointId(), selectedBefore);
    EXPECT_EQ(model->undoStack().redoText(), "Ajouter un point");
    EXPECT_TRUE(model->dirty());

    model->undoStack().redo();
    EXPECT_EQ(model->waypoints().back(), added);
    EXPECT_EQ(model->selectedWaypointId(), added.id);
    EXPECT_EQ(routed(), (std::vector<bool>{true, false}));
    EXPECT_EQ(model->segments()[0], routedLeg[0]);

    // This is the middle waypoint of three, so the undo has to put it back between its neighbours
    // and not at the end. The identifiers are compared in order for that reason.
    model->deleteWaypoint(before[1].id);
    EXPECT_EQ(model->undoStack().undoText(), "Supprimer un point");
    model->undoStack().undo();
    EXPECT_EQ(ids(model->waypoints()), (std::vector<Uuid>{before[0].id, before[1].id, added.id}));
    EXPECT_EQ(model->undoStack().redoText(), "Supprimer un point");
    EXPECT_EQ(std::string(RouteEditingModel::undoHelp), "Annuler (Ctrl+Z)");
    EXPECT_EQ(std::string(RouteEditingModel::redoHelp), "Rétablir (Ctrl+Maj+Z)");
}

// Only a command that changes something undoable may push a step. A rename changes the waypoint
// without a step, and a command given an unknown identifier or the role already held leaves the
// stack alone.
TEST_F(RouteEditingTest, RenamesAndUnknownIdentifiersRegisterNoStep)
{
    add(45.00, 6.0);
    add(45.01, 6.0, Role::poi);
    const int steps = model->undoStack().count();
    const Uuid poi = model->waypoints()[1].id;

    model->renameWaypoint("Lac Blanc", poi);
    EXPECT_EQ(model->undoStack().count(), steps);
    EXPECT_EQ(model->waypointName(poi), "Lac Blanc");

    // A random identifier matches no waypoint of the model, so each command below has to look it
    // up, find nothing and return without a step.
    const Uuid stranger = Uuid::random();
    model->moveWaypoint(stranger, 45.5, 6.5);
    model->deleteWaypoint(stranger);
    model->setRole(Role::stageStop, stranger);
    model->setDeparture(stranger);
    model->renameWaypoint("Nom", stranger);
    model->setRole(Role::poi, poi); // unchanged
    EXPECT_EQ(model->undoStack().count(), steps);
    EXPECT_EQ(model->waypointName(stranger), "");

    // Undoing after the rename undoes the add before it; the rename goes with
    // it, and redoing brings back the state the undo left, rename included.
    model->undoStack().undo();
    EXPECT_EQ(model->waypoints().size(), 1u);
    model->undoStack().redo();
    EXPECT_EQ(model->waypointName(poi), "Lac Blanc");
}

// A pass works on the legs it found at its start, so commands that move, remove or reorder
// waypoints are refused until it ends. Names and roles do not alter the geometry and stay open.
TEST_F(RouteEditingTest, GeometryCommandsAreRefusedWhileRouting)
{
    add(45.00, 6.0);
    add(45.01, 6.0);
    add(45.02, 6.0);
    // The server has to be held before the pass starts. Otherwise the answers could arrive and end
    // the pass before the refusals are tried.
    services.hold();
    model->routeMissingLegs();
    ASSERT_TRUE(model->isRouting());
    const auto waypoints = model->waypoints();
    const int steps = model->undoStack().count();

    model->addWaypoint(Role::shaping, std::nullopt, 45.03, 6.0);
    model->moveWaypoint(waypoints[1].id, 45.5, 6.5);
    model->deleteWaypoint(waypoints[1].id);
    model->setDeparture(waypoints[2].id);
    model->setArrival(waypoints[0].id);
    model->reorderWaypoints({0}, 3);
    model->closeLoop();
    // The added point is not in the list because it is queued until the pass ends. This comparison
    // therefore has to come before the server is released.
    EXPECT_EQ(model->waypoints(), waypoints);
    EXPECT_EQ(model->undoStack().count(), steps);

    // Renaming, roles and routing everything again stay possible.
    model->renameWaypoint("Chalet", waypoints[1].id);
    model->setRole(Role::stageStop, waypoints[1].id);
    EXPECT_EQ(model->waypoints()[1].name, "Chalet");
    EXPECT_EQ(model->waypoints()[1].role, Role::stageStop);
    // The single extra step is the role change; the rename registers none.
    EXPECT_EQ(model->undoStack().count(), steps + 1);
    // Nothing else starts meanwhile.
    model->save(Uuid::random());
    EXPECT_FALSE(model->isSaving());
    services.release();
    ASSERT_TRUE(settle([this] { return !model->isRouting(); }));
}

// A point clicked while a pass routes is not lost: it is added, with its
// undo step and a new unrouted leg, once the pass has ended, and two such
// clicks keep their order.
TEST_F(RouteEditingTest, PointsClickedWhileRoutingAreAddedWhenThePassEnds)
{
    add(45.00, 6.0);
    add(45.01, 6.0);
    services.hold();
    model->routeMissingLegs();
    ASSERT_TRUE(model->isRouting());
    const auto before = model->waypoints();
    const int steps = model->undoStack().count();

    // Both clicks are made while the answers are held. The second has its own longitude, 6.001, so
    // the order of the two can be told once they are added.
    model->addWaypoint(Role::shaping, std::nullopt, 45.02, 6.0);
    model->addWaypoint(Role::shaping, std::nullopt, 45.03, 6.001);
    EXPECT_EQ(model->waypoints(), before) << "nothing moves under the pass";
    EXPECT_EQ(model->queuedWaypointCount(), 2u);

    services.release();
    ASSERT_TRUE(settle([this] { return !model->isRouting(); }));
    EXPECT_EQ(model->queuedWaypointCount(), 0u);
    ASSERT_EQ(model->waypoints().size(), 4u);
    EXPECT_EQ(model->waypoints()[2].latitude, 45.02);
    EXPECT_EQ(model->waypoints()[3].latitude, 45.03);
    EXPECT_EQ(model->waypoints()[3].longitude, 6.001);
    // The pass routes only the leg it started with. The two legs made by the queued points appear
    // after it and wait for the next pass.
    EXPECT_EQ(routed(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(model->undoStack().count(), steps + 2);
    // The queued points are added one after the other and each takes the selection, so the last
    // one clicked ends up selected.
    EXPECT_EQ(model->selectedWaypointId(), model->waypoints()[3].id);
    EXPECT_TRUE(model->dirty());
}

// A new route is a hike: it is routed on foot from its first leg, as a hike
// chosen in its type menu is, not by the road of the program's default.
TEST_F(RouteEditingTest, ANewRouteIsRoutedAsItsFirstTypeIsTravelled)
{
    // The default has to be the car at first, or finding "foot" afterwards would not show that
    // creating the route wrote it.
    ASSERT_EQ(hub.defaults().value(PreferenceKeys::routeProfile), "car");
    const auto created = corvel::waitOrThrow(hub.trackEdits().newRoute());
    ASSERT_TRUE(created);
    EXPECT_EQ(hub.defaults().value(PreferenceKeys::routeProfile), "foot");
    // The route's screen opens on it.
    OSMNaming::Configuration naming;
    // Each Overpass endpoint and Nominatim point at the loopback server, so the replacement model
    // sends its naming requests nowhere else.
    const std::string overpass = services.server.base() + "/api/interpreter";
    naming.overpassEndpoints = {overpass, overpass, overpass, overpass};
    naming.nominatim = services.server.base();
    // A new model replaces the fixture's one because the preference has changed since that one was
    // made. This gives the state of a screen opened after the route was created.
    model = RouteEditingModel::create(hub, {std::make_shared<const OSMNaming>(naming), clock.pause()});
    corvel::waitOrThrow(model->load(*created));
    EXPECT_EQ(model->profileRaw(), QStringLiteral("foot"));
    add(45.0, 6.0);
    add(45.01, 6.0);
    routeAll();
    const auto legs = services.requests("osrm");
    ASSERT_EQ(legs.size(), 1u);
    EXPECT_NE(legs[0].target.find("/route/v1/foot/"), std::string::npos) << legs[0].target;
}

// A pass takes the legs without a path in route order, asks for one at a time and reports each as
// it is done. A second pass over a partly routed route shows that finished legs are not asked for
// again.
TEST_F(RouteEditingTest, PassRoutesTheLegsUnroutedAtItsStartPacedForOSRM)
{
    for (int i = 0; i < 4; ++i)
        add(45.0 + 0.01 * i, 6.0);
    std::vector<int> progress;
    QObject::connect(model.get(), &RouteEditingModel::routeDoneChanged, model.get(),
            [&] { progress.push_back(model->routeDone()); });
    // Earlier pauses are cleared so that the 350 ms count further down covers this pass alone.
    clock.requested.clear();
    routeAll();
    EXPECT_EQ(model->routeTotal(), 3);
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));
    const auto legs = services.requests("osrm");
    ASSERT_EQ(legs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(legs[i].from, RouteGeometry::coordinateOf(model->waypoints()[i]));
        // The expected path is built from the ends the request itself carried, so an answer stored
        // on the wrong leg would differ.
        EXPECT_EQ(*model->segments()[i], test::EditorServices::servedPath(legs[i].from, legs[i].to));
    }
    // 350 ms before the second and the third leg only; then the 3 s autosave.
    EXPECT_EQ(std::count(clock.requested.begin(), clock.requested.end(), 350ms), 2);
    EXPECT_FALSE(model->routedWithFallback());
    EXPECT_TRUE(model->dirty());
    EXPECT_TRUE(model->hasPendingAutoSave());
    EXPECT_NE(legs[0].target.find("/route/v1/car/"), std::string::npos);

    // Legs 0 and 2 unrouted: exactly those, in that order; leg 1 keeps its path.
    const auto leg1 = model->segments()[1];
    // Waypoint 0 is an end of leg 0 alone and waypoint 3 of leg 2 alone. Moving them clears those
    // two paths and leaves the middle one.
    model->moveWaypoint(model->waypoints()[0].id, 44.999, 6.0);
    model->moveWaypoint(model->waypoints()[3].id, 45.031, 6.0);
    routeAll();
    const auto again = services.requests("osrm");
    // The request log is not cleared between passes: three from the first and two from this one.
    // The new ones are therefore at indexes 3 and 4, while the total below counts this pass only.
    ASSERT_EQ(again.size(), 5u);
    EXPECT_EQ(again[3].from, RouteGeometry::coordinateOf(model->waypoints()[0]));
    EXPECT_EQ(again[4].from, RouteGeometry::coordinateOf(model->waypoints()[2]));
    EXPECT_EQ(model->segments()[1], leg1);
    EXPECT_EQ(model->routeTotal(), 2);
}

TEST_F(RouteEditingTest, FallbackFlagAndProviderWithoutPacing)
{
    add(45.00, 6.0);
    add(45.01, 6.0);
    add(45.02, 6.0);
    // OpenRouteService without a key: every leg goes to BRouter, unpaced.
    hub.defaults().set(PreferenceKeys::routingProvider, std::string("ors"));
    // A profile name the program does not know is routed as a car, which shows in the BRouter
    // request as "car-fast".
    model->setProfileRaw("no such profile");
    clock.requested.clear();
    routeAll();
    EXPECT_TRUE(model->routedWithFallback());
    EXPECT_EQ(std::count(clock.requested.begin(), clock.requested.end(), 350ms), 0);
    const auto fallbacks = services.requests("brouter");
    ASSERT_EQ(fallbacks.size(), 2u);
    EXPECT_NE(fallbacks[0].target.find("profile=car-fast"), std::string::npos);

    // The next pass clears the flag at its start.
    hub.defaults().set(PreferenceKeys::routingProvider, std::string("mapkit"));
    // All the legs have paths after the first pass. Without this call the next pass would have no
    // leg to route.
    model->invalidateAllLegs();
    routeAll();
    EXPECT_FALSE(model->routedWithFallback());
}

// Undo stays possible during a pass, unlike the geometry commands, so the waypoints can change
// under a request already sent. An answer is kept only if its leg still has the ends it was asked
// for.
TEST_F(RouteEditingTest, ALegWhoseEndsChangedDuringThePassIsDropped)
{
    add(45.00, 6.0);
    add(45.01, 6.0);
    add(45.02, 6.0);
    routeAll();
    const auto routedLegs = model->segments();
    const Uuid middle = model->waypoints()[1].id;
    // The middle waypoint is an end of both legs, so this one move leaves both without a path.
    model->moveWaypoint(middle, 45.01, 6.01);
    services.hold();
    model->routeMissingLegs();
    // Two requests came from the first pass, so the third means that the held pass has asked for
    // its first leg and is waiting for the answer.
    ASSERT_TRUE(waitFor([this] { return services.requests("osrm").size() == 3; }));
    // Undo the move while its first leg is being routed: both legs come back
    // with their former paths, and the answers for the moved point are dropped.
    model->undoStack().undo();
    EXPECT_EQ(model->segments(), routedLegs);
    services.release();
    ASSERT_TRUE(settle([this] { return !model->isRouting(); }));
    EXPECT_EQ(model->segments(), routedLegs);
    EXPECT_EQ(model->routeCoordinates().size(), 5u);

    // An undo that removes waypoints: no entry lands out of range.
    add(45.03, 6.0);
    add(45.04, 6.0);
    services.hold();
    model->routeMissingLegs();
    // Two requests came from the first pass and two from the one whose answers were dropped. The
    // fifth is the first leg of this pass.
    ASSERT_TRUE(waitFor([this] { return services.requests("osrm").size() == 5; }));
    model->undoStack().undo();
    model->undoStack().undo();
    services.release();
    ASSERT_TRUE(settle([this] { return !model->isRouting(); }));
    // Both added points are gone by the time the answer arrives, and so are the legs it was meant
    // for. The three waypoints and two paths from before must be untouched.
    EXPECT_EQ(model->waypoints().size(), 3u);
    EXPECT_EQ(model->segments(), routedLegs);
}

// Builds one Overpass node as JSON text, tagged as a mountain pass, so that the caller can join
// several with commas inside the "elements" array.
std::string element(Coordinate c, const std::string& name)
{
    return nlohmann::json{{"type", "node"}, {"lat", c.latitude}, {"lon", c.longitude},
                          {"tags", {{"name", name}, {"mountain_pass", "yes"}}}}
        .dump();
}

// Naming first asks once for named points around all the candidates, then looks up one by one
// those still without a name. Shaping points and waypoints already named are not candidates.
TEST_F(RouteEditingTest, NamingTakesNamedPointsWithin700MetresThenReverseLookups)
{
    add(45.00, 6.0);
    add(45.10, 6.0, Role::poi);
    add(45.20, 6.0, Role::stageStop);
    // A name made only of spaces counts as no name, so this waypoint is a candidate like the two
    // before it.
    add(45.30, 6.0, Role::poi, " ");
    add(45.40, 6.0, Role::poi, "Déjà nommé");
    add(45.50, 6.0);
    const auto w = model->waypoints();
    // Two passes just within 700 m of the first candidate (the first one wins
    // the tie); one 701 m from the second; nothing near the third.
    const Coordinate near = northOf(RouteGeometry::coordinateOf(w[1]), 700, true);
    services.setOverpass("{\"elements\":[" + element(near, "Col A") + "," + element(near, "Col B") + ","
                         + element(northOf(RouteGeometry::coordinateOf(w[2]), 701), "Trop loin") + "]}");
    services.setReverseName(45.20, "Valloire");
    services.setReverseName(45.30, "Valmeinier");

    clock.requested.clear();
    // The future is kept and not awaited here, because the rename below has to happen while the
    // naming is still under way.
    auto naming = model->nameUnnamedWaypoints();
    // A name typed while the second reverse lookup is awaited wins over it.
    ASSERT_TRUE(settle([this] { return services.requests("nominatim").size() == 2; }));
    // The second lookup is for this waypoint, since the first candidate took a pass name and the
    // second used the first lookup. The answer "Valmeinier" must then not replace the typed name.
    model->renameWaypoint("Mon refuge", w[3].id);
    ASSERT_TRUE(settle([&] { return naming.isReady(); }));

    EXPECT_EQ(model->waypointName(w[1].id), "Col A");
    EXPECT_EQ(model->waypointName(w[2].id), "Valloire");
    EXPECT_EQ(model->waypointName(w[3].id), "Mon refuge");
    EXPECT_EQ(model->waypointName(w[4].id), "Déjà nommé");
    EXPECT_FALSE(model->waypoints()[0].name);
    EXPECT_FALSE(model->waypoints()[5].name);
    // One request serves the three candidates together, not one each.
    EXPECT_EQ(services.requests("overpass").size(), 1u);
    // 1.1 s after each reverse lookup, the last one included.
    EXPECT_EQ(std::count(clock.requested.begin(), clock.requested.end(), 1100ms), 2);
    EXPECT_TRUE(model->dirty());

    // Everything named: no request at all.
    const auto asked = services.requests().size();
    corvel::waitOrThrow(model->nameUnnamedWaypoints());
    EXPECT_EQ(services.requests().size(), asked);
}

// Each edit starts the three-second wait again, so a run of edits ends in a single save, which
// routes, names and stores in that order.
TEST_F(RouteEditingTest, FiveEditsGiveOneSaveThreeSecondsAfterTheLast)
{
    const Uuid id = library.importRoute(5);
    corvel::waitOrThrow(model->load(id));
    ASSERT_EQ(model->waypoints().size(), 2u);
    QSignalSpy saving(model.get(), &RouteEditingModel::isSavingChanged);
    const auto revision = hub.libraryRevision();

    // The point falls between the two ends, so it becomes waypoint 1, the one the loop then moves.
    model->addWaypoint(Role::poi, std::nullopt, 45.004, 6.001);
    for (int i = 0; i < 4; ++i) {
        // The edits fall at 0, 500, 1000, 1500 and 2000 ms, so the save is due at 5000 ms. A wait
        // counted from the first edit would have ended at 3000 ms, within the 2999 ms advance
        // below, and the spy would have seen it.
        clock.advance(500ms);
        model->moveWaypoint(model->waypoints()[1].id, 45.004 + 0.0001 * i, 6.002);
    }
    clock.advance(2999ms);
    ASSERT_TRUE(test::quiesce());
    EXPECT_EQ(saving.count(), 0);
    clock.advance(1ms);
    EXPECT_TRUE(model->isSaving());
    // The flag is cleared when the save starts, not when it ends. An edit made during the save can
    // then set it again and be told apart from what is being stored.
    EXPECT_FALSE(model->dirty());
    ASSERT_TRUE(settle([this] { return !model->isSaving(); }));
    // The signal fires once when the save starts and once when it ends, so two means exactly one
    // save.
    EXPECT_EQ(saving.count(), 2);
    EXPECT_EQ(hub.libraryRevision(), revision + 1);

    // Routed first, named next, then stored.
    const auto requests = services.requests();
    const auto firstOf = [&](const std::string& service) {
        return std::find_if(requests.begin(), requests.end(), [&](const auto& r) { return r.service == service; })
            - requests.begin();
    };
    EXPECT_LT(firstOf("osrm"), firstOf("overpass"));
    EXPECT_LT(firstOf("overpass"), firstOf("altitude"));
    std::vector<Coordinate> stored;
    for (const auto& p : library.track(id))
        stored.push_back({p.latitude, p.longitude});
    EXPECT_EQ(stored, model->routeCoordinates());
    EXPECT_EQ(library.waypoints(id), model->waypoints());
    EXPECT_FALSE(model->dirty());
}

// The autosave cannot save while legs are being routed. When its delay ends during a pass it arms
// itself again, so the edit is still saved afterwards.
TEST_F(RouteEditingTest, AnAutosaveDuringAPassWaitsForIt)
{
    const Uuid id = library.importRoute(5);
    corvel::waitOrThrow(model->load(id));
    model->moveWaypoint(model->waypoints()[1].id, 45.009, 6.001);
    services.hold();
    model->routeMissingLegs();
    QSignalSpy saving(model.get(), &RouteEditingModel::isSavingChanged);
    clock.advance(3000ms);
    EXPECT_EQ(saving.count(), 0);
    EXPECT_TRUE(model->hasPendingAutoSave()); // armed again
    services.release();
    ASSERT_TRUE(settle([&] { return saving.count() == 2; }));
    EXPECT_FALSE(model->dirty());
}

TEST_F(RouteEditingTest, AFailedSaveStaysPendingAndSaysWhy)
{
    const Uuid id = library.importRoute(5);
    corvel::waitOrThrow(model->load(id));
    model->moveWaypoint(model->waypoints()[1].id, 45.009, 6.001);
    // The trigger is installed after the import and the load, which need the store to work. From
    // here every update of the Activity table is aborted until the trigger is dropped.
    library.refuse("UPDATE ON Activity");
    bool completed = false;
    QSignalSpy saving(model.get(), &RouteEditingModel::isSavingChanged);
    model->save(id, [&] { completed = true; });
    ASSERT_TRUE(settle([this] { return !model->isSaving(); }));
    // The completion callback is for a save that succeeded; a failed one reports through the error
    // text instead.
    EXPECT_FALSE(completed);
    // The start of the save cleared this flag, so the failure has to set it again or the edit
    // would no longer count as unsaved.
    EXPECT_TRUE(model->dirty());
    EXPECT_TRUE(model->errorText().startsWith("Échec du routage : ")) << model->errorText().toStdString();
    // No retry by itself.
    clock.advance(10s);
    ASSERT_TRUE(test::quiesce());
    EXPECT_EQ(saving.count(), 2);

    // Leaving saves it once the store takes it again.
    library.allow();
    model->flushPendingSave();
    ASSERT_TRUE(settle([this] { return !model->isSaving(); }));
    EXPECT_FALSE(model->dirty());
    // A save that succeeds also clears the message left by the one that failed.
    EXPECT_TRUE(model->errorText().isEmpty());
    EXPECT_EQ(library.waypoints(id), model->waypoints());
}

// A flush during a pass cannot save yet, so the request is remembered and carried out when the
// pass ends.
TEST_F(RouteEditingTest, LeavingDuringAPassSavesWhenThePassEnds)
{
    const Uuid id = library.importRoute(5);
    corvel::waitOrThrow(model->load(id));
    model->moveWaypoint(model->waypoints()[1].id, 45.009, 6.001);
    services.hold();
    model->routeMissingLegs();
    model->flushPendingSave();
    EXPECT_FALSE(model->isSaving());
    // The flush takes over from the timer, which is disarmed so that the same edit is not saved a
    // second time.
    EXPECT_FALSE(model->hasPendingAutoSave());
    services.release();
    // At once, not 3 s later.
    ASSERT_TRUE(waitFor([this] { return model->isSaving(); }));
    ASSERT_TRUE(settle([this] { return !model->isSaving(); }));
    EXPECT_FALSE(model->dirty());
    EXPECT_EQ(library.waypoints(id), model->waypoints());
}

// A flush during a save is remembered too. Once the running save ends, a second one stores what
// was changed in between.
TEST_F(RouteEditingTest, LeavingDuringASaveSavesTheLaterEditWhenItEnds)
{
    const Uuid id = library.importRoute(5);
    corvel::waitOrThrow(model->load(id));
    const Uuid moved = model->waypoints()[1].id;
    model->moveWaypoint(moved, 45.009, 6.001);
    // The moved waypoint left its leg without a path, so the save has to route first. Holding the
    // server keeps it at that step while the rename is made.
    services.hold();
    model->save(id);
    ASSERT_TRUE(model->isSaving());
    model->renameWaypoint("Arrivée au lac", moved);
    model->flushPendingSave();
    services.release();
    // Both conditions are needed: between the two saves the model may not be saving while the
    // rename is still unsaved.
    ASSERT_TRUE(settle([this] { return !model->isSaving() && !model->dirty(); }));
    const auto stored = library.waypoints(id);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].name, "Arrivée au lac");
}

// A refused save leaves everything as it was: it does not start, the edits stay unsaved and the
// completion callback is not called.
TEST_F(RouteEditingTest, SaveAndFlushRefusals)
{
    add(45.0, 6.0);
    bool completed = false;
    model->save(Uuid::random(), [&] { completed = true; });
    EXPECT_FALSE(model->isSaving());
    EXPECT_TRUE(model->dirty());
    EXPECT_FALSE(completed);
    // Without a route loaded, leaving saves nothing.
    add(45.01, 6.0);
    model->flushPendingSave();
    EXPECT_FALSE(model->isSaving());
}

TEST_F(RouteEditingTest, MarkersAndFraming)
{
    add(45.0, 6.0);
    add(45.01, 6.0, Role::poi);
    add(45.02, 6.0);
    const auto markers = model->waypointMarkers();
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_TRUE(markers[0].isDeparture);
    // The label numbers the points of interest from 1, while the index below is the waypoint's
    // position in the whole route, counted from 0.
    EXPECT_EQ(markers[1].label, "P1");
    EXPECT_EQ(markers[1].index, 1);
    EXPECT_TRUE(markers[2].isArrival);
    // The last waypoint added holds the selection, so it is the only marker shown as selected.
    EXPECT_TRUE(markers[2].isSelected);
    EXPECT_FALSE(markers[1].isSelected);

    // Framing needs a map view.
    QSignalSpy fits(model.get(), &RouteEditingModel::fitToRouteRequested);
    model->fitMapToRoute();
    EXPECT_EQ(fits.count(), 0);
    // A plain object is enough to stand for the view, since the proxy takes the visible rectangle
    // from the function given with it. It is declared here so that it outlives the framing call.
    QObject view;
    model->proxy().attach(&view, [] { return MapRect{0, 0, 1000, 1000}; });
    model->fitMapToRoute();
    ASSERT_EQ(fits.count(), 1);
    // The first index is the emission and the second the argument, so this reads the second
    // argument of the only signal sent.
    EXPECT_EQ(fits.at(0).at(1).toDouble(), 48.0);
}

} // namespace
} // namespace corvel
