#pragma once
// Small track files written into temporary folders for the hub's tests, and a
// way to await the hub's coroutines from a test.

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Corvel/Services/JobProgress.h"
#include "CorvelQt/WaitFor.h"

#include <ostream>

/// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace corvel::test {

/// A timed GPX track of `points` points, one a minute from 07:00 UTC on the
/// given day of May 2024, going north from 45.0°N 6.0°E.
inline std::filesystem::path writeGpx(const std::filesystem::path& file, int day,
                                      const std::optional<std::string>& name = std::nullopt, int points = 5)
{
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<gpx version=\"1.1\" creator=\"Tests\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk>";
    if (name)
        body += "<name>" + *name + "</name>";
    body += "<trkseg>";
    for (int i = 0; i < points; ++i)
        body += fmt::format("<trkpt lat=\"{:.4f}\" lon=\"6.0000\"><ele>{}</ele>"
                            "<time>2024-05-{:02d}T07:{:02d}:00Z</time></trkpt>",
                            45.0 + 0.002 * i, 1000 + 5 * i, day, i);
    body += "</trkseg></trk></gpx>\n";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << body;
    return file;
}

inline std::filesystem::path writeBroken(const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "<gpx><trk><trkseg><trkpt lat=";
    return file;
}

/// What a job showed from the trace's making on: each new line while it runs
/// (a null text when it ends) and each change of its running flag.
class JobTrace {
public:
    explicit JobTrace(JobProgress& job) : job_(job), line_(currentLine())
    {
        QObject::connect(&job, &JobProgress::changed, &context_, [this] {
            const QString line = currentLine();
            if (line.isNull() != line_.isNull() || line != line_)
                lines.push_back(line_ = line);
            if (job_.running() != running_)
                flags.push_back(running_ = job_.running());
        });
    }
    JobTrace(const JobTrace&) = delete;
    JobTrace& operator=(const JobTrace&) = delete;

    std::vector<QString> lines;
    std::vector<bool> flags;

private:
    QString currentLine() const { return job_.running() ? job_.summary() : QString(); }

    JobProgress& job_;
    QString line_;
    bool running_ = job_.running();
    QObject context_;
};

/// Runs the task to its end, serving the event loop meanwhile.
template <typename T>
void await(QCoro::Task<T>&& task)
{
    corvel::waitOrThrow(std::move(task));
}

} // namespace corvel::test
