#include "CorvelCore/Track/PositionEstimate+Modes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace corvel::PositionEstimate::modes {

namespace {

// The validation gate: a fix whose innovation lies beyond the chi-square
// bound of two degrees of freedom at 1e-4 under either mode ...
constexpr double gate = 18.4;
// ... and further than a receiver's usual scatter from where the motion
// leads, or than its way since the last fix (a bend between sparse fixes
// takes the recorder as far off a straight line).
constexpr double scatterMetres = 10.0;
// A burst of reflections throws off a few fixes in a row, an excursion
// indoors up to 20 s of them: a filter that refuses more, and longer, has
// lost the motion and starts again.
constexpr std::size_t longestBurst = 3;
constexpr double longestExcursion = 20.0;
// The speed nothing is known of before the first fix, m/s.
constexpr double unknownSpeed = 50.0;
// How long each mode lasts on the average, seconds: alike, so that neither
// is favoured where both read the fixes as well (a way at a crawl).
constexpr double stillDwell = 300.0;
constexpr double movingDwell = 300.0;
// The least variance kept on each of the state's axes when two filters'
// information is added (a still mode knows its velocity exactly).
constexpr double leastVariance = 1e-6;
// A mode less likely than this tells nothing of the fix.
constexpr double negligible = 0.01;
// The least chance either mode keeps.
constexpr double leastChance = 1e-9;

// One mode's state: position, velocity and error on each axis, and the
// covariance both axes share.
struct State {
    double px, vx, ex, py, vy, ey;
    double c00, c01, c02, c11, c12, c22;
};

State start(double x, double y, const Model& m, bool moves)
{
    const double s2 = m.sigma * m.sigma;
    // The position is unknown but for the fix: its error the receiver's.
    return {x, 0, 0, y, 0, 0, s2 + m.white * m.white, 0, -s2, moves ? unknownSpeed * unknownSpeed : 0, 0, s2};
}

// The mixture of `a` and `b` weighted wa and wb (summing to one), the spread
// of their means taken into the covariance, both axes' alike on the average.
State mix(const State& a, double wa, const State& b, double wb)
{
    State m{};
    m.px = wa * a.px + wb * b.px;
    m.vx = wa * a.vx + wb * b.vx;
    m.ex = wa * a.ex + wb * b.ex;
    m.py = wa * a.py + wb * b.py;
    m.vy = wa * a.vy + wb * b.vy;
    m.ey = wa * a.ey + wb * b.ey;
    // wa·wb·(a − b)(a − b)ᵀ is the spread of two means about their mixture.
    const double w = wa * wb / 2;
    const double d0x = a.px - b.px, d1x = a.vx - b.vx, d2x = a.ex - b.ex;
    const double d0y = a.py - b.py, d1y = a.vy - b.vy, d2y = a.ey - b.ey;
    m.c00 = wa * a.c00 + wb * b.c00 + w * (d0x * d0x + d0y * d0y);
    m.c01 = wa * a.c01 + wb * b.c01 + w * (d0x * d1x + d0y * d1y);
    m.c02 = wa * a.c02 + wb * b.c02 + w * (d0x * d2x + d0y * d2y);
    m.c11 = wa * a.c11 + wb * b.c11 + w * (d1x * d1x + d1y * d1y);
    m.c12 = wa * a.c12 + wb * b.c12 + w * (d1x * d2x + d1y * d2y);
    m.c22 = wa * a.c22 + wb * b.c22 + w * (d2x * d2x + d2y * d2y);
    return m;
}

// The state `dt` seconds on: the error decays toward none (a first-order
// Gauss–Markov process), the position goes on at its velocity (moving) or
// is held with no velocity (still).
void predict(State& s, double dt, double rho, double gm, double q, bool moves)
{
    s.ex *= rho;
    s.ey *= rho;
    if (moves) {
        s.px += s.vx * dt;
        s.py += s.vy * dt;
        const double c00 = s.c00 + 2 * dt * s.c01 + dt * dt * s.c11 + q * dt * dt * dt / 3;
        const double c01 = s.c01 + dt * s.c11 + q * dt * dt / 2;
        s.c02 = rho * (s.c02 + dt * s.c12);
        s.c11 += q * dt;
        s.c12 *= rho;
        s.c00 = c00;
        s.c01 = c01;
    } else {
        s.vx = 0;
        s.vy = 0;
        s.c01 = 0;
        s.c02 *= rho;
        s.c11 = 0;
        s.c12 = 0;
    }
    s.c22 = rho * rho * s.c22 + gm;
}

// The fix's innovation's variance on each axis: the position and the error
// both seen, and the white scatter.
double innovationVariance(const State& s, double r)
{
    // Never below the scatter alone: rounding may take a long stop's
    // covariance below nothing.
    return std::max(s.c00 + 2 * s.c02 + s.c22, 0.0) + r;
}

void update(State& s, double zx, double zy, double S)
{
    const double h0 = s.c00 + s.c02, h1 = s.c01 + s.c12, h2 = s.c02 + s.c22;
    const double ix = zx - s.px - s.ex, iy = zy - s.py - s.ey;
    s.px += h0 / S * ix;
    s.vx += h1 / S * ix;
    s.ex += h2 / S * ix;
    s.py += h0 / S * iy;
    s.vy += h1 / S * iy;
    s.ey += h2 / S * iy;
    s.c00 -= h0 * h0 / S;
    s.c01 -= h0 * h1 / S;
    s.c02 -= h0 * h2 / S;
    s.c11 -= h1 * h1 / S;
    s.c12 -= h1 * h2 / S;
    s.c22 -= h2 * h2 / S;
}

// Rounding kept from running away: the error's variance never beyond its
// own law's (a Gauss–Markov error is never less known than its deviation),
// each correlation within one.
void bound(State& s, double s2)
{
    if (s.c22 > s2) {
        const double scale = std::sqrt(s2 / s.c22);
        s.c22 = s2;
        s.c02 *= scale;
        s.c12 *= scale;
    }
    s.c00 = std::max(s.c00, 0.0);
    s.c11 = std::max(s.c11, 0.0);
    s.c22 = std::max(s.c22, 0.0);
    const auto within = [](double& c, double a, double b) {
        if (c * c > a * b) // seldom: the root only then
            c = std::copysign(std::sqrt(a * b), c);
    };
    within(s.c01, s.c00, s.c11);
    within(s.c02, s.c00, s.c22);
    within(s.c12, s.c11, s.c22);
}

Prediction predictionOf(const State& s, double moving, bool refused)
{
    return {s.px, s.vx, s.ex, s.py, s.vy, s.ey, s.c00, s.c01, s.c02, s.c11, s.c12, s.c22, moving, refused};
}

// The interacting-multiple-model filter over the fixes read forwards or,
// `backwards`, from the last to the first (times mirrored). Calls visit(i,
// prediction) at each fix but the first with the mixed prediction before it
// and the chance of moving after it; returns the log-likelihood of the
// innovations, a refused fix's bounded by the gate.
template <bool backwards, bool judging, typename Visit>
double filter(const Fixes& f, const Model& model, Visit&& visit)
{
    const std::size_t count = f.t.size();
    const auto at = [&](std::size_t m) { return backwards ? count - 1 - m : m; };
    const auto time = [&](std::size_t m) { return backwards ? -f.t[at(m)] : f.t[at(m)]; };
    const double r = model.white * model.white;
    const double s2 = model.sigma * model.sigma;
    std::array<State, 2> modes{start(f.x[at(0)], f.y[at(0)], model, false),
                               start(f.x[at(0)], f.y[at(0)], model, true)};
    std::array<double, 2> mu{0.5, 0.5};
    double likelihood = 0;
    double tBefore = time(0), tAccepted = tBefore;
    std::size_t refusals = 0;
    double dtBefore = -1, rho = 0, gm = 0, leaveStill = 0, leaveMoving = 0;
    for (std::size_t m = 1; m < count; ++m) {
        const std::size_t i = at(m);
        const double t = time(m);
        const double dt = t - tBefore;
        tBefore = t;
        // The step's decay and switching chances, the same while the fixes keep their spacing.
        if (dt != dtBefore) {
            dtBefore = dt;
            rho = std::exp(-dt / model.tau);
            gm = s2 * (1 - rho * rho);
            leaveStill = 1 - std::exp(-dt / stillDwell);
            leaveMoving = 1 - std::exp(-dt / movingDwell);
        }
        // The chance of each mode now, and whence it came.
        const std::array<double, 2> c{mu[0] * (1 - leaveStill) + mu[1] * leaveMoving,
                                      mu[0] * leaveStill + mu[1] * (1 - leaveMoving)};
        const double fromStillToStill = mu[0] * (1 - leaveStill) / c[0];
        const double fromStillToMoving = mu[0] * leaveStill / c[1];
        std::array<State, 2> next{mix(modes[0], fromStillToStill, modes[1], 1 - fromStillToStill),
                                  mix(modes[0], fromStillToMoving, modes[1], 1 - fromStillToMoving)};
        predict(next[0], dt, rho, gm, model.q, false);
        predict(next[1], dt, rho, gm, model.q, true);
        bound(next[0], s2);
        bound(next[1], s2);
        // What the filter tells of the fix: a mode all but ruled out is left
        // out, its mean, however far, spreading nothing.
        const State both = c[0] < negligible ? next[1] : c[1] < negligible ? next[0] : mix(next[0], c[0], next[1], c[1]);
        const double zx = f.x[i], zy = f.y[i];
        std::array<double, 2> S{}, d2{};
        for (std::size_t j = 0; j < 2; ++j) {
            S[j] = innovationVariance(next[j], r);
            const double ix = zx - next[j].px - next[j].ex, iy = zy - next[j].py - next[j].ey;
            d2[j] = (ix * ix + iy * iy) / S[j];
        }
        // Each mode's likelihood of the fix (two axes: the innovation's
        // variance to the first power), the still one's as a share of the
        // moving one's.
        const double ratio = std::exp(-0.5 * (std::min(d2[0], gate) - std::min(d2[1], gate))) * (S[1] / S[0]);
        const std::array<double, 2> weighed{c[0] * ratio, c[1]};
        if constexpr (judging)
            likelihood += -0.5 * std::min(d2[1], gate) - std::log(S[1]) + std::log(weighed[0] + weighed[1]);
        const double ox = zx - both.px - both.ex, oy = zy - both.py - both.ey;
        const double reach = std::max(scatterMetres, std::hypot(both.vx, both.vy) * dt);
        const bool refuse = std::min(d2[0], d2[1]) > gate && ox * ox + oy * oy > reach * reach;
        if (refuse && refusals >= longestBurst && t - tAccepted > longestExcursion) {
            // The motion lost: the filter starts again from this fix.
            modes = {start(zx, zy, model, false), start(zx, zy, model, true)};
            mu = {0.5, 0.5};
            refusals = 0;
            tAccepted = t;
            // A lost motion tells nothing of this fix.
            constexpr double nan = std::numeric_limits<double>::quiet_NaN();
            visit(i, Prediction{nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, 0.5, false});
            continue;
        }
        modes = next;
        if (refuse) {
            mu = c;
            ++refusals;
            visit(i, predictionOf(both, mu[1], true));
            continue;
        }
        refusals = 0;
        tAccepted = t;
        update(modes[0], zx, zy, S[0]);
        update(modes[1], zx, zy, S[1]);
        bound(modes[0], s2);
        bound(modes[1], s2);
        // Neither mode ruled out for good: either may come back.
        const double still = std::clamp(weighed[0] / (weighed[0] + weighed[1]), leastChance, 1 - leastChance);
        mu = {still, 1 - still};
        visit(i, predictionOf(both, mu[1], false));
    }
    return likelihood;
}

// The information (inverse covariance, upper triangle) of a prediction, and
// it times the state on each axis, added to `info`, `x` and `y`; `sign` -1
// turns a backward filter's velocity forwards.
void addInformation(const Prediction& p, double sign, std::array<double, 6>& info, std::array<double, 3>& x,
                    std::array<double, 3>& y)
{
    const double a = p.c00 + leastVariance, b = sign * p.c01, c = p.c02;
    const double d = p.c11 + leastVariance, e = sign * p.c12, g = p.c22 + leastVariance;
    // The inverse of [[a, b, c], [b, d, e], [c, e, g]] by its cofactors.
    const double k00 = d * g - e * e, k01 = c * e - b * g, k02 = b * e - c * d;
    const double k11 = a * g - c * c, k12 = b * c - a * e, k22 = a * d - b * b;
    const double det = a * k00 + b * k01 + c * k02;
    const std::array<double, 6> inverse{k00 / det, k01 / det, k02 / det, k11 / det, k12 / det, k22 / det};
    for (std::size_t j = 0; j < 6; ++j)
        info[j] += inverse[j];
    const auto add = [&](std::array<double, 3>& to, double p0, double p1, double p2) {
        to[0] += inverse[0] * p0 + inverse[1] * p1 + inverse[2] * p2;
        to[1] += inverse[1] * p0 + inverse[3] * p1 + inverse[4] * p2;
        to[2] += inverse[2] * p0 + inverse[4] * p1 + inverse[5] * p2;
    };
    add(x, p.px, sign * p.vx, p.ex);
    add(y, p.py, sign * p.vy, p.ey);
}

// The first component of the solution of info · s = v.
double positionOf(const std::array<double, 6>& m, const std::array<double, 3>& v)
{
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], g = m[5];
    const double k00 = d * g - e * e, k01 = c * e - b * g, k02 = b * e - c * d;
    const double det = a * k00 + b * k01 + c * k02;
    return (k00 * v[0] + k01 * v[1] + k02 * v[2]) / det;
}

} // namespace

