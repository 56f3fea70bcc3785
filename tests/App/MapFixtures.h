#pragma once
// Helpers of the map screens' tests.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "CorvelMapKit/TileSession.h"

namespace corvel::test {

/// Declared after a session and before the maps that use it: when it goes, the
/// maps are gone and their cancelled requests are let finish, so that no
/// request outlives the session.
struct DrainRequests {
    TileSession& session;
    ~DrainRequests()
    {
        QElapsedTimer timer;
        timer.start();
        while (session.inFlight(QStringLiteral("127.0.0.1")) > 0 && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        QCoreApplication::processEvents();
    }
};

} // namespace corvel::test
