#include "CorvelCore/Import/TCXParser.h"

#include "CorvelCore/Import/FileBytes.h"
#include "CorvelCore/Import/TCXParserDelegate.h"
#include "CorvelCore/Import/XmlParser.h"

namespace corvel::TCXParser {

ParsedTrack parse(std::string_view bytes)
{
    XmlParser parser;
    TCXParserDelegate delegate;
    if (const auto failure = parser.parse(bytes, delegate))
        throw TCXParseError(TCXParseErrorKind::xmlError, *failure);
    if (delegate.pendingError())
        throw *delegate.pendingError();
    if (!delegate.hasPoints())
        throw TCXParseError(TCXParseErrorKind::noTracks);
    return std::move(delegate).record();
}

ParsedTrack parse(std::span<const std::uint8_t> bytes)
{
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

ParsedTrack parseFile(const std::filesystem::path& path) { return parse(std::string_view(readFileBytes(path))); }

} // namespace corvel::TCXParser
