// The figures of points alone against the known truth of outings drawn at
// random (tests/support/Outings.h): per kind, over as many seeds as asked
// (200 by default), the median and the 95th percentile of the relative error
// of the distance, the moving time and the top speed, signed medians beside
// them; then a phone at rest (metres), a 100 m sprint (its top speed), any
// maximum below the average, and how far a reversal moves the figures.
// With --estimate, the same of the position estimate (PositionEstimate): its
// ground, the seconds of its moving steps (their moving share), its best 5 s
// over its held ground (bench/EstimatedFigures.h). With --steps, the
// estimate's steps of one outing, to see where it goes wrong.
// Usage: bench_outings [--estimate] [seeds]
//        bench_outings --steps <kind's index, or -1 at rest> <seed> [faster than, m/s]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/PositionEstimate.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "bench/EstimatedFigures.h"
#include "tests/support/Outings.h"

using namespace corvel;
namespace outings = corvel::outings;
namespace Calc = corvel::ActivityStatsCalculator;

namespace {

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

std::vector<double> absolute(std::vector<double> v)
{
    for (double& x : v)
        x = std::fabs(x);
    return v;
}

void line(const char* what, const std::vector<double>& errors)
{
    std::printf("  %-8s median %6.2f %%  p95 %6.2f %%  (signed median %+6.2f %%)\n", what,
                100 * quantile(absolute(errors), 0.5), 100 * quantile(absolute(errors), 0.95),
                100 * quantile(errors, 0.5));
}

} // namespace

// The estimate's steps of one outing (kind's index, or -1 for a phone at
// rest, and seed): every step, or with a third argument only those faster
// than it, m/s.
int steps(int kind, std::uint64_t seed, double faster)
{
    const outings::Outing o = kind < 0 ? outings::atRest(seed) : outings::draw(outings::kinds[static_cast<std::size_t>(kind)], seed);
    const Track& t = o.track;
    const PositionEstimate::Ground g = PositionEstimate::ground(t, {});
    std::printf("dt %.1f s sigma %.1f m tau %.0f s held %.1f m, %zu points\n", o.sampling, o.sigma, o.tau,
                g.heldMetres, t.size());
    for (std::size_t k = 1; k < t.size(); ++k) {
        const double dt = secondsBetween(*t[k - 1].timestamp, *t[k].timestamp);
        const double path = g.path[k] - g.path[k - 1];
        if (path / dt >= faster)
            std::printf("%zu t %.0f along %.1f path %.1f v %.2f still %d displaced %d\n", k,
                        secondsBetween(*t[0].timestamp, *t[k].timestamp), g.along[k] - g.along[k - 1], path,
                        path / dt, g.still[k], g.displaced[k]);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc > 3 && std::string(argv[1]) == "--steps")
        return steps(std::atoi(argv[2]), static_cast<std::uint64_t>(std::atoi(argv[3])), argc > 4 ? std::atof(argv[4]) : 0);
    const bool estimate = argc > 1 && std::string(argv[1]) == "--estimate";
    const int seeds = argc > 1 + estimate ? std::atoi(argv[1 + estimate]) : 200;
    const auto figures = [&](const Track& t, const Calc::FigureRule& rule) {
        return estimate ? bench::estimated(t, {}) : Calc::compute(t, {}, rule);
    };
    int belowAverage = 0;
    double reversal = 0;
    for (const outings::Kind kind : outings::kinds) {
        std::vector<double> distance, moving, top;
        for (int seed = 0; seed < seeds; ++seed) {
            const outings::Outing o = outings::draw(kind, static_cast<std::uint64_t>(seed));
            const Calc::FigureRule rule{PauseRule{}, o.type};
            const ActivityStats s = figures(o.track, rule);
            distance.push_back(s.distance / o.distance - 1);
            moving.push_back(s.movingDuration / o.moving - 1);
            top.push_back(s.maxSpeed / o.top - 1);
            if (s.maxSpeed < s.avgSpeed)
                ++belowAverage;
            if (seed % 10 == 0) {
                const Track back = TrackOperations::reverse(o.track);
                const ActivityStats r = figures(back, rule);
                if (std::getenv("OUTINGS_VERBOSE"))
                    std::printf("    reversed %s %d: d %.1f/%.1f moving %.0f/%.0f top %.3f/%.3f\n",
                                outings::nameOf(kind).c_str(), seed, r.distance, s.distance, r.movingDuration,
                                s.movingDuration, r.maxSpeed, s.maxSpeed);
                reversal = std::max({reversal, std::fabs(r.distance - s.distance) / s.distance,
                                     std::fabs(r.movingDuration - s.movingDuration) / std::max(1.0, s.movingDuration),
                                     std::fabs(r.maxSpeed - s.maxSpeed) / std::max(0.1, s.maxSpeed)});
            }
            if (std::getenv("OUTINGS_VERBOSE"))
                std::printf("    %s %d: dt %.1f s sigma %.1f m tau %.0f s  d %.0f/%.0f m  moving %.0f/%.0f s  top %.2f/%.2f\n",
                            outings::nameOf(kind).c_str(), seed, o.sampling, o.sigma, o.tau, s.distance,
                            o.distance, s.movingDuration, o.moving, s.maxSpeed, o.top);
        }
        std::printf("%s (%d outings)\n", outings::nameOf(kind).c_str(), seeds);
        line("distance", distance);
        line("moving", moving);
        line("top", top);
    }
    std::vector<double> rest, sprint;
    for (int seed = 0; seed < seeds; ++seed) {
        const outings::Outing r = outings::atRest(static_cast<std::uint64_t>(seed));
        rest.push_back(figures(r.track, {PauseRule{}, r.type}).distance);
        if (std::getenv("OUTINGS_VERBOSE"))
            std::printf("    rest %d: dt %.1f s sigma %.1f m tau %.0f s  d %.0f m\n", seed, r.sampling, r.sigma, r.tau,
                        rest.back());
        const outings::Outing s = outings::sprint(static_cast<std::uint64_t>(seed));
        sprint.push_back(figures(s.track, {PauseRule{}, s.type}).maxSpeed / s.top - 1);
    }
    std::printf("at rest (%d): median %.1f m  p95 %.1f m  largest %.1f m\n", seeds, quantile(rest, 0.5),
                quantile(rest, 0.95), quantile(rest, 1.0));
    std::printf("sprint (%d):\n", seeds);
    line("top", sprint);
    std::printf("maxima below the average: %d; largest relative change reversed: %.2e\n", belowAverage, reversal);
    return 0;
}
