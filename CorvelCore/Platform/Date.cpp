/*
 * Reads the system clock and widens its ticks to fractional seconds.
 */
#include "CorvelCore/Platform/Date.h"

namespace corvel {

Date now() noexcept
{
    return std::chrono::time_point_cast<Seconds>(std::chrono::system_clock::now());
}

} // namespace corvel
