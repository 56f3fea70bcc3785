// figurecheck: the figures of every track file named on the command line, as
// an import gives them (the proposed type, the default pause rule), beside
// what the device recorded of itself (a FIT file's session totals), one
// tab-separated line per file. Columns: path, type, points, then ours and the
// device's duration / elapsed, moving / timer, distance, gain, loss and
// maximum speed; "-" where the file gives none; then the climb of the points
// alone, and the points' path (the steps the figures count) on the sphere
// the figures measure on and along the WGS84 geodesics of the route editor.
// A file that does not read gives path, "ERROR" and the error.
//
// With --copies first, each file goes instead through a real store in a
// temporary folder, by the functions the program's own edits and jobs call:
// its import, then its duplicate, its reversal and the reversal of that, the
// halves of a split at its middle point and those halves merged back, a
// raid's copy, the figures computed again from the stored track ("Recalculer"),
// the stored files read again ("Re-traiter", "Réparer") and a copy's file read
// alone ("file-alone": what its points give, no source's word checked;
// «Reconstruire depuis les fichiers» itself is the --rebuild mode). A file whose device
// counted itself (a FIT or TCX file) then goes on: its track given new
// altitudes as the altitude edit gives them (the store's row, a GPX rendition
// beside the original), that read again ("altitudes-retraiter"), the same
// row as the previous release left it, read again by the upgrade's re-read
// ("altitudes-upgrade"), a row whose count an earlier re-read lost read
// again ("altitudes-recovered", from the original beside the rendition):
// each expects the edit's figures and the device's count without its climb
// ("altitudes": the edit's own row against the import's); and 30 cuts in a row,
// each piece cut again through the store ("cuts-30": the largest record
// against the first cut's larger), the pieces merged back in order ("cuts-merged",
// the whole again); «Simplifier» at 2 m and «Nettoyer» at 50 km/h, with the
// points each removed. One line for
// each: path, the operation, the stored figures (duration, moving time,
// distance, gain, loss, maximum speed), the device's count kept beside them
// (elapsed, timer, distance, ascent, descent, maximum speed, legs), then for
// the figures and for the count "same" when they equal the import's (a
// reversal's with ascent and descent swapped), else "DIFF:" and the columns
// that differ; the halves of a split are no whole and say "half". A count of
// each verdict by operation ends the output on the error stream.
//
// With --rebuild first, «Reconstruire depuis les fichiers» after a lost store
// over the files' copies (figurecheck+Rebuild.cpp).

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Import/Gzip.h"
#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Import/RecordingCopy.h"
#include "CorvelCore/Import/TCXParser.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Routing/GeodesicDistance.h"
#include "CorvelCore/Store/DriveContainer.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/RecordingCopies.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "bench/FigureCheckRebuild.h"
#include "bench/TrackFileRead.h"

namespace {

std::string cell(const std::optional<double>& value, int decimals)
{
    return value ? corvel::Numbers::formatFixed(*value, decimals) : std::string("-");
}

/// The metres of the steps the figures count (no break, no jump), on the sphere and along the geodesics.
std::pair<double, double> pathUnderBothModels(const corvel::ParsedTrack& track)
{
    using namespace corvel;
    const std::vector<std::size_t> breaks = ElevationProfileBuilder::partBreaks(track.points, track.partStarts);
    const std::vector<double> along = ElevationProfileBuilder::distancesAcross(track.points, breaks);
    double geodesic = 0;
    for (std::size_t i = 1; i < track.points.size(); ++i)
        if (along[i] > along[i - 1]) {
            const TrackPoint& a = track.points[i - 1];
            const TrackPoint& b = track.points[i];
            geodesic += geodesicDistance({a.latitude, a.longitude}, {b.latitude, b.longitude});
        }
    return {along.empty() ? 0.0 : along.back(), geodesic};
}

std::string cell(double value, int decimals) { return corvel::Numbers::formatFixed(value, decimals); }

/// The figures of one stored activity and the device's count beside them, as printed.
struct Row {
    std::vector<std::string> cells;
};

class CopyCheck {
public:
    explicit CopyCheck(const std::filesystem::path& folder)
        : persistence_(folder / "Corvel.sqlite"),
          repository_(persistence_),
          container_(std::make_shared<corvel::DriveContainer>(folder / "Drive")),
          storage_(container_, corvel::OrganizationPattern::defaultPattern()),
          importer_(storage_, repository_),
          temporary_(folder / "copies")
    {
        std::filesystem::create_directories(temporary_);
    }

