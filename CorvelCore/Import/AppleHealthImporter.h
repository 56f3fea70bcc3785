#pragma once
// Reads the workouts of an Apple Health export folder from its "export.xml",
// which can be gigabytes: the document is streamed through the XML parser in
// chunks and only Workout and FileReference elements are looked at. Route files are not
// opened; their paths are kept strictly inside the export folder.
//
// One scan at a time (calls from several threads wait for each other).

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Import/AppleHealthWorkout.h"
#include "CorvelCore/Import/XmlParser.h"
#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class AppleHealthImportErrorKind {
    exportXMLNotFound, ///< no "export.xml" in the export folder
    unreadable,        ///< it cannot be opened, or reading failed before any workout
};

std::string_view errorKindName(AppleHealthImportErrorKind kind) noexcept;
std::string_view localizedDescription(AppleHealthImportErrorKind kind) noexcept;

using AppleHealthImportError = ComponentError<AppleHealthImportErrorKind>;

/// What one scan read, and what it could not.
struct AppleHealthScan {
    std::vector<AppleHealthWorkout> workouts;
    /// The document broke off (malformed, cut short) after `workouts`: later ones are missing.
    bool cutShort = false;
    /// Workouts left out because they end before they start.
    std::size_t endingBeforeStart = 0;
    /// Workouts left out because their type, start or end cannot be read.
    std::size_t withoutTypeOrDates = 0;
};

class AppleHealthImporter {
public:
    /// As `scan`, with what was left out and whether the document was read to its end.
    AppleHealthScan scanExport(const std::filesystem::path& folder);

    /// The workouts in document order, leaving out those that end before they
    /// start; a negative or non-finite distance or duration is absent. A reading failure after at least one
    /// workout ends the scan with the workouts read so far.
    std::vector<AppleHealthWorkout> scan(const std::filesystem::path& folder);

    /// "apple_health_export" inside `folder` when it holds an "export.xml", else `folder`.
    static std::filesystem::path exportRoot(const std::filesystem::path& folder);

    /// Writes what a scan reads of the iPhone's "export.zip" into `folder`
    /// (existing, empty): its "export.xml" and the GPX files of its
    /// "workout-routes", found at the archive's top or in its one top folder.
    /// Throws the file's error, an ArchiveError, or
    /// AppleHealthImportError(exportXMLNotFound) for an archive without one.
    static void unpackExport(const std::filesystem::path& zipFile, const std::filesystem::path& folder);

    // Attribute readers of the export (exposed for tests); a figure that is
    // negative or not finite once converted is nothing.
    static std::optional<Date> parseExportDate(std::string_view text);
    static std::optional<double> distanceMeters(std::optional<std::string_view> value,
                                                std::optional<std::string_view> unit);
    static std::optional<double> durationSeconds(std::optional<std::string_view> value,
                                                 std::optional<std::string_view> unit);
    /// `root` + the route path with one leading "/" removed, or nothing when the
    /// path would lead outside `root` ("..", a symbolic link out of it).
    static std::optional<std::filesystem::path> routeFile(const std::filesystem::path& root, std::string_view path);

    /// The French title of a route file's own English name, "Route 2024-01-15
    /// 10:00am" → "Itinéraire — 15 janv. 2024, 10:00" (the wall time Apple
    /// wrote, as the rest of the library's dates read); nothing for another name.
    static std::optional<std::string> frenchRouteTitle(std::string_view name);

    /// Bytes handed to the parser at a time.
    static constexpr std::size_t chunkSize = XmlParser::chunkSize;

private:
    std::mutex mutex_;
};

} // namespace corvel
