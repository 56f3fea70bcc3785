// The still windows: where a receiver's positions hold within a box for a
// least time, searched over the points that can stand at all.
#include "CorvelCore/Track/StillStretches+Steps.h"

#include <algorithm>
#include <limits>

#include "CorvelCore/Track/StillStretches.h"

namespace corvel::StillStretches::steps {

namespace {

constexpr double driftShare = 0.5;
constexpr double slowestWay = 0.1; // m/s

// One run of candidates [first, last], by the place r of each point in the
// run read in its order or, `backwards`, from its last point to its first,
// times mirrored: what the windows read of it.
template <bool backwards>
struct Run {
    const Steps& s;
    const std::vector<double>& along;
    std::size_t first, last;

    std::size_t count() const { return last - first + 1; }
    std::size_t at(std::size_t r) const { return backwards ? last - r : first + r; }
    double t(std::size_t r) const { return backwards ? -s.t[at(r)] : s.t[at(r)]; }
    double x(std::size_t r) const { return s.x[at(r)]; }
    double y(std::size_t r) const { return s.y[at(r)]; }
    bool displaced(std::size_t r) const { return s.displaced[at(r)] != 0; }
    // The step from the point read before r to r (r ≥ 1) goes forward in time.
    bool linked(std::size_t r) const { return s.linked(backwards ? at(r) + 1 : at(r)); }
    // The metres along from r to q, read after it.
    double alongFrom(std::size_t r, std::size_t q) const
    {
        if constexpr (backwards)
            return (along[last] - along[at(q)]) - (along[last] - along[at(r)]);
        else
            return along[at(q)] - along[at(r)];
    }
    // The steps into r + 1 … q, as the track's own steps [from, to).
    Stay steps(std::size_t r, std::size_t q) const
    {
        if constexpr (backwards)
            return {static_cast<std::uint32_t>(last - q + 1), static_cast<std::uint32_t>(last - r + 1)};
        else
            return {static_cast<std::uint32_t>(first + r + 1), static_cast<std::uint32_t>(first + q + 1)};
    }
};

// What a window holds at its extremes: the box of its positions (no
// excursion's) and its longest step in seconds.
struct Extremes {
    double lowX, highX, lowY, highY, longest;

    bool sameBox(const Extremes& o) const
    {
        return lowX == o.lowX && highX == o.highX && lowY == o.lowY && highY == o.highY;
    }
    Extremes with(const Extremes& o) const
    {
        return {std::min(lowX, o.lowX), std::max(highX, o.highX), std::min(lowY, o.lowY), std::max(highY, o.highY),
                std::max(longest, o.longest)};
    }
};

constexpr double unbounded = std::numeric_limits<double>::infinity();
constexpr Extremes emptyWindow{unbounded, -unbounded, unbounded, -unbounded, -unbounded};

// The still windows of runs of candidates, read one way. A window's points
// [first_, last_] are a queue of two stacks, split at turn_: those pushed
// since the last turn held as one running extreme (back_), those before it
// each with the extreme from it to the turn (suffix_), so that each point is
// compared a fixed number of times and no comparison steers a branch.
template <bool backwards>
class Windows {
public:
    // The still windows of the run, each as the steps it holds, in the order
    // read (so by their first step, ascending forwards, descending backwards).
    void run(const Run<backwards>& v, std::vector<Stay>& windows)
    {
        const std::size_t count = v.count();
        if (suffix_.size() < count)
            suffix_.resize(count);
        std::size_t j = 0;
        bool open = false;
        // Point j + 1 lies beyond the box, and stays so while the box holds.
        bool blocked = false;
        // The last point of the latest window marked: a later start ending
        // there marks no step that is not marked already.
        std::size_t markedTo = count;
        Extremes box = emptyWindow;
        for (std::size_t i = 0; i < count; ++i) {
            if (v.displaced(i))
                continue;
            bool held = false;
            if (j < i || !open) {
                first_ = turn_ = i;
                back_ = emptyWindow;
                push(i, point(v, i));
                j = i;
                open = true;
                box = back_;
            } else {
                const Extremes before = box;
                box = dropBefore(i);
                held = box.sameBox(before);
            }
            if (!held || !blocked) {
                blocked = false;
                while (j + 1 < count) {
                    const Extremes next = point(v, j + 1);
                    if (!v.displaced(j + 1) && beyond(box, next)) {
                        blocked = true;
                        break;
                    }
                    ++j;
                    push(j, next);
                    box = box.with(next);
                }
            }
            if (j == markedTo)
                continue;
            const double seconds = j > i ? v.t(j) - v.t(i) : 0;
            // Positions all through the stretch: three at least, no step over
            // half its time (a recorder asleep tells nothing of what it did).
            if (seconds < shortestSeconds || j < i + 2)
                continue;
            if (longest() <= 0.5 * seconds && wanders(v, i, j)) {
                windows.push_back(v.steps(i, j));
                markedTo = j;
            }
        }
    }

private:
    // Point k alone: its position (none for an excursion's) and the step into it.
    static Extremes point(const Run<backwards>& v, std::size_t k)
    {
        const double step = k > 0 && v.linked(k) ? v.t(k) - v.t(k - 1) : -unbounded;
        if (v.displaced(k))
            return {unbounded, -unbounded, unbounded, -unbounded, step};
        return {v.x(k), v.x(k), v.y(k), v.y(k), step};
    }
    // Point k, the window's last, pushed at the back: itself until the stack turns.
    void push(std::size_t k, const Extremes& p)
    {
        back_ = back_.with(p);
        suffix_[k] = p;
        last_ = k;
    }
    // The window from point i on: its box.
    Extremes dropBefore(std::size_t i)
    {
        if (i >= turn_) {
            // The back stack turns into the front one, each point with the extreme from it on.
            for (std::size_t k = last_; k-- > turn_;)
                suffix_[k] = suffix_[k].with(suffix_[k + 1]);
            turn_ = last_ + 1;
            back_ = emptyWindow;
        }
        first_ = i;
        return suffix_[first_].with(back_);
    }
    // The longest step into the window's points after its first.
    double longest()
    {
        if (first_ >= turn_)
            dropBefore(first_);
        return first_ + 1 < turn_ ? std::max(suffix_[first_ + 1].longest, back_.longest) : back_.longest;
    }
    // Whether the box would be wider across than a still stretch's, were point p added to it.
    static bool beyond(const Extremes& box, const Extremes& p)
    {
        const Extremes wider = box.with(p);
        const double across = wider.highX - wider.lowX;
        const double along = wider.highY - wider.lowY;
        return across * across + along * along > scatterMetres * scatterMetres;
    }
    // Drift goes nowhere: its steps add up to at least twice the way from its
    // first position to its last, or that way is slower than creeping. A slow
    // walk or climb goes on along its way, however slowly.
    static bool wanders(const Run<backwards>& v, std::size_t first, std::size_t last)
    {
        const double dx = v.x(last) - v.x(first);
        const double dy = v.y(last) - v.y(first);
        const double way = std::sqrt(dx * dx + dy * dy);
        return way <= driftShare * v.alongFrom(first, last) || way < slowestWay * (v.t(last) - v.t(first));
    }