double likelihood(const Fixes& f, const Model& model)
{
    const auto none = [](std::size_t, const Prediction&) {};
    return filter<false, true>(f, model, none) + filter<true, true>(f, model, none);
}

void smooth(const Fixes& f, const Model& model, std::vector<Prediction>& work, std::span<double> x,
            std::span<double> y, std::span<double> moving, std::span<std::uint8_t> refused)
{
    const std::size_t count = f.t.size();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    work.assign(count, Prediction{nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, 0.5, false});
    filter<false, false>(f, model, [&](std::size_t i, const Prediction& p) { work[i] = p; });
    const double r = model.white * model.white;
    // Each fix's estimate: both filters' predictions and the fix itself, in
    // information form (the two-filter smoother), so a track and its
    // reversal read the same.
    const auto fuse = [&](std::size_t i, const Prediction& back) {
        const Prediction& front = work[i];
        std::array<double, 6> info{};
        std::array<double, 3> vx{}, vy{};
        if (!std::isnan(front.c00))
            addInformation(front, 1.0, info, vx, vy);
        if (!std::isnan(back.c00))
            addInformation(back, -1.0, info, vx, vy);
        if (std::isnan(front.c00) || std::isnan(back.c00)) {
            // Where a filter starts, what it starts from: no speed known,
            // the receiver's error as it goes.
            info[3] += 1 / (unknownSpeed * unknownSpeed);
            info[5] += 1 / (model.sigma * model.sigma);
        }
        refused[i] = front.refused || back.refused;
        if (!refused[i]) {
            // The fix sees the position and the error: H = [1, 0, 1].
            info[0] += 1 / r;
            info[2] += 1 / r;
            info[5] += 1 / r;
            vx[0] += f.x[i] / r;
            vx[2] += f.x[i] / r;
            vy[0] += f.y[i] / r;
            vy[2] += f.y[i] / r;
        }
        x[i] = positionOf(info, vx);
        y[i] = positionOf(info, vy);
        // Each way's chance of moving after the fix, the fix's own word
        // counted in both alike.
        const double a = front.moving, b = back.moving;
        moving[i] = a * b / (a * b + (1 - a) * (1 - b));
    };
    filter<true, false>(f, model, fuse);
    // The last fix, which the backward filter starts from.
    fuse(count - 1, Prediction{nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, 0.5, false});
}

} // namespace corvel::PositionEstimate::modes
