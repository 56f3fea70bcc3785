#include "Corvel/Services/SyncedFolderWatch.h"

#include <QPointer>

#include <optional>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/FailureText.h"
#include "Corvel/Services/PhotoFolderWatch.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

SyncedFolderWatch::SyncedFolderWatch(AppServices& hub) : QObject(&hub), hub_(hub)
{
    watch_ = new PhotoFolderWatch(this);
    if (const auto& container = hub_.driveContainer()) {
        if (const auto root = container->locate(); root && !root->empty())
            watch_->follow({}, {*root / "Documents"}, 0);
    }
    connect(watch_, &PhotoFolderWatch::foldersMoved, this, &SyncedFolderWatch::recheck);
    // A share mounted by hand over a folder inotify cannot see, a network
    // file system that says nothing: looked at again all the same.
    periodic_.setInterval(60 * 1000);
    connect(&periodic_, &QTimer::timeout, this, &SyncedFolderWatch::recheck);
    periodic_.start();
    recheck();
}

void SyncedFolderWatch::recheck()
{
    if (checking_) {
        again_ = true;
        return;
    }
    check();
}

QCoro::Task<> SyncedFolderWatch::check()
{
    QPointer<SyncedFolderWatch> self(this);
    checking_ = true;
    do {
        again_ = false;
        std::shared_ptr<DriveContainer> container = hub_.driveContainer();
        if (!container)
            break;
        // Away, else on a full disk (said as such: nothing is missing), else there.
        auto looking = offMainThread([container] { return std::pair(container->awayFolder(), container->fullFolder()); });
        auto looked = co_await looking;
        if (!self)
            co_return;
        if (!looked)
            continue;
        const auto& [away, full] = *looked.value;
        const QString text = away   ? QString::fromStdString(syncedFolderAwayText(away->string()))
                             : full ? QString::fromStdString(syncedFolderFullText(full->string()))
                                    : QString();
        if (text == awayText_)
            continue;
        const QString before = awayText_;
        awayText_ = text;
        if (away || full) {
            consoleLine(away ? "Corvel: the synced folder is away, nothing is written into it: " + away->string()
                             : "Corvel: the synced folder's disk is full: " + full->string());
            hub_.setImportError(text);
        } else {
            consoleLine("Corvel: the synced folder is back");
            // Its shared settings file, untouched while it was away, is read again.
            if (!before.isNull())
                hub_.cloudPreferences().syncedFolderBack();
            if (hub_.importError() == before)
                hub_.setImportError(QString());
        }
        emit awayChanged();
    } while (self && self->again_);
    if (self)
        checking_ = false;
}

} // namespace corvel
