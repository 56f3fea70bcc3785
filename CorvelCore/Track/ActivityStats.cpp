/*
 * Hands a track to the shared calculator with no part starts and routeFigureRule fixed.
 */
#include "CorvelCore/Track/ActivityStats.h"

#include "CorvelCore/Track/ActivityStatsCalculator.h"

namespace corvel {

ActivityStats ActivityStats::fromPoints(const Track& points)
{
    return ActivityStatsCalculator::compute(points, {}, ActivityStatsCalculator::routeFigureRule);
}

} // namespace corvel