    std::vector<Extremes> suffix_;
    Extremes back_ = emptyWindow;
    std::size_t first_ = 0, turn_ = 0, last_ = 0;
};

} // namespace

// Whether point i can lie in a still stretch at all: such a stretch holds the
// point half its least time before i or the one half of it after, within the
// box's diagonal of i. A point in motion fails both, and the windows run over
// the rest alone.
void standingCandidates(Steps& s)
{
    const std::size_t n = s.t.size();
    const double half = shortestSeconds / 2;
    s.maybe.assign(n, 0);
    // Read through pointers of their own: the flags, bytes, might otherwise be any of them.
    const std::uint8_t* displaced = s.displaced.data();
    const std::uint32_t* stretch = s.stretch.data();
    const double* t = s.t.data();
    const double* x = s.x.data();
    const double* y = s.y.data();
    std::uint8_t* maybe = s.maybe.data();
    const auto near = [&](std::size_t i, std::size_t k) {
        const double dx = x[k] - x[i];
        const double dy = y[k] - y[i];
        return displaced[k] || dx * dx + dy * dy <= scatterMetres * scatterMetres;
    };
    std::size_t ahead = 0;
    std::size_t behind = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(t[i]))
            continue;
        if (displaced[i]) {
            maybe[i] = 1;
            continue;
        }
        ahead = std::max(ahead, i);
        while (ahead < n && stretch[ahead] == stretch[i] && t[ahead] < t[i] + half)
            ++ahead;
        while (behind < i && (stretch[behind] != stretch[i] || t[behind + 1] <= t[i] - half))
            ++behind;
        const bool forward = ahead < n && stretch[ahead] == stretch[i] && near(i, ahead);
        const bool backward = stretch[behind] == stretch[i] && t[behind] <= t[i] - half && near(i, behind);
        maybe[i] = forward || backward;
    }
}

void stillWindows(Steps& s, const std::vector<double>& along)
{
    const std::size_t n = s.t.size();
    s.stays.clear();
    Windows<false> forwards;
    Windows<true> backwards;
    std::vector<Stay> ahead, behind;
    // The union of both readings' windows, appended to the stays.
    const auto join = [&s, &ahead, &behind] {
        std::reverse(behind.begin(), behind.end());
        std::vector<Stay>& stays = s.stays;
        const std::size_t from = stays.size();
        auto a = ahead.begin();
        auto b = behind.begin();
        while (a != ahead.end() || b != behind.end()) {
            const Stay next = b == behind.end() || (a != ahead.end() && a->from <= b->from) ? *a++ : *b++;
            if (stays.size() > from && next.from <= stays.back().to)
                stays.back().to = std::max(stays.back().to, next.to);
            else
                stays.push_back(next);
        }
    };
    for (std::size_t i = 0; i < n;) {
        if (!s.maybe[i]) {
            ++i;
            continue;
        }
        std::size_t last = i;
        while (last + 1 < n && s.maybe[last + 1] && s.stretch[last + 1] == s.stretch[i])
            ++last;
        if (last >= i + 2) {
            ahead.clear();
            behind.clear();
            forwards.run({s, along, i, last}, ahead);
            backwards.run({s, along, i, last}, behind);
            join();
        }
        i = last + 1;
    }
}

} // namespace corvel::StillStretches::steps
