// figurecheck --rebuild: «Reconstruire depuis les fichiers» after a lost
// store. Every file named is imported into a real store in a temporary folder
// and copied by the functions the program's edits call, each copy naming its
// source as the program's copies do: its duplicate (under a type and a title
// of the user's own), its reversal, both halves of a split at its middle
// point, the halves merged back, «Simplifier» at 2 m, «Nettoyer» at 50 km/h
// and a raid's copy; a recording without positions (a treadmill run, a pool
// swim) its duplicate and its raid copy. Copies whose word on their source
// the source's points do not bear out are put beside them ("forged": a
// duplicate's word over the reversal's points, a split's over a half cut
// elsewhere). The library's figures are listed, the store's activities
// deleted, the library rebuilt from the synced folder (`LibraryRebuild`, as
// the program's job), and listed again. One line per activity: the source
// path, the kind, the figures before (duration, moving time, distance, gain,
// loss, maximum speed), after, and the verdicts: "same" within 1 % for the
// figures, the device's count the same, the type and title kept; a forged
// copy is judged against its own points' figures (its file imported on its
// own). Every third original is given a title and a type of the user's own
// before the store is lost, as the title and type edits give them (the
// store's row and its record in the synced folder). The counts end the
// output on the error stream.
#include "bench/FigureCheckRebuild.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Import/LibraryRebuild.h"
#include "CorvelCore/Import/RecordingCopy.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Store/DriveContainer.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/RecordingCopies.h"

namespace corvel::bench {

namespace {

struct Listed {
    std::string origin; ///< the file the activity came from
    std::string kind;
    std::string title;
    ActivityType type = ActivityType::other;
    std::vector<double> figures;
    std::string count;
    bool forged = false;
};

std::vector<double> figuresOf(const ActivitySummary& s)
{
    return {s.duration, s.movingDuration, s.distance, s.elevationGain, s.elevationLoss, s.maxSpeed};
}

std::vector<double> figuresOf(const ActivityStats& s)
{
    return {s.duration, s.movingDuration, s.distance, s.elevationGain, s.elevationLoss, s.maxSpeed};
}

/// Within 1 % (and the rounding of a figure near zero: 1 s, 1 m, 0.01 m/s).
bool within(const std::vector<double>& a, const std::vector<double>& b, double& worst)
{
    static const double slack[] = {1, 1, 1, 1, 1, 0.01};
    bool same = a.size() == b.size();
    for (std::size_t k = 0; same && k < a.size(); ++k) {
        const double gap = std::fabs(a[k] - b[k]);
        if (std::fabs(b[k]) > 0)
            worst = std::max(worst, gap / std::fabs(b[k]));
        same = gap <= std::max(0.01 * std::fabs(b[k]), slack[k]);
    }
    return same;
}

std::string cells(const std::vector<double>& figures)
{
    std::string text;
    for (std::size_t k = 0; k < figures.size(); ++k)
        text += "\t" + Numbers::formatFixed(figures[k], k == 5 ? 2 : 0);
    return text;
}

class RebuildCheck {
public:
    explicit RebuildCheck(const std::filesystem::path& folder)
        : persistence_(folder / "Corvel.sqlite"),
          repository_(persistence_),
          container_(std::make_shared<DriveContainer>(folder / "Drive")),
          storage_(container_, OrganizationPattern::defaultPattern()),
          importer_(storage_, repository_),
          temporary_(folder / "copies")
    {
        std::filesystem::create_directories(temporary_);
    }

