#pragma once
// Activities for the track-edit tests, made by really importing track files
// into a hub, and direct looks into its store.

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <QtGlobal>

#include "Corvel/Services/AppServices.h"
#include "CorvelQt/WaitFor.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/support/TextFile.h"

namespace corvel::test {

/// One point of a written file; `minute` after 07:00 UTC on 2 May 2024, or untimed.
struct FilePoint {
    double latitude;
    double longitude;
    std::optional<int> minute;
    std::optional<double> altitude;
};

/// `count` points going north from 45.0°N 6.0°E, one a minute (or untimed).
inline std::vector<FilePoint> northward(int count, bool timed = true)
{
    std::vector<FilePoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back({45.0 + 0.002 * i, 6.0 + 0.001 * (i % 2), timed ? std::optional(i) : std::nullopt,
                          1000.0 + 5 * i});
    return points;
}

struct GpxContent {
    std::string creator = "Tests";   ///< attribute text, already escaped
    std::string head;                ///< written before the track (metadata, waypoints)
    std::optional<std::string> name; ///< the track's name, already escaped
    std::optional<std::string> type; ///< the track's type
};

inline std::filesystem::path writeTrack(const std::filesystem::path& file, const std::vector<FilePoint>& points,
                                        const GpxContent& content = {})
{
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"" +
                       content.creator + "\" xmlns=\"http://www.topografix.com/GPX/1/1\">" + content.head + "<trk>";
    if (content.name)
        body += "<name>" + *content.name + "</name>";
    if (content.type)
        body += "<type>" + *content.type + "</type>";
    body += "<trkseg>";
    for (const FilePoint& p : points) {
        body += fmt::format("<trkpt lat=\"{:.6f}\" lon=\"{:.6f}\">", p.latitude, p.longitude);
        if (p.altitude)
            body += fmt::format("<ele>{:.1f}</ele>", *p.altitude);
        if (p.minute)
            body += fmt::format("<time>2024-05-02T{:02d}:{:02d}:00Z</time>", 7 + *p.minute / 60, *p.minute % 60);
        body += "</trkpt>";
    }
    body += "</trkseg></trk></gpx>\n";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << body;
    return file;
}

/// Imports the file as a confirmed proposal would be.
inline Uuid importFile(AppServices& hub, const std::filesystem::path& file, ActivityType type,
                       const std::string& title, std::optional<bool> isCourse = std::nullopt)
{
    const ImportProposal proposal = hub.importer().proposeImport(file);
    return hub.importer().commitImport(proposal, type, title, isCourse);
}

inline std::optional<ActivitySummary> summaryOf(AppServices& hub, const Uuid& id)
{
    for (ActivitySummary& s : hub.repository().fetchSummaries())
        if (s.id == id)
            return std::move(s);
    return std::nullopt;
}

/// The activity of that title; a failure of the test when there is none.
inline ActivitySummary titled(AppServices& hub, const std::string& title)
{
    for (const ActivitySummary& s : hub.repository().fetchSummaries())
        if (s.title == title)
            return s;
    ADD_FAILURE() << "no activity " << title;
    return {};
}

inline Track pointsOf(AppServices& hub, const Uuid& id)
{
    const auto blob = hub.repository().fetchTrackData(id);
    return blob ? TrackPointCodec::decodePointsOnly(*blob) : Track{};
}

inline std::optional<Uuid> editedFrom(AppServices& hub, const Uuid& id)
{
    return hub.persistence().read([&](StoreConnection& c) -> std::optional<Uuid> {
        auto row = c.prepare("SELECT editedFromActivityId FROM Activity WHERE id = ?1");
        row.bind(1, id);
        return row.step() ? row.uuid(0) : std::nullopt;
    });
}

/// One statement on the hub's own store file (triggers that refuse a write).
inline void execute(AppServices& hub, const std::string& sql)
{
    hub.persistence().write([&](StoreConnection& c) { c.execute(sql); });
}

template <typename T>
T run(QCoro::Task<T>&& task)
{
    return corvel::waitOrThrow(std::move(task));
}

/// Points TMPDIR at a folder for the life of the object.
class TemporaryDirectoryOverride {
public:
    explicit TemporaryDirectoryOverride(const std::filesystem::path& folder)
    {
        if (const char* old = std::getenv("TMPDIR"))
            saved_ = old;
        // Set through Qt, whose threads read the environment under the same lock.
        qputenv("TMPDIR", QByteArray(folder.c_str()));
    }
    ~TemporaryDirectoryOverride()
    {
        if (saved_)
            qputenv("TMPDIR", QByteArray(saved_->c_str()));
        else
            qunsetenv("TMPDIR");
    }
    TemporaryDirectoryOverride(const TemporaryDirectoryOverride&) = delete;
    TemporaryDirectoryOverride& operator=(const TemporaryDirectoryOverride&) = delete;

private:
    std::optional<std::string> saved_;
};

} // namespace corvel::test
