#pragma once
// Where one long job stands: whether it runs, how far it got, the line it
// shows and the failure that ended it. The hub's services keep one per job;
// the screens watch its one change signal. Main thread only; `changed` fires
// once per update that changed something.

#include <QObject>
#include <QString>

#include <optional>

namespace corvel {

class JobProgress final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    explicit JobProgress(QObject* parent = nullptr) : QObject(parent) {}

    bool running() const noexcept { return running_; }
    /// From 0 to 1; 0 when the job does not count its steps.
    double fraction() const noexcept { return fraction_; }
    /// While the job runs, the line that says where it is; once it ended, what
    /// it did. Null for none (an empty text is a text).
    QString summary() const { return summary_; }
    /// The failure that ended the last run; null for none.
    QString error() const { return error_; }

    /// Running from the start, with `line` (none: no line yet); the error goes.
    void start(const QString& line = QString());
    /// A new line and, when given, a new fraction, the job still running.
    void report(const QString& line, std::optional<double> fraction = std::nullopt);
    void setFraction(double value);
    /// Ended, leaving `summary` (none: nothing to say).
    void finish(const QString& summary = QString());
    /// Ended on `error`, with no summary.
    void fail(const QString& error);
    /// Not running, nothing to show.
    void reset();

signals:
    void changed();

private:
    void assign(bool running, double fraction, const QString& summary, const QString& error);

    bool running_ = false;
    double fraction_ = 0;
    QString summary_;
    QString error_;
};

} // namespace corvel