    void add(const std::filesystem::path& file)
    {
        const std::string path = file.string();
        try {
            const ImportProposal proposal = importer_.proposeImport(file);
            const ActivityType type = proposal.suggestedActivityType.value_or(ActivityType::other);
            const std::string title = proposal.suggestedTitle;
            const Uuid imported = importer_.commitImport(proposal, type, title, false);
            if (originals_++ % 3 == 0)
                retitle(imported);
            note(imported, path, "import");
            const RecordingCopies::Recording stored = recording(imported);
            const ActivityType own = type == ActivityType::hiking ? ActivityType::walking : ActivityType::hiking;
            if (stored.track.points.empty()) {
                const auto summary = storedFigures(repository_.fetchSummary(imported).value());
                if (!summary)
                    return;
                note(copy("Ma séance (copie)", own, stored, {{}, CopyEdit::copy}, {imported}, summary), path,
                     "duplicate-without-positions");
                note(copy(title, type, stored, {{}, CopyEdit::copy}, {imported}, summary), path, "raid-copy-without-positions");
                return;
            }
            if (stored.track.points.size() < 4)
                return;
            note(copy("Ma sortie (copie)", own, stored, {{}, CopyEdit::copy}, {imported}), path, "duplicate");
            const RecordingCopies::Recording back = RecordingCopies::reversed(stored);
            note(copy(title + " (sens inversé)", type, back, {{}, CopyEdit::reverse}, {imported}), path, "reverse");
            const auto middle = static_cast<std::int64_t>(stored.track.points.size() / 2);
            auto [first, second] = RecordingCopies::split(stored, middle);
            const CopySource cut{{}, CopyEdit::split, static_cast<double>(middle), 1};
            const Uuid one = copy(title + " (1/2)", type, first, cut, {imported});
            CopySource secondCut = cut;
            secondCut.half = 2;
            const Uuid two = copy(title + " (2/2)", type, second, secondCut, {imported});
            note(one, path, "split-1/2");
            note(two, path, "split-2/2");
            const RecordingCopies::Recording a = recording(one);
            const RecordingCopies::Recording b = recording(two);
            const std::vector<RecordingCopies::Piece> pieces{
                {&a.track.points, &a.track.partStarts, false, &a.totals, type},
                {&b.track.points, &b.track.partStarts, false, &b.totals, type}};
            const CopySource piece{{}, CopyEdit::merge};
            note(copyOf(title + " (fusion)", type, RecordingCopies::joined(pieces), {piece, piece}, {one, two}), path,
                 "merge");
            note(copy(title + " (simplifié)", type, RecordingCopies::simplified(stored, 2), {{}, CopyEdit::simplify, 2},
                      {imported}),
                 path, "simplify-2m");
            const RecordingCopies::Recording clean = RecordingCopies::cleaned(stored, 50 / 3.6);
            if (clean.track.points.size() >= 2)
                note(copy(title + " (nettoyé)", type, clean, {{}, CopyEdit::clean, 50 / 3.6}, {imported}), path,
                     "clean-50kmh");
            note(copy(title, type, stored, {{}, CopyEdit::copy}, {imported}), path, "raid-copy");
            // Words the points do not bear out.
            forge(path, "forged-copy", back, {{}, CopyEdit::copy}, imported);
            auto [elsewhere, rest] = RecordingCopies::split(stored, middle / 2 + 1);
            forge(path, "forged-split", elsewhere, cut, imported);
        } catch (const std::exception& e) {
            ++counts_["ERROR"];
            std::fputs((path + "\tERROR\t" + e.what() + "\n").c_str(), stdout);
        }
    }

    void rebuildAndCompare()
    {
        const std::size_t before = listed_.size();
        persistence_.write([](StoreConnection& c) { c.execute("DELETE FROM Activity"); });
        LibraryRebuild rebuild(importer_, repository_, storage_.listFiles(), storage_.userTitles());
        for (const StoredFile& file : storage_.listFiles()) {
            try {
                rebuild.rebuild(file);
            } catch (const std::exception& e) {
                std::fputs((file.relativePath + "\tREBUILD-ERROR\t" + e.what() + "\n").c_str(), stdout);
            }
        }
        std::map<std::string, ActivitySummary> after;
        std::size_t userTitledKept = 0;
        std::size_t userTitledLost = 0;
        for (const ActivitySummary& s : repository_.fetchSummaries())
            after.emplace(s.sourceFileName, s);
        std::size_t back = 0;
        double worst = 0;
        for (const auto& [stored, was] : listed_) {
            const auto found = after.find(stored);
            std::string line = was.origin + "\t" + was.kind + cells(was.figures);
            if (found == after.end()) {
                ++counts_[was.kind + " LOST"];
                std::fputs((line + "\tLOST\n").c_str(), stdout);
                continue;
            }
            ++back;
            const ActivitySummary& now = found->second;
            const std::vector<double> figures = figuresOf(now);
            line += cells(figures);
            double spread = 0;
            const bool same = within(figures, was.figures, spread);
            if (!was.forged)
                worst = std::max(worst, spread);
            const bool count = was.forged || DeviceTotalsCodec::encode(DeviceTotalsCodec::decode(
                                                 repository_.fetchDeviceTotals(now.id))).value_or("") == was.count;
            const bool kept = now.activityType == was.type && now.title == was.title;
            if (retitled_.contains(stored))
                ++(kept ? userTitledKept : userTitledLost);
            const std::string verdict = std::string(same ? "same" : "DIFF") + "\t" + (count ? "count" : "COUNT")
                + "\t" + (kept ? "kept" : "TYPE/TITLE");
            ++counts_[was.kind + " " + verdict];
            if (!kept)
                line += "\t" + std::string(rawValue(was.type)) + " « " + was.title + " » → " + std::string(rawValue(now.activityType))
                    + " « " + now.title + " »";
            std::fputs((line + "\t" + Numbers::formatFixed(spread * 100, 2) + "%\t" + verdict + "\n").c_str(), stdout);
        }
        std::string text = "back " + std::to_string(back) + " of " + std::to_string(before) + "\n";
        text += "rebuilt " + std::to_string(after.size()) + "\n";
        text += "widest spread " + Numbers::formatFixed(worst * 100, 3) + " %\n";
        text += "user's titles and types kept " + std::to_string(userTitledKept) + " of "
            + std::to_string(retitled_.size());
        if (userTitledLost > 0)
            text += " (" + std::to_string(userTitledLost) + " changed)";
        text += "\n";
        for (const auto& [verdict, count] : counts_)
            text += verdict + " " + std::to_string(count) + "\n";
        std::fputs(text.c_str(), stderr);
    }

private:
    /// A title and a type of the user's own, as the edits give them, and the figures of that type.
    void retitle(const Uuid& id)
    {
        const ActivitySummary s = repository_.fetchSummary(id).value();
        const auto types = allCases<ActivityType>();
        ActivityType type = types[(retitled_.size() * 7) % types.size()];
        if (type == s.activityType)
            type = type == ActivityType::other ? ActivityType::hiking : ActivityType::other;
        const std::string title = "Sortie n° " + std::to_string(retitled_.size() + 1) + " — « " + s.title + " »";
        repository_.updateTitle(id, title);
        repository_.updateActivityType(id, type);
        keepUserTitle(repository_, storage_, id);
        // The figures of the new type, as the program's refresh after a type change gives them.
        refreshStaleFigures(repository_, importer_.pauseRule(), {}, {});
        retitled_.insert(s.sourceFileName);
    }

