#include "CorvelCore/Import/FITParser.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "CorvelCore/Platform/HugePages.h"

namespace corvel {

namespace {

constexpr std::uint16_t messageFileId = 0;
constexpr std::uint16_t messageSport = 12;
constexpr std::uint16_t messageSession = 18;
constexpr std::uint16_t messageRecord = 20;
constexpr std::uint16_t messageEvent = 21;
constexpr std::uint16_t messageActivity = 34;
constexpr std::uint16_t messageTimestampCorrelation = 162;
constexpr std::uint16_t messageFieldDescription = 206;

// File types (file identity, field 0) whose records are a track.
constexpr std::uint8_t fileTypeActivity = 4;
constexpr std::uint8_t fileTypeCourse = 6;

// The FIT sports that name no activity: a session of none in particular, and
// the change between two legs of a triathlon.
constexpr std::uint8_t sportGeneric = 0;
constexpr std::uint8_t sportTransition = 3;

constexpr std::uint64_t below8Bits = 256;
constexpr std::uint64_t below32Bits = std::uint64_t(1) << 32;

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

    void eventMessage(const FITValues& values)
    {
        // Event 0 is the timer; its types 1 and 4 are "stop" and "stop all".
        const auto type = byteField(values, 1);
        if (byteField(values, 0) == std::uint8_t{0} && (type == std::uint8_t{1} || type == std::uint8_t{4}))
            stopped = true;
    }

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
    static void keep(std::optional<T>& into, std::optional<T> value)
    {
        if (value)
            into = std::move(value);
    }

    static std::optional<std::uint8_t> byteField(const FITValues& values, std::uint8_t field)
    {
        const FITValue* v = values.find(field);
        if (v == nullptr)
            return std::nullopt;
        if (const auto u = fitUnsignedBelow(*v, below8Bits))
            return static_cast<std::uint8_t>(*u);
        return std::nullopt;
    }

    static std::optional<double> scaled(const FITValues& values, std::uint8_t field, double divisor)
    {
        const FITValue* v = values.find(field);
        if (v == nullptr)
            return std::nullopt;
        if (const auto n = fitNumber(*v))
            return *n / divisor;
        return std::nullopt;
    }

    void fileId(const FITValues& values)
    {
        if (const auto type = byteField(values, 0)) {
            if (*type == fileTypeActivity || *type == fileTypeCourse)
                trackFile = true;
            else if (!otherFileType)
                otherFileType = type;
        }
        if (const FITValue* v = values.find(4))
            if (const auto u = fitUnsignedBelow(*v, below32Bits))
                timeCreated = *u;
        if (const FITValue* v = values.find(1))
            if (const auto u = fitUnsignedBelow(*v, below32Bits))
                manufacturer = static_cast<std::uint32_t>(*u);
        if (const FITValue* v = values.find(8))
            if (const auto* s = std::get_if<std::string>(v))
                productName = *s;
    }

    void sportMessage(const FITValues& values, std::uint8_t sportField, std::uint8_t subSportField)
    {
        keep(sport, byteField(values, sportField));
        keep(subSport, byteField(values, subSportField));
    }

    void sessionMessage(const FITValues& values)
    {
        sportMessage(values, 5, 6);
        SessionSpan span;
        if (const FITValue* v = values.find(2))
            if (const auto u = fitUnsignedBelow(*v, below32Bits)) {
                session.startDate = fitDate(*u);
                span.start = *u;
            }
        span.elapsed = scaled(values, 7, 1000);
        span.timer = scaled(values, 8, 1000);
        span.distance = scaled(values, 9, 100);
        span.ascent = scaled(values, 22, 1);
        span.descent = scaled(values, 23, 1);
        span.maxSpeed = scaled(values, 15, 1000);
        // The enhanced maximum (a 32-bit field) holds where the 16-bit one overflows.
        if (const auto enhanced = scaled(values, 125, 1000))
            span.maxSpeed = enhanced;
        span.sport = byteField(values, 5);
        span.subSport = byteField(values, 6);
        sessions.push_back(span);
        keep(session.timerTime, span.timer);
        keep(session.duration, scaled(values, 7, 1000));
        keep(session.distance, scaled(values, 9, 100));
        keep(session.avgSpeed, scaled(values, 14, 1000));
        keep(session.maxSpeed, scaled(values, 15, 1000));
        keep(session.avgHeartRate, scaled(values, 16, 1));
        keep(session.maxHeartRate, scaled(values, 17, 1));
        keep(session.elevationGain, scaled(values, 22, 1));
        keep(session.elevationLoss, scaled(values, 23, 1));
    }

