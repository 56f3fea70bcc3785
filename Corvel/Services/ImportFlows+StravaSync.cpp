// Strava synchronisation: the athlete's activities that started after the
// newest one already imported from Strava, with a GPS trace, oldest first,
// each written from its streams as a GPX file and passed through the
// ordinary proposal and commit. Activities that failed are kept (in the
// settings) and handled again by the next run, which the after bound alone
// would skip once a newer activity is in.
#include "Corvel/Services/ImportFlows.h"

#include "Corvel/Services/AppServices.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "Corvel/Services/FailureText.h"
#include "Corvel/Services/TrackEditUtilities.h"
#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelQt/OffMainThread.h"
#include "strava/StravaError.h"

namespace corvel {

namespace {

constexpr int pageSize = 50;
constexpr int pageLimit = 60;
constexpr int reloadStride = 10;
constexpr std::chrono::milliseconds pauseAfterActivity{250};

enum class ActivityOutcome { noStreams, imported, alreadyPresent };

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

/// The kind of a Strava error, or nothing for any other failure.
std::optional<StravaErrorKind> stravaKind(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StravaError& e) {
        return e.kind();
    } catch (...) {
        return std::nullopt;
    }
}

// The activities to try again, in the API's own form so that they read back
// through the same decoder.
std::string encodeRetries(const std::vector<StravaActivitySummary>& summaries)
{
    Json list = Json::array();
    for (const StravaActivitySummary& s : summaries)
        list.push_back({{"id", s.id},
                        {"name", s.name},
                        {"sport_type", s.sportType},
                        {"start_date", UtcCalendar::formatRfc3339(s.startDate)},
                        {"distance", s.distanceMeters},
                        {"start_latlng", s.hasGPS ? Json::array({0, 0}) : Json::array()}});
    return JsonText::dump(list).value_or("[]");
}

std::vector<StravaActivitySummary> decodeRetries(const std::optional<std::string>& text)
{
    std::vector<StravaActivitySummary> summaries;
    const auto list = text ? JsonText::parse(*text) : std::nullopt;
    if (!list || !list->is_array())
        return summaries;
    for (const Json& element : *list)
        if (auto s = StravaActivitySummary::parse(element))
            summaries.push_back(std::move(*s));
    return summaries;
}

} // namespace

Track ImportFlows::stravaTrack(const StravaActivitySummary& summary, const std::vector<StravaStreamPoint>& points)
{
    Track track;
    track.reserve(points.size());
    for (const StravaStreamPoint& p : points) {
        TrackPoint point{p.latitude, p.longitude, p.altitude, {}, p.heartRate, p.cadence, p.power};
        if (p.timeOffset)
            point.timestamp = addSeconds(summary.startDate, *p.timeOffset);
        track.push_back(point);
    }
    return track;
}

