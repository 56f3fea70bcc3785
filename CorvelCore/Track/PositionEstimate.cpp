#include "CorvelCore/Track/PositionEstimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/PlausibleSpeeds.h"
#include "CorvelCore/Track/PositionEstimate+Modes.h"

namespace corvel::PositionEstimate {

namespace {

// The motion's liveliness tried (the acceleration's spectral density, m²/s³):
// a train's or a boat's, a walk's, a run's with its stops, a ride's, a car's
// in town.
constexpr std::array<double, 5> livelinesses{0.001, 0.01, 0.1, 1.0, 10.0};
// The receiver's error's correlation times tried, seconds: a clear sky's
// error changes within seconds, a pocket's or a street's over minutes.
constexpr std::array<double, 3> correlations{10.0, 40.0, 120.0};
// The receiver's wandering error tried, in errors read over 30 s: a long
// wander shows only part of itself so soon.
constexpr std::array<double, 2> errorShares{1.0, 2.0};
// The least white scatter taken, in wandering errors: a position and its
// error, seen only together, stay apart in the estimate's arithmetic.
constexpr double leastWhite = 0.1;
// The least noise taken, metres on each axis: a line drawn or computed has
// none (a millimetre, below what any receiver tells).
constexpr double leastNoise = 1e-3;
// How much more of a receiver's error shows 30 s apart than 10 s apart, at most.
constexpr double wanderShare = 2.0;
// The times over which a receiver's wandering error is read, seconds.
constexpr std::array<double, 2> wanderSeconds{10.0, 30.0};
// The time over which a stop is told from the way on: the seconds a
// receiver's error of one metre (as its fixes ten seconds apart show it)
// could pass for motion, per metre, at most five minutes.
constexpr double errorSeconds = 24.0;
constexpr double longestReach = 300.0;
// The ground a speed is told over, in receiver's errors: a fifteenth of
// the error at each end of it.
constexpr double heldNoises = 15.0;
// A burst the filters took for way: a run of moving steps between stops,
// short stops within it of `burstPause` steps at most, over `burstFixes`
// fixes at most, that goes further than `burstNoises` receiver's errors and
// ends within `backNoises` of where it began (a slow way's flicker of
// motion, a few metres, is not one).
constexpr std::size_t burstFixes = 8;
constexpr std::size_t burstPause = 2;
constexpr double burstNoises = 3.0;
constexpr double backNoises = 6.0;
// The runs of fixes a long stretch's liveliness is judged on, and their length.
constexpr std::size_t judgedRuns = 4;
constexpr std::size_t judgedFixes = 2000;
// A track of more points gives its working space back.
constexpr std::size_t keptPoints = 2'000'000;
// The most fixes read for the noise at one spacing.
constexpr std::size_t readFixes = 50000;
// The fewest fixes whose noise a stretch shows: fewer are taken as they stand.
constexpr std::size_t shortestStretch = 16;
// The longest step a stretch runs across: a minute, or ten of its usual steps.
constexpr double longestGap = 60.0;
constexpr double gapSteps = 10.0;
// Further than any receiver's fix is off, metres.
constexpr double farthestFix = 10000.0;

// The points' times and latitude scales, and where parts open; each
// stretch of consecutive timed points in time's order within one part,
// [first, last], `shortestStretch` at least, is then laid on a plane of its
// own (lay()): metres east and north and seconds from its middle.
struct Plane {
    std::vector<double> t, x, y, cosine;
    std::vector<std::uint8_t> opens, linked;
};

struct Stretch {
    std::size_t first, last;
};

double norm(double x, double y)
{
    return std::sqrt(x * x + y * y);
}

constexpr double radians = std::numbers::pi / 180;
constexpr double metresPerDegree = GeoMath::earthRadius * radians;
// Times are told to a ten-thousandth of a second from a stretch's middle, a
// reversal's rounding of them (its times mirrored) below it.
constexpr double ticks = 1e4;

// Seconds from a to b, as both ways of a track tell them.
double between(double a, double b)
{
    return std::round((b - a) * ticks) / ticks;
}

void plane(Plane& p, std::span<const TrackPoint> track, std::span<const std::size_t> breaks)
{
    const std::size_t n = track.size();
    p.t.resize(n);
    p.x.assign(n, 0.0);
    p.y.assign(n, 0.0);
    p.cosine.resize(n);
    p.opens.assign(n, 0);
    p.linked.assign(n, 0);
    const auto seconds = [&](std::size_t i) {
        return track[i].timestamp ? secondsSince1970(*track[i].timestamp) : std::numeric_limits<double>::quiet_NaN();
    };
    p.t[0] = seconds(0);
    p.cosine[0] = GeoMath::latitudeCosine(track[0].latitude);
    auto part = breaks.begin();
    for (std::size_t i = 1; i < n; ++i) {
        while (part != breaks.end() && *part < i)
            ++part;
        const bool opens = part != breaks.end() && *part == i;
        const TrackPoint& a = track[i - 1];
        const TrackPoint& b = track[i];
        p.t[i] = seconds(i);
        p.opens[i] = opens;
        p.linked[i] = !opens && between(p.t[i - 1], p.t[i]) > 0; // false when either is untimed
        p.cosine[i] = GeoMath::latitudeCosine(b.latitude);
        // A timed step further than a receiver's error and faster than any
        // body goes: the fixes before it are of another place (a broken
        // start), no way between them. Told on the step's own scale, the
        // same either way.
        const double east = (p.cosine[i - 1] + p.cosine[i]) / 2 * metresPerDegree;
        const double way = norm((b.longitude - a.longitude) * east, (b.latitude - a.latitude) * metresPerDegree);
        if (p.linked[i] && way > farthestFix && way > PlausibleSpeeds::fastestSpeed * between(p.t[i - 1], p.t[i])) {
            p.opens[i] = 1;
            p.linked[i] = 0;
        }
    }
}

// A stretch laid on its own plane about its middle (the two middle points'
// mean, the same of a track and of its reversal): metres east on the
// middle's scale and north, seconds from its middle (a reversal's negated).
void lay(Plane& p, std::span<const TrackPoint> track, const Stretch& s)
{
    const std::size_t lo = (s.first + s.last) / 2, hi = (s.first + s.last + 1) / 2;
    const double latitude = (track[lo].latitude + track[hi].latitude) / 2;
    const double longitude = (track[lo].longitude + track[hi].longitude) / 2;
    const double middle = (p.t[lo] + p.t[hi]) / 2;
    const double east = std::cos(latitude * radians) * metresPerDegree;
    for (std::size_t i = s.first; i <= s.last; ++i) {
        p.x[i] = (track[i].longitude - longitude) * east;
        p.y[i] = (track[i].latitude - latitude) * metresPerDegree;
        p.t[i] = between(middle, p.t[i]);
    }
}

// A step far longer than the track's usual one (the recorder slept, or lost
// the sky) ends a stretch: no motion is known across it, and its way is
// counted as it stands.
std::vector<Stretch> stretches(const Plane& p, std::vector<double>& buffer)
{
    std::vector<Stretch> out;
    const std::size_t n = p.t.size();
    buffer.clear();
    for (std::size_t i = 1; i < n; ++i)
        if (p.linked[i])
            buffer.push_back(between(p.t[i - 1], p.t[i]));
    if (buffer.empty())
        return out;
    const auto middle = buffer.begin() + static_cast<std::ptrdiff_t>(buffer.size() / 2);
    std::nth_element(buffer.begin(), middle, buffer.end());
    const double gap = std::max(longestGap, gapSteps * *middle);
    std::size_t first = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        if (i < n && p.linked[i] && between(p.t[i - 1], p.t[i]) <= gap)
            continue;
        if (i - first >= shortestStretch)
            out.push_back({first, i - 1});
        first = i;
    }
    return out;
}

// The noise of a stretch's fixes, metres on each axis: each fix's distance
// from the cubic through the fixes `lag` and twice `lag` points before and
// after it (at its time: a way at any even acceleration leaves none), scaled
// as white noise of one deviation would leave it, its median over both axes
// taken as a normal law's (1.4826 times the median absolute value). A
// receiver's error wanders: over the neighbours next to a fix it hardly
// shows, over those seconds away it does, while a motion's changes of pace
// stay few among its even stretches.
double scatterOver(const Plane& p, const Stretch& s, std::size_t lag, std::vector<double>& buffer)
{
    buffer.clear();
    const std::size_t from = s.first + 2 * lag;
    if (from + 2 * lag > s.last)
        return 0.0;
    // Every fix of a long stretch tells the same: one in `every`, taken from
    // both ends alike so that the reversal reads the same fixes.
    const std::size_t count = s.last - 2 * lag - from + 1;
    const std::size_t every = (count + readFixes - 1) / readFixes;
    std::array<double, 4> offsets{}, w{};
    double scale = 1;
    for (std::size_t k = from; k + 2 * lag <= s.last; ++k) {
        if (std::min(k - from, s.last - 2 * lag - k) % every != 0)
            continue;
        const std::array<std::size_t, 4> at{k - 2 * lag, k - lag, k + lag, k + 2 * lag};
        const std::array<double, 4> now{p.t[k] - p.t[at[0]], p.t[k] - p.t[at[1]], p.t[k] - p.t[at[2]],
                                        p.t[k] - p.t[at[3]]};
        // The cubic's weights, the same while the fixes keep their spacing;
        // each product's factors in order of size and the fixes taken in
        // mirrored pairs, so that the reversal's rounding is the same.
        if (now != offsets) {
            offsets = now;
            for (std::size_t j = 0; j < 4; ++j) {
                std::array<double, 3> factors{};
                for (std::size_t m = 0, f = 0; m < 4; ++m)
                    if (m != j)
                        factors[f++] = now[m] / (now[m] - now[j]);
                std::sort(factors.begin(), factors.end());
                w[j] = factors[0] * factors[1] * factors[2];
            }
            scale = std::sqrt(1 + ((w[0] * w[0] + w[3] * w[3]) + (w[1] * w[1] + w[2] * w[2])));
        }
        const auto off = [&](const std::vector<double>& v) {
            return v[k]
                - ((w[0] * v[at[0]] + w[3] * v[at[3]]) + (w[1] * v[at[1]] + w[2] * v[at[2]]));
        };
        const double x = off(p.x), y = off(p.y);
        buffer.push_back(std::fabs(x) / scale);
        buffer.push_back(std::fabs(y) / scale);
    }
    if (buffer.empty())
        return 0.0;
    const auto middle = buffer.begin() + static_cast<std::ptrdiff_t>(buffer.size() / 2);
    std::nth_element(buffer.begin(), middle, buffer.end());
    return 1.4826 * *middle;
}

// The noise over a stretch's neighbouring fixes and over each of
// `wanderSeconds`, the largest taken.
struct Noise {
    double near, far;
};

Noise noiseOf(const Plane& p, const Stretch& s, std::vector<double>& buffer)
{
    const std::size_t count = s.last - s.first + 1;
    const double usualStep = (p.t[s.last] - p.t[s.first]) / static_cast<double>(count - 1);
    // Over a stretch of at least ten such spans, so that its even ways outnumber its changes.
    const auto over = [&](double seconds) {
        const auto lag = static_cast<std::size_t>(std::max(1.0, std::round(seconds / usualStep)));
        return lag > 1 && 10 * 4 * lag < count ? scatterOver(p, s, lag, buffer) : 0.0;
    };
    const double near = std::max({leastNoise, scatterOver(p, s, 1, buffer), over(wanderSeconds[0])});
    // A receiver's error wandering over any time shows at least half of
    // itself ten seconds apart: more is the motion's own bends and changes.
    return {near, std::clamp(over(wanderSeconds[1]), near, wanderShare * near)};
}

// The stretch's fixes as the switching estimate reads them.
modes::Fixes fixesOf(const Plane& p, const Stretch& s)
{
    const std::size_t count = s.last - s.first + 1;
    return {std::span(p.t).subspan(s.first, count), std::span(p.x).subspan(s.first, count),
            std::span(p.y).subspan(s.first, count)};
}

// The estimate of a stretch's positions, on `ex` and `ey`, each point's
// chance of moving on `chance` and the fixes refused on `refused`, under the
// model likeliest of those tried; returns the noise read of its fixes.
Noise estimate(const Plane& p, const Stretch& s, std::vector<modes::Prediction>& work, std::vector<double>& buffer,
               std::vector<double>& ex, std::vector<double>& ey, std::vector<double>& chance,
               std::vector<std::uint8_t>& refused)
{
    Noise noise = noiseOf(p, s, buffer);
    const double white = std::max(leastNoise, scatterOver(p, s, 1, buffer));
    // A long stretch is judged on a few runs of its fixes, placed alike from
    // either end so that the reversal judges the same ones.
    std::vector<Stretch> judged{s};
    const std::size_t count = s.last - s.first + 1;
    if (count > judgedRuns * judgedFixes) {
        judged.clear();
        const std::size_t room = count - judgedFixes;
        for (std::size_t j = 0; j < judgedRuns; ++j) {
            const std::size_t lower = std::min(j, judgedRuns - 1 - j);
            const std::size_t offset = room * (2 * lower + 1) / (2 * judgedRuns);
            const std::size_t start = j < judgedRuns / 2 ? s.first + offset : s.first + room - offset;
            judged.push_back({start, start + judgedFixes - 1});
        }
    }
    // The likeliest of the models tried.
    modes::Model model{livelinesses[0], noise.far, correlations[0], white};
    double best = -std::numeric_limits<double>::infinity();
    for (const double q : livelinesses)
        for (const double tau : correlations)
            for (const double share : errorShares) {
                const double sigma = share * noise.far;
                const modes::Model tried{q, sigma, tau, std::max(white, leastWhite * sigma)};
                // Summed in mirrored pairs, the same of the reversal.
                double likelihood = 0;
                for (std::size_t j = 0; j < judged.size() / 2; ++j)
                    likelihood += modes::likelihood(fixesOf(p, judged[j]), tried)
                        + modes::likelihood(fixesOf(p, judged[judged.size() - 1 - j]), tried);
                if (judged.size() % 2 != 0)
                    likelihood += modes::likelihood(fixesOf(p, judged[judged.size() / 2]), tried);
                if (likelihood > best) {
                    best = likelihood;
                    model = tried;
                }
            }
    modes::smooth(fixesOf(p, s), model, work, std::span(ex).subspan(s.first, count),
                  std::span(ey).subspan(s.first, count), std::span(chance).subspan(s.first, count),
                  std::span(refused).subspan(s.first, count));
    noise.far = model.sigma;
    return noise;
}

// Whether each step of a stretch moves: the estimate likelier moving than
// held over the step's two ends, and going faster than walking's slowest
// over the step and over the time the receiver's error could carry it as
// far (the way from the last estimate before the step's middle less half
// that time to the first after it plus half), so that a wandering error at a
// stop is no way on; and no burst's excursion out and back.
void moving(const Plane& p, const Stretch& s, const Noise& noise, const std::vector<double>& ex,
            const std::vector<double>& ey, const std::vector<double>& chance, std::vector<std::uint8_t>& moves,
            std::vector<float>& moved)
{
    const double reach = std::min(errorSeconds * noise.near, longestReach) / 2;
    std::size_t a = s.first, b = s.first;
    for (std::size_t k = s.first + 1; k <= s.last; ++k) {
        const double middle = (p.t[k - 1] + p.t[k]) / 2;
        while (a + 1 < k && p.t[a + 1] <= middle - reach)
            ++a;
        b = std::max(b, k);
        while (b < s.last && p.t[b] < middle + reach)
            ++b;
        const bool likely = chance[k - 1] + chance[k] > 1.0;
        const double step = norm(ex[k] - ex[k - 1], ey[k] - ey[k - 1]);
        const double way = norm(ex[b] - ex[a], ey[b] - ey[a]);
        moves[k] = likely && step > slowestMotion * (p.t[k] - p.t[k - 1]) && way > slowestMotion * (p.t[b] - p.t[a]);
    }
    // A burst's excursion: moving steps from point `from` to point `to`,
    // none within `burstPause` steps of them outside, back where they began.
    // Its ground summed in mirrored pairs, so that its reversal reads the same.
    const double back = backNoises * noise.far, out = burstNoises * noise.far;
    const auto stepOf = [&](std::size_t j) { return norm(ex[j] - ex[j - 1], ey[j] - ey[j - 1]); };
    for (std::size_t k = s.first + 1; k <= s.last; ++k) {
        if (!moves[k])
            continue;
        std::size_t to = k;
        for (std::size_t j = k + 1; j <= s.last && j - to <= burstPause + 1; ++j)
            if (moves[j])
                to = j;
        const std::size_t from = k - 1;
        if (to - from <= burstFixes && norm(ex[to] - ex[from], ey[to] - ey[from]) < back) {
            double path = 0;
            std::size_t i = from + 1, j = to;
            for (; i < j; ++i, --j)
                path += stepOf(i) + stepOf(j);
            if (i == j)
                path += stepOf(i);
            if (path > out)
                std::fill(moves.begin() + static_cast<std::ptrdiff_t>(k), moves.begin() + static_cast<std::ptrdiff_t>(to + 1), 0);
        }
        k = to;
    }
    // A step into or out of a stop moves for part of its time: as much as
    // its pace is of the moving step beyond it.
    const auto speed = [&](std::size_t k) { return norm(ex[k] - ex[k - 1], ey[k] - ey[k - 1]) / (p.t[k] - p.t[k - 1]); };
    for (std::size_t k = s.first + 1; k <= s.last; ++k) {
        moved[k] = moves[k] ? 1.0f : 0.0f;
        if (!moves[k] || k == s.first + 1 || k == s.last)
            continue;
        const bool enters = !moves[k - 1] && moves[k + 1], leaves = moves[k - 1] && !moves[k + 1];
        if (enters || leaves)
            moved[k] = static_cast<float>(std::min(1.0, speed(k) / speed(enters ? k + 1 : k - 1)));
    }
}

// What ground() works in, one per thread.
struct Work {
    Plane p;
    std::vector<modes::Prediction> predictions;
    std::vector<std::uint8_t> estimated, moves, fragment;
    std::vector<double> buffer, ex, ey, chance;
};

} // namespace

