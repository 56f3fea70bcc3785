#include "CorvelRender/Publishing/BunnyStorageService.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <exception>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelRender/Publishing/BunnyStorageNames.h"

// Publication: the zone's files written, versioned, purged and removed.

namespace corvel {

namespace {

struct Zone {
    std::string name;
    std::string password;
    std::string host;

    std::string base() const { return "https://" + host + "/" + name + "/"; }
    /// The address of `path` ("/"-separated) in the zone, every segment
    /// percent-encoded ("#", "?" and "%" stay in the name); nothing when a
    /// segment is empty, "." or "..".
    std::optional<std::string> address(std::string_view path) const
    {
        std::string out = base();
        std::size_t from = 0;
        while (from <= path.size()) {
            const auto slash = path.find('/', from);
            const auto segment = path.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
            const bool last = slash == std::string_view::npos;
            // A folder's address ends with "/": its last segment is empty.
            if ((segment.empty() && !last) || segment == "." || segment == "..")
                return std::nullopt;
            for (const char c : segment)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    return std::nullopt;
            out += HttpClient::percentEncode(segment);
            if (last)
                break;
            out += '/';
            from = slash + 1;
        }
        return out;
    }
    std::vector<HttpHeader> key() const { return {{"AccessKey", password}}; }
};

bool succeeded(long status) { return status >= 200 && status <= 299; }

constexpr std::chrono::seconds purgeTimeLimit{10};

Zone fetchZoneInfo(const BunnyStorageConfiguration& configuration, HttpClient::Session& client)
{
    const auto address =
        buildAddress(configuration.accountApiBase + "/storagezone/" + HttpClient::percentEncode(configuration.zoneId));
    if (!address)
        throw BunnyStorageError(BunnyStorageError::Kind::notConfigured);
    const auto response = client.send(
        "GET", *address, {{"AccessKey", configuration.accountKey}, {"Accept", "application/json"}});
    if (!succeeded(response.status))
        throw BunnyStorageError(BunnyStorageError::Kind::zoneLookupFailed, {}, static_cast<int>(response.status));
    const auto record = BunnyStorageService::parseZoneRecord(response.body, configuration.defaultStorageHost);
    return {record.name, record.password, record.host};
}


/// Whether the CDN took the purge of `remoteFolder`.
bool purge(const BunnyStorageConfiguration& configuration, HttpClient::Session& client, const std::string& remoteFolder)
{
    const std::string target = configuration.publicBase + remoteFolder + "/*";
    const auto address = buildAddress(configuration.accountApiBase + "/purge?url=" + HttpClient::percentEncode(target)
                                      + "&async=false");
    if (!address)
        return false;
    try {
        // Nobody waits on its outcome: a purge that hangs costs at most this.
        const auto answer = client.send("POST", *address, {{"AccessKey", configuration.accountKey}}, purgeTimeLimit);
        if (succeeded(answer.status))
            return true;
        consoleLine("Corvel: the CDN answered HTTP " + std::to_string(answer.status) + " to the purge of " + remoteFolder);
    } catch (const HttpError& error) {
        // The files are in place; the CDN catches up on its own.
        consoleLine("Corvel: the purge of " + remoteFolder + " failed: " + error.what());
    }
    return false;
}

/// Deletes, under `folder` ("traces/x/images/"), what is neither a new file
/// nor a folder holding one, each request within `limit`; the entries it
/// could not remove (a listing it could not read counts as one).
std::size_t removeStale(const Zone& zone, HttpClient::Session& client, const std::string& folder,
                        const std::string& relative, const std::set<std::string>& kept, int depth,
                        std::chrono::milliseconds limit)
{
    const auto listing = zone.address(folder + relative);
    if (!listing || depth > 8)
        return 1;
    const auto removed = [&](const std::string& address) {
        try {
            const auto answer = client.send("DELETE", address, zone.key(), limit);
            if (succeeded(answer.status) || answer.status == 404)
                return true;
            consoleLine("Corvel: the storage zone answered HTTP " + std::to_string(answer.status)
                        + " to the removal of " + address.substr(zone.base().size()));
        } catch (const HttpError& error) {
            consoleLine("Corvel: the removal of " + address.substr(zone.base().size()) + " failed: " + error.what());
        }
        return false;
    };
    std::optional<Json> entries;
    try {
        const auto answer = client.send("GET", *listing, zone.key(), limit);
        entries = succeeded(answer.status) ? JsonText::parse(answer.body) : std::nullopt;
    } catch (const HttpError& error) {
        consoleLine("Corvel: the listing of " + folder + relative + " failed: " + error.what());
    }
    if (!entries || !entries->is_array())
        return 1;
    std::size_t left = 0;
    for (const auto& entry : *entries) {
        const auto name = JsonText::string(entry, "ObjectName");
        if (!name || !isSafeName(*name))
            continue;
        const std::string path = relative + *name;
        if (JsonText::boolean(entry, "IsDirectory").value_or(false)) {
            const std::string inner = path + "/";
            const auto holding = kept.lower_bound(inner);
            if (holding != kept.end() && startsWith(*holding, inner))
                left += removeStale(zone, client, folder, inner, kept, depth + 1, limit);
            else if (const auto address = zone.address(folder + inner); !address || !removed(*address))
                ++left;
        } else if (!kept.contains(path)) {
            if (const auto address = zone.address(folder + path); !address || !removed(*address))
                ++left;
        }
    }
    return left;
}


/// `client`, trusting the configured authorities when it names none of its own.
HttpClient zoneClientFor(const BunnyStorageConfiguration& configuration, const HttpClient& client)
{
    HttpClient::Options options = client.options();
    if (options.certificateAuthorities.empty())
        options.certificateAuthorities = configuration.caBundle;
    // A file whose bytes have all left when the user cancels may still be
    // stored by the zone: its answer is waited for a while, so that what
    // the zone holds is known before anything is taken back.
    if (options.cancellation && options.answerAfterCancel.count() <= 0)
        options.answerAfterCancel = std::chrono::seconds(2);
    // The zone answers short JSON (a record, a listing): gzip, which servers
    // make at once, where the best brotli of some costs them more than the
    // answer takes to travel (12 ms for a listing of 200 files).
    if (options.acceptEncoding.empty())
        options.acceptEncoding = "gzip";
    return HttpClient(std::move(options));
}

/// The headers of an upload of `file`: the zone's password and the file's type.
std::vector<HttpHeader> uploadHeaders(const Zone& zone, const PublishedFile& file)
{
    return {{"AccessKey", zone.password}, {"Content-Type", BunnyStorageService::contentType(file.path)}};
}

/// The error of an upload to `path` the zone answered `status` to, said in the log.
BunnyStorageError refusedUpload(const std::string& path, long status)
{
    consoleLine("Corvel: the storage zone answered HTTP " + std::to_string(status) + " to the upload of " + path);
    return BunnyStorageError(BunnyStorageError::Kind::requestFailed, path, static_cast<int>(status));
}

/// Sends every file, `parallel` at a time over the session's connections,
/// side by side from this thread, and reports each answered file. A busy
/// answer, or a transfer cut on the way, pauses every upload for the time the
/// zone asks (or the growing wait of `zoneRetryWait`): a zone that limits its
/// rate refuses whatever starts before the pause is over, so nothing starts;
/// the file is then sent again, before any new one. A cancel ends the pause:
/// the next try then sends nothing. The first failure stops the dispatch of
/// the others and is thrown once those begun have ended; `unsettled` then
/// says whether a file whose answer was lost (cancelled once all sent, timed
/// out, cut at every try) may still be stored by the zone.
void zoneUploadAll(const Zone& zone, const HttpClient& client, HttpClient::Session& session,
                   const std::vector<PublishedFile>& files, const std::string& remoteFolder,
                   const BunnyStorageService::Progress& progress, std::size_t parallel, std::size_t sentAfter,
                   bool& unsettled)
{
    using Clock = std::chrono::steady_clock;
    const std::size_t count = files.size();
    // The files sent after these count in the total shown.
    const std::size_t shown = count + sentAfter;
    const std::size_t width = std::clamp<std::size_t>(parallel, 1, std::max<std::size_t>(count, 1));
    const auto& cancellation = client.options().cancellation;
    const auto pathOf = [&](std::size_t k) { return remoteFolder + "/" + files[k].path; };
    std::deque<std::size_t> again; // files to send again once the pause is over, in the order they came back
    Clock::time_point pausedUntil{};
    std::vector<int> tries(count, 0);
    std::size_t next = 0;
    std::size_t answered = 0;
    std::exception_ptr failure;
    const auto begin = [&](std::size_t k) {
        const std::string path = pathOf(k);
        const auto address = zone.address(path);
        if (!address)
            throw BunnyStorageError(BunnyStorageError::Kind::requestFailed, path);
        ++tries[k];
        const auto headers = uploadHeaders(zone, files[k]);
        if (const auto* text = std::get_if<std::string>(&files[k].content))
            session.start(k, *address, std::string_view(*text), headers);
        else
            session.start(k, *address, std::get<std::filesystem::path>(files[k].content), headers);
    };
    const auto sendAgain = [&](std::size_t k, std::chrono::milliseconds wait) {
        pausedUntil = std::max(pausedUntil, Clock::now() + wait);
        again.push_back(k);
    };
    while (true) {
        const bool paused = Clock::now() < pausedUntil && !(cancellation && cancellation->load());
        while (!failure && !paused && session.running() < width) {
            std::size_t k = 0;
            if (!again.empty()) {
                k = again.front();
                again.pop_front();
            } else if (next < count) {
                k = next++;
            } else {
                break;
            }
            try {
                begin(k);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        const bool waiting = !again.empty() || next < count;
        if (session.running() == 0 && (failure || !waiting))
            break;
        // The pause's end counts only with a place free for a file; with
        // none, the end of a transfer is what is waited for.
        const bool pauseWaits = !failure && paused && waiting && session.running() < width;
        const auto ended = session.next(pauseWaits ? pausedUntil : Clock::time_point::max());
        if (!ended)
            continue;
        const std::size_t k = ended->tag;
        if (ended->error) {
            if (const auto wait = zoneRetryWait(*ended->error, tries[k]); wait && !failure) {
                consoleLine("Corvel: the upload of " + pathOf(k) + " was cut (" + ended->error->what()
                            + "); it is sent again");
                sendAgain(k, *wait);
                continue;
            }
            // Its bytes may have all left before the answer was lost: the
            // zone may store the file yet.
            const HttpErrorKind kind = ended->error->kind();
            unsettled = unsettled || HttpClient::wasSent(*ended->error) || kind == HttpErrorKind::timedOut
                || kind == HttpErrorKind::transferFailed;
            if (!failure)
                failure = std::make_exception_ptr(*ended->error);
            continue;
        }
        const long status = ended->response->status;
        if (const auto wait = zoneRetryWait(*ended->response, tries[k]); wait && !failure) {
            sendAgain(k, *wait);
        } else if (!succeeded(status)) {
            if (!failure)
                failure = std::make_exception_ptr(refusedUpload(pathOf(k), status));
        } else {
            ++answered;
            if (!failure && progress)
                progress("Envoi " + std::to_string(answered) + "/" + std::to_string(shown) + "…",
                         static_cast<double>(answered) / static_cast<double>(shown));
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

/// `client` with no cancellation: what must end once begun (taking back a
/// publication, the tidy-up after a page's switch) goes through it, each
/// request bounded in time.
HttpClient uncancellable(const HttpClient& client)
{
    HttpClient::Options options = client.options();
    options.cancellation.reset();
    return HttpClient(std::move(options));
}

/// Removes a folder made for a publication that did not end, through a
/// client that no cancellation reaches, within the purge's time. Best effort.
/// Whether the zone removed the folder (or never had it).
bool removeUnrecordedFolder(const Zone& zone, const HttpClient& client, const std::string& remoteFolder)
{
    const HttpClient cleaner = uncancellable(client);
    if (const auto address = zone.address(remoteFolder + "/")) {
        try {
            const auto answer = cleaner.send("DELETE", *address, zone.key(), purgeTimeLimit);
            return succeeded(answer.status) || answer.status == 404;
        } catch (const HttpError&) {
            // The zone keeps what it could not remove.
        }
    }
    return false;
}

/// Whether `remoteFolder` holds a page ("index.html") now; in doubt (an
/// answer that is no listing), it does.
bool holdsPage(const Zone& zone, HttpClient::Session& session, const std::string& remoteFolder)
{
    const auto address = zone.address(remoteFolder + "/");
    if (!address)
        return true;
    const auto answer = session.send("GET", *address, zone.key());
    if (answer.status == 404)
        return false;
    const auto entries = succeeded(answer.status) ? JsonText::parse(answer.body) : std::nullopt;
    if (!entries || !entries->is_array())
        return true;
    return std::any_of(entries->begin(), entries->end(), [](const Json& entry) {
        return JsonText::string(entry, "ObjectName") == std::optional<std::string>("index.html")
            && !JsonText::boolean(entry, "IsDirectory").value_or(false);
    });
}

/// The "index.html" the zone serves at the top of `remoteFolder` (empty when
/// it has none), read within `limit`; nothing when the zone could not say.
std::optional<std::string> servedIndex(const Zone& zone, HttpClient::Session& session, const std::string& remoteFolder,
                                       std::chrono::milliseconds limit)
{
    const auto address = zone.address(remoteFolder + "/index.html");
    if (!address)
        return std::nullopt;
    try {
        const auto answer = session.send("GET", *address, zone.key(), limit);
        if (answer.status == 404)
            return std::string();
        if (succeeded(answer.status))
            return answer.body;
        consoleLine("Corvel: the storage zone answered HTTP " + std::to_string(answer.status) + " to the reading of "
                    + remoteFolder + "/index.html");
    } catch (const HttpError& error) {
        consoleLine("Corvel: the reading of " + remoteFolder + "/index.html failed: " + error.what());
    }
    return std::nullopt;
}

/// How long each request after a page's switch may take: no cancellation reaches them.
constexpr std::chrono::seconds tidyTimeLimit{30};

bool isHtml(std::string_view path)
{
    return BunnyStorageService::contentType(path).starts_with("text/html");
}

} // namespace

namespace BunnyStorageService {

std::string pointedIntoVersion(std::string_view html, std::string_view pageAddress, std::string_view version)
{
    if (pageAddress.empty())
        return std::string(html);
    std::string out;
    out.reserve(html.size() + 64);
    std::size_t from = 0;
    while (true) {
        const auto at = html.find(pageAddress, from);
        if (at == std::string_view::npos)
            break;
        const std::size_t end = at + pageAddress.size();
        out.append(html.substr(from, end - from));
        // The page's own address (followed by a quote, a space, a fragment…) stays.
        if (end < html.size() && std::string_view("\"'<> \t\r\n#?").find(html[end]) == std::string_view::npos) {
            out.append(version);
            out.push_back('/');
        }
        from = end;
    }
    out.append(html.substr(from));
    return out;
}

std::string versionedIndex(std::string_view html, std::string_view pageAddress, std::string_view version)
{
    std::string out = pointedIntoVersion(html, pageAddress, version);
    const std::string base = "<base href=\"" + std::string(version) + "/\">";
    // Right after <head>, before anything that names a file.
    const auto head = out.find("<head");
    const auto close = head == std::string::npos ? std::string::npos : out.find('>', head);
    if (close == std::string::npos)
        return base + out;
    out.insert(close + 1, base);
    return out;
}

PublishOutcome publish(const BunnyStorageConfiguration& configuration, const HttpClient& given,
             const std::vector<PublishedFile>& files, const std::string& remoteFolder, const Progress& progress,
             const PublishOptions& options)
{
    if (!isConfigured(configuration))
        throw configurationError(configuration);
    if (!isSafeFolder(remoteFolder))
        throw BunnyStorageError(BunnyStorageError::Kind::requestFailed, remoteFolder + "/");
    const HttpClient client = zoneClientFor(configuration, given);
    // One session for the lookup, the uploads, the listing and the purge: the
    // lookup's connection carries uploads too when the hosts are the same,
    // and the uploads' connections resume its TLS session.
    HttpClient::Session session(client);
    const Zone zone = fetchZoneInfo(configuration, session);

    // Over a page in place, the new one goes under names that page does not
    // use, its index last: until then the earlier page stays whole.
    const auto index = std::find_if(files.begin(), files.end(), [](const PublishedFile& file) {
        return file.path == "index.html" && std::holds_alternative<std::string>(file.content);
    });
    std::vector<PublishedFile> versioned;
    std::optional<PublishedFile> top;
    if (!options.version.empty() && !options.newFolder && isSafeName(options.version) && index != files.end()
        && holdsPage(zone, session, remoteFolder)) {
        const std::string page = publicAddress(configuration, remoteFolder);
        versioned.reserve(files.size());
        for (const PublishedFile& file : files) {
            PublishedFile& copy = versioned.emplace_back(PublishedFile{options.version + "/" + file.path, file.content});
            if (isHtml(file.path))
                if (const auto* text = std::get_if<std::string>(&file.content))
                    copy.content = pointedIntoVersion(*text, page, options.version);
        }
        top = PublishedFile{"index.html", versionedIndex(std::get<std::string>(index->content), page, options.version)};
    }
    const std::vector<PublishedFile>& sent = top ? versioned : files;
    bool unsettled = false;
    try {
        zoneUploadAll(zone, client, session, sent, remoteFolder, progress, options.parallelUploads, top ? 1 : 0,
                      unsettled);
    } catch (...) {
        // A file whose answer never came may still land after the removal:
        // a new folder then stays recorded for the next attempt to remove; a
        // version is unreferenced, and the next publication removes it.
        if (options.newFolder) {
            if ((!removeUnrecordedFolder(zone, client, remoteFolder) || unsettled) && options.leftBehind)
                options.leftBehind();
        } else if (top)
            removeUnrecordedFolder(zone, client, remoteFolder + "/" + options.version);
        throw;
    }
    // From the page's switch on, what is begun ends: no cancellation reaches
    // the tidy-up (a cancelled client gets a twin without it).
    std::optional<HttpClient> cleaner;
    std::optional<HttpClient::Session> ownSession;
    if (client.options().cancellation)
        ownSession.emplace(cleaner.emplace(uncancellable(client)));
    HttpClient::Session& tidy = ownSession ? *ownSession : session;
    if (top) {
        try {
            // The one way files go, busy answers and cut transfers included.
            bool indexUnsettled = false;
            zoneUploadAll(zone, client, session, {*top}, remoteFolder, {}, 1, 0, indexUnsettled);
        } catch (const BunnyStorageError& refused) {
            // The zone said no: unless it serves the new index all the same,
            // the earlier page is in place and the version is taken back.
            const auto served = servedIndex(zone, tidy, remoteFolder, tidyTimeLimit);
            if (!served || *served != std::get<std::string>(top->content)) {
                if (served)
                    removeUnrecordedFolder(zone, client, remoteFolder + "/" + options.version);
                throw;
            }
            consoleLine("Corvel: the storage zone refused the index of " + remoteFolder + " but serves it");
        } catch (const HttpError& lost) {
            // The answer was lost on the way: the zone may have stored the
            // index, which points into the version, or may store it still,
            // so the version stays whatever the zone serves now. Only an
            // index cancelled before all of it left is known to be nowhere.
            const auto served = servedIndex(zone, tidy, remoteFolder, tidyTimeLimit);
            consoleLine("Corvel: the answer to the index of " + remoteFolder + " was lost (" + lost.what() + "); the zone "
                        + (!served ? "could not be read"
                                   : *served == std::get<std::string>(top->content) ? "serves the new index"
                                                                                    : "serves the earlier index"));
            if (!served)
                throw BunnyStorageError(BunnyStorageError::Kind::indexUnknown, remoteFolder + "/index.html", -1,
                                        lost.kind());
            if (*served != std::get<std::string>(top->content)) {
                if (lost.kind() == HttpErrorKind::cancelled && !HttpClient::wasSent(lost)) {
                    // Stopped by the user before the index was all sent:
                    // nothing switches the page any more, so the version goes.
                    removeUnrecordedFolder(zone, client, remoteFolder + "/" + options.version);
                    throw BunnyStorageError(BunnyStorageError::Kind::indexUnconfirmed, remoteFolder + "/index.html",
                                            -1, lost.kind());
                }
                throw BunnyStorageError(BunnyStorageError::Kind::indexPending, remoteFolder + "/index.html", -1,
                                        lost.kind());
            }
        }
        if (progress)
            progress("Envoi " + std::to_string(sent.size() + 1) + "/" + std::to_string(sent.size() + 1) + "…", 1.0);
    }
    std::set<std::string> kept;
    for (const auto& file : sent)
        kept.insert(file.path);
    if (top)
        kept.insert(top->path);
    PublishOutcome outcome;
    outcome.staleLeft = removeStale(zone, tidy, remoteFolder + "/", {}, kept, 0, tidyTimeLimit);
    if (progress)
        progress("Invalidation du cache…", 1.0);
    outcome.purged = purge(configuration, tidy, remoteFolder);
    return outcome;
}

void unpublish(const BunnyStorageConfiguration& configuration, const HttpClient& given,
               const std::string& remoteFolder)
{
    if (!isConfigured(configuration))
        throw configurationError(configuration);
    const std::string path = remoteFolder + "/";
    if (!isSafeFolder(remoteFolder))
        throw BunnyStorageError(BunnyStorageError::Kind::removalFailed, path);
    const HttpClient client = zoneClientFor(configuration, given);
    HttpClient::Session session(client);
    const Zone zone = fetchZoneInfo(configuration, session);
    const auto address = zone.address(path);
    if (!address)
        throw BunnyStorageError(BunnyStorageError::Kind::removalFailed, path);
    const auto response = session.send("DELETE", *address, zone.key());
    // Gone already counts as removed; anything else leaves the page where it is.
    if (!succeeded(response.status) && response.status != 404) {
        consoleLine("Corvel: the storage zone answered HTTP " + std::to_string(response.status) + " to the removal of "
                    + path);
        throw BunnyStorageError(BunnyStorageError::Kind::removalFailed, path, static_cast<int>(response.status));
    }
    purge(configuration, session, remoteFolder);
}

void unpublishAddress(const BunnyStorageConfiguration& configuration, const HttpClient& client,
                      std::string_view prefix, const std::optional<std::string>& storedAddress)
{
    if (!isConfigured(configuration))
        throw configurationError(configuration);
    const auto name = publishedFolderName(configuration, prefix, storedAddress);
    if (!name)
        throw BunnyStorageError(BunnyStorageError::Kind::untrustedAddress, storedAddress.value_or(""));
    unpublish(configuration, client, std::string(prefix) + *name);
}

} // namespace BunnyStorageService
} // namespace corvel