    void timestampCorrelation(const FITValues& values)
    {
        // 253 the UTC time, 1 the system time of the same instant.
        const FITValue* utc = values.find(253);
        const FITValue* system = values.find(1);
        if (utc == nullptr || system == nullptr)
            return;
        const auto u = fitUnsignedBelow(*utc, below32Bits);
        const auto s = fitUnsignedBelow(*system, below32Bits);
        if (u && s && *u >= fitSystemTimeLimit && *s < fitSystemTimeLimit)
            systemTimeOffset = static_cast<std::int64_t>(*u) - static_cast<std::int64_t>(*s);
    }

    bool hasContent() const noexcept { return !points.empty() || !samples.empty() || !sessions.empty(); }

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

    void recordDefinition(const FITDefinition& definition)
    {
        if (definition.globalMessageNumber != messageRecord || definition.slot(FITRecordField::latitude).size == 0
            || definition.slot(FITRecordField::longitude).size == 0)
            return;
        const std::size_t size = 1 + definition.messageSize;
        if (smallestPositionedRecord == 0 || size < smallestPositionedRecord)
            smallestPositionedRecord = size;
    }

    // Room for one more point before a record of `definition` is read; the
    // test that there is is all that runs for nearly every record.
    void makeRoom(const FITDefinition& definition, const FITDecoder& decoder)
    {
        if (points.size() < points.capacity()) [[likely]]
            return;
        growPoints(definition, decoder);
    }

    void growPoints(const FITDefinition& definition, const FITDecoder& decoder)
    {
        if (definition.slot(FITRecordField::latitude).size == 0 || definition.slot(FITRecordField::longitude).size == 0)
            return;
        // Room for as many records as fit in what is left of the data: one
        // allocation for most files, whose definitions all come first. Real
        // positions take four bytes each; a file of narrower ones grows the
        // list as it goes instead.
        constexpr std::size_t smallestRealRecord = 1 + 4 + 4;
        const std::size_t left = (decoder.dataEndOffset - decoder.offset)
            / std::max(smallestPositionedRecord, smallestRealRecord);
        points.reserve(std::max(points.size() + 1 + left, points.size() + points.size() / 2));
        adviseHugePages(points.data(), points.capacity() * sizeof(TrackPoint));
    }

    // Times below the system-time limit count from the device's power-on: the
    // correlation message ties them to UTC, else the file's creation, which
    // devices stamp at power-on. Without either they stay as they are.
    void readSystemTimes()
    {
        std::optional<std::int64_t> offset = systemTimeOffset;
        if (!offset && timeCreated && *timeCreated >= fitSystemTimeLimit)
            offset = static_cast<std::int64_t>(*timeCreated);
        if (!offset)
            return;
        const Date limit = fitDate(fitSystemTimeLimit);
        const auto shifted = [&](Date time) {
            return time < limit ? addSeconds(time, static_cast<double>(*offset)) : time;
        };
        for (TrackPoint& p : points)
            if (p.timestamp)
                p.timestamp = shifted(*p.timestamp);
        for (SensorSample& s : samples)
            s.time = shifted(s.time);
        if (session.startDate)
            session.startDate = shifted(*session.startDate);
        for (SessionSpan& span : sessions)
            if (span.start && *span.start < fitSystemTimeLimit)
                span.start = static_cast<std::uint64_t>(static_cast<std::int64_t>(*span.start) + *offset);
    }

    // A sum over the sessions, when every one gives its value.
    template <typename F>
    std::optional<double> sessionTotal(F&& value) const
    {
        if (sessions.empty())
            return std::nullopt;
        double total = 0;
        for (const SessionSpan& span : sessions) {
            const auto v = value(span);
            if (!v)
                return std::nullopt;
            total += *v;
        }
        return total;
    }

