#pragma once
// What the library window follows of the imports and copies, wherever they
// were asked: files dropped on the list, the watched folder's scans, the
// proposals waiting for their review, the last failure, a Strava export's
// outcome and a copy just made.
//
// A part of LibraryModel (`imports()`), on the main thread without widgets,
// over the hub's import flows; it keeps no state of its own.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"

namespace corvel {

class LibraryModel;

class LibraryImports final : public QObject {
    Q_OBJECT

public:
    explicit LibraryImports(LibraryModel& library);

    /// Files dropped on the list: analysed by the imports, which show the proposals and the outcome.
    void importFiles(std::vector<std::filesystem::path> files);
    /// A scan of the watched folder, at most as often as the imports allow.
    QCoro::Task<> scanWatchedFolder();
    /// Import proposals wait for their review.
    bool hasPendingImports() const;
    /// The last import's failure; null for none.
    QString importError() const;
    void dismissImportError();

signals:
    void pendingImportsChanged();
    void importErrorChanged();
    /// A Strava bulk export was imported; `summary` says what came of it.
    void stravaArchiveImported(const QString& summary);
    /// A copy of an activity was made, asked from any window.
    void copyMade(Uuid id);

private:
    LibraryModel& library_;
};

} // namespace corvel
