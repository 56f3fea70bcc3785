#pragma once
// A chart axis's scale: a domain of values mapped onto a range of pixels,
// linear or over time (seconds since 1970), with "nice" ticks (1, 2 or 5 × 10^k;
// for time, whole seconds, minutes or hours) and their French labels.

#include <vector>

#include <QString>

namespace corvel {

struct ChartTick {
    double value = 0;
    QString label;

    friend bool operator==(const ChartTick&, const ChartTick&) = default;
};

class ChartScale {
public:
    enum class Kind { linear, time };

    ChartScale() = default;
    ChartScale(double lo, double hi, Kind kind = Kind::linear) : lo_(lo), hi_(hi), kind_(kind) {}
    static ChartScale time(double loSeconds, double hiSeconds) { return {loSeconds, hiSeconds, Kind::time}; }

    double lo() const noexcept { return lo_; }
    double hi() const noexcept { return hi_; }
    Kind kind() const noexcept { return kind_; }

    /// Sets the pixel range the domain maps onto (r0 for lo, r1 for hi; r1 < r0 turns it upside down).
    void setRange(double r0, double r1) noexcept
    {
        r0_ = r0;
        r1_ = r1;
    }
    double rangeStart() const noexcept { return r0_; }
    double rangeEnd() const noexcept { return r1_; }

    /// Value to pixel; an empty domain maps everything to the range's start.
    double map(double value) const noexcept;
    /// Pixel to value.
    double invert(double pixel) const noexcept;

    /// About `count` ticks at a nice step, inside the domain.
    std::vector<ChartTick> ticks(int count) const;
    /// The nice step for about `count` ticks over the domain.
    double niceStep(int count) const;
    /// A value as an axis label at the given step: "1500", "2.5", "14:30".
    QString label(double value, double step) const;

private:
    double lo_ = 0;
    double hi_ = 1;
    Kind kind_ = Kind::linear;
    double r0_ = 0;
    double r1_ = 1;
};

} // namespace corvel
