#include "CorvelCore/Track/StillStretches.h"
#include "CorvelCore/Track/StillStretches+Steps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

#include "CorvelCore/Platform/HugePages.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/PlausibleSpeeds.h"

namespace corvel::StillStretches {

namespace {

using steps::Flags;
using steps::Steps;

constexpr std::size_t keptPoints = 2'000'000;
constexpr double filterMetres = 5.0;
constexpr double slowestMotion = 0.5;        // m/s, the figures' own
constexpr double motionReach = 2.0;          // seconds each side
constexpr double jumpMetres = 10.0;          // a receiver's usual scatter
constexpr double largestAcceleration = 10.0; // m/s², about 1 g
constexpr double undoneShare = 0.5;

// The steps as the rules read them, and (read either way) the departures and
// the turns: the excursions' candidates, few, told here where each step's
// way and velocity are at hand.
void fillSteps(Steps& s, std::span<const TrackPoint> track, std::span<const std::size_t> breaks)
{
    const std::size_t n = track.size(); // two at least
    constexpr double radians = std::numbers::pi / 180;
    constexpr double metresPerDegree = GeoMath::earthRadius * radians;
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    s.opens.assign(n, 0);
    s.link.resize(n);
    s.stretch.resize(n);
    s.t.resize(n);
    s.x.resize(n);
    s.y.resize(n);
    s.metres.resize(n);
    s.departuresForwards.clear();
    s.departuresBackwards.clear();
    s.turnsForwards.clear();
    s.turnsBackwards.clear();
    // Written through pointers of their own: the flags, bytes, might otherwise be any of them.
    std::uint8_t* opensAt = s.opens.data();
    std::uint8_t* linkAt = s.link.data();
    std::uint32_t* stretchAt = s.stretch.data();
    double* tAt = s.t.data();
    double* xAt = s.x.data();
    double* yAt = s.y.data();
    double* metresAt = s.metres.data();
    linkAt[0] = 0;
    stretchAt[0] = 0;
    tAt[0] = track[0].timestamp ? secondsSince1970(*track[0].timestamp) : none;
    xAt[0] = 0.0;
    yAt[0] = 0.0;
    metresAt[0] = 0.0;
    std::uint32_t id = 0;
    auto part = breaks.begin();
    // The scale of a degree of longitude, taken again once the latitude moves
    // a hundredth of a degree (a relative change of at most 2e-4).
    double scaleLatitude = track[0].latitude;
    double east = std::cos(scaleLatitude * radians) * metresPerDegree;
    // Each latitude's cosine serves the step into its point and the one out of it.
    double cosine = GeoMath::latitudeCosine(track[0].latitude);
    double tBefore = tAt[0], xBefore = 0.0, yBefore = 0.0;
    bool timedBefore = track[0].timestamp.has_value();
    for (std::size_t i = 1; i < n; ++i) {
        while (part != breaks.end() && *part < i)
            ++part;
        const bool opens = part != breaks.end() && *part == i;
        if (opens)
            opensAt[i] = 1;
        const TrackPoint& a = track[i - 1];
        const TrackPoint& b = track[i];
        const bool timed = b.timestamp.has_value();
        const double t = timed ? secondsSince1970(*b.timestamp) : none;
        tAt[i] = t;
        const double nextCosine = GeoMath::latitudeCosine(b.latitude);
        metresAt[i] = opens ? 0.0 : GeoMath::haversine(a.latitude, a.longitude, cosine, b.latitude, b.longitude, nextCosine);
        cosine = nextCosine;
        const bool sameStretch = !(opens || !timedBefore || !timed || t < tBefore);
        if (!sameStretch)
            ++id;
        stretchAt[i] = id;
        linkAt[i] = sameStretch && t > tBefore;
        if (std::fabs(b.latitude - scaleLatitude) > 0.01) {
            scaleLatitude = b.latitude;
            east = std::cos(scaleLatitude * radians) * metresPerDegree;
        }
        xBefore += (b.longitude - a.longitude) * east;
        yBefore += (b.latitude - a.latitude) * metresPerDegree;
        xAt[i] = xBefore;
        yAt[i] = yBefore;
        tBefore = t;
        timedBefore = timed;
    }
    // The departures and turns, in a pass of their own that calls nothing:
    // the two points before and the step into the one before (its velocity,
    // none unless linked) kept at hand.
    double vxBefore = 0.0, vyBefore = 0.0;
    std::uint8_t linkBefore = linkAt[1];
    if (linkBefore) {
        vxBefore = (xAt[1] - xAt[0]) / (tAt[1] - tAt[0]);
        vyBefore = (yAt[1] - yAt[0]) / (tAt[1] - tAt[0]);
    }
    for (std::size_t i = 2; i < n; ++i) {
        const double t = tAt[i], x = xAt[i], y = yAt[i];
        const double tOne = tAt[i - 1], xOne = xAt[i - 1], yOne = yAt[i - 1];
        const std::uint8_t link = linkAt[i];
        // As Steps::velocityX and velocityY take it.
        const double seconds = t - tOne;
        const double vx = link ? (x - xOne) / seconds : 0.0;
        const double vy = link ? (y - yOne) / seconds : 0.0;
        // Read forwards, the step into i beside the step before it; read
        // backwards, the step into i − 2 (from i − 1) beside the step from
        // i, each as markExcursions reads them.
        const double in = t - tOne;
        const double jx = (x - xOne) - vxBefore * in;
        const double jy = (y - yOne) - vyBefore * in;
        const double back = -tAt[i - 2] - -tOne;
        const double kx = (xAt[i - 2] - xOne) - -vx * back;
        const double ky = (yAt[i - 2] - yOne) - -vy * back;
        const bool both = (link & linkBefore) != 0;
        const bool forwards = both && jx * jx + jy * jy > jumpMetres * jumpMetres;
        const bool backwards = both && kx * kx + ky * ky > jumpMetres * jumpMetres;
        if (forwards)
            s.departuresForwards.push_back({static_cast<std::uint32_t>(i), vxBefore, vyBefore});
        if (backwards)
            s.departuresBackwards.push_back({static_cast<std::uint32_t>(n + 1 - i), -vx, -vy});
        if (backwards || !link)
            s.turnsForwards.push_back(static_cast<std::uint32_t>(i - 2));
        if (forwards || !linkBefore)
            s.turnsBackwards.push_back(static_cast<std::uint32_t>(n - 1 - i));
        vxBefore = vx;
        vyBefore = vy;
        linkBefore = link;
    }
    // No motion is known after the last two points read either way.
    std::reverse(s.departuresBackwards.begin(), s.departuresBackwards.end());
    std::reverse(s.turnsBackwards.begin(), s.turnsBackwards.end());
    for (std::size_t m = n - 2; m < n; ++m) {
        s.turnsForwards.push_back(static_cast<std::uint32_t>(m));
        s.turnsBackwards.push_back(static_cast<std::uint32_t>(m));
    }
}

double norm(double x, double y)
{
    return std::sqrt(x * x + y * y);
}

bool jumps(double metres, double seconds)
{
    return metres > jumpMetres && metres > largestAcceleration * seconds * seconds;
}

// Marks the excursions' fixes, reading the points in their order or,
// `backwards`, from the last to the first (times mirrored).
template <bool backwards>
void markExcursions(const Steps& s, Flags& displaced)
{
    const std::size_t n = s.t.size();
    const auto at = [&](std::size_t r) { return backwards ? n - 1 - r : r; };
    const auto time = [&](std::size_t r) { return backwards ? -s.t[at(r)] : s.t[at(r)]; };
    // The step from the r − 1-th point read to the r-th: linked, and its way.
    const auto linked = [&](std::size_t r) { return s.linked(std::max(at(r - 1), at(r))); };
    const auto wayX = [&](std::size_t r) { return s.x[at(r)] - s.x[at(r - 1)]; };
    const auto wayY = [&](std::size_t r) { return s.y[at(r)] - s.y[at(r - 1)]; };
    // Its velocity: read backwards, the step's own turned round (exactly, as
    // its way and its time are).
    const auto velocityX = [&](std::size_t r) { return backwards ? -s.velocityX(at(r - 1)) : s.velocityX(r); };
    const auto velocityY = [&](std::size_t r) { return backwards ? -s.velocityY(at(r - 1)) : s.velocityY(r); };
    const std::vector<steps::Departure>& departures = backwards ? s.departuresBackwards : s.departuresForwards;
    const std::vector<std::uint32_t>& turns = backwards ? s.turnsBackwards : s.turnsForwards;
    std::size_t next = 0; // the first of the turns at k or after it
    std::size_t resume = 2; // the first step the motion tells
    for (const steps::Departure& departure : departures) {
        const std::size_t k = departure.at;
        if (k < resume || k + 1 >= n)
            continue;
        const double ux = departure.vx;
        const double uy = departure.vy;
        const double in = time(k) - time(k - 1);
        const double jx = wayX(k) - ux * in;
        const double jy = wayY(k) - uy * in;
        const double jump = norm(jx, jy);
        if (!jumps(jump, in) || norm(ux, uy) > PlausibleSpeeds::fastestSpeed)
            continue;
        // The way back, a step from m to m + 1 within 20 s, linked all the
        // way: sought among the turns alone, since from any other point the
        // step on stays within a receiver's scatter of the motion after it.
        // Times rise along linked steps, so the first turn too late ends the
        // search, and a step not linked follows a turn.
        if (!linked(k + 1))
            continue;
        while (next < turns.size() && turns[next] < k)
            ++next;
        for (std::size_t turn = next; turn < turns.size(); ++turn) {
            const std::size_t m = turns[turn];
            if (m + 1 >= n || time(m + 1) - time(k - 1) > excursionSeconds)
                break;
            const bool after = m + 2 < n && linked(m + 2);
            double vx = ux;
            double vy = uy;
            if (after) {
                vx = velocityX(m + 2);
                vy = velocityY(m + 2);
            }
            const double out = time(m + 1) - time(m);
            const double kx = wayX(m + 1) - vx * out;
            const double ky = wayY(m + 1) - vy * out;
            // No jump back within a receiver's scatter: the usual case, told without a root.
            if (kx * kx + ky * ky <= jumpMetres * jumpMetres || norm(vx, vy) > PlausibleSpeeds::fastestSpeed
                || !jumps(norm(kx, ky), out) || norm(jx + kx, jy + ky) > undoneShare * jump) {
                if (!after)
                    break;
                continue;
            }
            for (std::size_t q = k; q <= m; ++q)
                displaced[at(q)] = true;
            // The step after the way back is the first the motion tells again.
            resume = m + 3;
            break;
        }
    }
}

// The excursions found reading the points either way, and the steps into
// and out of each taken as the motion would have gone: the offset (half the
// jump in less the jump out, each beside the motion before and after the
// excursion) taken off.
void findExcursions(Steps& s, Flags& displaced)
{
    markExcursions<false>(s, displaced);
    markExcursions<true>(s, displaced);
    const std::size_t n = s.t.size();
    for (std::size_t k = 1; k < n;) {
        if (!displaced[k]) {
            ++k;
            continue;
        }
        std::size_t m = k;
        while (m + 1 < n && displaced[m + 1])
            ++m;
        if (k >= 2 && m + 2 < n && s.linked(k - 1) && s.linked(k) && s.linked(m + 1)) {
            const double before = s.t[k - 1] - s.t[k - 2];
            const double in = s.t[k] - s.t[k - 1];
            const double out = s.t[m + 1] - s.t[m];
            const double ux = (s.x[k - 1] - s.x[k - 2]) / before;
            const double uy = (s.y[k - 1] - s.y[k - 2]) / before;
            double vx = ux;
            double vy = uy;
            if (s.linked(m + 2)) {
                const double after = s.t[m + 2] - s.t[m + 1];
                vx = (s.x[m + 2] - s.x[m + 1]) / after;
                vy = (s.y[m + 2] - s.y[m + 1]) / after;
            }
            const double inX = s.x[k] - s.x[k - 1];
            const double inY = s.y[k] - s.y[k - 1];
            const double outX = s.x[m + 1] - s.x[m];
            const double outY = s.y[m + 1] - s.y[m];
            const double ox = ((inX - ux * in) - (outX - vx * out)) / 2;
            const double oy = ((inY - uy * in) - (outY - vy * out)) / 2;
            s.metres[k] = norm(inX - ox, inY - oy);
            s.metres[m + 1] = norm(outX + ox, outY + oy);
        }
        k = m + 1;
    }
}

// Whether the step into point k is motion: the way from the first position
// within 2 s before it to the last within 2 s after it (no excursion's) goes
// faster than walking's slowest; a receiver's scatter at a stop does not.
bool moves(const Steps& s, const Flags& displaced, std::size_t k)
{
    const std::size_t n = s.t.size();
    std::size_t a = k - 1;
    for (std::size_t q = k - 1; q > 0 && s.linked(q) && s.t[k - 1] - s.t[q - 1] <= motionReach; --q)
        if (!displaced[q - 1])
            a = q - 1;
    std::size_t b = k;
    for (std::size_t q = k; q + 1 < n && s.linked(q + 1) && s.t[q + 1] - s.t[k] <= motionReach; ++q)
        if (!displaced[q + 1])
            b = q + 1;
    const double span = s.t[b] - s.t[a];
    return span > 0 && s.apart(a, b) > slowestMotion * span;
}

// A still stretch of points [first, last] reaches no further out of the
// stay's median circle (CEP: half its fixes within it, about their median
// position) than its steps stand: the fixes beyond it that move at either end
// are the way to the stop and away from it. Its ends are positions of the stop (no excursion's),
// from which the way on is counted.
void keepWithinTheStay(const Steps& s, const Flags& displaced, std::size_t first, std::size_t last,
                       Flags& still, std::vector<double>& buffer)
{
    const auto median = [&](auto value) {
        buffer.clear();
        for (std::size_t k = first; k <= last; ++k)
            if (!displaced[k])
                buffer.push_back(value(k));
        if (buffer.empty())
            return 0.0;
        const auto middle = buffer.begin() + static_cast<std::ptrdiff_t>(buffer.size() / 2);
        std::nth_element(buffer.begin(), middle, buffer.end());
        return *middle;
    };
    const double cx = median([&](std::size_t k) { return s.x[k]; });
    const double cy = median([&](std::size_t k) { return s.y[k]; });
    const auto fromCentre = [&](std::size_t k) { return norm(s.x[k] - cx, s.y[k] - cy); };
    const double cep = median(fromCentre);
    const auto beyond = [&](std::size_t k, std::size_t step) { return fromCentre(k) > cep && moves(s, displaced, step); };
    // Only where a way leads in or out: a recording that starts or ends at the stop has none.
    const bool wayIn = first > 0 && s.linked(first);
    const bool wayOut = last + 1 < s.t.size() && s.linked(last + 1);
    while (wayIn && first < last && (displaced[first] || beyond(first, first + 1)))
        still[++first] = false;
    while (wayOut && last > first && (displaced[last] || beyond(last, last)))
        still[last--] = false;
}

// The ground between the positions a distance filter keeps: from each
// position counted, the next one at least `filterMetres` from it (every one
// of a ride's, a fix of a slow walk's every few steps), so that the scatter
// between consecutive fixes, small beside such a step, adds nothing of its
// own. A still stretch is one position, its last; an excursion's fixes are
// none; a break, a part's end and the track's end close the way to them.
// What it credits to each step (the step into point k), read from the first
// point to the last or, `backwards`, from the last to the first: the way from
// one position counted to the next shared among the steps between them as
// their own lengths go, so a slow walk's pace reads even. A step kept whole is
// credited its length on the sphere; steps without times (a line drawn) are
// kept whole, as no receiver's scatter.
template <bool backwards>
void filteredSteps(const Steps& s, const Flags& cuts, std::vector<double>& credit)
{
    const std::size_t n = s.t.size();
    credit.assign(n, 0.0);
    std::size_t anchor = backwards ? n - 1 : 0;
    double anchorX = s.x[anchor];
    double anchorY = s.y[anchor];
    double walked = 0; // the steps' own metres since the anchor
    const auto share = [&](std::size_t q, double way) {
        // Steps from the anchor to q, by the index of their later point.
        const std::size_t first = backwards ? q + 1 : anchor + 1;
        const std::size_t last = backwards ? anchor : q;
        if (walked > 0) {
            for (std::size_t step = first; step <= last; ++step)
                credit[step] = way * s.metres[step] / walked;
        } else {
            for (std::size_t step = first; step < last; ++step)
                credit[step] = 0.0;
            credit[last] = way;
        }
    };
    for (std::size_t r = 1; r < n; ++r) {
        const std::size_t q = backwards ? n - 1 - r : r;
        const std::size_t previous = backwards ? q + 1 : q - 1;
        const std::size_t step = backwards ? q + 1 : q;
        const double metres = s.metres[step];
        if (cuts[step]) {
            if (!s.still[step])
                credit[step] = metres;
        } else {
            walked += metres;
            if (s.displaced[q])
                continue;
            const bool closes = r + 1 == n || cuts[backwards ? q : q + 1];
            if (std::isnan(metres) || (anchor == previous && (metres >= filterMetres || closes))) {
                credit[step] = metres;
            } else {
                const double dx = s.x[q] - anchorX;
                const double dy = s.y[q] - anchorY;
                const double way = dx * dx + dy * dy;
                if (way >= filterMetres * filterMetres || closes)
                    share(q, std::sqrt(way));
                else
                    continue;
            }
        }
        anchor = q;
        anchorX = s.x[q];
        anchorY = s.y[q];
        walked = 0;
    }
}

// Room for metres at each of n points, filled by the caller. A track of
// millions of points has them touched page by page as they fill: huge pages
// take one fault where 4 KiB pages take 512.
void roomForMetres(std::vector<double>& metres, std::size_t n)
{
    metres.reserve(n);
    adviseHugePages(metres.data(), n * sizeof(double));
}

} // namespace

Ground ground(std::span<const TrackPoint> track, std::span<const std::size_t> breaks)
{
    const std::size_t n = track.size();
    Ground g;
    if (n < 2) {
        g.path.assign(n, 0.0);
        g.along.assign(n, 0.0);
        g.still.assign(n, 0);
        g.displaced.assign(n, 0);
        return g;
    }
    // The points' working copy stays with the thread from one track to the
    // next (the figures, the profile and the film of one track read it in
    // turn), so that its pages are not asked of the system each time; a
    // track of millions of points gives them back.
    thread_local Steps kept;
    Steps& s = kept;
    fillSteps(s, track, breaks);
    struct GiveBack {
        Steps& s;
        std::size_t n;
        ~GiveBack()
        {
            if (n > keptPoints)
                s = Steps{};
        }
    } giveBack{s, n};
    Flags& displaced = s.displaced;
    Flags& still = s.still;
    displaced.assign(n, 0);
    still.assign(n, 0);
    findExcursions(s, displaced);
    // The steps as the excursions leave them, before any is called still.
    std::vector<double>& along = g.path;
    roomForMetres(along, n);
    double path = 0.0;
    along.push_back(path);
    for (std::size_t k = 1; k < n; ++k)
        along.push_back(path += s.metres[k]);
    steps::standingCandidates(s);
    steps::stillWindows(s, along);
    std::vector<double>& buffer = s.buffer;
    for (const steps::Stay& stay : s.stays) {
        std::fill(still.begin() + stay.from, still.begin() + stay.to, std::uint8_t{1});
        keepWithinTheStay(s, displaced, stay.from - 1, stay.to - 1, still, buffer);
    }
    // The filter read both ways, each step credited the mean of the two, so
    // that a track and its reversal cover the same ground; a step both keep
    // (every step of a ride) is credited its own length.
    // A track of whole steps alone (a ride's), nothing still nor displaced,
    // is its path.
    bool whole = true;
    for (std::size_t k = 1; k < n && whole; ++k)
        whole = !displaced[k] && !still[k] && (s.opens[k] || !s.linked(k) || !(s.metres[k] < filterMetres));
    g.still = still;
    g.displaced = displaced;
    if (whole) {
        roomForMetres(g.along, n);
        g.along.assign(g.path.begin(), g.path.end());
        return g;
    }
    std::vector<double>& forwards = s.forwards;
    std::vector<double>& backwards = s.backwards;
    // A step that ends the way: a break, a still step or one without times.
    Flags& cuts = s.maybe;
    for (std::size_t k = 0; k < n; ++k)
        cuts[k] = s.opens[k] | still[k] | (s.link[k] ^ 1);
    filteredSteps<false>(s, cuts, forwards);
    filteredSteps<true>(s, cuts, backwards);
    roomForMetres(g.along, n);
    double ground = 0.0;
    g.along.push_back(ground);
    for (std::size_t k = 1; k < n; ++k)
        g.along.push_back(ground += forwards[k] == backwards[k] ? forwards[k] : (forwards[k] + backwards[k]) / 2);
    return g;
}

} // namespace corvel::StillStretches
