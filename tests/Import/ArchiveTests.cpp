/*
 * Builds ZIP and gzip data in memory with makeZip and makeGzip, then checks that ZipArchive and
 * Gzip either give the packed bytes back or refuse the data with a precise error. Broken input
 * comes from sound input: a test overwrites bytes at offsets the two formats fix, alters a copied
 * entry, or asks the builder to record a false count, size or method. archiveErrorOf turns the
 * throw into a value, so that kind, method and text can be compared. The offsets hold while the
 * end record, 22 bytes without a comment, closes the archive, so a change in what the builders
 * write moves them.
 */
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

#include "CorvelCore/Import/Gzip.h"
#include "CorvelCore/Import/ZipArchive.h"
#include "tests/Import/ZipBuilder.h"
#include "tests/support/TempDir.h"

using namespace corvel;
using namespace corvel::test;

namespace {

// The i / 13 term keeps the content from repeating every 256 bytes: byte 0 is 0 but byte 256 is
// (1792 + 19) & 0xff = 19. The cycle is 832 bytes long, so data shifted by one 256-byte block does
// not compare equal.
Bytes pattern(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 7 + i / 13) & 0xff);
    return b;
}

// Returns a copy of the error, which outlives the catch block. An exception of another type is not
// caught here and fails the test by itself.
template <typename F>
ArchiveError archiveErrorOf(F&& f)
{
    try {
        f();
    } catch (const ArchiveError& e) {
        return e;
    }
    // ADD_FAILURE does not stop the test, so a value is still due. The error returned may happen
    // to match what the caller expects, but the failure is already recorded.
    ADD_FAILURE() << "no ArchiveError";
    return ArchiveError(ArchiveErrorKind::inflateFailed, "none");
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the file is
// complete before a test opens it.
void writeArchive(const std::filesystem::path& p, const Bytes& b)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

} // namespace

