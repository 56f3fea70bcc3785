#pragma once
// One activity taken out of the library as a GPX 1.1 file: written where the
// user chooses in a save panel, or into the private share folder for the share
// dialog. Both read the stored track, never the imported file, and write
// atomically; the store read, the decoding and the writing run off the main
// thread.

#include <QString>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "CorvelCore/Platform/ComponentError.h"
#include "CorvelCore/Track/ActivitySummary.h"

namespace corvel {

class SavePanel;
class SqliteActivityRepository;

enum class ExportErrorKind {
    noTrackData,   ///< no stored track, or an empty one
    userCancelled, ///< the save panel was cancelled (no text)
    writeFailed,   ///< the file could not be written
};

std::string_view errorKindName(ExportErrorKind kind) noexcept;
/// The user's sentence; a null text for `userCancelled`.
QString localizedDescription(ExportErrorKind kind);

using ExportError = ComponentError<ExportErrorKind>;

/// The title with every "/" replaced by "-", then "." and the extension.
QString proposedFileName(std::string_view title, std::string_view extension);

/// Asks `panel` where to write the activity's track and writes it there.
/// Store, decoding and writer failures pass unchanged, before any panel.
QCoro::Task<std::filesystem::path> exportActivityAsGPX(ActivitySummary activity, SqliteActivityRepository& repository,
                                                       SavePanel& panel);

/// Writes the activity's track into `folder` under the proposed name,
/// replacing an earlier file of that name; returns its path.
QCoro::Task<std::filesystem::path> writeTemporaryActivityGPX(ActivitySummary activity,
                                                             SqliteActivityRepository& repository,
                                                             std::filesystem::path folder);
QCoro::Task<std::filesystem::path> writeTemporaryActivityGPX(ActivitySummary activity,
                                                             SqliteActivityRepository& repository);

/// The folder of files written for sharing: "Corvel-share" under the runtime
/// folder ($XDG_RUNTIME_DIR), else "share" under the cache folder; created
/// with mode 0700 and brought back to it, so that other users cannot read or
/// plant files there. Throws ExportError(writeFailed) when it cannot be made.
std::filesystem::path privateShareFolder();

} // namespace corvel