    // A file of sessions of different sports (a triathlon) is typed after
    // its longest one, and each session's points after their own sport:
    // `legs` opens at each session's first point.
    void settleLegs(ParsedTrack& track) const
    {
        if (sessions.size() < 2)
            return;
        // The longest by distance (by time where none is given), of the
        // sessions of a sport: a triathlon is its ride, not its transitions.
        const SessionSpan* longest = nullptr;
        bool mixed = false;
        const auto length = [](const SessionSpan& span) {
            return std::pair(span.distance.value_or(0), span.timer.value_or(0));
        };
        for (const SessionSpan& span : sessions) {
            if (span.sport != sessions.front().sport)
                mixed = true;
            const bool aSport = span.sport && *span.sport != sportGeneric && *span.sport != sportTransition;
            // Among equals, the latest, as a single session's sport is its last message's.
            if (aSport && (!longest || length(span) >= length(*longest)))
                longest = &span;
        }
        if (!mixed)
            return;
        if (longest)
            track.activityHint = FITDecoder::sportName(*longest->sport, longest->subSport);
        std::size_t first = 0;
        for (const SessionSpan& span : sessions) {
            if (!span.start)
                return;
            const Date start = fitDate(*span.start);
            while (first < track.points.size()
                   && (!track.points[first].timestamp || *track.points[first].timestamp < start))
                ++first;
            if (first >= track.points.size())
                break;
            const std::string name = span.sport ? FITDecoder::sportName(*span.sport, span.subSport) : std::string();
            if (!track.legs.empty() && track.legs.back().firstPoint == first)
                track.legs.back().sport = name;
            else
                track.legs.push_back({first, name});
        }
    }

    // A clock that jumps (a watch reset mid-run) makes one step between two
    // points last longer than the whole recording did by the device's own
    // count: that step is a break in the recording, not elapsed time, and the
    // sessions' times hold for the duration and the end.
    void settleClockBreaks(ParsedTrack& track) const
    {
        const auto recorded = sessionTotal([](const SessionSpan& span) { return span.length(); });
        if (!recorded || !(*recorded > 0))
            return;
        const double longestStep = *recorded + std::max(0.5 * *recorded, 600.0);
        std::vector<std::size_t> breaks;
        std::optional<Date> previous;
        for (std::size_t i = 0; i < track.points.size(); ++i) {
            const auto& time = track.points[i].timestamp;
            if (!time)
                continue;
            if (previous && secondsBetween(*previous, *time) > longestStep)
                breaks.push_back(i);
            previous = time;
        }
        if (breaks.empty())
            return;
        track.recordedDuration = *recorded;
        std::optional<Date> end;
        for (const SessionSpan& span : sessions)
            if (span.start) {
                const Date spanEnd = addSeconds(fitDate(*span.start), span.length().value_or(0));
                if (!end || spanEnd > *end)
                    end = spanEnd;
            }
        if (!end && track.startDate)
            end = addSeconds(*track.startDate, *recorded);
        if (end && (!track.startDate || *end >= *track.startDate))
            track.endDate = end;
        std::vector<std::size_t> starts;
        std::merge(track.partStarts.begin(), track.partStarts.end(), breaks.begin(), breaks.end(),
                   std::back_inserter(starts));
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        track.partStarts = std::move(starts);
    }

