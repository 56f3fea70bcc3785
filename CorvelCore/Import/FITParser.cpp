#include "CorvelCore/Import/FITParser.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "CorvelCore/Import/FITTrackBuilder.h"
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

} // namespace

namespace fitparser {

void TrackBuilder::recordDefinition(const FITDefinition& definition)
{
    if (definition.globalMessageNumber != messageRecord || definition.slot(FITRecordField::latitude).size == 0
        || definition.slot(FITRecordField::longitude).size == 0)
        return;
    const std::size_t size = 1 + definition.messageSize;
    if (smallestPositionedRecord == 0 || size < smallestPositionedRecord)
        smallestPositionedRecord = size;
}

void TrackBuilder::growPoints(const FITDefinition& definition, const FITDecoder& decoder)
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

} // namespace fitparser

namespace {

using fitparser::TrackBuilder;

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
        builder.noteRecordTimes(decoder);
    } catch (const FITParseError&) {
        builder.noteRecordTimes(decoder);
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

// The file read by its descriptor, not a stream: setting up a stream's locale
// pulls half a megabyte more of the C++ library into a process that reads
// one file, and the reader only ever asks for blocks at known offsets.
class FileBytes {
public:
    explicit FileBytes(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd_ < 0)
            throw std::filesystem::filesystem_error("open", file, std::error_code(errno, std::generic_category()));
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() { ::close(fd_); }

    // Up to `count` bytes at `offset` into `into`; fewer only where the file ends.
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) const
    {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(fd_, into + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    int fd_;
};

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
    const FileBytes in(file);
    const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(file));
    TrackBuilder builder;
    std::optional<std::uint64_t> lastTime;
    std::uint64_t partStart = 0;
    while (true) {
        // The header tells a file that is no FIT file before gigabytes are read.
        std::uint8_t head[14] = {};
        const std::span<const std::uint8_t> headBytes(
            head, in.readAt(partStart, head, static_cast<std::size_t>(std::min<std::uint64_t>(size - partStart, sizeof head))));
        if (partStart > 0 && !startsChainedPart(headBytes))
            break;
        const auto [headerSize, dataSize, cut] = FITDecoder::checkHeader(headBytes, size - partStart);
        builder.stopped = builder.stopped || partStart > 0;
        std::uint64_t readOffset = partStart + headerSize;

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
            if (in.readAt(readOffset, buffer.get() + ahead, count) != count)
                throw std::filesystem::filesystem_error("read", file, std::error_code(EIO, std::generic_category()));
            readOffset += count;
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