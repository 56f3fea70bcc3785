/*
 * Parses each input as GPX and traps if a successful parse holds no points, or if writing them out
 * and parsing the result changes their number. Parse and write errors are accepted, those of the
 * second parse included.
 */
#include <cstddef>
#include <cstdint>
#include <span>

#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/GPXWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const auto track = corvel::GPXParser::parse(std::span<const std::uint8_t>(data, size));
        if (track.points.empty())
            __builtin_trap();
        // What reads must write and read back to as many points.
        const auto again = corvel::GPXParser::parse(
            corvel::GPXWriter::write(track.name.value_or(""), std::nullopt, track.points));
        if (again.points.size() != track.points.size())
            __builtin_trap();
    } catch (const corvel::GPXParseError&) {
    } catch (const corvel::GPXWriteError&) {
    }
    return 0;
}
