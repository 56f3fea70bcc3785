#include "CorvelCore/Track/StillStretches.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/PlausibleSpeeds.h"

namespace corvel::StillStretches {

namespace {

constexpr double driftShare = 0.5;
constexpr std::size_t keptPoints = 2'000'000;
constexpr double filterMetres = 5.0;
constexpr double slowestMotion = 0.5;        // m/s, the figures' own
constexpr double motionReach = 2.0;          // seconds each side
constexpr double slowestWay = 0.1;           // m/s
constexpr double jumpMetres = 10.0;          // a receiver's usual scatter
constexpr double largestAcceleration = 10.0; // m/s², about 1 g
constexpr double undoneShare = 0.5;

// The running minimum or maximum of a sliding window of values, by index,
// over one buffer reused from window to window.
class Extreme {
public:
    explicit Extreme(bool largest)
        : largest_(largest)
    {
    }
    void push(std::size_t i, double value)
    {
        while (size() > 0 && (largest_ ? kept_.back().second <= value : kept_.back().second >= value))
            kept_.pop_back();
        kept_.emplace_back(i, value);
    }
    void dropBefore(std::size_t i)
    {
        while (size() > 0 && kept_[head_].first < i)
            ++head_;
    }
    double value() const { return kept_[head_].second; }
    std::size_t size() const noexcept { return kept_.size() - head_; }
    void clear()
    {
        kept_.clear();
        head_ = 0;
    }

private:
    bool largest_;
    std::vector<std::pair<std::size_t, double>> kept_;
    std::size_t head_ = 0;
};

// Marks by point, bytes rather than bits: read at every step of every pass.
using Flags = std::vector<std::uint8_t>;

// The points as the rules read them: each one's stretch of consecutive timed
// points within one part (a stretch without times tells no standing, and none
// runs across a break), its time, its position in metres east and north along
// the stretch (each step on its own latitude's scale), and the metres of the
// step into it on the sphere the figures measure on.
struct Steps {
    Flags opens;
    // Whether the step into point k joins two timed points of one stretch in
    // time's order, taken once for every pass.
    Flags link;
    std::vector<std::uint32_t> stretch;
    std::vector<double> t, x, y, metres;
    // The velocity of each linked step (metres a second east and north),
    // taken once for the excursions read either way; none for another step.
    std::vector<double> vx, vy;
    // Working space of the rules below.
    std::vector<int> marks;
    Flags maybe, displaced, still;
    std::vector<double> forwards, backwards, buffer;

