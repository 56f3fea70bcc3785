#pragma once
// Helpers of the map screens' tests.

#include <QCoreApplication>
#include <QTest>

#include "CorvelMapKit/TileSession.h"

namespace corvel::test {

/// Declared after a session and before the maps that use it: when it goes, the
/// maps are gone and their cancelled requests are let finish, so that no
/// request outlives the session.
struct DrainRequests {
    TileSession& session;
    ~DrainRequests()
    {
        // The limit only ends a request that never finishes; the session's end reports it then.
        static_cast<void>(QTest::qWaitFor([&] { return session.inFlight(QStringLiteral("127.0.0.1")) == 0; }, 30000));
        QCoreApplication::processEvents();
    }
};

} // namespace corvel::test