    Uuid copy(const std::string& title, ActivityType type, const RecordingCopies::Recording& r, CopySource claim,
              std::vector<Uuid> sources, const std::optional<ParsedTrack::Summary>& summary = std::nullopt)
    {
        return copyOf(title, type, r, {std::move(claim)}, std::move(sources), summary);
    }

    /// As the program's copies are made: each claim with its source's stored file's digest.
    Uuid copyOf(const std::string& title, ActivityType type, const RecordingCopies::Recording& r,
                std::vector<CopySource> claims, const std::vector<Uuid>& sources,
                const std::optional<ParsedTrack::Summary>& summary = std::nullopt)
    {
        for (std::size_t i = 0; i < claims.size(); ++i)
            claims[i].digest = digestOf(sources[i]);
        return importAsCopy(importer_, title, type, r, false, temporary_, summary, std::move(claims));
    }

    std::string digestOf(const Uuid& id)
    {
        return sourceDigest(storage_.fileURL(repository_.fetchSummary(id).value().sourceFileName)).value_or("");
    }

    /// A copy's file naming `source` with `claim` over points it does not
    /// give: expected to come back with its own points' figures.
    void forge(const std::string& origin, const std::string& kind, const RecordingCopies::Recording& points,
               CopySource claim, const Uuid& source)
    {
        claim.digest = digestOf(source);
        const std::string identifier = Uuid::random().toString();
        const auto document = copyDocument(kind, ActivityType::other, points, identifier, {claim});
        const std::string stored = storage_.writeNewFile("forged-" + identifier + ".gpx", document);
        const ImportProposal own = importer_.proposeImport(storage_.fileURL(stored));
        Listed l{origin, kind, own.suggestedTitle, own.suggestedActivityType.value_or(ActivityType::other),
                 figuresOf(own.stats), "", true};
        listed_.emplace(stored, std::move(l));
    }

    void note(const Uuid& id, const std::string& origin, const std::string& kind)
    {
        const ActivitySummary s = repository_.fetchSummary(id).value();
        listed_.emplace(s.sourceFileName,
                        Listed{origin, kind, s.title, s.activityType, figuresOf(s),
                               DeviceTotalsCodec::encode(DeviceTotalsCodec::decode(repository_.fetchDeviceTotals(id)))
                                   .value_or(""),
                               false});
    }

    RecordingCopies::Recording recording(const Uuid& id)
    {
        return {TrackPointCodec::decodeParted(repository_.fetchTrackData(id).value_or(std::vector<std::uint8_t>{})),
                DeviceTotalsCodec::decode(repository_.fetchDeviceTotals(id))};
    }

    PersistenceController persistence_;
    SqliteActivityRepository repository_;
    std::shared_ptr<DriveContainer> container_;
    FileStorageService storage_;
    ImportService importer_;
    std::filesystem::path temporary_;
    std::map<std::string, Listed> listed_; ///< by stored file
    std::map<std::string, int> counts_;
    std::size_t originals_ = 0;
    std::set<std::string> retitled_; ///< the originals given a title and a type, by stored file
};

} // namespace

int rebuildCheck(int argc, char** argv)
{
    std::string folder = (std::filesystem::temp_directory_path() / "figurecheck-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
        return 1;
    {
        RebuildCheck check(folder);
        for (int i = 0; i < argc; ++i)
            check.add(argv[i]);
        check.rebuildAndCompare();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}

} // namespace corvel::bench
