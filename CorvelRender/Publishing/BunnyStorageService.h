#pragma once
// The client of the web storage zone (a Bunny Storage zone with its CDN in
// front) under which the product web site serves every published page and
// film: whether it is configured, publishing a set of files into one remote
// folder, and removing a remote folder. It keeps nothing between calls; each
// call is given the configuration read just before. Calls block: run them off
// the main thread (the progress callback is called from that thread).

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvelCore/Platform/HttpClient.h"

namespace corvel {

class Settings;

/// Where the zone is and how to reach it. Every value comes from the
/// environment or the settings file, never from the program; the key and the
/// zone's password are never logged.
struct BunnyStorageConfiguration {
    std::string accountKey; ///< the account's access key (zone lookup, purge)
    std::string zoneId; ///< the zone's identifier in the account
    std::string accountApiBase; ///< https scheme and host of the account API
    std::string defaultStorageHost; ///< storage host when the zone names none
    std::string publicBase; ///< the public web site's base address, ending with "/"
    /// A file of certificate authorities the zone's connections trust before
    /// the environment's (settings key "caBundle"); empty for none.
    std::string caBundle = {};

    /// Each value from its environment variable (CORVEL_BUNNY_API_KEY,
    /// CORVEL_BUNNY_STORAGE_ZONE_ID, CORVEL_BUNNY_API_BASE,
    /// CORVEL_BUNNY_STORAGE_HOST, CORVEL_BUNNY_PUBLIC_BASE) when set, else from
    /// `settings` (may be null), trimmed by `configValue`.
    static BunnyStorageConfiguration read(const Settings* settings);
};

class BunnyStorageError : public std::exception {
public:
    enum class Kind {
        zoneLookupFailed,
        requestFailed,     ///< an upload the zone refused, or whose address could not be built
        removalFailed,     ///< a removal the zone refused, or whose address could not be built
        notConfigured,
        zoneRecordUnreadable,
        accountApiRefused, ///< the account API's address is not an https address of a host
        untrustedAddress,  ///< a stored address names no folder the program published
        /// The index that switches a page to its new version was cancelled
        /// (`cause`) before all of it left, and the zone serves the earlier
        /// index: the earlier page stays whole, the new version is removed.
        indexUnconfirmed,
        /// The index had all left when its answer was lost (cancelled,
        /// timed out, cut: `cause`), and the zone serves the earlier index
        /// for now: it may still store the new one, so the new version's
        /// files stay; either page is whole.
        indexPending,
        /// The same, and the zone could not be asked which index it serves:
        /// the earlier page or the new one is online, each whole.
        indexUnknown,
        /// A first publication that did not end (`cause`: cancelled, or
        /// none for a failure) may have left files on the zone: its folder
        /// stays recorded, and is removed before the next publication.
        leftOnZone,
    };
    /// -1: no HTTP status (not an HTTP answer, or no address could be built).
    /// `path` of zoneRecordUnreadable is what the decoder found wrong, that
    /// of notConfigured the variables missing (`missingSettings`); else
    /// `path` and `status` are for the log, never in the text.
    BunnyStorageError(Kind kind, std::string path = {}, int status = -1,
                      std::optional<HttpErrorKind> cause = std::nullopt);

