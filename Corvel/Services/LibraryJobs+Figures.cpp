// The figures' cache kept fresh: an activity's stored figures are those of
// the pause settings; when the settings change, at start and after any write
// that leaves figures of another rule (an edit, a type changed, a store of an
// earlier build), they are computed again from the stored tracks, off the
// main thread, one activity at a time.
#include "Corvel/Services/LibraryJobs.h"

#include "Corvel/Services/AppServices.h"

#include <QPointer>

#include <atomic>
#include <exception>
#include <memory>

#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SettingsWatch.h"

namespace corvel {

namespace {

// A refresh of fewer activities shows no progress line: it is over at once.
constexpr std::size_t quietRefresh = 20;

} // namespace

void LibraryJobs::keepFiguresFresh()
{
    if (figuresWatched_)
        return;
    figuresWatched_ = true;
    new SettingsWatch(
        hub_.defaults(), {PreferenceKeys::pauseThresholdMinutes.name, PreferenceKeys::pauseRadiusMeters.name},
        [this] { startFigureRefresh(); }, this);
    connect(&hub_, &AppServices::libraryRevisionChanged, this, [this] {
        // The refresh's own writes move the revision once; that pass finds nothing.
        if (!figureRefreshWrote_)
            startFigureRefresh();
    });
    startFigureRefresh();
}

void LibraryJobs::startFigureRefresh()
{
    if (figureRefreshRunning_) {
        figureRefreshAgain_ = true;
        return;
    }
    auto run = refreshFigures();
    Q_UNUSED(run);
}

QCoro::Task<int> LibraryJobs::refreshFigures()
{
    figureRefreshRunning_ = true;
    QPointer<LibraryJobs> self(this);
    int written = 0;
    do {
        figureRefreshAgain_ = false;
        const PauseRule rule = PauseRule::read(hub_.defaults());
        hub_.importer().setPauseRule(rule);
        SqliteActivityRepository* repository = &hub_.repository();
        // Progress lines go to the main thread; a quick pass says nothing.
        auto progress = [self](std::size_t done, std::size_t total) {
            if (total < quietRefresh)
                return;
            QMetaObject::invokeMethod(self, [self, done, total] {
                if (!self)
                    return;
                if (!self->figures_.running())
                    self->figures_.start(QStringLiteral("Calcul des chiffres des activités…"));
                self->figures_.report(QStringLiteral("Calcul des chiffres des activités : %1 sur %2")
                                          .arg(done)
                                          .arg(total),
                                      static_cast<double>(done) / static_cast<double>(total));
            });
        };
        auto refreshing = offMainThread([repository, rule, closing = hub_.closing(), progress] {
            return refreshStaleFigures(*repository, rule, [closing] { return closing->load(); }, progress);
        });
        auto outcome = co_await refreshing;
        if (!self)
            co_return written;
        if (!outcome) {
            consoleLine("Corvel: the activities' figures could not all be computed again");
            figures_.fail(QStringLiteral("Les chiffres de certaines activités n'ont pas pu être recalculés."));
            break;
        }
        written += *outcome.value;
        if (*outcome.value > 0) {
            figureRefreshWrote_ = true;
            hub_.setLibraryRevision(hub_.libraryRevision() + 1);
            figureRefreshWrote_ = false;
        }
    } while (figureRefreshAgain_);
    if (figures_.running())
        figures_.finish();
    figureRefreshRunning_ = false;
    co_return written;
}

} // namespace corvel
