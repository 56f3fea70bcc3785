#pragma once
// Absolute instants. A Date is a point on the system clock with seconds held as
// a 64-bit float, so stored encodings (seconds since 1970 UTC with fractions)
// convert without loss.

#include <chrono>

namespace corvel {

using Seconds = std::chrono::duration<double>;
using Date = std::chrono::time_point<std::chrono::system_clock, Seconds>;

/// Seconds since 1970-01-01 00:00:00 UTC, fractional.
inline double secondsSince1970(Date d) noexcept { return d.time_since_epoch().count(); }
inline Date dateFromSeconds(double s) noexcept { return Date(Seconds(s)); }
/// Signed interval b − a in seconds.
inline double secondsBetween(Date a, Date b) noexcept { return (b - a).count(); }
inline Date addSeconds(Date d, double s) noexcept { return d + Seconds(s); }

/// The current instant.
Date now() noexcept;

} // namespace corvel
