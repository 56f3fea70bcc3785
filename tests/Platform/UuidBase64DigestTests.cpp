/*
 * Compares the text forms of identifiers, Base64 and SHA-256 digests with fixed strings, and
 * checks that malformed text or a missing file gives an empty result. The tests share no state,
 * and only the digest test touches the disk, inside a temporary directory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "CorvelCore/Platform/Base64.h"
#include "CorvelCore/Platform/Digest.h"
#include "CorvelCore/Platform/Uuid.h"
#include "tests/support/TempDir.h"

using namespace corvel;

TEST(Uuid, CanonicalUpperCaseTextRoundTrips)
{
    const auto u = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::parse(u->toString()), u);
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC+0C247A3E6E5F"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
}

TEST(Uuid, RandomAreVersionFourAndDistinct)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid u = Uuid::random();
        // In the 36-character form, index 14 opens the third group and holds the version. Index 19
        // opens the fourth, where the variant bits 10 leave only 8, 9, A or B.
        EXPECT_EQ(u.toString()[14], '4');
        EXPECT_NE(std::string("89AB").find(u.toString()[19]), std::string::npos);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(Base64, StandardAlphabetWithPadding)
{
    const struct { std::string raw, text; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"\xfb\xff", "+/8="},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> bytes(c.raw.begin(), c.raw.end());
        EXPECT_EQ(Base64::encode(bytes), c.text);
        EXPECT_EQ(Base64::decode(c.text), bytes) << c.text;
    }
    // In order: padding cut short, one digit (6 bits, less than a byte), data after padding, a
    // foreign character after a full group, and the URL alphabet.
    for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!", "-_8="})
        EXPECT_FALSE(Base64::decode(bad)) << bad;
}

TEST(Digest, Sha256OfBytesAndFileAgree)
{
    const std::string abc = "abc";
    const auto d = Digest::sha256(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()));
    EXPECT_EQ(Digest::toHex(d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    test::TempDir dir;
    { std::ofstream(dir / "f.txt", std::ios::binary) << abc; }
    // The temporary stream above ends with its statement, so the file is flushed and closed before
    // it is hashed.
    const auto fd = Digest::sha256OfFile(dir / "f.txt");
    ASSERT_TRUE(fd);
    EXPECT_EQ(*fd, d);
    EXPECT_FALSE(Digest::sha256OfFile(dir / "missing"));
}
