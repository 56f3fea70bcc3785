/*
 * Packs and unpacks raw DEFLATE streams held in memory, driving zlib over buffers that grow as
 * needed. Both directions keep a count of the bytes already written and point zlib just past them
 * after each resize, since a resize may move the buffer. Inflating also tracks the input position,
 * which tells the caller where the stream ended, and stops at an output cap.
 */
#include "CorvelCore/Platform/Deflate.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <zlib.h>

namespace corvel::Deflate {

std::optional<Bytes> compress(std::span<const std::uint8_t> input, int level)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // The negative window size selects raw DEFLATE with a 32 KiB window; inflate must use the same
    // form to read the result.
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // Room for the worst case, so that one call normally finishes the stream.
    Bytes out(deflateBound(&zs, static_cast<uLong>(input.size())) + 16);
    // zlib takes a non-const pointer but never writes through next_in.
    zs.next_in = const_cast<Bytef*>(input.data());
    zs.avail_in = static_cast<uInt>(input.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        rc = ::deflate(&zs, Z_FINISH);
        if (rc == Z_OK || (rc == Z_BUF_ERROR && zs.avail_out == 0)) {
            // Taken before the resize: avail_out still describes the old size here.
            const std::size_t used = out.size() - zs.avail_out;
            out.resize(out.size() * 2);
            zs.next_out = out.data() + used;
            zs.avail_out = static_cast<uInt>(out.size() - used);
            // Puts the loop back in motion after a full buffer; any other result ends it.
            rc = Z_OK;
        }
    }
    const std::size_t produced = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    out.resize(produced);
    return out;
}

InflateResult inflate(std::span<const std::uint8_t> input, std::size_t maxOutput, std::size_t sizeHint)
{
    InflateResult result;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, -15) != Z_OK)
        return result;

    // The first guess is the hint, or four times the input with a floor of 4096, never above the
    // cap: 100 input bytes start at 4096, 2000 at 8000.
    std::size_t capacity = sizeHint > 0 ? std::min(sizeHint, maxOutput) : std::min<std::size_t>(
        std::max<std::size_t>(input.size() * 4, 4096), maxOutput);
    if (capacity == 0)
        capacity = 1; // room to detect output past a zero cap
    result.data.resize(capacity);

    std::size_t inPos = 0;
    std::size_t outPos = 0;
    int rc = Z_OK;
    while (true) {
        // zlib counts in unsigned int, so longer input is fed in pieces.
        const std::size_t inChunk = std::min<std::size_t>(input.size() - inPos, UINT_MAX);
        zs.next_in = const_cast<Bytef*>(input.data() + inPos);
        zs.avail_in = static_cast<uInt>(inChunk);
        if (outPos == result.data.size()) {
            if (result.data.size() >= maxOutput) {
                // One more byte would pass the cap: probe with a scratch byte.
                std::uint8_t probe = 0;
                zs.next_out = &probe;
                zs.avail_out = 1;
                rc = ::inflate(&zs, Z_NO_FLUSH);
                inPos += inChunk - zs.avail_in;
                if (zs.avail_out == 0) {
                    result.status = InflateStatus::tooLarge;
                    result.data.clear();
                    inflateEnd(&zs);
                    return result;
                }
                // No byte came out, so the output fits exactly if the stream ended here; the check
                // after the loop decides.
                break;
            }
            // Doubling stops at the cap: with a cap of 10000, 8000 grows to 10000, not 16000.
            result.data.resize(std::min(result.data.size() * 2, maxOutput));
        }
        const std::size_t outChunk = std::min<std::size_t>(result.data.size() - outPos, UINT_MAX);
        zs.next_out = result.data.data() + outPos;
        zs.avail_out = static_cast<uInt>(outChunk);
        rc = ::inflate(&zs, Z_NO_FLUSH);
        inPos += inChunk - zs.avail_in;
        outPos += outChunk - zs.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_BUF_ERROR) {
            // No progress possible: either out of input (truncated) or out of room.
            if (zs.avail_out == 0)
                continue;
            break;
        }
        if (rc != Z_OK)
            break;
        // With a full output buffer zlib may still hold decoded bytes, so another round is needed
        // even when the input is used up.
        if (inPos == input.size() && zs.avail_out != 0)
            break; // all input read, stream not ended: truncated
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        result.status = InflateStatus::corrupt;
        // Partial output is dropped, so a corrupt result carries no bytes.
        result.data.clear();
        return result;
    }
    result.data.resize(outPos);
    result.consumed = inPos;
    result.status = InflateStatus::ok;
    return result;
}

} // namespace corvel::Deflate