Ground ground(std::span<const TrackPoint> track, std::span<const std::size_t> breaks)
{
    const std::size_t n = track.size();
    Ground g;
    g.along.assign(n, 0.0);
    g.path.assign(n, 0.0);
    g.still.assign(n, 0);
    g.moved.assign(n, 0.0f);
    g.displaced.assign(n, 0);
    if (n < 2)
        return g;
    // The working space stays with the thread from one track to the next
    // (the figures, the profile and the film of one track read it in turn),
    // so that its pages are not asked of the system each time; a track of
    // millions of points gives them back.
    thread_local Work kept;
    struct GiveBack {
        Work& w;
        std::size_t n;
        ~GiveBack()
        {
            if (n > keptPoints)
                w = Work{};
        }
    } giveBack{kept, n};
    Work& w = kept;
    plane(w.p, track, breaks);
    const Plane& p = w.p;
    for (auto* flags : {&w.estimated, &w.moves})
        flags->assign(n, 0);
    for (auto* values : {&w.ex, &w.ey, &w.chance})
        values->assign(n, 0.0);
    std::vector<std::uint8_t>& moves = w.moves;
    std::vector<std::uint8_t>& estimated = w.estimated;
    std::vector<double>& buffer = w.buffer;
    std::vector<double>& ex = w.ex;
    std::vector<double>& ey = w.ey;
    const std::vector<Stretch> laid = stretches(p, buffer);
    for (const Stretch& s : laid)
        lay(w.p, track, s);
    for (const Stretch& s : laid) {
        const Noise noise = estimate(p, s, w.predictions, buffer, ex, ey, w.chance, g.displaced);
        moving(p, s, noise, ex, ey, w.chance, moves, g.moved);
        g.heldMetres = std::max(g.heldMetres, heldNoises * noise.far);
        for (std::size_t k = s.first + 1; k <= s.last; ++k)
            estimated[k] = 1;
    }
    // A fragment of timed fixes cut off by breaks, too short for an
    // estimate (a jump's few fixes, a broken start): no way is known of it.
    std::vector<std::uint8_t>& fragment = w.fragment;
    fragment.assign(n, 0);
    if (!breaks.empty())
        for (std::size_t first = 0, k = 1; k <= n; ++k)
            if (k == n || p.opens[k]) {
                if (k - first < shortestStretch)
                    for (std::size_t j = first + 1; j < k; ++j)
                        fragment[j] = p.linked[j];
                first = k;
            }
    for (std::size_t k = 1; k < n; ++k) {
        double step = 0.0;
        bool counted = true;
        if (estimated[k]) {
            // On the sphere the figures measure on: the scale of the fixes'
            // own step there (of a few metres, flat to a part in a billion).
            const TrackPoint& a = track[k - 1];
            const TrackPoint& b = track[k];
            const double estimate = norm(ex[k] - ex[k - 1], ey[k] - ey[k - 1]);
            const double flat = norm(p.x[k] - p.x[k - 1], p.y[k] - p.y[k - 1]);
            const double sphere = metresPerDegree
                * norm(b.latitude - a.latitude, (b.longitude - a.longitude) * (p.cosine[k - 1] + p.cosine[k]) / 2);
            step = flat > 0 ? estimate * (sphere / flat) : estimate;
            counted = moves[k] != 0;
            g.still[k] = !moves[k];
        } else if (!p.opens[k] && p.linked[k]) {
            g.moved[k] = 1.0f;
        }
        if (!estimated[k] && !p.opens[k] && !fragment[k]) {
            // A step of no estimate (a line drawn, a gap, too few fixes) counts its ground.
            const TrackPoint& a = track[k - 1];
            const TrackPoint& b = track[k];
            step = GeoMath::haversine(a.latitude, a.longitude, p.cosine[k - 1], b.latitude, b.longitude, p.cosine[k]);
        }
        g.path[k] = g.path[k - 1] + step;
        g.along[k] = g.along[k - 1] + (counted ? step : 0.0);
    }
    return g;
}

} // namespace corvel::PositionEstimate