    ParsedTrack finish() &&
    {
        if (!trackFile && otherFileType)
            throw FITParseError::notAnActivity(*otherFileType);
        readSystemTimes();
        ParsedTrack track;
        if (sport)
            track.activityHint = FITDecoder::sportName(*sport, subSport);
        if (manufacturer)
            track.creator = FITDecoder::manufacturerName(*manufacturer);
        if (!track.creator)
            track.creator = productName;
        if (points.empty() && !samples.empty()) {
            track.startDate = samples.front().time;
            track.endDate = samples.back().time;
            track.sensorSamples = std::move(samples);
        }
        track.points = std::move(points);
        track.partStarts = std::move(partStarts);
        settleTimesAndAltitudes(track);
        if (session.startDate || session.duration || session.distance)
            track.summary = session;
        track.deviceDistance = sessionTotal([](const SessionSpan& span) { return span.distance; });
        track.deviceTimerTime = sessionTotal([](const SessionSpan& span) { return span.timer; });
        track.deviceElapsed = sessionTotal([](const SessionSpan& span) { return span.length(); });
        track.deviceAscent = sessionTotal([](const SessionSpan& span) { return span.ascent; });
        track.deviceDescent = sessionTotal([](const SessionSpan& span) { return span.descent; });
        for (const SessionSpan& span : sessions)
            if (span.maxSpeed && (!track.deviceMaxSpeed || *span.maxSpeed > *track.deviceMaxSpeed))
                track.deviceMaxSpeed = span.maxSpeed;
        settleLegs(track);
        settleClockBreaks(track);
        track.endCut = endCut;
        return track;
    }
};

// The messages of the data area from `decoder`'s offset on, into `builder`.
// `refill(decoder)` runs before each message: a reader that holds a window
// of the file moves it on there.
template <typename Refill>
void decodeMessageLoop(FITDecoder& decoder, TrackBuilder& builder, Refill&& refill)
{
    std::array<std::optional<FITDefinition>, 16> definitions;
    FITValues values;

    while (decoder.offset < decoder.dataEndOffset) {
        refill(decoder);
        const std::uint8_t header = decoder.data[decoder.offset++];
        if ((header & 0xc0) == 0x40) {
            builder.recordDefinition(definitions[header & 0x0f].emplace(decoder.readDefinition((header & 0x20) != 0)));
            continue;
        }
        const bool compressed = (header & 0x80) != 0;
        const auto localType = static_cast<std::uint8_t>(compressed ? (header >> 5) & 0x03 : header & 0x0f);
        const auto& definition = definitions[localType];
        if (!definition)
            throw FITParseError::undefinedLocalMessageType(localType);
        const std::uint8_t* message = decoder.takeMessage(*definition);
        const auto timeOffset = compressed ? std::optional<std::uint8_t>(header & 0x1f) : std::nullopt;

        const auto global = definition->globalMessageNumber;
        if (global == messageRecord) {
            builder.closed = false;
            builder.makeRoom(*definition, decoder);
            const std::size_t before = builder.points.size();
            if (definition->repeatsAField) {
                FITDecoder::readMessage(*definition, message, values);
                decoder.takeRecordValues(FITDecoder::recordValues(*definition, message, values), timeOffset,
                                         builder.points, builder.samples);
            } else {
                decoder.takeRecord(*definition, message, timeOffset, builder.points, builder.samples);
            }
            builder.notePoints(before);
            continue;
        }
        if (global == messageActivity)
            builder.closed = true;
        // A message of the file identity, sport, session, event, time
        // correlation or field description is read whole; of any other only
        // the time counts.
        const bool readWhole = (global == messageFileId || global == messageSport || global == messageSession
                                || global == messageEvent || global == messageTimestampCorrelation
                                || global == messageFieldDescription)
            && !compressed;
        if (readWhole || definition->repeatsAField) {
            FITDecoder::readMessage(*definition, message, values);
            if (!compressed) {
                switch (global) {
                case messageFileId: builder.fileId(values); break;
                case messageSport: builder.sportMessage(values, 0, 1); break;
                case messageSession: builder.sessionMessage(values); break;
                case messageTimestampCorrelation: builder.timestampCorrelation(values); break;
                case messageFieldDescription: decoder.describeDeveloperField(values); break;
                case messageEvent: builder.eventMessage(values); break;
                default: break;
                }
            }
            const auto fields = FITDecoder::recordValues(values);
            TrackBuilder::keepTime(fields[static_cast<std::size_t>(FITRecordField::timestamp)], timeOffset, decoder);
        } else {
            const FITFieldSlot& slot = definition->slot(FITRecordField::timestamp);
            const FITNumber timestamp = slot.size == 0 ? FITNumber{}
                                                       : FITDecoder::decodeNumber(message + slot.offset, slot.size,
                                                                                  slot.baseType, definition->bigEndian);
            TrackBuilder::keepTime(timestamp, timeOffset, decoder);
        }
    }
}

// As decodeMessageLoop; false when the part's bytes end before its data area
// does or stop being readable (cut off, overwritten). Every message before
// that point is kept; a file of which nothing could be read gives the error.
template <typename Refill>
bool decodeMessages(FITDecoder& decoder, TrackBuilder& builder, Refill&& refill)
{
    try {
        decodeMessageLoop(decoder, builder, refill);
    } catch (const FITParseError&) {
        // A file cut short says so, whatever its last bytes look like.
        if (!builder.hasContent() && decoder.cut)
            throw FITParseError(FITParseErrorKind::truncated);
        if (!builder.hasContent())
            throw;
        if (!builder.closed)
            builder.endCut = true;
        return false;
    }
    if (!decoder.cut)
        return true;
    if (!builder.hasContent())
        throw FITParseError(FITParseErrorKind::truncated);
    if (!builder.closed)
        builder.endCut = true;
    return false;
}

// Devices write several FIT files back to back in one (a multisport
// activity, a day's recordings): after a part's data area and its two CRC
// bytes, another header may start.
constexpr std::size_t fileCrcSize = 2;
constexpr std::size_t shortestHeader = 12;

bool startsChainedPart(std::span<const std::uint8_t> head) noexcept
{
    return head.size() >= shortestHeader && (head[0] == 12 || head[0] == 14) && std::memcmp(head.data() + 8, ".FIT", 4) == 0;
}

// The longest definition message, header byte included: 255 fields and 255
// developer fields.
constexpr std::size_t longestDefinition = 1 + 5 + 3 * 255 + 1 + 3 * 255;
// What a file is read by, a block at a time: its window holds a block beside
// the longest message that may come next (a definition, or a data message of
// one already read), whatever the file's size. Every byte of it is fresh
// memory the process must be given, and a block of 64 KiB reads as fast as
// more.
constexpr std::size_t fileBlock = std::size_t{1} << 16;

} // namespace

