// The exports' state in the toolbar and the alert "Export du raid", the stages' GPX files and the
// raid's copy.
#include "Corvel/Raid/RaidScreenModel.h"

#include <QCoreApplication>
#include <QPointer>

#include "Corvel/Raid/RaidGpxExport.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/FailureText.h"
#include "Corvel/Style/Formatters.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

// Runs the GPX export and holds the progress and error state it shares with other exports.
// reportExport and endExport let another export drive the same fields, and isExporting_ bars a GPX
// export from starting while one is under way. The files are written off the main thread, and
// their progress is queued back to it. An error stays until clearExportError or a newer error.
QString RaidScreenModel::exportProgressText() const
{
    return exportStatus_.isEmpty() ? Formatters::percent(exportProgress_) : exportStatus_;
}

void RaidScreenModel::reportExportError(const QString& message)
{
    exportError_ = message;
    emit exportChanged();
}

void RaidScreenModel::clearExportError()
{
    if (!exportError_)
        return;
    exportError_.reset();
    emit exportChanged();
}

void RaidScreenModel::reportExport(double fraction, const QString& status)
{
    isExporting_ = true;
    exportProgress_ = fraction;
    exportStatus_ = status;
    emit exportChanged();
}

void RaidScreenModel::endExport(std::optional<QString> error)
{
    isExporting_ = false;
    exportProgress_ = 0;
    exportStatus_.clear();
    // Without a new error, one reported earlier stays for the alert to show.
    if (error)
        exportError_ = std::move(error);
    emit exportChanged();
}

QCoro::Task<> RaidScreenModel::exportStagesGPX(std::filesystem::path chosen)
{
    const Raid* stored = raid();
    if (!stored || isExporting_)
        co_return;
    auto alive = alive_;
    // Set before the wait, so that a second call returns at the check above.
    isExporting_ = true;
    exportProgress_ = 0;
    exportStatus_ = QStringLiteral("Export des GPX…");
    emit exportChanged();
    QPointer<RaidScreenModel> self(this);
    SqliteActivityRepository* repository = &services_.repository();
    // The name and the stages are copied into the task, because a reload can replace raid_ and
    // members_ while it runs.
    auto writing = offMainThread([repository, chosen, name = stored->name, stages = members_, self] {
        return writeRaidGPXFiles(*repository, chosen, name, stages, [self](int done, int total) {
            // Posted to the main thread, where the screen may be gone by then.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, done, total] {
                    if (!self || !self->isExporting_)
                        return;
                    // With 3 of 12 done this gives 0.25; a total of 0 counts as complete instead
                    // of dividing by zero.
                    self->exportProgress_ = total > 0 ? double(done) / total : 1.0;
                    emit self->exportChanged();
                },
                Qt::QueuedConnection);
        });
    });
    auto outcome = co_await writing;
    if (!*alive)
        co_return;
    isExporting_ = false;
    exportStatus_.clear();
    if (!outcome) {
        exportError_ = QString::fromStdString(describeFailure(outcome.error).description);
    } else {
        const QString failure = raidGpxExportFailureText(*outcome.value);
        if (!failure.isEmpty())
            exportError_ = failure;
        // Does not depend on the failure text: the folder can be shown along with an error, as
        // long as folderFailure is not set.
        if (!outcome.value->folderFailure)
            reveal_(outcome.value->folder);
    }
    emit exportChanged();
}

QCoro::Task<> RaidScreenModel::duplicate()
{
    const Raid* stored = raid();
    if (!stored)
        co_return;
    co_await services_.libraryJobs().duplicateRaid(*stored, members_);
}

} // namespace corvel
