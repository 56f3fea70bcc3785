#include "CorvelCore/Import/GPXParser.h"

#include <algorithm>
#include <fstream>

#include "CorvelCore/Import/GPXParserDelegate.h"
#include "CorvelCore/Import/XmlParser.h"
#include "CorvelCore/Import/XmlValues.h"
#include "CorvelCore/Platform/WholeFile.h"

namespace corvel::GPXParser {

namespace {

ParsedTrack outcome(GPXParserDelegate& delegate, const std::optional<XmlParser::Failure>& failure)
{
    if (delegate.pendingError())
        throw *delegate.pendingError();
    if (failure) {
        throw GPXParseError(failure->kind == XmlParser::Failure::Kind::unknownEncoding
                                ? GPXParseErrorKind::unknownEncoding
                                : GPXParseErrorKind::xmlError,
                            failure->description);
    }
    if (!delegate.hasPoints() && !delegate.namesASource())
        throw delegate.unreadablePoint().value_or(GPXParseError(GPXParseErrorKind::noTracks));
    return std::move(delegate).record();
}

ParsedTrack readOnce(std::string_view bytes)
{
    // Nearly every file is plain XML, read without expat; any other is read
    // again from its start by expat, whose failure is the one told.
    {
        XmlParser parser;
        GPXParserDelegate delegate(parser);
        XmlPlainScanner<GPXParserDelegate> scanner(delegate);
        if (parser.readPlain(bytes, scanner))
            return outcome(delegate, std::nullopt);
    }
    XmlParser parser;
    GPXParserDelegate delegate(parser);
    const auto failure = parser.parse(bytes, delegate);
    return outcome(delegate, failure);
}

// The second read, with address-prefixed tag names rewritten; rethrows the
// first failure when it does not apply.
ParsedTrack readRewritten(std::string_view bytes, const GPXParseError& first)
{
    if (first.kind() != GPXParseErrorKind::xmlError || !XmlValues::isValidUtf8(bytes))
        throw first;
    const auto rewritten = rewriteAddressTagNames(bytes);
    if (!rewritten)
        throw first;
    return readOnce(*rewritten);
}

// Whether the tag open where a read of the file ended has "://" in it up to
// a few bytes past that point, as an address-prefixed name does.
bool endsInAddressTag(const std::filesystem::path& path, std::size_t offset)
{
    constexpr std::size_t before = 512;
    constexpr std::size_t after = 8;
    std::ifstream in(path, std::ios::binary);
    const std::size_t start = offset > before ? offset - before : 0;
    std::string window(offset - start + after, '\0');
    in.seekg(static_cast<std::streamoff>(start));
    in.read(window.data(), static_cast<std::streamsize>(window.size()));
    window.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    const std::size_t open = window.rfind('<', std::min(offset - start, window.size()));
    return open != std::string::npos && window.find("://", open) != std::string::npos;
}

bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isNameStart(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) noexcept { return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

} // namespace

std::optional<std::string> rewriteAddressTagNames(std::string_view text)
{
    std::string out;
    bool changed = false;
    std::size_t copied = 0; // text before this index is already in `out`
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        std::size_t start = i + 1;
        const bool closing = start < text.size() && text[start] == '/';
        if (closing)
            ++start;
        std::size_t end = start;
        while (end < text.size() && text[end] != '>' && !isBlank(text[end]))
            ++end;
        const std::string_view token = text.substr(start, end - start);
        const bool followedRight = end < text.size() && (text[end] == ' ' || text[end] == '>');
        const std::size_t colon = token.rfind(':');
        const std::size_t scheme = token.find("://");
        bool match = followedRight && colon != std::string_view::npos && scheme != std::string_view::npos
            && scheme + 3 <= colon && colon + 1 < token.size() && isNameStart(token[colon + 1]);
        for (std::size_t k = colon + 2; match && k < token.size(); ++k)
            match = isNameChar(token[k]);
        if (!match) {
            // Every later "<" of the same run sees a suffix of it, with the same
            // end and the same last colon, so none of them can match either.
            i = end > i + 1 ? end : i + 1;
            continue;
        }
        out.append(text.substr(copied, i - copied));
        out += '<';
        if (closing)
            out += '/';
        out.append(token.substr(colon + 1));
        out += text[end];
        copied = end + 1;
        i = end + 1;
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    out.append(text.substr(copied));
    return out;
}

ParsedTrack parse(std::string_view bytes)
{
    try {
        return readOnce(bytes);
    } catch (const GPXParseError& first) {
        return readRewritten(bytes, first);
    }
}

ParsedTrack parse(std::span<const std::uint8_t> bytes)
{
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

ParsedTrack parseFile(const std::filesystem::path& path)
{
    {
        XmlParser parser;
        GPXParserDelegate delegate(parser);
        XmlPlainScanner<GPXParserDelegate> scanner(delegate);
        if (parser.readPlainFile(path, scanner))
            return outcome(delegate, std::nullopt);
    }
    XmlParser parser;
    GPXParserDelegate delegate(parser);
    const auto failure = parser.parseFile(path, delegate);
    try {
        return outcome(delegate, failure);
    } catch (const GPXParseError& first) {
        // Only a file that broke off in an address-prefixed tag is held
        // whole, for the second read: a file of zeros or a hostile tag ends
        // at its first bytes.
        if (first.kind() != GPXParseErrorKind::xmlError || !failure || !endsInAddressTag(path, failure->byteOffset))
            throw;
        return readRewritten(readWholeFile(path), first);
    }
}

} // namespace corvel::GPXParser