    void check(const std::filesystem::path& file)
    {
        using namespace corvel;
        const std::string path = file.string();
        try {
            const ImportProposal proposal = importer_.proposeImport(file);
            if (proposal.parsed.points.size() < 4) {
                std::fputs((path + "\tSKIP\tfewer than four points: no copy to make\n").c_str(), stdout);
                return;
            }
            const ActivityType type = proposal.suggestedActivityType.value_or(ActivityType::other);
            const std::string title = proposal.suggestedTitle;
            // As a recording, also a file the import would take for a route:
            // a route's copy has no times to give its figures again.
            const Uuid imported = importer_.commitImport(proposal, type, title, false);
            const Row base = row(imported);
            print(path, "import", base, base, false);

            const RecordingCopies::Recording stored = recording(imported);
            print(path, "duplicate", row(copy(title + " (copie)", type, stored)), base, false);
            const Uuid reversed = copy(title + " (sens inversé)", type, RecordingCopies::reversed(stored));
            print(path, "reverse", row(reversed), base, true);
            const Uuid twice = copy(title + " (sens inversé) (sens inversé)", type,
                                    RecordingCopies::reversed(recording(reversed)));
            print(path, "reverse-twice", row(twice), base, false);

            const auto middle = static_cast<std::int64_t>(stored.track.points.size() / 2);
            auto [first, second] = RecordingCopies::split(stored, middle);
            const Uuid one = copy(title + " (1/2)", type, first);
            const Uuid two = copy(title + " (2/2)", type, second);
            halves_ += 2;
            printHalf(path, "split-1/2", row(one));
            printHalf(path, "split-2/2", row(two));
            const RecordingCopies::Recording a = recording(one);
            const RecordingCopies::Recording b = recording(two);
            const std::vector<RecordingCopies::Piece> pieces{
                {&a.track.points, &a.track.partStarts, false, &a.totals, type},
                {&b.track.points, &b.track.partStarts, false, &b.totals, type}};
            const Uuid merged = copy(title + " (1/2) (fusion)", type, RecordingCopies::joined(pieces));
            print(path, "merge-back", row(merged), base, false);

            const Uuid raid = copy(title, type, stored);
            print(path, "raid-copy", row(raid), base, false);

            for (const Uuid& id : {imported, merged}) {
                recalculate(id);
                print(path, id == imported ? "recalculate-import" : "recalculate-merged", row(id), base, false);
            }
            for (const auto& [id, name, swapped] : {std::tuple{imported, "retraiter-import", false},
                                                    std::tuple{reversed, "retraiter-reversed", true},
                                                    std::tuple{merged, "retraiter-merged", false}})
                rereadAndPrint(path, name, id, base, swapped);
            rereadAndPrint(path, "reparer-reverse-twice", twice, base, false);
            for (const auto& [id, name, swapped] : {std::tuple{reversed, "file-alone-reversed", true},
                                                    std::tuple{merged, "file-alone-merged", false}})
                print(path, name, row(rebuilt(id)), base, swapped);
            if (proposal.fileFormat != SourceFileFormat::gpx && !DeviceTotalsCodec::decode(
                    repository_.fetchDeviceTotals(imported)).empty()) {
                newAltitudes(path, title, type, base);
                cuts(path, title, type, stored, base);
                edits(path, title, type, stored, base);
            }
        } catch (const std::exception& e) {
            ++counts_["ERROR"];
            std::fputs((path + "\tERROR\t" + e.what() + "\n").c_str(), stdout);
        }
    }

