#pragma once
// What the FIT reader's files share: the builder that gathers what the
// messages of a file tell while the record loop runs (FITParser.cpp) and makes
// the track of it (FITParser+Sessions.cpp).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Import/FITDecoder.h"
#include "CorvelCore/Import/ParsedTrack.h"

namespace corvel::fitparser {

// What the messages of one file tell, kept while the record loop runs.
struct TrackBuilder {
    std::vector<TrackPoint> points;
    std::vector<SensorSample> samples;
    std::optional<std::uint32_t> manufacturer;
    std::optional<std::string> productName;
    std::optional<std::uint8_t> sport;
    std::optional<std::uint8_t> subSport;
    ParsedTrack::Summary session;
    // The recording was stopped (the timer, or a new chained file) since the
    // last point: the next point opens a part.
    bool stopped = false;
    std::vector<std::size_t> partStarts;

    void eventMessage(const FITValues& values);

    void notePoints(std::size_t before)
    {
        if (stopped && points.size() > before) {
            if (before > 0)
                partStarts.push_back(before);
            stopped = false;
        }
    }

    // What each session says of itself, for the totals of a file of several.
    struct SessionSpan {
        std::optional<std::uint64_t> start; ///< FIT seconds
        std::optional<double> elapsed;      ///< seconds
        std::optional<double> timer;        ///< seconds
        std::optional<double> distance;     ///< metres
        std::optional<double> ascent;       ///< metres
        std::optional<double> descent;      ///< metres
        std::optional<double> maxSpeed;     ///< metres per second
        std::optional<std::uint8_t> sport;
        std::optional<std::uint8_t> subSport;

        // Some devices swap the elapsed and timer fields: the longer is the elapsed time.
        std::optional<double> length() const
        {
            if (elapsed && timer)
                return std::max(*elapsed, *timer);
            return elapsed ? elapsed : timer;
        }
    };
    std::vector<SessionSpan> sessions;
    // The file types met: one holding a track, and the first of another kind.
    bool trackFile = false;
    std::optional<std::uint8_t> otherFileType;
    std::optional<std::uint64_t> timeCreated;
    // UTC minus the device's system time, in whole seconds, from a timestamp
    // correlation message.
    std::optional<std::int64_t> systemTimeOffset;
    // An activity message after the last record closes the recording: bytes
    // that cannot be read after it cut nothing of it. (Some applications
    // write it first, before their records.)
    bool closed = false;
    bool endCut = false;

    template <typename T>
    static void keep(std::optional<T>& into, std::optional<T> value);
    static std::optional<std::uint8_t> byteField(const FITValues& values, std::uint8_t field);
    /// A session total over `divisor`; none for a negative value.
    static std::optional<double> scaled(const FITValues& values, std::uint8_t field, double divisor);

    // The messages read whole (FITParser+Sessions.cpp).
    void fileId(const FITValues& values);
    void sportMessage(const FITValues& values, std::uint8_t sportField, std::uint8_t subSportField);
    void sessionMessage(const FITValues& values);
    void timestampCorrelation(const FITValues& values);

    bool hasContent() const noexcept { return !points.empty() || !samples.empty() || !sessions.empty(); }

    // The earliest time a record of any part was given.
    std::uint64_t earliestRecordTime = std::numeric_limits<std::uint64_t>::max();
    void noteRecordTimes(const FITDecoder& decoder) noexcept
    {
        earliestRecordTime = std::min(earliestRecordTime, decoder.earliestRecordTime);
    }

    // Compressed timestamps count from the latest full time of any message, as
    // the FIT protocol has it: devices put that time in an event or a lap
    // rather than in a record, and a base taken from records alone would
    // drop such files' records or time them whole 32-second periods late.
    static std::optional<std::uint64_t> keepTime(const FITNumber& timestamp, std::optional<std::uint8_t> timeOffset,
                                                 FITDecoder& decoder)
    {
        const auto time = FITDecoder::messageTime(timestamp, timeOffset, decoder.lastTime);
        if (time)
            decoder.lastTime = time;
        return time;
    }

    // The smallest data message of the record definitions seen so far that
    // carry a position, header byte included.
    std::size_t smallestPositionedRecord = 0;

    void recordDefinition(const FITDefinition& definition);

    // Room for one more point before a record of `definition` is read; the
    // test that there is is all that runs for nearly every record.
    void makeRoom(const FITDefinition& definition, const FITDecoder& decoder)
    {
        if (points.size() < points.capacity()) [[likely]]
            return;
        growPoints(definition, decoder);
    }

    void growPoints(const FITDefinition& definition, const FITDecoder& decoder);

    // The track of it all, once the last part is read (FITParser+Sessions.cpp).
    void readSystemTimes();
    template <typename F>
    std::optional<double> sessionTotal(F&& value) const;
    void settleLegs(ParsedTrack& track) const;
    void settleClockBreaks(ParsedTrack& track) const;
    ParsedTrack finish() &&;
};

} // namespace corvel::fitparser
