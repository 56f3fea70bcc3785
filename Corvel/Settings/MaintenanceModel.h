#pragma once
// What the "Maintenance" pane starts and shows, without widgets: five
// whole-library jobs of the hub, where each stands and the outcome of its
// last run. Nobody waits for a job: it keeps running when the pane closes,
// and what it publishes comes through `changed`.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <optional>

namespace corvel {

class AppServices;
class JobProgress;

class MaintenanceModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lastSummary READ lastSummary NOTIFY changed)

public:
    enum Job { renaming, sources, reprocessing, rebuild, deletion };

    explicit MaintenanceModel(AppServices& services, QObject* parent = nullptr);

    void start(Job job);
    /// Where the job stands; the rebuild and the deletion share one record.
    const JobProgress& progress(Job job) const;
    /// What the last job of the hub did, whichever it was; null for none.
    QString lastSummary() const;
    /// What the job's own last run ended with (what it did, or its failure):
    /// null for none, and while it runs.
    QString outcome(Job job) const;

    /// What the deletion of everything would take: the library's activities and routes.
    struct Contents {
        std::size_t activities = 0;
        std::size_t routes = 0;
    };
    /// Counted off the main thread; nothing when the store cannot be read.
    QCoro::Task<std::optional<Contents>> contents() const;

signals:
    /// A job moved on, or the last outcome changed.
    void changed();

private:
    AppServices& services_;
};

} // namespace corvel