    void summary() const
    {
        std::string text;
        for (const auto& [verdict, count] : counts_)
            text += verdict + " " + std::to_string(count) + "\n";
        text += "half " + std::to_string(halves_) + "\n";
        std::fputs(text.c_str(), stderr);
    }

private:
    /// The altitude edit of a recorded file, as the program makes it: the
    /// row's track and figures (the device's count but its climb), then a GPX
    /// rendition beside the original that the activity points at.
    void newAltitudes(const std::string& path, const std::string& title, corvel::ActivityType type, const Row& base)
    {
        using namespace corvel;
        const ImportProposal again = importer_.proposeImport(path);
        const Uuid id = importer_.commitImport(again, type, title, false);
        RecordingCopies::Recording r = recording(id);
        for (TrackPoint& p : r.track.points)
            p.altitude = p.altitude.value_or(100) + 7.25;
        const ActivityStats stats =
            ActivityStatsCalculator::compute(r.track.points, r.track.partStarts, {PauseRule{}, type}, r.totals.withoutClimb());
        repository_.updateTrackAltitudes(id, TrackPointCodec::encode(r.track.points, r.track.partStarts), stats);
        const SourceRecomputeEntry entry = repository_.fetchSourceRecomputeEntry(id).value();
        GPXWriter::KeptContent kept;
        kept.creator = repository_.fetchSummary(id)->sourceApp;
        kept.exact = true;
        const auto document = GPXWriter::write(title, type, r.track.points, {}, kept, r.track.partStarts);
        const std::string rendition = storage_.writeNewFile(
            std::filesystem::path(entry.relativePath).replace_extension(".gpx").generic_string(), document);
        repository_.updateSourceFile(id, rendition, SourceFileFormat::gpx);
        repository_.recordSourceFileDigest(id, rendition, ImportService::sha256Hex(document));

        // The edit's own figures (the climb of the new altitudes), the
        // device's count without its climb: every re-read keeps them.
        Row edited = base;
        for (const std::size_t k : {std::size_t{3}, std::size_t{4}})
            edited.cells[k] = "*";
        for (const std::size_t k : {std::size_t{9}, std::size_t{10}})
            edited.cells[k] = "-";
        const Row afterEdit = row(id);
        print(path, "altitudes", afterEdit, edited, false);
        Row expected = afterEdit;
        for (std::size_t k = 6; k < expected.cells.size(); ++k)
            expected.cells[k] = edited.cells[k];
        rereadAndPrint(path, "altitudes-retraiter", id, expected, false);
        // The previous release's row: the count but its climb, then the upgrade's re-read.
        persistence_.write([&](StoreConnection& c) {
            c.prepare("INSERT OR IGNORE INTO PendingReread (activityId) VALUES (?1)").bind(1, id).run();
        });
        for (const SourceRecomputeEntry& pending : repository_.fetchPendingRereads())
            if (pending.id == id) {
                rereadAndPrint(path, "altitudes-upgrade", id, expected, false);
                repository_.clearPendingReread(id);
            }
        // A row whose count an earlier re-read of the rendition lost.
        persistence_.write([&](StoreConnection& c) {
            c.prepare("UPDATE Activity SET deviceTotals = NULL WHERE id = ?1").bind(1, id).run();
        });
        rereadAndPrint(path, "altitudes-recovered", id, expected, false);
    }

    /// Thirty cuts in a row, each of the last piece through the store, then
    /// all the pieces merged back in order.
    void cuts(const std::string& path, const std::string& title, corvel::ActivityType type,
              const corvel::RecordingCopies::Recording& stored, const Row& base)
    {
        using namespace corvel;
        constexpr int count = 30;
        if (stored.track.points.size() < 4 * count)
            return;
        std::vector<RecordingCopies::Recording> pieces;
        RecordingCopies::Recording rest = stored;
        std::size_t firstRecord = 0;
        std::size_t largest = 0;
        for (int i = 0; i < count; ++i) {
            const auto at = static_cast<std::int64_t>(rest.track.points.size() / static_cast<std::size_t>(count + 1 - i));
            auto [head, tail] = RecordingCopies::split(rest, std::max<std::int64_t>(at, 1));
            const Uuid one = copy(title + " (a)", type, head);
            const Uuid two = copy(title + " (b)", type, tail);
            for (const Uuid& id : {one, two}) {
                const std::size_t size = repository_.fetchDeviceTotals(id).value_or("").size();
                if (i == 0)
                    firstRecord = std::max(firstRecord, size);
                largest = std::max(largest, size);
            }
            pieces.push_back(recording(one));
            rest = recording(two);
        }
        pieces.push_back(rest);
        std::fputs((path + "\tcuts-30\tfirst cut's record " + std::to_string(firstRecord) + " B\tlargest "
                    + std::to_string(largest) + " B\t" + (largest <= firstRecord + 16 ? "bounded" : "GROWS") + "\n")
                       .c_str(),
                   stdout);
        ++counts_[std::string("cuts-30 ") + (largest <= firstRecord + 16 ? "bounded" : "GROWS")];
        std::vector<RecordingCopies::Piece> joined;
        for (const RecordingCopies::Recording& p : pieces)
            joined.push_back({&p.track.points, &p.track.partStarts, false, &p.totals, type});
        print(path, "cuts-merged", row(copy(title + " (fusion)", type, RecordingCopies::joined(joined))), base, false);
    }