    bool linked(std::size_t k) const { return link[k] != 0; }
    double apart(std::size_t a, std::size_t b) const { return std::sqrt(apartSquared(a, b)); }
    double apartSquared(std::size_t a, std::size_t b) const
    {
        const double dx = x[b] - x[a];
        const double dy = y[b] - y[a];
        return dx * dx + dy * dy;
    }
};

void fillSteps(Steps& s, std::span<const TrackPoint> track, std::span<const std::size_t> breaks)
{
    const std::size_t n = track.size();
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
    s.vx.resize(n);
    s.vy.resize(n);
    s.vx[0] = 0.0;
    s.vy[0] = 0.0;
    s.link[0] = 0;
    s.stretch[0] = 0;
    s.t[0] = track[0].timestamp ? secondsSince1970(*track[0].timestamp) : none;
    s.x[0] = 0.0;
    s.y[0] = 0.0;
    s.metres[0] = 0.0;
    std::uint32_t id = 0;
    auto part = breaks.begin();
    // The scale of a degree of longitude, taken again once the latitude moves
    // a hundredth of a degree (a relative change of at most 2e-4).
    double scaleLatitude = track[0].latitude;
    double east = std::cos(scaleLatitude * radians) * metresPerDegree;
    // Each latitude's cosine serves the step into its point and the one out of it.
    double cosine = GeoMath::latitudeCosine(track[0].latitude);
    for (std::size_t i = 1; i < n; ++i) {
        while (part != breaks.end() && *part < i)
            ++part;
        const bool opens = part != breaks.end() && *part == i;
        if (opens)
            s.opens[i] = 1;
        const TrackPoint& a = track[i - 1];
        const TrackPoint& b = track[i];
        const double t = b.timestamp ? secondsSince1970(*b.timestamp) : none;
        s.t[i] = t;
        const double nextCosine = GeoMath::latitudeCosine(b.latitude);
        s.metres[i] = opens ? 0.0 : GeoMath::haversine(a.latitude, a.longitude, cosine, b.latitude, b.longitude, nextCosine);
        cosine = nextCosine;
        const bool sameStretch = !(opens || !a.timestamp || !b.timestamp || t < s.t[i - 1]);
        if (!sameStretch)
            ++id;
        s.stretch[i] = id;
        s.link[i] = sameStretch && t > s.t[i - 1];
        if (std::fabs(b.latitude - scaleLatitude) > 0.01) {
            scaleLatitude = b.latitude;
            east = std::cos(scaleLatitude * radians) * metresPerDegree;
        }
        s.x[i] = s.x[i - 1] + (b.longitude - a.longitude) * east;
        s.y[i] = s.y[i - 1] + (b.latitude - a.latitude) * metresPerDegree;
        const double seconds = t - s.t[i - 1];
        s.vx[i] = s.link[i] ? (s.x[i] - s.x[i - 1]) / seconds : 0.0;
        s.vy[i] = s.link[i] ? (s.y[i] - s.y[i - 1]) / seconds : 0.0;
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
    const auto velocityX = [&](std::size_t r) { return backwards ? -s.vx[at(r - 1)] : s.vx[r]; };
    const auto velocityY = [&](std::size_t r) { return backwards ? -s.vy[at(r - 1)] : s.vy[r]; };
    for (std::size_t k = 2; k + 1 < n; ++k) {
        if (!linked(k) || !linked(k - 1))
            continue;
        const double ux = velocityX(k - 1);
        const double uy = velocityY(k - 1);
        const double in = time(k) - time(k - 1);
        const double jx = wayX(k) - ux * in;
        const double jy = wayY(k) - uy * in;
        if (jx * jx + jy * jy <= jumpMetres * jumpMetres)
            continue;
        const double jump = norm(jx, jy);
        if (!jumps(jump, in) || norm(ux, uy) > PlausibleSpeeds::fastestSpeed)
            continue;
        for (std::size_t m = k; m + 1 < n && linked(m + 1) && time(m + 1) - time(k - 1) <= excursionSeconds; ++m) {
            double vx = ux;
            double vy = uy;
            if (m + 2 < n && linked(m + 2)) {
                vx = velocityX(m + 2);
                vy = velocityY(m + 2);
            }
            const double out = time(m + 1) - time(m);
            const double kx = wayX(m + 1) - vx * out;
            const double ky = wayY(m + 1) - vy * out;
            // No jump back within a receiver's scatter: the usual case, told without a root.
            if (kx * kx + ky * ky <= jumpMetres * jumpMetres || norm(vx, vy) > PlausibleSpeeds::fastestSpeed
                || !jumps(norm(kx, ky), out) || norm(jx + kx, jy + ky) > undoneShare * jump)
                continue;
            for (std::size_t q = k; q <= m; ++q)
                displaced[at(q)] = true;
            // The step after the way back is the first the motion tells again.
            k = m + 2;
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

// Whether point i can lie in a still stretch at all: such a stretch holds the
// point half its least time before i or the one half of it after, within the
// box's diagonal of i. A point in motion fails both, and the windows below run
// over the rest alone.
void standingCandidates(Steps& s, const Flags& displaced)
{
    const std::size_t n = s.t.size();
    const double half = shortestSeconds / 2;
    Flags& maybe = s.maybe;
    maybe.assign(n, 0);
    std::size_t ahead = 0;
    std::size_t behind = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(s.t[i]))
            continue;
        if (displaced[i]) {
            maybe[i] = 1;
            continue;
        }
        ahead = std::max(ahead, i);
        while (ahead < n && s.stretch[ahead] == s.stretch[i] && s.t[ahead] < s.t[i] + half)
            ++ahead;
        while (behind < i && (s.stretch[behind] != s.stretch[i] || s.t[behind + 1] <= s.t[i] - half))
            ++behind;
        const auto near = [&](std::size_t k) { return displaced[k] || s.apartSquared(i, k) <= scatterMetres * scatterMetres; };
        const bool forward = ahead < n && s.stretch[ahead] == s.stretch[i] && near(ahead);
        const bool backward = s.stretch[behind] == s.stretch[i] && s.t[behind] <= s.t[i] - half && near(behind);
        maybe[i] = forward || backward;
    }
}

// The still windows of one run of candidates [first, last], marked on `marks`
// (+1 at the first step, −1 after the last).
class Windows {
public:
    Windows(const Steps& s, const Flags& displaced, const std::vector<double>& along,
            std::vector<int>& marks)
        : s_(s), displaced_(displaced), along_(along), marks_(marks)
    {
    }

    void run(std::size_t first, std::size_t last)
    {
        clear();
        std::size_t j = first;
        bool open = false;
        for (std::size_t i = first; i <= last; ++i) {
            if (displaced_[i])
                continue;
            if (j < i || !open) {
                clear();
                j = i;
                add(i);
                open = true;
            }
            dropBefore(i);
            while (j + 1 <= last && s_.stretch[j + 1] == s_.stretch[i]
                   && (displaced_[j + 1] || diagonalWith(j + 1) <= scatterMetres)) {
                ++j;
                add(j);
            }
            const double seconds = j > i ? s_.t[j] - s_.t[i] : 0;
            longest_.dropBefore(i + 1);
            // Positions all through the stretch: three at least, no step over
            // half its time (a recorder asleep tells nothing of what it did).
            if (seconds >= shortestSeconds && j >= i + 2 && longest_.value() <= 0.5 * seconds && wanders(i, j)) {
                marks_[i + 1] += 1;
                marks_[j + 1] -= 1;
            }
        }
    }

private:
    void clear()
    {
        lowX_.clear(); highX_.clear(); lowY_.clear(); highY_.clear(); longest_.clear();
    }
    void add(std::size_t k)
    {
        if (k > 0 && s_.linked(k))
            longest_.push(k, s_.t[k] - s_.t[k - 1]);
        if (displaced_[k])
            return;
        lowX_.push(k, s_.x[k]);
        highX_.push(k, s_.x[k]);
        lowY_.push(k, s_.y[k]);
        highY_.push(k, s_.y[k]);
    }
    void dropBefore(std::size_t k)
    {
        lowX_.dropBefore(k); highX_.dropBefore(k); lowY_.dropBefore(k); highY_.dropBefore(k);
    }
    // The diagonal of the window's box were point k added to it.
    double diagonalWith(std::size_t k) const
    {
        const double across = std::max(highX_.value(), s_.x[k]) - std::min(lowX_.value(), s_.x[k]);
        const double along = std::max(highY_.value(), s_.y[k]) - std::min(lowY_.value(), s_.y[k]);
        return norm(across, along);
    }
    // Drift goes nowhere: its steps add up to at least twice the way from its
    // first position to its last, or that way is slower than creeping. A slow
    // walk or climb goes on along its way, however slowly.
    bool wanders(std::size_t first, std::size_t last) const
    {
        const double way = s_.apart(first, last);
        return way <= driftShare * (along_[last] - along_[first]) || way < slowestWay * (s_.t[last] - s_.t[first]);
    }

    const Steps& s_;
    const Flags& displaced_;
    const std::vector<double>& along_;
    std::vector<int>& marks_;
    Extreme lowX_{false}, highX_{true}, lowY_{false}, highY_{true};
    // The longest step (in seconds) into the window's points after its first.
    Extreme longest_{true};
};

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
void filteredSteps(const Steps& s, std::vector<double>& credit)
{
    const std::size_t n = s.t.size();
    credit.assign(n, 0.0);
    // A step that ends the way: a break, a still step or one without times.
    const auto cut = [&](std::size_t step) { return s.opens[step] || s.still[step] || !s.linked(step); };
    std::size_t anchor = backwards ? n - 1 : 0;
    double walked = 0; // the steps' own metres since the anchor
    const auto share = [&](std::size_t q, double way) {
        // Steps from the anchor to q, by the index of their later point.
        const std::size_t first = backwards ? q + 1 : anchor + 1;
        const std::size_t last = backwards ? anchor : q;
        for (std::size_t step = first; step <= last; ++step)
            credit[step] = walked > 0 ? way * s.metres[step] / walked : (step == last ? way : 0.0);
    };
    for (std::size_t r = 1; r < n; ++r) {
        const std::size_t q = backwards ? n - 1 - r : r;
        const std::size_t previous = backwards ? q + 1 : q - 1;
        const std::size_t step = backwards ? q + 1 : q;
        if (cut(step)) {
            if (!s.still[step])
                credit[step] = s.metres[step];
            anchor = q;
            walked = 0;
            continue;
        }
        walked += s.metres[step];
        if (s.displaced[q])
            continue;
        const bool closes = r + 1 == n || cut(backwards ? q : q + 1);
        if (std::isnan(s.metres[step]) || (anchor == previous && (s.metres[step] >= filterMetres || closes))) {
            credit[step] = s.metres[step];
        } else if (const double way = s.apartSquared(anchor, q); way >= filterMetres * filterMetres || closes) {
            share(q, std::sqrt(way));
        } else {
            continue;
        }
        anchor = q;
        walked = 0;
    }
}

// Points first … last in the reverse order, times mirrored, as a track of
// their own (its positions and path measured from its own first point).
void reverseSlice(const Steps& s, const Flags& displaced, const std::vector<double>& along,
                  std::size_t first, std::size_t last, Steps& back, Flags& backDisplaced,
                  std::vector<double>& backAlong)
{
    const std::size_t count = last - first + 1;
    back.opens.assign(count, 0);
    back.link.resize(count);
    back.stretch.assign(count, 0);
    back.t.resize(count);
    back.x.resize(count);
    back.y.resize(count);
    back.metres.assign(count, 0.0);
    backDisplaced.resize(count);
    backAlong.resize(count);
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t k = last - r;
        back.t[r] = -s.t[k];
        back.x[r] = s.x[k];
        back.y[r] = s.y[k];
        backDisplaced[r] = displaced[k];
        backAlong[r] = along[last] - along[k];
        back.link[r] = r > 0 && back.t[r] > back.t[r - 1];
        if (r > 0)
            back.metres[r] = s.metres[k + 1];
    }
}

} // namespace

Ground ground(std::span<const TrackPoint> track, std::span<const std::size_t> breaks)
{
    const std::size_t n = track.size();
    Ground g;
    g.path.assign(n, 0.0);
    if (n < 2) {
        g.along.assign(n, 0.0);
        g.still.assign(n, false);
        g.displaced.assign(n, false);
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
    for (std::size_t k = 1; k < n; ++k)
        along[k] = along[k - 1] + s.metres[k];
    standingCandidates(s, displaced);
    const std::vector<std::uint8_t>& maybe = s.maybe;
    std::vector<int>& marks = s.marks;
    marks.assign(n + 1, 0);
    Windows windows(s, displaced, along, marks);
    // Each run of candidates is read both ways, so that a track and its
    // reversal stand still over the same steps.
    Steps back;
    Flags backDisplaced;
    std::vector<double> backAlong;
    std::vector<int> backMarks;
    Windows backWindows(back, backDisplaced, backAlong, backMarks);
    for (std::size_t i = 0; i < n;) {
        if (!maybe[i]) {
            ++i;
            continue;
        }
        std::size_t last = i;
        while (last + 1 < n && maybe[last + 1] && s.stretch[last + 1] == s.stretch[i])
            ++last;
        if (last >= i + 2) {
            windows.run(i, last);
            reverseSlice(s, displaced, along, i, last, back, backDisplaced, backAlong);
            backMarks.assign(last - i + 2, 0);
            backWindows.run(0, last - i);
            // Reversed step r (into reversed point r) is the step into point last − r + 1.
            int open = 0;
            for (std::size_t r = 1; r <= last - i; ++r) {
                open += backMarks[r];
                if (open > 0) {
                    marks[last - r + 1] += 1;
                    marks[last - r + 2] -= 1;
                }
            }
        }
        i = last + 1;
    }
    int open = 0;
    for (std::size_t k = 1; k < n; ++k) {
        open += marks[k];
        still[k] = open > 0;
    }
    std::vector<double>& buffer = s.buffer;
    for (std::size_t k = 1; k < n;) {
        if (!still[k]) {
            ++k;
            continue;
        }
        std::size_t last = k;
        while (last + 1 < n && still[last + 1])
            ++last;
        keepWithinTheStay(s, displaced, k - 1, last, still, buffer);
        k = last + 1;
    }
    // The filter read both ways, each step credited the mean of the two, so
    // that a track and its reversal cover the same ground; a step both keep
    // (every step of a ride) is credited its own length.
    // A track of whole steps alone (a ride's), nothing still nor displaced,
    // is its path.
    bool whole = true;
    for (std::size_t k = 1; k < n && whole; ++k)
        whole = !displaced[k] && !still[k] && (s.opens[k] || !s.linked(k) || !(s.metres[k] < filterMetres));
    g.still.assign(still.begin(), still.end());
    g.displaced.assign(displaced.begin(), displaced.end());
    if (whole) {
        g.along = g.path;
        return g;
    }
    std::vector<double>& forwards = s.forwards;
    std::vector<double>& backwards = s.backwards;
    filteredSteps<false>(s, forwards);
    filteredSteps<true>(s, backwards);
    g.along.resize(n);
    g.along[0] = 0.0;
    for (std::size_t k = 1; k < n; ++k)
        g.along[k] = g.along[k - 1] + (forwards[k] == backwards[k] ? forwards[k] : (forwards[k] + backwards[k]) / 2);
    return g;
}

} // namespace corvel::StillStretches
