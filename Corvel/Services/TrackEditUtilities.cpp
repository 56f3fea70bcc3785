/*
 * Reads a name out of GPX text, rebuilds a stage under another route, fills source claims with
 * file digests and handles temporary files. The functions share no state and do not call one
 * another. A missing name or digest comes back as an empty result; a folder that cannot be made
 * throws, while failed removals are ignored.
 */
#include "Corvel/Services/TrackEditUtilities.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "CorvelCore/Platform/Text.h"

namespace corvel {

std::optional<std::string> extractGPXName(std::string_view document)
{
    constexpr std::string_view open = "<name>";
    constexpr std::string_view close = "</name>";
    const auto start = document.find(open);
    if (start == std::string_view::npos)
        return std::nullopt;
    // Searching from past the opening tag keeps an earlier stray closing tag from giving a
    // negative length.
    const auto end = document.find(close, start + open.size());
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string text = Text::trimmed(document.substr(start + open.size(), end - start - open.size()));
    if (text.empty())
        return std::nullopt;

    // One pass, left to right: a decoded character never starts a reference.
    static constexpr struct { std::string_view reference; char character; } references[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            const std::string_view rest = std::string_view(text).substr(i);
            // The index jumps over the whole reference, so "&amp;lt;" gives "&lt;": five
            // characters become '&', then "lt;" is copied as it stands.
            for (const auto& r : references) {
                if (rest.substr(0, r.reference.size()) == r.reference) {
                    decoded += r.character;
                    i += r.reference.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            decoded += text[i++];
    }
    return decoded;
}

Stage copyStage(const Stage& stage, const Uuid& routeId, Date now)
{
    // stopWaypointId is kept, so it still matches only if the other route's waypoints keep their
    // identifiers, as duplicateRoute ensures.
    return Stage(Uuid::random(), routeId, stage.order, stage.name, stage.notes, stage.startIndex, stage.endIndex,
                 stage.stopWaypointId, stage.coverImageData, stage.endOffTrackLatitude, stage.endOffTrackLongitude,
                 stage.endConnectorData, stage.startConnectorData, stage.plannedDate, now, now);
}

void removeTemporaryFile(const std::filesystem::path& file) noexcept
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

PrivateTemporaryFolder::PrivateTemporaryFolder()
{
    // mkdtemp replaces the six X's in place, so the string must be writable and holds the real
    // path afterwards.
    std::string name = (std::filesystem::temp_directory_path() / "corvel-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr)
        throw std::filesystem::filesystem_error("cannot make a private temporary folder", name,
                                                std::error_code(errno, std::generic_category()));
    path_ = name;
}

PrivateTemporaryFolder::~PrivateTemporaryFolder()
{
    // An exception leaving a destructor would end the program, hence the overload that takes an
    // error code.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<CopySource> copySources(SqliteActivityRepository& repository, FileStorageService& storage,
                                    std::vector<CopySource> claims, const std::vector<Uuid>& sources)
{
    // Claims and sources are paired by index.
    if (claims.size() != sources.size())
        return {};
    for (std::size_t i = 0; i < claims.size(); ++i) {
        const auto summary = repository.fetchSummary(sources[i]);
        const std::optional<std::string> digest = summary && !summary->sourceFileName.empty()
            ? sourceDigest(storage.fileURL(summary->sourceFileName))
            : std::nullopt;
        // All or nothing: if the second of three sources has no digest, the first claim is dropped
        // too.
        if (!digest)
            return {};
        claims[i].digest = *digest;
    }
    return claims;
}

} // namespace corvel