TEST(ZipArchive, ListsAndExtractsStoredAndDeflatedMembersFromMemoryAndFromFile)
{
    const Bytes big = pattern(300'000); // several input and output chunks
    // The order here is the order of entries(), which the checks index by number. The third value
    // asks for deflate, and a name ending in a slash with no content makes a directory.
    const Bytes zip = makeZip({{"activities/", {}},
                               {"activities/1.gpx", bytesOf("<gpx/>")},
                               {"activities/2.fit", big, true}});
    TempDir dir;
    writeArchive(dir / "e.zip", zip);
    // Both ways of opening must give the same results. open runs while this list is built, so the
    // file has to be written first.
    for (const auto& archive : {ZipArchive(zip), ZipArchive::open(dir / "e.zip")}) {
        // An ASSERT, since the lines below index three entries.
        ASSERT_EQ(archive.entries().size(), 3u);
        EXPECT_TRUE(archive.entries()[0].isDirectory());
        EXPECT_FALSE(archive.entries()[1].isDirectory());
        EXPECT_EQ(archive.entries()[1].path, "activities/1.gpx");
        EXPECT_EQ(archive.entries()[2].compressionMethod, 8);
        EXPECT_EQ(archive.entries()[2].uncompressedSize, big.size());
        EXPECT_EQ(archive.extract(archive.entries()[1]), bytesOf("<gpx/>"));
        EXPECT_EQ(archive.extract(archive.entries()[2]), big);
        EXPECT_TRUE(archive.extract(archive.entries()[0]).empty());
    }
}

TEST(ZipArchive, FindsTheEndRecordBehindTheLongestCommentOnly)
{
    // The comment length is a 16-bit field, so 65,535 is its maximum and the end record starts at
    // most 22 + 65,535 = 65,557 bytes before the end of the data.
    const std::string comment(65535, 'c');
    const ZipArchive withComment(makeZip({{"a.gpx", bytesOf("x")}}, comment));
    EXPECT_EQ(withComment.entries().size(), 1u);

    Bytes farther = makeZip({{"a.gpx", bytesOf("x")}}, comment);
    farther.push_back(0); // one byte more than the longest comment allows
    EXPECT_EQ(archiveErrorOf([&] { ZipArchive{farther}; }).kind(), ArchiveErrorKind::notAZipFile);

    const Bytes empty = makeZip({});
    // With no members the archive is the end record alone. This has to hold for the next check,
    // where dropping one byte leaves 21, too few for a record, and breaks its signature.
    ASSERT_EQ(empty.size(), 22u);
    EXPECT_TRUE(ZipArchive(empty).entries().empty());
    EXPECT_EQ(archiveErrorOf([&] { ZipArchive{Bytes(empty.begin() + 1, empty.end())}; }).kind(),
              ArchiveErrorKind::notAZipFile);
    // Long enough for an end record, but without its signature.
    EXPECT_EQ(archiveErrorOf([&] { ZipArchive{Bytes(100, 0)}; }).kind(), ArchiveErrorKind::notAZipFile);
}

TEST(ZipArchive, RecordedSizesDecideWhatComesOut)
{
    // The fourth value replaces the recorded uncompressed size and leaves the data whole. A
    // deflated member stops at that size, so 1000 gives the first 1000 of 5000 bytes and 0 gives
    // none, while the stored member recorded as 7 still gives all 5000.
    const Bytes content = pattern(5000);
    const ZipArchive archive(makeZip({
        {"zero", content, true, 0u},
        {"cut", content, true, 1000u},
        {"stored", content, false, 7u},
        {"bad\xff\xfe.gpx", bytesOf("x")},
    }));
    const auto& e = archive.entries();
    EXPECT_TRUE(archive.extract(e[0]).empty());
    EXPECT_EQ(archive.extract(e[1]), Bytes(content.begin(), content.begin() + 1000));
    EXPECT_EQ(archive.extract(e[2]), content);
    // Each of the two bytes that are not UTF-8 becomes one U+FFFD, written EF BF BD, so the path
    // is valid text.
    EXPECT_EQ(e[3].path, "bad\xEF\xBF\xBD\xEF\xBF\xBD.gpx");
}

TEST(ZipArchive, RefusesBrokenMembersWithTheirTexts)
{
    Bytes zip = makeZip({{"activities/a.gpx", pattern(100)}, {"b", bytesOf("x"), false, {}, std::uint16_t(12)}});
    // Opening succeeds although member b has a method that cannot be read. The refusal comes when
    // that member is extracted, so the others stay usable.
    ZipArchive archive(zip);
    const auto& e = archive.entries();
    const auto unsupported = archiveErrorOf([&] { archive.extract(e[1]); });
    EXPECT_EQ(unsupported, ArchiveError::unsupportedCompression(12));
    EXPECT_EQ(unsupported.method(), 12);

    // extract works from the entry it is handed, so altering a copy is enough to send it to a
    // wrong place. At offset 1 there is no local header signature.
    auto moved = e[0];
    moved.localHeaderOffset = 1;
    EXPECT_EQ(archiveErrorOf([&] { archive.extract(moved); }),
              ArchiveError::corrupted("local header invalide: activities/a.gpx"));
    // The member's data begins after its local header, so a size equal to the whole archive must
    // run past its end.
    auto longer = e[0];
    longer.compressedSize = zip.size();
    EXPECT_EQ(archiveErrorOf([&] { archive.extract(longer); }),
              ArchiveError::corrupted("entrée tronquée: activities/a.gpx"));
    // The stored bytes 0, 7, 14 are now read as deflate: the 0 opens a stored block, whose two
    // length fields need four bytes where two are left.
    auto notDeflate = e[0];
    notDeflate.compressionMethod = 8;
    notDeflate.compressedSize = 3; // a stream that breaks off
    EXPECT_EQ(archiveErrorOf([&] { archive.extract(notDeflate); }).kind(), ArchiveErrorKind::inflateFailed);
}

TEST(ZipArchive, RefusesMembersRecordedLargerThanTheCap)
{
    // The first member holds 1000 bytes but is recorded as 4,294,967,295. The default cap refuses
    // it on the recorded size, not on what would come out.
    ZipArchive archive(makeZip({{"a.fit", pattern(1000), true, 0xffffffffu}, {"b.fit", pattern(1000)}}));
    EXPECT_EQ(archiveErrorOf([&] { archive.extract(archive.entries()[0]); }),
              ArchiveError::corrupted("entrée trop volumineuse: a.fit"));
    // A new cap applies to an archive already open. 1000 bytes against 999 is the smallest excess.
    archive.setMaxMemberSize(999);
    EXPECT_EQ(archiveErrorOf([&] { archive.extract(archive.entries()[1]); }),
              ArchiveError::corrupted("entrée trop volumineuse: b.fit"));
}

TEST(ZipArchive, RefusesBrokenCentralDirectories)
{
    Bytes zip = makeZip({{"activities/a.gpx", bytesOf("x")}});
    const std::size_t end = zip.size() - 22;
    // The one directory header is 46 fixed bytes and the 16 of "activities/a.gpx", so it starts 62
    // bytes before the end record. Another member name changes the 16.
    const std::size_t directory = end - 46 - 16;

    Bytes badSignature = zip;
    badSignature[directory] = 0;
    EXPECT_EQ(archiveErrorOf([&] { ZipArchive{badSignature}; }),
              ArchiveError::corrupted("central directory header invalide"));

    // Bytes 28 and 29 of the header hold the name length, low byte first. Both at 0xff make it
    // 65,535.
    Bytes longName = zip;
    longName[directory + 28] = 0xff; // the name would run past the data
    longName[directory + 29] = 0xff;
    EXPECT_EQ(archiveErrorOf([&] { ZipArchive{longName}; }), ArchiveError::corrupted("nom d'entrée tronqué"));

    Bytes zip64 = zip; // ZIP64 marks the directory offset as all ones, but no ZIP64 record says where it is
    // Bytes 16 to 19 of the end record hold the directory offset.
    for (int i = 0; i < 4; ++i)
        zip64[end + 16 + static_cast<std::size_t>(i)] = 0xff;
    EXPECT_EQ(archiveErrorOf([&] { ZipArchive{zip64}; }).kind(), ArchiveErrorKind::incompleteDirectory);
}

namespace {

// Name and content both carry the index, so an entry that is skipped, repeated or paired with
// another's data shows up as a mismatch.
std::vector<ZipMember> numberedMembers(std::size_t count)
{
    std::vector<ZipMember> members;
    members.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        members.emplace_back("activities/" + std::to_string(i) + ".gpx", bytesOf(std::to_string(i)));
    return members;
}

} // namespace

TEST(ZipArchive, ReadsEveryMemberOfLargeDirectories)
{
    // ZIP64 (its end record, locator and extra fields), and plain archives
    // whose 16-bit entry count wrapped past 65,535.
    struct Case {
        const char* what;
        std::size_t members;
        ZipLayout layout;
    };
    // The field holds the count modulo 65,536: 70,000 members are recorded as 4,464. A reader that
    // stopped there would lose the rest without an error. The small case has ZIP64 records
    // although its count would fit the plain field.
    for (const Case& c : {Case{"ZIP64", 70'000, {.zip64 = true, .recordedCount = {}}}, Case{"wrapped count", 70'000, {}},
                          Case{"count wrapped to 34,464", 100'000, {}}, Case{"small ZIP64", 3, {.zip64 = true, .recordedCount = {}}}}) {
        const auto members = numberedMembers(c.members);
        // The comment moves the end record away from the end of the data, so it has to be searched
        // for in these layouts too.
        const ZipArchive archive(makeZip(members, "commentaire", c.layout));
        ASSERT_EQ(archive.entries().size(), c.members) << c.what;
        // First, middle and last: for 70,000 members these are 0, 35,000 and 69,999, the last two
        // beyond the wrapped count.
        for (const std::size_t i : {std::size_t{0}, c.members / 2, c.members - 1}) {
            const auto& entry = archive.entries()[i];
            EXPECT_EQ(entry.path, members[i].path) << c.what;
            EXPECT_EQ(archive.extract(entry), members[i].content) << c.what;
        }
    }
}

// A wrong count is refused in both directions, when the archive is opened, so no partial list is
// handed out. Unlike the wrapped counts above, 7 or 3 for 5 members is not off by a multiple of
// 65,536.
TEST(ZipArchive, RefusesADirectoryThatCannotBeReadWhole)
{
    const auto members = numberedMembers(5);
    struct Case {
        const char* what;
        Bytes zip;
    };
    Bytes shortened = makeZip(members);
    const std::size_t end = shortened.size() - 22;
    // Bytes 12 to 15 of the end record hold the directory size, low byte first. Five headers of 62
    // bytes make 310, or 0x136, so lowering the low byte gives 309 without a borrow.
    shortened[end + 12] = static_cast<std::uint8_t>(shortened[end + 12] - 1); // one byte short of the directory
    const std::vector<Case> cases{
        {"count above the directory", makeZip(members, {}, {.recordedCount = 7})},
        {"count below the directory", makeZip(members, {}, {.recordedCount = 3})},
        {"ZIP64 count below the directory", makeZip(members, {}, {.zip64 = true, .recordedCount = 4})},
        {"directory size cutting a header", shortened},
    };
    for (const auto& c : cases) {
        const auto error = archiveErrorOf([&] { ZipArchive{c.zip}; });
        EXPECT_EQ(error.kind(), ArchiveErrorKind::incompleteDirectory) << c.what;
        // The text may change freely, but it has to say something.
        EXPECT_FALSE(error.detail().empty()) << c.what;
    }
}

// A path that cannot be read as a file is not a damaged archive, so it gives another exception
// type than ArchiveError. A directory counts as such a path.
TEST(ZipArchive, OpeningAMissingFileThrowsTheFileSystemError)
{
    TempDir dir;
    EXPECT_THROW(ZipArchive::open(dir / "missing.zip"), std::filesystem::filesystem_error);
    EXPECT_THROW(ZipArchive::open(dir.path()), std::filesystem::filesystem_error);
}

TEST(Gzip, ReadsEveryHeaderField)
{
    const Bytes content = pattern(20'000);
    // Each flag bit alone, then 0x1e with the four that add bytes to the header, and 0x1f with all
    // five. A field skipped by a wrong length would make inflating start at the wrong byte.
    for (int flags : {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1e, 0x1f})
        EXPECT_EQ(Gzip::decompress(makeGzip(content, static_cast<std::uint8_t>(flags))), content) << flags;
}

// A gzip file whose bytes are not those that were compressed is refused
// whole, never read as far as it goes: a flipped byte in a stored block still
// inflates (only the CRC-32 tells), a false length would cut or pad the
// content, and bytes after the member are no part of it.
TEST(Gzip, RefusesAMemberThatIsNotWhatWasCompressed)
{
    const Bytes content = bytesOf("<gpx><trk><trkseg><trkpt lat=\"45.1\" lon=\"6.2\"/></trkseg></trk></gpx>");
    const Bytes good = makeGzip(content, 0x08);
    Bytes stored{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    // Level 0 keeps the text as it is inside stored blocks, which lets the test find and change a
    // character of it.
    const Bytes storedBlocks = Deflate::compress(content, 0).value();
    stored.insert(stored.end(), storedBlocks.begin(), storedBlocks.end());
    // The last eight bytes are the CRC-32 and length of the uncompressed content, so the trailer
    // of the deflated file fits the stored one as well.
    const Bytes trailer(good.end() - 8, good.end());
    stored.insert(stored.end(), trailer.begin(), trailer.end());
    // The file put together by hand must read well before a byte is flipped, or its refusal would
    // prove nothing about the flip.
    ASSERT_EQ(Gzip::decompress(stored), content);
    Bytes flippedByte = stored;
    const Bytes latitude = bytesOf("45.1");
    const auto digit = std::search(flippedByte.begin(), flippedByte.end(), latitude.begin(), latitude.end()) + 3;
    ASSERT_NE(digit, flippedByte.end());
    *digit = '7'; // another latitude, and a file that still reads as GPX
    Bytes wrongCrc = good;
    wrongCrc[good.size() - 8] ^= 0x80;
    const auto withTail = [&](const Bytes& tail) {
        Bytes b = good;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // The first member is whole here, and still nothing of it may be returned.
    Bytes badSecondMember = good;
    const Bytes second = wrongCrc;
    badSecondMember.insert(badSecondMember.end(), second.begin(), second.end());

    struct Case {
        const char* what;
        Bytes data;
        // The cases share one error kind, so this text is what tells which check refused the data.
        const char* detail;
    };
    const char* const crcText = "sa somme de contrôle (CRC-32) ne correspond pas à son contenu";
    const char* const lengthText = "la longueur inscrite à sa fin ne correspond pas à son contenu";
    const char* const tailText = "des octets qui ne sont pas du gzip suivent ses données";
    // The header's own CRC (its two low bytes, after the name) wrong by one bit.
    Bytes wrongHeaderCrc = makeGzip(content, 0x0a);
    // Ten fixed bytes and a six-byte name field, its closing zero included, put the header CRC at
    // 16 and 17.
    wrongHeaderCrc[16] ^= 0x01;
    // The flags are byte 3. The bit is added to the name flag, 0x08 | 0x20 = 0x28, so the header
    // stays readable apart from it.
    const auto reservedFlag = [&](std::uint8_t flag) {
        Bytes b = good;
        b[3] |= flag;
        return b;
    };
    const char* const reservedText = "son en-tête porte des indicateurs réservés";
    // The third argument of makeGzip replaces the recorded length: 10 and 1000 stand against a
    // content of 68 bytes. The short trailer keeps five of its eight bytes.
    const std::vector<Case> cases{
        {"a byte flipped in a stored block", flippedByte, crcText},
        {"a wrong header CRC", wrongHeaderCrc, "la somme de contrôle de son en-tête ne correspond pas à l’en-tête"},
        {"reserved flag 0x20", reservedFlag(0x20), reservedText},
        {"reserved flag 0x40", reservedFlag(0x40), reservedText},
        {"reserved flag 0x80", reservedFlag(0x80), reservedText},
        {"a wrong CRC-32", wrongCrc, crcText},
        {"a second member with a wrong CRC-32", badSecondMember, crcText},
        {"a length below the content", makeGzip(content, 0, 10), lengthText},
        {"a length above the content", makeGzip(content, 0, 1000), lengthText},
        {"bytes after the member", withTail(bytesOf("garbage")), tailText},
        {"zeros after the member", withTail(Bytes(4, 0)), tailText},
        {"a trailer cut short", Bytes(good.begin(), good.end() - 3), "il s’arrête avant la fin de ses données"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(archiveErrorOf([&] { Gzip::decompress(c.data); }),
                  ArchiveError(ArchiveErrorKind::damagedMember, c.detail))
            << c.what;
    // What begins as a member after the first one is read as one, and refused when it is not whole.
    EXPECT_EQ(archiveErrorOf([&] { Gzip::decompress(withTail(Bytes{0x1f, 0x8b, 8})); }),
              ArchiveError::corrupted("gzip trop court"));
}

TEST(Gzip, ReadsEveryMemberOfAConcatenatedFile)
{
    const Bytes a = pattern(3000);
    const Bytes b = bytesOf("second member");
    // The first member has a name and the second has none, so each header must be read by its own
    // flags. The result is both contents in order, 3000 + 13 bytes.
    Bytes file = makeGzip(a, 0x08);
    const Bytes second = makeGzip(b);
    file.insert(file.end(), second.begin(), second.end());
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(Gzip::decompress(file), expected);
}

TEST(Gzip, RefusesBrokenFilesWithTheirTexts)
{
    const Bytes good = makeGzip(bytesOf("hello, gzip"), 0x08);
    Bytes badMethod = good;
    badMethod[2] = 7;
    // The flags announce a name, but no zero ends it. At 30 bytes the file is not refused as too
    // short first.
    Bytes unterminated{0x1f, 0x8b, 8, 0x08, 0, 0, 0, 0, 0, 3};
    unterminated.insert(unterminated.end(), 20, 'n');
    // The extra field is announced as 9 bytes long. It takes 9 of the 17 zeros and leaves 8, just
    // the trailer, so nothing remains to inflate.
    Bytes emptyPayload{0x1f, 0x8b, 8, 0x04, 0, 0, 0, 0, 0, 3, 0x09, 0};
    emptyPayload.insert(emptyPayload.end(), 17, 0);
    // The low three bits of 0xff mark a last block of type 3, which deflate reserves, so inflating
    // fails at the first byte.
    Bytes notDeflate{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    notDeflate.insert(notDeflate.end(), 12, 0xff);

    struct Case {
        Bytes data;
        ArchiveError error;
    };
    // 18 bytes are no more than a header and a trailer. In the run of 0x1f the first signature
    // byte is right and the second is wrong.
    const std::vector<Case> cases{
        {Bytes(good.begin(), good.begin() + 18), ArchiveError::corrupted("gzip trop court")},
        {Bytes(30, 0x1f), ArchiveError::corrupted("signature gzip invalide")},
        {badMethod, ArchiveError::unsupportedCompression(7)},
        {unterminated, ArchiveError::corrupted("chaîne gzip non terminée")},
        {emptyPayload, ArchiveError::corrupted("payload gzip vide")},
        {notDeflate, ArchiveError(ArchiveErrorKind::inflateFailed)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(archiveErrorOf([&] { Gzip::decompress(c.data); }), c.error) << c.error.what();
    // The second argument limits the size of the content: 5000 bytes against 4999.
    EXPECT_EQ(archiveErrorOf([&] { Gzip::decompress(makeGzip(pattern(5000)), 4999); }),
              ArchiveError::corrupted("contenu gzip trop volumineux"));
}
