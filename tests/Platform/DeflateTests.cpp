/*
 * Checks raw deflate compression and the inflating that reverses it, including what is reported
 * for damaged, oversized or followed-on streams. Inflating gives a status, the data and the number
 * of input bytes used, and the tests read these together.
 */
#include <gtest/gtest.h>

#include <random>

#include "CorvelCore/Platform/Deflate.h"

using namespace corvel;

TEST(Deflate, RoundTripsAndProducesARawStream)
{
    std::vector<std::uint8_t> input(100000);
    // The fixed seed gives the same bytes on every run.
    std::mt19937 rng(7);
    for (auto& b : input)
        b = static_cast<std::uint8_t>(rng() % 16); // compressible but not trivial
    const auto compressed = Deflate::compress(input);
    ASSERT_TRUE(compressed);
    // A zlib-wrapped stream would start with 0x78; a raw stream has no header.
    EXPECT_NE((*compressed)[0], 0x78);
    const auto out = Deflate::inflate(*compressed);
    ASSERT_EQ(out.status, Deflate::InflateStatus::ok);
    EXPECT_EQ(out.data, input);
    EXPECT_EQ(out.consumed, compressed->size());
}

TEST(Deflate, EmptyInputRoundTrips)
{
    // Compressing nothing still gives a stream with an end mark. Inflating zero bytes is refused
    // as corrupt in the next test, so the two must not be confused.
    const auto compressed = Deflate::compress({});
    ASSERT_TRUE(compressed);
    const auto out = Deflate::inflate(*compressed);
    EXPECT_EQ(out.status, Deflate::InflateStatus::ok);
    EXPECT_TRUE(out.data.empty());
}

TEST(Deflate, RefusesZlibWrappedTruncatedAndGarbageStreams)
{
    // "hello" deflated with a zlib header (78 9C … checksum).
    const std::vector<std::uint8_t> zlibWrapped = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x07,
                                                   0x00, 0x06, 0x2c, 0x02, 0x15};
    EXPECT_EQ(Deflate::inflate(zlibWrapped).status, Deflate::InflateStatus::corrupt);

    std::vector<std::uint8_t> text(5000, 'a');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<std::uint8_t>('a' + (i * 7) % 26);
    auto compressed = *Deflate::compress(text);
    // Half the stream lacks its end mark, so the part that could be decoded must not pass as a
    // complete result.
    compressed.resize(compressed.size() / 2);
    EXPECT_EQ(Deflate::inflate(compressed).status, Deflate::InflateStatus::corrupt);

    // The low three bits of the first byte announce a last block of the reserved type 3, which no
    // decoder can read.
    EXPECT_EQ(Deflate::inflate(std::vector<std::uint8_t>{0xff, 0xff, 0xff}).status, Deflate::InflateStatus::corrupt);
    EXPECT_EQ(Deflate::inflate({}).status, Deflate::InflateStatus::corrupt);
}

TEST(Deflate, CapsTheOutputAndReportsTrailingBytes)
{
    const std::vector<std::uint8_t> zeros(1 << 20, 0);
    auto compressed = *Deflate::compress(zeros);
    // The limit counts output bytes: a mebibyte of zeros shrinks to a very small stream, so the
    // input size says little about the memory needed.
    EXPECT_EQ(Deflate::inflate(compressed, 1000).status, Deflate::InflateStatus::tooLarge);
    // Exactly at the cap is fine.
    EXPECT_EQ(Deflate::inflate(compressed, zeros.size()).status, Deflate::InflateStatus::ok);

    const std::size_t streamSize = compressed.size();
    compressed.insert(compressed.end(), {1, 2, 3});
    const auto out = Deflate::inflate(compressed);
    ASSERT_EQ(out.status, Deflate::InflateStatus::ok);
    // Bytes after the end are no error, and consumed tells the caller where they begin.
    EXPECT_EQ(out.consumed, streamSize);
    EXPECT_EQ(out.data.size(), zeros.size());
}