    /// «Simplifier» at 2 m and «Nettoyer» at the sheet's lowest speed (50 km/h),
    /// each with what it keeps of the device's count (`RecordingCopies::keptByEdit`).
    void edits(const std::string& path, const std::string& title, corvel::ActivityType type,
               const corvel::RecordingCopies::Recording& stored, const Row& base)
    {
        using namespace corvel;
        const auto edited = [&](TrackPointCodec::PartedTrack track, bool sameGround) {
            RecordingCopies::Recording r{std::move(track), {}};
            r.totals = RecordingCopies::keptByEdit(stored, r.track, sameGround);
            return r;
        };
        const RecordingCopies::Recording simplified =
            edited(TrackOperations::simplifyParts(stored.track.points, 2, stored.track.partStarts), true);
        TrackOperations::CleanResult cleaned = TrackOperations::clean(stored.track.points, 50 / 3.6, stored.track.partStarts);
        const RecordingCopies::Recording clean = edited({std::move(cleaned.cleaned), std::move(cleaned.partStarts)}, false);
        for (const auto& [name, r] : {std::pair{"simplify-2m", &simplified}, std::pair{"clean-50kmh", &clean}}) {
            if (r->track.points.size() < 2)
                continue;
            const std::size_t removed = stored.track.points.size() - r->track.points.size();
            std::fputs((path + "\t" + name + "-removed\t" + std::to_string(removed) + "\n").c_str(), stdout);
            print(path, name, row(copy(title, type, *r)), base, false);
        }
    }

    corvel::Uuid copy(const std::string& title, corvel::ActivityType type, const corvel::RecordingCopies::Recording& r)
    {
        return corvel::importAsCopy(importer_, title, type, r, false, temporary_);
    }

    corvel::RecordingCopies::Recording recording(const corvel::Uuid& id)
    {
        using namespace corvel;
        return {TrackPointCodec::decodeParted(repository_.fetchTrackData(id).value()),
                DeviceTotalsCodec::decode(repository_.fetchDeviceTotals(id))};
    }

    Row row(const corvel::Uuid& id)
    {
        using namespace corvel;
        const ActivitySummary s = repository_.fetchSummary(id).value();
        const DeviceTotals d = DeviceTotalsCodec::decode(repository_.fetchDeviceTotals(id));
        return {{cell(s.duration, 0), cell(s.movingDuration, 0), cell(s.distance, 0), cell(s.elevationGain, 0),
                 cell(s.elevationLoss, 0), cell(s.maxSpeed, 2), cell(d.elapsed, 0), cell(d.timer, 0),
                 cell(d.distance, 0), cell(d.ascent, 0), cell(d.descent, 0), cell(d.maxSpeed, 2),
                 std::to_string(d.legs.size())}};
    }

    /// "Recalculer": the figures computed again from the stored track and count, as the cache refresh does.
    void recalculate(const corvel::Uuid& id)
    {
        using namespace corvel;
        PauseRule other;
        other.thresholdMinutes += 1;
        for (const FigureEntry& entry : repository_.fetchStaleFigures(other))
            if (entry.id == id)
                repository_.refreshFigures(entry, PauseRule{});
    }

    /// "Reconstruire depuis les fichiers": the stored file imported again
    /// where it lies, under the type and title it suggests (the rebuilt
    /// library is empty, so no duplicate hint is looked at here).
    corvel::Uuid rebuilt(const corvel::Uuid& id)
    {
        using namespace corvel;
        const SourceRecomputeEntry entry = repository_.fetchSourceRecomputeEntry(id).value();
        const ImportProposal proposal = importer_.proposeImport(storage_.fileURL(entry.relativePath));
        return importer_.createActivityWithoutCopy(proposal, entry.relativePath,
                                                   proposal.suggestedActivityType.value_or(ActivityType::other),
                                                   proposal.suggestedTitle);
    }

    /// A stored file that no longer reads fails its own line, not the rest.
    void rereadAndPrint(const std::string& path, const std::string& operation, const corvel::Uuid& id,
                        const Row& base, bool swapped)
    {
        try {
            reread(id);
            print(path, operation, row(id), base, swapped);
        } catch (const std::exception& e) {
            ++counts_["ERROR " + operation];
            std::fputs((path + "\t" + operation + "\tERROR\t" + e.what() + "\n").c_str(), stdout);
        }
    }

    /// "Re-traiter" (each stored file read again, the stored dates kept for a
    /// file without time) and "Réparer" (one activity's): the same road, the
    /// file found, read again and its result written, as the jobs take it.
    void reread(const corvel::Uuid& id)
    {
        using namespace corvel;
        const SourceRecomputeEntry entry = repository_.fetchSourceRecomputeEntry(id).value();
        const auto file = locateSourceFile(storage_, repository_, id, entry.relativePath);
        if (!file)
            throw std::runtime_error("stored file not found");
        const ActivitySummary s = repository_.fetchSummary(id).value();
        const ReprocessResult result =
            importer_.reprocess(*file, entry.origin, ImportService::StoredDates{s.startDate, s.endDate},
                                entry.activityType, DeviceTotalsCodec::decode(repository_.fetchDeviceTotals(id)));
        std::optional<ActivityType> override;
        if (entry.activityType == ActivityType::other && result.suggestedType
            && *result.suggestedType != ActivityType::other)
            override = result.suggestedType;
        repository_.applyReprocessResult(id, result, override);
    }