    Kind kind() const noexcept { return kind_; }
    const std::string& path() const noexcept { return path_; }
    int status() const noexcept { return status_; }
    /// Why an index's answer was lost (cancelled, timed out…).
    std::optional<HttpErrorKind> cause() const noexcept { return cause_; }
    /// The French text shown to the user unchanged: what happened and what
    /// to do, without addresses or statuses.
    const std::string& localizedDescription() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    Kind kind_;
    std::string path_;
    int status_;
    std::optional<HttpErrorKind> cause_;
    std::string text_;
};

/// One file to publish: its relative path ("/" between components, no
/// leading "/") and its bytes, in memory or in a file read as it is sent.
struct PublishedFile {
    std::string path;
    std::variant<std::string, std::filesystem::path> content;
};

namespace BunnyStorageService {

using Progress = std::function<void(const std::string& text, double fraction)>;

/// The public folders of the published items.
inline constexpr std::string_view activityPrefix = "traces/";
inline constexpr std::string_view routePrefix = "routes/";
inline constexpr std::string_view raidPrefix = "raids/";
inline constexpr std::string_view filmPrefix = "films/";

/// A configuration value without spaces, tabs, carriage returns and line
/// feeds at either end (a key pasted into a file keeps none of them).
std::string configValue(std::string_view raw);
/// The key and the zone are neither blank nor "TODO", the account API is
/// https and the public base is given.
bool isConfigured(const BunnyStorageConfiguration& configuration);
/// The variables of the values `configuration` lacks, in the user's words
/// ("CORVEL_BUNNY_PUBLIC_BASE", "CORVEL_BUNNY_API_KEY et
/// CORVEL_BUNNY_STORAGE_ZONE_ID"); empty when none is missing.
std::string missingSettings(const BunnyStorageConfiguration& configuration);
/// The error that says why `configuration` is not configured: notConfigured
/// naming what is missing, else the account API's address refused
/// (accountApiRefused).
BunnyStorageError configurationError(const BunnyStorageConfiguration& configuration);

/// The folder name of an item published at `storedAddress`, when that address
/// is a folder of `prefix` under the public base and its name is made of
/// letters, digits, ".", "_" and "-" only (and is not "." or "..").
std::optional<std::string> publishedFolderName(const BunnyStorageConfiguration& configuration,
                                               std::string_view prefix, const std::optional<std::string>& storedAddress);
/// The remote folder to publish an item into: `prefix` and its published
/// folder name, so that republishing keeps the address, or a new lower-case
/// UUID when the stored address gives none.
std::string remoteFolderFor(const BunnyStorageConfiguration& configuration, std::string_view prefix,
                            const std::optional<std::string>& storedAddress);
/// The public base, the remote folder and "/".
std::string publicAddress(const BunnyStorageConfiguration& configuration, std::string_view remoteFolder);

/// The zone record the account API answers: the zone's name, its password
/// and its storage host ("StorageHostname", else `defaultStorageHost`).
/// Throws zoneRecordUnreadable, saying what is wrong and never what the
/// record holds.
struct ZoneRecord {
    std::string name;
    std::string password;
    std::string host;
};
ZoneRecord parseZoneRecord(std::string_view body, const std::string& defaultStorageHost);

/// The client of the zone's requests: each may stay silent for up to 60
/// seconds, however long a large upload takes in all.
const HttpClient& sharedClient();

/// The Content-Type of a relative path, by its extension in any case.
std::string contentType(std::string_view path);

/// How `publish` sends its files.
struct PublishOptions {
    /// Files sent at a time, side by side from the calling thread over
    /// the connections of one session, kept from one file to the next.
    std::size_t parallelUploads = 4;
    /// The folder was made for this publication (no address recorded for
    /// it yet): a failed or cancelled publication removes what it sent there,
    /// so that no page is left public at an address nobody knows.
    bool newFolder = false;
    /// A name for this publication's files inside the folder (letters,
    /// digits, ".", "_", "-"), used when the folder already holds a page:
    /// every file then goes under it, the page's "index.html" last at the
    /// folder's top, made to read its files there; what the earlier page left
    /// is removed only once that "index.html" is in place. A failure or a
    /// cancel before leaves the earlier page whole and removes what this one
    /// sent. Empty, a new folder, or a set without "index.html": files go in place.
    std::string version = {};
    /// Called when a failed or cancelled publication into a new folder could
    /// not remove what it sent: the folder stays public until removed.
    std::function<void()> leftBehind = {};
};

/// The top "index.html" of a page published under `version`: relative
/// references resolve inside the version (a base address), and absolute
/// ones to a file under `pageAddress` (its pictures for a preview) point
/// into the version too; `pageAddress` itself stays, the page's address.
std::string versionedIndex(std::string_view html, std::string_view pageAddress, std::string_view version);
/// An HTML file of the version, whose absolute references to a file under
/// `pageAddress` point into the version.
std::string pointedIntoVersion(std::string_view html, std::string_view pageAddress, std::string_view version);

/// What a publication that ended left undone: what an earlier publication
/// left in the folder that could not be removed (files or folders), and
/// whether the CDN took the purge.
struct PublishOutcome {
    std::size_t staleLeft = 0;
    bool purged = true;
};

/// Uploads every file into `remoteFolder` ("traces/<name>", no trailing "/";
/// a bare prefix such as "traces" is refused: it would reach every item),
/// a few at a time (under `options.version` over an earlier page), then
/// removes what an earlier publication left there that the new set lacks,
/// then purges the CDN. The progress counts the files
/// answered ("Envoi k/n…"), on the calling thread. A busy answer or a
/// transfer cut on the way pauses every upload for the time the zone asks,
/// then the file goes again (`zoneRetryWait`, `zoneUploadTries`). A failed
/// upload ends it with nothing of an earlier publication removed and no
/// purge. Throws BunnyStorageError or HttpError.
///
/// Once the index that switches a page to its new version was sent, the
/// version is never removed unless the zone said no, or the user cancelled
/// that request before all of it left, and the zone still serves the
/// earlier index (indexUnconfirmed): an answer lost on the way (cancelled
/// once sent, timed out, cut) is settled by reading the index the zone
/// serves. The new one: the publication ends as if answered. Else
/// indexPending (the version stays: the zone may still store the index),
/// or indexUnknown when the zone could not be read. A file cancelled once
/// all sent is waited for a while (see HttpClient's answerAfterCancel) so
/// that what the zone stored is known before anything is removed. From the new index on, no cancellation
/// stops the removal of the earlier page's files and the purge (each
/// request bounded in time): what could not be done is in the outcome.
PublishOutcome publish(const BunnyStorageConfiguration& configuration, const HttpClient& client,
             const std::vector<PublishedFile>& files, const std::string& remoteFolder,
             const Progress& progress = {}, const PublishOptions& options = {});
/// Deletes `remoteFolder` and purges the CDN. A status other than 2xx or 404,
/// or a folder whose address cannot be built, throws removalFailed.
void unpublish(const BunnyStorageConfiguration& configuration, const HttpClient& client,
               const std::string& remoteFolder);
/// Removes the item of `prefix` published at `storedAddress`; an address
/// that names no folder of `prefix` sends nothing and throws untrustedAddress.
void unpublishAddress(const BunnyStorageConfiguration& configuration, const HttpClient& client,
                      std::string_view prefix, const std::optional<std::string>& storedAddress);

} // namespace BunnyStorageService
} // namespace corvel
