/*
 * Reads a TCX document by sending an XML parser's events to a delegate, first through the plain
 * reader and, when that declines, again from the start through expat. Both routes end in
 * tcxOutcome, which throws or moves the finished track out. Each attempt has its own parser and
 * delegate, so points gathered by an abandoned one never reach the result.
 */
#include "CorvelCore/Import/TCXParser.h"

#include "CorvelCore/Import/TCXParserDelegate.h"
#include "CorvelCore/Import/XmlParser.h"

namespace corvel::TCXParser {

namespace {

ParsedTrack tcxOutcome(TCXParserDelegate& delegate, const std::optional<XmlParser::Failure>& failure)
{
    // A parser failure outranks whatever was collected: points read before it are dropped, not
    // returned as a partial track.
    if (failure) {
        throw TCXParseError(failure->kind == XmlParser::Failure::Kind::unknownEncoding
                                ? TCXParseErrorKind::unknownEncoding
                                : TCXParseErrorKind::xmlError,
                            failure->description);
    }
    if (delegate.pendingError())
        throw *delegate.pendingError();
    // Asked before hasPoints(), because a file whose trackpoints all lack a position would
    // otherwise be told as noTracks.
    if (delegate.onlyPointsWithoutPosition())
        throw TCXParseError(TCXParseErrorKind::noPositions);
    if (!delegate.hasPoints())
        throw TCXParseError(TCXParseErrorKind::noTracks);
    return std::move(delegate).record();
}

} // namespace

ParsedTrack parse(std::string_view bytes)
{
    // Nearly every file is plain XML, read without expat, as GPX files are;
    // any other is read again from its start by expat, whose failure is the
    // one told.
    {
        XmlParser parser;
        TCXParserDelegate delegate;
        if (parser.readPlain(bytes, delegate))
            return tcxOutcome(delegate, std::nullopt);
    }
    XmlParser parser;
    TCXParserDelegate delegate;
    const auto failure = parser.parse(bytes, delegate);
    return tcxOutcome(delegate, failure);
}

ParsedTrack parse(std::span<const std::uint8_t> bytes)
{
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

ParsedTrack parseFile(const std::filesystem::path& path)
{
    {
        XmlParser parser;
        TCXParserDelegate delegate;
        if (parser.readPlainFile(path, delegate))
            return tcxOutcome(delegate, std::nullopt);
    }
    XmlParser parser;
    TCXParserDelegate delegate;
    const auto failure = parser.parseFile(path, delegate);
    return tcxOutcome(delegate, failure);
}

} // namespace corvel::TCXParser
