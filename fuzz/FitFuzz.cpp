#include <cstddef>
#include <cstdint>
#include <span>

#include "CorvelCore/Import/FITParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const auto track = corvel::FITParser{}.parse(std::span(data, size));
        // Samples are kept only for files without a point.
        if (!track.points.empty() && !track.sensorSamples.empty())
            __builtin_trap();
    } catch (const corvel::FITParseError&) {
    }
    return 0;
}
