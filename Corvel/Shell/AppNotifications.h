#pragma once
// The application's own notifications, posted with no object and no payload.
// "CorvelReloadMapTiles": the track maps fetch their visible tiles again.

#include <QObject>

namespace corvel {

class AppNotifications final : public QObject {
    Q_OBJECT

public:
    static AppNotifications& shared();

    void postReloadMapTiles() { emit reloadMapTiles(); }

signals:
    void reloadMapTiles();

private:
    AppNotifications() = default;
};

} // namespace corvel
