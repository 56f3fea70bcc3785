/*
 * Round-trips whatever decodes as track points and traps when the count changes; a
 * TrackPointCodecError is accepted. peekHeader runs outside the try, so an exception from it ends
 * the run.
 */
#include <cstddef>
#include <cstdint>
#include <span>

#include "CorvelCore/Track/TrackPointCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> blob(data, size);
    (void)corvel::TrackPointCodec::peekHeader(blob);
    try {
        const auto points = corvel::TrackPointCodec::decodePointsOnly(blob);
        // What decodes must encode and decode again to as many points.
        const auto again = corvel::TrackPointCodec::decodePointsOnly(corvel::TrackPointCodec::encode(points));
        if (again.size() != points.size())
            __builtin_trap();
    } catch (const corvel::TrackPointCodecError&) {
    }
    return 0;
}
