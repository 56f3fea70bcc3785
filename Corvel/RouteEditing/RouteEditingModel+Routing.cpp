// Routing passes: every unrouted leg in turn through the connector router,
// paced for the providers that ask for it, with progress and a fallback flag.
#include "Corvel/RouteEditing/RouteEditingModel.h"

#include <utility>

#include "CorvelCore/Routing/RoutingProvider.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/FailureText.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

using RouteGeometry::coordinateOf;

// What a leg was asked for: its result is kept only while both ends still are these.
struct LegEnds {
    Uuid fromId, toId;
    Coordinate from, to;

    // Leg i joins waypoints i and i + 1, so both must exist. The ids catch a reordered or replaced
    // waypoint, the coordinates one that kept its id but was moved.
    bool stillMatches(const std::vector<RouteWaypoint>& waypoints, std::size_t i) const
    {
        if (i + 1 >= waypoints.size())
            return false;
        const RouteWaypoint& a = waypoints[i];
        const RouteWaypoint& b = waypoints[i + 1];
        return a.id == fromId && b.id == toId && coordinateOf(a) == from && coordinateOf(b) == to;
    }
};

} // namespace

// Returns as soon as the pass first waits. The shared pointer handed over keeps the model alive
// until the pass ends, even if its owner lets go of it.
void RouteEditingModel::routeMissingLegs()
{
    if (state_.waypoints.size() < 2 || busy())
        return;
    if (std::none_of(state_.segments.begin(), state_.segments.end(), [](const RouteLeg& leg) { return !leg; }))
        return;
    setIsRouting(true);
    runRoutingPass(shared_from_this());
}

QCoro::Task<> RouteEditingModel::runRoutingPass(std::shared_ptr<RouteEditingModel> self)
{
    auto routing = self->routePendingLegs();
    co_await std::move(routing);
    // Lowered first, since queued points and the deferred save are both refused while busy. The
    // queued points go in before the save, so that they are part of it.
    self->setIsRouting(false);
    self->markDirty();
    self->addQueuedWaypoints();
    self->saveIfAskedWhileBusy();
    auto naming = self->nameUnnamedWaypoints();
    co_await std::move(naming);
}

QCoro::Task<> RouteEditingModel::routePendingLegs()
{
    auto self = shared_from_this();
    const RouteProfile profile =
        fromRawValue<RouteProfile>(profileRaw_.toStdString()).value_or(RouteProfile::car);
    // The indexes are gathered once, before the first wait. Edits can change the waypoints during
    // any later wait, hence the repeated range checks below.
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < state_.segments.size(); ++i)
        if (!state_.segments[i])
            pending.push_back(i);
    if (pending.empty())
        co_return;
    setRouteTotal(static_cast<int>(pending.size()));
    setRouteDone(0);
    setRoutedWithFallback(false);

    ConnectorRouter* router = &hub_.router();
    for (std::size_t k = 0; k < pending.size(); ++k) {
        const std::size_t i = pending[k];
        if (i + 1 >= state_.waypoints.size())
            continue;
        // The pause falls between legs, so a single missing leg never waits. Whether to pace is
        // asked again before each further leg.
        if (k > 0) {
            auto asking = offMainThread([router] { return router->needsPacing(); });
            auto paced = co_await asking;
            if (paced && *paced.value) {
                auto pausing = environment_.pause(legPause);
                co_await std::move(pausing);
            }
            if (i + 1 >= state_.waypoints.size())
                continue;
        }
        // Copied now, to request the path with these ends and to compare them with the waypoints
        // once the answer is in.
        const LegEnds ends{state_.waypoints[i].id, state_.waypoints[i + 1].id, coordinateOf(state_.waypoints[i]),
                           coordinateOf(state_.waypoints[i + 1])};
        auto asking = offMainThread(
            [router, profile, ends] { return router->route(profile, ends.from, ends.to); });
        auto routed = co_await asking;
        std::vector<Coordinate> path;
        if (routed) {
            path = std::move(routed.value->coordinates);
            if (routed.value->fellBack)
                setRoutedWithFallback(true);
        } else {
            // A failed leg does not stop the pass: the text is shown, the fallback flag raised,
            // and path stays empty for the straight line below.
            setErrorText(QStringLiteral("Échec du routage : ")
                         + QString::fromStdString(describeFailure(routed.error).description));
            setRoutedWithFallback(true);
        }
        // No path, or a single point, becomes a straight line between the two ends, so the leg
        // counts as filled and later passes skip it.
        if (path.size() < 2)
            path = {ends.from, ends.to};
        // An undo or an edit meanwhile may have changed the leg's ends: its path
        // would then join places that are no longer its waypoints.
        if (i < state_.segments.size() && ends.stillMatches(state_.waypoints, i))
            setLeg(i, std::move(path));
        // Counts the leg even when its path was discarded: with three legs pending, the third
        // answer reports 3 of 3.
        setRouteDone(static_cast<int>(k + 1));
    }
}

} // namespace corvel