    void print(const std::string& path, const std::string& operation, const Row& r, const Row& base, bool swapped)
    {
        static const char* const names[] = {"duration", "moving", "distance", "gain", "loss", "max",
                                            "elapsed", "timer", "deviceDistance", "ascent", "descent", "deviceMax", "legs"};
        Row expected = base;
        if (swapped) {
            std::swap(expected.cells[3], expected.cells[4]);
            std::swap(expected.cells[9], expected.cells[10]);
        }
        // The figures computed from the points (the first six columns), then
        // the device's count kept beside them: each judged on its own.
        std::string line = path + "\t" + operation;
        for (const std::string& c : r.cells)
            line += "\t" + c;
        for (const auto& [from, to, what] : {std::tuple{std::size_t{0}, std::size_t{6}, "figures"},
                                             std::tuple{std::size_t{6}, r.cells.size(), "device"}}) {
            std::string differ;
            for (std::size_t k = from; k < to; ++k)
                if (r.cells[k] != expected.cells[k] && expected.cells[k] != "*")
                    differ += std::string(differ.empty() ? "" : ",") + names[k];
            const std::string verdict = differ.empty() ? "same" : "DIFF";
            ++counts_[std::string(what) + " " + operation + " " + verdict];
            line += "\t" + verdict + (differ.empty() ? "" : ":" + differ);
        }
        std::fputs((line + "\n").c_str(), stdout);
    }

    static void printHalf(const std::string& path, const std::string& operation, const Row& r)
    {
        std::string line = path + "\t" + operation;
        for (const std::string& c : r.cells)
            line += "\t" + c;
        std::fputs((line + "\thalf\n").c_str(), stdout);
    }

    corvel::PersistenceController persistence_;
    corvel::SqliteActivityRepository repository_;
    std::shared_ptr<corvel::DriveContainer> container_;
    corvel::FileStorageService storage_;
    corvel::ImportService importer_;
    std::filesystem::path temporary_;
    std::map<std::string, int> counts_;
    int halves_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    using namespace corvel;
    if (argc > 1 && std::string_view(argv[1]) == "--rebuild")
        return bench::rebuildCheck(argc - 2, argv + 2);
    if (argc > 1 && std::string_view(argv[1]) == "--copies") {
        std::string folder = (std::filesystem::temp_directory_path() / "figurecheck-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr)
            return 1;
        {
            CopyCheck check(folder);
            for (int i = 2; i < argc; ++i)
                check.check(argv[i]);
            check.summary();
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        try {
            std::optional<bench::TrackFile> file = bench::readTrackFile(path);
            if (!file)
                continue;
            const ParsedTrack& track = file->track;
            const SourceFileFormat format = file->format;
            const ActivityType type = ImportService::suggestedType(track, format).value_or(ActivityType::other);
            const ActivityStats s = ImportService::figures(track, {PauseRule{}, type}).stats;
            std::string line = path.string() + "\t" + std::string(rawValue(type)) + "\t" + std::to_string(track.points.size());
            line += "\t" + cell(s.duration, 0) + "\t" + cell(track.deviceElapsed, 0);
            line += "\t" + cell(s.movingDuration, 0) + "\t" + cell(track.deviceTimerTime, 0);
            line += "\t" + cell(s.distance, 0) + "\t" + cell(track.deviceDistance, 0);
            line += "\t" + cell(s.elevationGain, 0) + "\t" + cell(track.deviceAscent, 0);
            line += "\t" + cell(s.elevationLoss, 0) + "\t" + cell(track.deviceDescent, 0);
            line += "\t" + cell(s.maxSpeed, 2) + "\t" + cell(track.deviceMaxSpeed, 2);
            // The climb of the points alone, whatever the device counted.
            const auto [gain, loss] = ActivityStatsCalculator::elevationGainLoss(track.points, track.partStarts);
            line += "\t" + cell(gain, 0) + "\t" + cell(loss, 0);
            const auto [sphere, geodesic] = pathUnderBothModels(track);
            line += "\t" + cell(sphere, 1) + "\t" + cell(geodesic, 1) + "\n";
            std::fputs(line.c_str(), stdout);
        } catch (const std::exception& e) {
            std::fputs((path.string() + "\tERROR\t" + e.what() + "\n").c_str(), stdout);
        }
    }
    return 0;
}
