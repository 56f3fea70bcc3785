/*
 * Feeds arbitrary bytes to the TCX parser: a TCXParseError is an accepted outcome, but a returned
 * track must hold points.
 */
#include <cstddef>
#include <cstdint>
#include <span>

#include "CorvelCore/Import/TCXParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const auto track = corvel::TCXParser::parse(std::span<const std::uint8_t>(data, size));
        if (track.points.empty())
            __builtin_trap();
    } catch (const corvel::TCXParseError&) {
    }
    return 0;
}
