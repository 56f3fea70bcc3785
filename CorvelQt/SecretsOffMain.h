#pragma once
// Secret Service calls for the UI: a call to the keyring may wait as long as
// the store's deadline, so the windows hand it to one worker thread of their
// own, which runs the calls in the order they were asked (a key typed twice
// is stored in that order), and take its outcome back on their thread.

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include <utility>

#include "CorvelQt/OffMainThread.h"

namespace corvel {

/// The one thread on which the windows' Secret Service calls run.
QThreadPool* secretsThread();

/// Waits until every call handed to secretsThread() has ended (tests, and
/// before the objects those calls use go away).
void waitForSecretCalls();

/// Runs `work` on secretsThread() and gives its `Outcome` to `then` on
/// `context`'s thread; `then` is not called once `context` is gone, while
/// `work` still runs to its end. `work` must hold what it uses by value (or
/// objects that outlive the calls, such as the hub's settings).
template <typename F, typename Then>
void callSecretsOffMain(QObject* context, F work, Then then)
{
    using R = Outcome<OffMainResult<F>>;
    auto* watcher = new QFutureWatcher<R>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, then = std::move(then)]() mutable {
                         then(watcher->result());
                         watcher->deleteLater();
                     });
    watcher->setFuture(offMainThread(secretsThread(), std::move(work)));
}

} // namespace corvel
