#pragma once
// The one message that ends an import: every file that was not imported, with
// its reason, whatever the mix, so that three bad files do not leave the user
// with one dialog about one of them.

#include <QString>

#include <vector>

namespace corvel {

struct ImportFailure {
    QString fileName;
    QString reason; ///< a French sentence
};

/// Empty for no failure; the classic sentence for one; for several, a count
/// then one line per file (at most `maximumListed`, then how many more).
QString importFailureSummary(const std::vector<ImportFailure>& failures);

inline constexpr std::size_t maximumListedImportFailures = 20;

/// The reason given for a file left out as the likely copy of a stored activity.
QString probableDuplicateReason();
/// The reason given for a file whose very bytes an activity already keeps.
QString alreadyStoredReason();

} // namespace corvel
