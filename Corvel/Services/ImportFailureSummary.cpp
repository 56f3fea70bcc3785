/*
 * Builds the closing message of an import from its list of failures, and holds the fixed sentences
 * used as reasons for files already in the library.
 */
#include "Corvel/Services/ImportFailureSummary.h"

namespace corvel {

QString importFailureSummary(const std::vector<ImportFailure>& failures)
{
    if (failures.empty())
        return QString();
    if (failures.size() == 1)
        return QStringLiteral("Échec de l'import de ") + failures.front().fileName + QStringLiteral(" : ") +
            failures.front().reason;
    QString text = QStringLiteral("%1 fichiers n'ont pas été importés :").arg(failures.size());
    // With 23 failures, 20 are listed and the last line says "et 3 autres"; with 21 it says "et 1
    // autre". With 20 or fewer, `more` is 0 and no such line is added.
    const std::size_t listed = std::min(failures.size(), maximumListedImportFailures);
    for (std::size_t i = 0; i < listed; ++i)
        text += QStringLiteral("\n• ") + failures[i].fileName + QStringLiteral(" : ") + failures[i].reason;
    if (const std::size_t more = failures.size() - listed; more > 0)
        text += more == 1 ? QStringLiteral("\n… et 1 autre.") : QStringLiteral("\n… et %1 autres.").arg(more);
    return text;
}

QString probableDuplicateReason()
{
    return QStringLiteral("Doublon probable d’une activité déjà dans la bibliothèque.");
}

QString alreadyStoredReason()
{
    return QStringLiteral("Déjà dans la bibliothèque : une activité en garde ce fichier, à l’identique.");
}

} // namespace corvel