QCoro::Task<> ImportFlows::syncStrava()
{
    // Set before the first wait: a second start, even one made while this
    // run still waits for its first token, returns at once.
    if (stravaSync_.running() || stravaSyncStarted_)
        co_return;
    stravaSyncStarted_ = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{stravaSyncStarted_};

    StravaAuthService& strava = hub_.strava();
    if (!(co_await strava.validAccessToken())) {
        // A connection to renew says so in the account's own line, alone.
        stravaSync_.finish(strava.needsRenewal() ? QString() : QStringLiteral("Non connecté à Strava."));
        co_return;
    }
    stravaSync_.start(QStringLiteral("Récupération de la liste des activités…"));
    const auto close = [this](const QString& summary) {
        stravaSync_.finish(summary);
        hub_.cloudPreferences().setStravaLastSyncRun(secondsSince1970(now()));
    };

    SqliteActivityRepository* repository = &hub_.repository();
    auto bounding = offMainThread([repository] { return repository->latestStravaStartDate(); });
    auto bound = co_await bounding;
    const std::optional<Date> after = bound ? *bound.value : std::nullopt;

    const StravaAPI api = hub_.stravaAPI();
    std::vector<StravaActivitySummary> gathered;
    for (int page = 1; page <= pageLimit; ++page) {
        const auto token = co_await strava.validAccessToken();
        if (!token)
            break;
        auto listing = offMainThread([api, token = *token, after, page] {
            return api.listActivities(token, after, page, pageSize);
        });
        auto listed = co_await listing;
        if (!listed) {
            const auto kind = stravaKind(listed.error);
            if (kind == StravaErrorKind::unauthorized) {
                auto marking = strava.markRenewalNeeded();
                co_await marking;
                close(QString());
                co_return;
            }
            const std::string description = stravaFailureDescription(listed.error);
            close(kind ? fromUtf8(description) : QStringLiteral("Échec de la récupération : ") + fromUtf8(description));
            co_return;
        }
        if (listed.value->empty())
            break;
        gathered.insert(gathered.end(), listed.value->begin(), listed.value->end());
    }

    std::vector<StravaActivitySummary> selected;
    std::set<std::int64_t> selectedIds;
    for (StravaActivitySummary& s : gathered)
        if (s.hasGPS && selectedIds.insert(s.id).second)
            selected.push_back(std::move(s));
    const std::vector<StravaActivitySummary> retries =
        decodeRetries(hub_.defaults().value(PreferenceKeys::stravaSyncRetries));
    for (const StravaActivitySummary& s : retries)
        if (selectedIds.insert(s.id).second)
            selected.push_back(s);
    std::stable_sort(selected.begin(), selected.end(),
                     [](const auto& a, const auto& b) { return a.startDate < b.startDate; });
    if (selected.empty()) {
        close(QStringLiteral("Aucune nouvelle activité avec trace GPS."));
        co_return;
    }

    auto making = offMainThread([] { return std::make_shared<PrivateTemporaryFolder>(); });
    auto made = co_await making;
    if (!made) {
        close(QStringLiteral("Échec de la récupération : ") + fromUtf8(describeFailure(made.error).description));
        co_return;
    }
    const std::shared_ptr<PrivateTemporaryFolder> folder = std::move(*made.value);

    int imported = 0;
    int alreadyPresent = 0;
    std::vector<StravaActivitySummary> failed;
    std::set<std::int64_t> handled;
    const auto keepRetries = [&] {
        // What failed now, and what was to be tried again but was not reached.
        std::vector<StravaActivitySummary> next = failed;
        for (const StravaActivitySummary& s : retries)
            if (!handled.contains(s.id))
                next.push_back(s);
        if (next.empty())
            hub_.defaults().remove(PreferenceKeys::stravaSyncRetries);
        else
            hub_.defaults().set(PreferenceKeys::stravaSyncRetries, encodeRetries(next));
    };
    const auto bumpRevision = [this] { hub_.setLibraryRevision(hub_.libraryRevision() + 1); };
    const auto removeFolder = [path = folder->path()] {
        return offMainThread([path] {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        });
    };

    ImportService* importer = &hub_.importer();
    const auto total = selected.size();
    for (std::size_t n = 0; n < total; ++n) {
        const StravaActivitySummary& summary = selected[n];
        stravaSync_.report(QStringLiteral("Import %1/%2 : ").arg(n + 1).arg(total) + fromUtf8(summary.name));
        const auto token = co_await strava.validAccessToken();
        if (!token)
            break;
        auto importing = offMainThread([api, token = *token, summary, importer, folder]() {
            const auto points = api.streams(token, summary.id);
            if (points.empty())
                return ActivityOutcome::noStreams;
            const std::optional<ActivityType> type = activityTypeFromStravaSportType(summary.sportType);
            const Track track = stravaTrack(summary, points);
            const auto document = GPXWriter::write(summary.name, type, track);
            const std::filesystem::path file = folder->path() / ("strava-" + std::to_string(summary.id) + ".gpx");
            struct Remove {
                const std::filesystem::path& file;
                ~Remove()
                {
                    std::error_code ignored;
                    std::filesystem::remove(file, ignored);
                }
            } remove{file};
            AtomicFile::write(file, std::string_view(reinterpret_cast<const char*>(document.data()), document.size()));
            const ImportProposal proposal = importer->proposeImportWithHints(
                file, type, summary.name, ActivityOrigin::strava, std::to_string(summary.id));
            if (proposal.duplicateOfActivityId)
                return ActivityOutcome::alreadyPresent;
            importer->commitImport(proposal, type.value_or(ActivityType::other), summary.name);
            return ActivityOutcome::imported;
        });
        auto outcome = co_await importing;
        handled.insert(summary.id);
        if (!outcome) {
            const auto kind = stravaKind(outcome.error);
            if (kind == StravaErrorKind::unauthorized) {
                // Nothing more can be fetched until the user signs in again;
                // what was not reached comes back with the after bound.
                handled.erase(summary.id);
                if (imported > 0)
                    bumpRevision();
                keepRetries();
                auto removing = removeFolder();
                co_await removing;
                auto marking = strava.markRenewalNeeded();
                co_await marking;
                close(QString());
                co_return;
            }
            if (kind == StravaErrorKind::rateLimited) {
                // Neither this activity nor the ones after it were handled:
                // the after bound brings them back, and the retries stay.
                handled.erase(summary.id);
                if (imported > 0)
                    bumpRevision();
                keepRetries();
                auto removing = removeFolder();
                co_await removing;
                close(QStringLiteral("Limite Strava atteinte — %1 importée(s). Relancez la sync dans quelques minutes "
                                     "(reprise automatique).")
                          .arg(imported));
                co_return;
            }
            failed.push_back(summary);
            consoleLine("Corvel: Strava sync failed for " + std::to_string(summary.id) + ": " +
                        describeFailure(outcome.error).representation);
            continue;
        }
        if (*outcome.value == ActivityOutcome::noStreams)
            continue;
        if (*outcome.value == ActivityOutcome::imported)
            ++imported;
        else
            ++alreadyPresent;
        // Made after an activity already present too, as after an import.
        if (imported > 0 && imported % reloadStride == 0)
            bumpRevision();
        co_await stravaPause_(pauseAfterActivity);
    }
    keepRetries();
    auto removing = removeFolder();
    co_await removing;
    if (imported > 0)
        bumpRevision();
    QString text = QStringLiteral("%1 importée(s) · %2 déjà présente(s)").arg(imported).arg(alreadyPresent);
    if (!failed.empty())
        text += QStringLiteral(" · %1 échec(s)").arg(failed.size());
    close(text);
}

} // namespace corvel
