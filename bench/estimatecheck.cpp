// estimatecheck: the points-only figures of every track file named on the
// command line whose device counted its own distance and timer (a FIT or
// TCX file), beside that count: the figures' rule (ActivityStatsCalculator
// on the points alone) and the position estimate (bench/EstimatedFigures.h).
// One tab-separated line per file: path, type, points, the device's
// distance, timer and maximum speed, then the rule's and the estimate's
// distance, moving time and maximum speed. Then, on the error stream, the
// spread over the files of each one's error against the device: the median
// and the 95th percentile of the relative error of the distance and of the
// moving time against the timer, and the count of maxima above the device's;
// then how many files' estimate reads otherwise reversed, and by how much.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "bench/EstimatedFigures.h"
#include "bench/TrackFileRead.h"

using namespace corvel;

namespace {

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    for (double& x : v)
        x = std::fabs(x);
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

struct Spread {
    std::vector<double> distance, moving;
    int above = 0;
    void add(const ActivityStats& s, const ParsedTrack& t)
    {
        distance.push_back(s.distance / *t.deviceDistance - 1);
        moving.push_back(s.movingDuration / *t.deviceTimerTime - 1);
        if (t.deviceMaxSpeed && s.maxSpeed > *t.deviceMaxSpeed * 1.05)
            ++above;
    }
    void print(const char* what) const
    {
        std::fprintf(stderr, "%-8s %zu files: distance median %5.2f %% p95 %6.2f %%; moving median %5.2f %% p95 %6.2f %%; "
                             "maxima over the device's by 5 %%: %d\n",
                     what, distance.size(), 100 * quantile(distance, 0.5), 100 * quantile(distance, 0.95),
                     100 * quantile(moving, 0.5), 100 * quantile(moving, 0.95), above);
    }
};

std::string cell(double v, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    Spread rule, estimate;
    int reversedOtherwise = 0;
    double reversedChange = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        try {
            const std::optional<bench::TrackFile> file = bench::readTrackFile(path);
            if (!file)
                continue;
            const ParsedTrack& t = file->track;
            if (!t.deviceDistance || !t.deviceTimerTime || *t.deviceDistance < 100 || *t.deviceTimerTime < 60
                || t.points.size() < 16)
                continue;
            const ActivityType type = ImportService::suggestedType(t, file->format).value_or(ActivityType::other);
            const ActivityStats r = ActivityStatsCalculator::compute(t.points, t.partStarts, {PauseRule{}, type});
            const ActivityStats e = bench::estimated(t.points, t.partStarts);
            if (r.distance <= 0)
                continue; // no positions
            rule.add(r, t);
            estimate.add(e, t);
            const TrackPointCodec::PartedTrack back = TrackOperations::reverseParts({t.points, t.partStarts});
            const ActivityStats b = bench::estimated(back.points, back.partStarts);
            const double change = std::max({std::fabs(b.distance - e.distance) / e.distance,
                                            std::fabs(b.movingDuration - e.movingDuration) / std::max(1.0, e.movingDuration),
                                            std::fabs(b.maxSpeed - e.maxSpeed) / std::max(0.1, e.maxSpeed)});
            reversedOtherwise += change > 1e-9;
            reversedChange = std::max(reversedChange, change);
            std::string line = path.string() + "\t" + std::string(rawValue(type)) + "\t" + std::to_string(t.points.size());
            line += "\t" + cell(*t.deviceDistance, 0) + "\t" + cell(*t.deviceTimerTime, 0) + "\t"
                + (t.deviceMaxSpeed ? cell(*t.deviceMaxSpeed, 2) : "-");
            for (const ActivityStats* s : {&r, &e})
                line += "\t" + cell(s->distance, 0) + "\t" + cell(s->movingDuration, 0) + "\t" + cell(s->maxSpeed, 2);
            std::puts(line.c_str());
        } catch (const std::exception& ex) {
            std::fprintf(stderr, "%s\tERROR\t%s\n", path.string().c_str(), ex.what());
        }
    }
    rule.print("rule");
    estimate.print("estimate");
    std::fprintf(stderr, "reversed: %d files' estimate otherwise (distance, moving or maximum), by %.2e at most\n",
                 reversedOtherwise, reversedChange);
    return 0;
}
