// The figures of a track file with any device's count: the file read (GPX,
// TCX or FIT, by the first byte), its figures as an import computes them,
// then again with totals from the input (a stored row's JSON text, and raw
// values no codec would let through: NaN, negatives, legs anywhere), and the
// copies' rules over them. Whatever the totals, no crash and no figure that
// is not a finite, non-negative number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <optional>
#include <string>

#include "CorvelCore/Import/FITParseError.h"
#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParseError.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Import/TCXParseError.h"
#include "CorvelCore/Import/TCXParser.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/RecordingCopies.h"

namespace {

using namespace corvel;

// A cursor over the input: what is taken leaves the front of rest, so the order of the calls fixes
// which bytes mean what.
struct Input {
    std::span<const std::uint8_t> rest;

    std::span<const std::uint8_t> take(std::size_t n)
    {
        // A request past the end yields the bytes that remain, perhaps none, so callers must look
        // at the size they got.
        n = std::min(n, rest.size());
        const auto taken = rest.first(n);
        rest = rest.subspan(n);
        return taken;
    }
    std::optional<double> number()
    {
        const auto bytes = take(sizeof(double));
        // A first byte of zero means no value, though the eight bytes are used up all the same.
        // That byte is also part of the number: on a little-endian machine 1.0, whose lowest byte
        // is zero, reads as absent.
        if (bytes.size() < sizeof(double) || bytes[0] == 0)
            return std::nullopt;
        double value = 0;
        std::memcpy(&value, bytes.data(), sizeof value);
        return value;
    }
};

void check(const ActivityStats& s)
{
    // The finite test is needed beside the sign test, since NaN < 0 is false and would pass.
    for (const double value : {s.distance, s.duration, s.movingDuration, s.elevationGain, s.elevationLoss, s.avgSpeed,
                               s.maxSpeed})
        if (!std::isfinite(value) || value < 0)
            __builtin_trap();
    if (s.maxSpeed < s.avgSpeed)
        __builtin_trap();
}

// The parsers' exceptions pass through to the caller, which ends the run quietly on the three
// parse error types.
ParsedTrack read(std::uint8_t format, std::span<const std::uint8_t> bytes)
{
    switch (format % 3) {
    case 0: return GPXParser::parse(bytes);
    case 1: return TCXParser::parse(bytes);
    default: return FITParser{}.parse(bytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{std::span(data, size)};
    // Three bytes of head: the format, then the lengths of the text and of the raw totals, at most
    // 255 each. A head of 1, 2, 8 means TCX, two bytes of text, eight raw bytes (one number), and
    // the track file from offset 13.
    const auto head = in.take(3);
    if (head.size() < 3)
        return 0;
    const std::uint8_t format = head[0];
    const std::size_t textSize = head[1];
    const std::size_t rawSize = head[2];
    const auto text = in.take(textSize);
    Input raw{in.take(rawSize)};
    const auto file = in.rest;

    ParsedTrack parsed;
    try {
        parsed = read(format, file);
    } catch (const GPXParseError&) {
        return 0;
    } catch (const TCXParseError&) {
        return 0;
    } catch (const FITParseError&) {
        return 0;
    }
    const std::span<const ActivityType> types = allCases<ActivityType>();
    // The format byte serves several choices at once: its remainder by 3 picks the parser, its
    // remainder by the number of types the activity, and bits 0x10, 0x20 and 0x40 the flags of the
    // forged totals below.
    const ActivityStatsCalculator::FigureRule rule{PauseRule{}, types[format % types.size()]};
    // The track as parsed comes first, before totals from the input are laid over it.
    check(ImportService::figures(parsed, rule).stats);

    // A stored row's text, then values no codec lets through.
    DeviceTotals fromText = DeviceTotalsCodec::decode(std::string(text.begin(), text.end()));
    DeviceTotals forged;
    forged.elapsed = raw.number();
    forged.timer = raw.number();
    forged.distance = raw.number();
    forged.ascent = raw.number();
    forged.descent = raw.number();
    forged.maxSpeed = raw.number();
    forged.swim = (format & 0x10) != 0;
    forged.clockFault = (format & 0x20) != 0;
    // Each pass takes at least one byte, so the loop ends. Bytes 1, 2, 5 make a leg at 1 * 256 + 2
    // = 258 with type 5 modulo the number of types; the start is deliberately not held to the
    // track's point count. A last leg cut short uses its one byte as the start, or type 0.
    while (!raw.rest.empty()) {
        const auto leg = raw.take(3);
        std::size_t first = leg[0];
        if (leg.size() > 1)
            first = first * 256 + leg[1];
        forged.legs.push_back({first, types[(leg.size() > 2 ? leg[2] : 0) % types.size()]});
    }
    // Comes after the loop because it takes the final number of legs.
    if ((format & 0x40) != 0)
        forged.pieceOf = DeviceTotals::Whole{forged.legs.size(), parsed.points.size(), std::string(text.begin(), text.end())};

    for (const DeviceTotals& totals : {fromText, forged}) {
        // The same totals go in by two ways: straight into the calculator, and as keptTotals of a
        // track through the import's figures.
        check(ActivityStatsCalculator::compute(parsed.points, parsed.partStarts, rule, totals));
        ParsedTrack kept = parsed;
        kept.keptTotals = totals;
        check(ImportService::figures(kept, rule).stats);
        // What the copies keep of them, figured again.
        const RecordingCopies::Recording recording{{parsed.points, parsed.partStarts}, totals};
        const RecordingCopies::Recording back = RecordingCopies::reversed(recording);
        check(ActivityStatsCalculator::compute(back.track.points, back.track.partStarts, rule, back.totals));
        // With two points or more the cut lies from 1 to size - 1, so neither side of it is empty:
        // five points are cut at 2.
        if (parsed.points.size() >= 2) {
            const auto cut = static_cast<std::int64_t>(parsed.points.size() / 2);
            const auto [first, second] = RecordingCopies::split(recording, cut);
            // The pieces hold pointers into first and second, which must outlive the call to
            // joined.
            const RecordingCopies::Piece pieces[] = {
                {&first.track.points, &first.track.partStarts, false, &first.totals, rule.type},
                {&second.track.points, &second.track.partStarts, false, &second.totals, rule.type}};
            const RecordingCopies::Recording whole = RecordingCopies::joined(pieces);
            check(ActivityStatsCalculator::compute(whole.track.points, whole.track.partStarts, rule, whole.totals));
            TrackPointCodec::PartedTrack thinned;
            // Every second point stays, so five points leave 0, 2 and 4. The part starts stay
            // empty, matching the empty list given to compute.
            for (std::size_t i = 0; i < parsed.points.size(); i += 2)
                thinned.points.push_back(parsed.points[i]);
            const DeviceTotals edited = RecordingCopies::keptByEdit(recording, thinned);
            check(ActivityStatsCalculator::compute(thinned.points, {}, rule, edited));
        }
    }
    return 0;
}
