/*
 * Maps values linearly from a domain to a pixel range, either of which may run backwards, and
 * picks round axis ticks. ticks takes a step from niceStep, walks its multiples through the domain
 * and has label write each with the decimals that step needs. Time values are seconds since the
 * epoch.
 */
#include "CorvelCharts/ChartScale.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QDateTime>

#include "CorvelCore/Platform/Numbers.h"

namespace corvel {

double ChartScale::map(double value) const noexcept
{
    const double span = hi_ - lo_;
    // An empty or non-finite domain puts every value at the range's start.
    if (!(span != 0) || !std::isfinite(span))
        return r0_;
    return r0_ + (value - lo_) / span * (r1_ - r0_);
}

double ChartScale::invert(double pixel) const noexcept
{
    const double span = r1_ - r0_;
    if (!(span != 0))
        return lo_;
    return lo_ + (pixel - r0_) / span * (hi_ - lo_);
}

// Rounds up, so there are at most count intervals: 278 over 5 is 55.6 and becomes 100. A result of
// 0 means no ticks.
double ChartScale::niceStep(int count) const
{
    const double span = std::abs(hi_ - lo_);
    if (!(span > 0) || !std::isfinite(span))
        return 0;
    const double raw = span / std::max(1, count);
    if (kind_ == Kind::time) {
        static constexpr std::array<double, 17> steps{1,    2,    5,    10,    15,    30,    60,    120,  300,
                                                      600,  900,  1800, 3600,  7200,  10800, 21600, 43200};
        for (double s : steps)
            if (s >= raw)
                return s;
        // Past half a day only whole days are used.
        return 86400 * std::ceil(raw / 86400);
    }
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= raw * (1 - 1e-9))
            return m * magnitude;
    return 10 * magnitude;
}

std::vector<ChartTick> ChartScale::ticks(int count) const
{
    std::vector<ChartTick> out;
    double step = niceStep(count);
    if (!(step > 0))
        return out;
    const double a = std::min(lo_, hi_);
    const double b = std::max(lo_, hi_);
    // A step that leaves one tick in the domain (59 … 337 m at 200) tells no
    // scale: the next smaller nice step, down to two ticks at least.
    for (int attempt = 0; attempt < 4; ++attempt) {
        out.clear();
        const double epsilon = step * 1e-9;
        // The epsilon keeps a multiple that rounding puts just below the domain's start.
        double first = std::ceil((a - epsilon) / step) * step;
        if (kind_ == Kind::time && step < 86400) {
            // Time ticks fall on whole units of the local clock.
            const double offset = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(a)).offsetFromUtc();
            first = std::ceil((a + offset - epsilon) / step) * step - offset;
        }
        for (double v = first; v <= b + epsilon && out.size() < 1000; v += step) {
            // Turns a rounding remainder near zero into a plain 0.
            const double value = std::abs(v) < epsilon ? 0.0 : v;
            out.push_back({value, label(value, step)});
        }
        if (out.size() >= 2 || kind_ == Kind::time)
            break;
        const double magnitude = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        const double mantissa = step / magnitude;
        // Steps down 5, 2, 1, 0.5: here 200 becomes 100 and gives 100, 200 and 300.
        step = mantissa > 4 ? 2 * magnitude : mantissa > 1.5 ? magnitude : magnitude / 2;
    }
    return out;
}

QString ChartScale::label(double value, double step) const
{
    if (kind_ == Kind::time) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(value * 1000)));
        return at.toString(step < 60 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    }
    int decimals = 0;
    // Step 0.05 needs 2 decimals; the small subtraction keeps 0.1 at 1.
    if (step > 0 && step < 1)
        decimals = std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    // A decimal point, as every figure beside the chart is written.
    return QString::fromStdString(Numbers::formatFixed(value, decimals));
}

} // namespace corvel