ParsedTrack FITParser::parse(std::span<const std::uint8_t> bytes) const
{
    TrackBuilder builder;
    std::optional<std::uint64_t> lastTime;
    std::size_t start = 0;
    do {
        builder.stopped = builder.stopped || start > 0;
        FITDecoder decoder(bytes.subspan(start));
        decoder.readHeader();
        decoder.lastTime = lastTime;
        if (!decodeMessages(decoder, builder, [](FITDecoder&) {}))
            break;
        lastTime = decoder.lastTime;
        start += decoder.dataEndOffset + fileCrcSize;
    } while (start < bytes.size() && startsChainedPart(bytes.subspan(start)));
    return std::move(builder).finish();
}

ParsedTrack FITParser::parseFile(const std::filesystem::path& file) const
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::filesystem::filesystem_error("open", file, std::error_code(errno, std::generic_category()));
    const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(file));
    TrackBuilder builder;
    std::optional<std::uint64_t> lastTime;
    std::uint64_t partStart = 0;
    while (true) {
        // The header tells a file that is no FIT file before gigabytes are read.
        std::uint8_t head[14] = {};
        in.clear();
        in.seekg(static_cast<std::streamoff>(partStart));
        in.read(reinterpret_cast<char*>(head),
                static_cast<std::streamsize>(std::min<std::uint64_t>(size - partStart, sizeof head)));
        const std::span<const std::uint8_t> headBytes(head, static_cast<std::size_t>(in.gcount()));
        if (partStart > 0 && !startsChainedPart(headBytes))
            break;
        const auto [headerSize, dataSize, cut] = FITDecoder::checkHeader(headBytes, size - partStart);
        builder.stopped = builder.stopped || partStart > 0;
        in.clear();
        in.seekg(static_cast<std::streamoff>(partStart + headerSize));

        // The data area goes through a window of the file rather than whole into
        // memory: a long file's bytes would otherwise sit beside all its points.
        // Left uninitialised: reads fill what is used.
        std::size_t window = static_cast<std::size_t>(std::min<std::uint64_t>(dataSize, fileBlock + longestDefinition));
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[std::max<std::size_t>(window, 1)]);
        std::uint64_t unread = dataSize;
        FITDecoder decoder(std::span<const std::uint8_t>(buffer.get(), 0));
        decoder.offset = 0;
        decoder.dataEndOffset = static_cast<std::size_t>(dataSize);
        decoder.lastTime = lastTime;
        decoder.cut = cut;
        // Keeps a whole message ahead of the offset, or all the data left.
        const auto refill = [&](FITDecoder& d) {
            const std::size_t ahead = d.data.size() - d.offset;
            const std::size_t next = std::max(longestDefinition, 1 + d.longestMessageSize);
            if (ahead >= next || unread == 0)
                return;
            if (const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(fileBlock + next, ahead + unread));
                wanted > window) {
                // A definition of longer messages than the window holds: rare, and grown once.
                std::unique_ptr<std::uint8_t[]> wider(new std::uint8_t[wanted]);
                std::memcpy(wider.get(), buffer.get() + d.offset, ahead);
                buffer = std::move(wider);
                window = wanted;
            } else {
                std::memmove(buffer.get(), buffer.get() + d.offset, ahead);
            }
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(window - ahead, unread));
            if (!in.read(reinterpret_cast<char*>(buffer.get() + ahead), static_cast<std::streamsize>(count)))
                throw std::filesystem::filesystem_error("read", file, std::error_code(EIO, std::generic_category()));
            unread -= count;
            d.dataEndOffset -= d.offset;
            d.offset = 0;
            d.data = std::span<const std::uint8_t>(buffer.get(), ahead + count);
        };
        if (!decodeMessages(decoder, builder, refill))
            break;
        lastTime = decoder.lastTime;
        partStart += headerSize + dataSize + fileCrcSize;
        if (partStart >= size)
            break;
    }
    return std::move(builder).finish();
}

} // namespace corvel
