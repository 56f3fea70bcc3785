/*
 * Turns settings, zone answers and stored page addresses into values the publishing code can use,
 * or into errors whose French text tells the user what to do. Configuration values are read from
 * the environment, then from the settings, checked for completeness, and combined with a decoded
 * zone record that supplies the zone's name, password and host. A page's folder is recovered from
 * its stored public address or given a fresh random name, and request addresses are checked and
 * percent-encoded before use. Failed exchanges are sorted into those worth another try, with a
 * wait, and those that are final. The shared HTTP client is the one object kept between calls.
 */
#include "CorvelRender/Publishing/BunnyStorageService.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelRender/Publishing/BunnyStorageNames.h"

namespace corvel {

namespace {

/// What the zone's answer `status` to `asked` ("un fichier", "la
/// suppression") means for the user, and what to do.
std::string refusal(int status, const std::string& asked)
{
    // Tested ahead of the general 5xx case below, which would otherwise tell the user to retry
    // later although a full zone needs space freed first.
    if (status == 507)
        return "La zone de stockage Bunny est pleine : libérez-y de la place (en supprimant des pages publiées) ou "
               "agrandissez-la dans le compte Bunny, puis recommencez.";
    if (status == 401 || status == 403)
        return "Le service de stockage a refusé l'accès : vérifiez la clé API du compte et l'ID de zone dans les "
               "réglages.";
    if (status >= 500)
        return "Le service de stockage a rencontré une erreur : réessayez plus tard.";
    // `asked` completes the French sentence, so callers pass it with its article.
    return "Le service de stockage a refusé " + asked + ".";
}

// Gives the text for kinds that depend on nothing but the status. The two kinds returning an empty
// string get their sentence from the BunnyStorageError constructor, which has the details to put
// in it. The switch has no default, so a kind added without a case falls through to the empty text
// at the end.
std::string describe(BunnyStorageError::Kind kind, int status)
{
    switch (kind) {
    case BunnyStorageError::Kind::zoneLookupFailed:
        // A 404 is grouped with the access refusals here because a wrong zone ID is cured in the
        // same settings; refusal() gives a 404 its general sentence instead.
        if (status == 401 || status == 403 || status == 404)
            return "Le compte Bunny n'a pas donné accès à la zone de stockage : vérifiez la clé API du compte et "
                   "l'ID de zone dans les réglages.";
        return "Le compte Bunny n'a pas pu donner la zone de stockage (erreur du service) : réessayez plus tard.";
    case BunnyStorageError::Kind::requestFailed:
        // A negative status stands for an address that could not be formed, so there is no service
        // answer to explain. It has to be caught before refusal(), which would report it as a
        // refusal by the service.
        if (status < 0)
            return "L'adresse d'un fichier de la page n'a pas pu être formée : rien de plus n'a été envoyé.";
        return refusal(status, "un fichier");
    case BunnyStorageError::Kind::removalFailed:
        if (status < 0)
            return "L'adresse du dossier à supprimer n'a pas pu être formée : rien n'a été supprimé.";
        return refusal(status, "la suppression");
    case BunnyStorageError::Kind::accountApiRefused:
        return "L'adresse de l'API du compte Bunny n'est pas acceptée : elle doit commencer par https:// et ne nommer "
               "qu'un hôte, sans identifiant ni paramètre (CORVEL_BUNNY_API_BASE ou « bunnyApiBase » des réglages).";
    case BunnyStorageError::Kind::untrustedAddress:
        return "L'adresse enregistrée de cette page n'est pas celle d'un dossier publié par Corvel : rien n'a été "
               "supprimé sur le serveur.";
    case BunnyStorageError::Kind::zoneRecordUnreadable:
        return {};
    case BunnyStorageError::Kind::notConfigured:
        return {}; // said with what is missing
    case BunnyStorageError::Kind::indexUnconfirmed:
        return "Le service n'a pas confirmé la nouvelle page : l'ancienne reste en ligne, entière. Publiez à "
               "nouveau pour la remplacer.";
    case BunnyStorageError::Kind::indexPending:
        return "Le service n'a pas confirmé la nouvelle page : l'ancienne est en ligne pour l'instant, entière, et "
               "la nouvelle, envoyée entière, peut encore la remplacer. Publiez à nouveau pour être sûr de la page "
               "en ligne.";
    case BunnyStorageError::Kind::leftOnZone:
        return "La publication n'a pas abouti, et ce qui en a déjà été envoyé n'a pas pu être retiré du site à coup "
               "sûr : ce sera fait avant la prochaine publication.";
    case BunnyStorageError::Kind::indexUnknown:
        return "Le service n'a pas confirmé la nouvelle page et n'a pas pu dire laquelle il sert : l'ancienne ou la "
               "nouvelle est en ligne, entière l'une comme l'autre. Publiez à nouveau pour être sûr de la page "
               "en ligne.";
    }
    return {};
}

/// ASCII letters in lower case (extensions, schemes, UUIDs).
std::string lowered(std::string text)
{
    // The explicit A to Z range leaves UTF-8 bytes untouched and does not depend on the locale.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}


/// An https address of a host, with no user information, query or fragment.
bool isHttpsService(std::string_view address)
{
    const auto read = HttpClient::serviceAddress(address);
    return read && read->scheme == "https";
}

/// A storage host as "name" or "name:port": an address made of it reaches
/// that host and no other.
bool isPlainHost(std::string_view host)
{
    // These characters could end the host part or turn it into user information: with
    // "good@other", an address would reach "other". They are refused before the text is placed in
    // an address.
    if (host.empty() || host.find_first_of("/?#@\\") != std::string_view::npos)
        return false;
    const auto read = HttpClient::serviceAddress("https://" + std::string(host) + "/");
    // The path must still be exactly the slash appended above, which shows that the whole text was
    // read as host and port.
    return read && read->path == "/";
}

// The placeholder is matched exactly, so the value has to be trimmed first, as configValue does.
bool isBlank(const std::string& value) { return value.empty() || value == "TODO"; }

} // namespace

// Name and Password must be present as texts, while a missing, null or empty StorageHostname falls
// back to defaultStorageHost. Each rejected record throws the zoneRecordUnreadable kind, so a
// returned record has passed all the checks.
BunnyStorageService::ZoneRecord BunnyStorageService::parseZoneRecord(std::string_view body,
                                                                     const std::string& defaultStorageHost)
{
    // What the decoder found wrong is said; the record itself (it holds the
    // zone's password) is never repeated.
    const auto unreadable = [](std::string why) {
        // The reason travels in the error's path argument and is set inside a sentence that adds
        // its own final period, so reasons are written as fragments.
        return BunnyStorageError(BunnyStorageError::Kind::zoneRecordUnreadable, std::move(why));
    };
    Json record;
    try {
        record = Json::parse(body);
    } catch (const Json::parse_error& error) {
        // parse_error derives from Json::exception and so must be caught first. Only the byte
        // position is reported, since the decoder's own message can quote the input.
        throw unreadable("JSON invalide à l’octet " + std::to_string(error.byte));
    } catch (const Json::exception&) {
        // A number beyond a double's range, a text that is not UTF-8…
        throw unreadable("JSON illisible");
    }
    if (!record.is_object())
        throw unreadable("ce n’est pas un objet JSON");
    const auto text = [&](const char* member, bool required) -> std::optional<std::string> {
        const auto found = record.find(member);
        // A JSON null counts as a missing member. A member of another type is refused even when it
        // is optional.
        if (found == record.end() || found->is_null()) {
            if (required)
                throw unreadable(std::string("le champ « ") + member + " » manque");
            return std::nullopt;
        }
        if (!found->is_string())
            throw unreadable(std::string("le champ « ") + member + " » n’est pas un texte");
        return found->get<std::string>();
    };
    // With `required` true the lambda throws rather than return nullopt, which is why name and
    // password can be dereferenced below without a test.
    const auto name = text("Name", true);
    const auto password = text("Password", true);
    auto host = text("StorageHostname", false).value_or("");
    if (host.empty())
        host = defaultStorageHost;
    if (host.empty())
        throw unreadable("elle ne nomme aucun hôte de stockage et CORVEL_BUNNY_STORAGE_HOST n’est pas renseigné");
    if (!isSafeName(*name))
        throw unreadable("le nom de zone « " + *name + " » n’est pas un nom de dossier");
    // Runs after the fallback, so a host from the configuration is held to the same rule as one
    // from the record.
    if (!isPlainHost(host))
        throw unreadable("l’hôte de stockage n’est pas un nom d’hôte");
    return {*name, *password, host};
}

// `path_` holds a reason for zoneRecordUnreadable and a list of settings for notConfigured.
// `text_` is built from the other members, which must therefore be declared before it in the
// class; it reads `path_` because `path` has been moved from.
BunnyStorageError::BunnyStorageError(Kind kind, std::string path, int status, std::optional<HttpErrorKind> cause)
    : kind_(kind), path_(std::move(path)), status_(status), cause_(cause),
      text_(kind == Kind::zoneRecordUnreadable ? "La fiche de la zone de stockage Bunny est illisible : " + path_ + "."
                : kind == Kind::notConfigured
                ? "Bunny n'est pas configuré (renseigner "
                      + (path_.empty() ? std::string("CORVEL_BUNNY_API_KEY et CORVEL_BUNNY_STORAGE_ZONE_ID") : path_)
                      + " dans l'environnement ou les réglages)."
                : describe(kind_, status_))
{
}

// `settings` may be null, in which case the environment alone supplies values. A value found in
// neither place comes back as an empty string.
BunnyStorageConfiguration BunnyStorageConfiguration::read(const Settings* settings)
{
    const auto value = [settings](const char* variable, const OptionalPreferenceKey<std::string>& key) {
        // An empty variable counts as unset: it never hides the settings' value.
        if (const char* set = std::getenv(variable); set != nullptr)
            if (auto given = BunnyStorageService::configValue(set); !given.empty())
                return given;
        if (settings)
            if (const auto stored = settings->value(key))
                return BunnyStorageService::configValue(*stored);
        return std::string();
    };
    // The values fill the configuration by position and all are strings, so a swapped pair would
    // still compile. The CA bundle has no environment variable.
    return {value("CORVEL_BUNNY_API_KEY", PreferenceKeys::bunnyApiKey),
            value("CORVEL_BUNNY_STORAGE_ZONE_ID", PreferenceKeys::bunnyStorageZoneId),
            value("CORVEL_BUNNY_API_BASE", PreferenceKeys::bunnyApiBase),
            value("CORVEL_BUNNY_STORAGE_HOST", PreferenceKeys::bunnyStorageHost),
            value("CORVEL_BUNNY_PUBLIC_BASE", PreferenceKeys::bunnyPublicBase),
            settings ? BunnyStorageService::configValue(settings->value(PreferenceKeys::caBundle).value_or(""))
                     : std::string()};
}

namespace BunnyStorageService {

// Trims both ends and keeps inner spaces: for "\tabc d\n" the first kept index is 1 and the last
// 5, so 5 characters remain, "abc d". Text made of blanks alone gives an empty string.
std::string configValue(std::string_view raw)
{
    constexpr std::string_view space = " \t\r\n";
    const auto first = raw.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return std::string(raw.substr(first, raw.find_last_not_of(space) - first + 1));
}

// The storage host is not required here because the zone record may name it; parseZoneRecord
// complains when neither does.
bool isConfigured(const BunnyStorageConfiguration& configuration)
{
    return !isBlank(configuration.accountKey) && !isBlank(configuration.zoneId)
        && isHttpsService(configuration.accountApiBase) && !isBlank(configuration.publicBase);
}

// Yields a name only if the stored address starts with the current public base and prefix and the
// rest is a safe name. With base "P/" and prefix "traces/", "P/traces/ab12/" gives "ab12". After a
// change of public base, older addresses no longer match and give nullopt.
std::optional<std::string> publishedFolderName(const BunnyStorageConfiguration& configuration,
                                               std::string_view prefix, const std::optional<std::string>& storedAddress)
{
    // An empty base would let a bare path starting with the prefix pass for a published address.
    if (!storedAddress || configuration.publicBase.empty())
        return std::nullopt;
    const std::string under = configuration.publicBase + std::string(prefix);
    if (!startsWith(*storedAddress, under))
        return std::nullopt;
    std::string_view name = std::string_view(*storedAddress).substr(under.size());
    // publicAddress ends its result with a slash, so one is removed before the name is checked.
    if (!name.empty() && name.back() == '/')
        name.remove_suffix(1);
    if (!isSafeName(name))
        return std::nullopt;
    return std::string(name);
}

// Reusing the stored name keeps a republished page at the same address. Otherwise each call draws
// a new UUID, so a caller must keep the result rather than ask again.
std::string remoteFolderFor(const BunnyStorageConfiguration& configuration, std::string_view prefix,
                            const std::optional<std::string>& storedAddress)
{
    auto name = publishedFolderName(configuration, prefix, storedAddress);
    if (!name)
        name = lowered(Uuid::random().toString());
    return std::string(prefix) + *name;
}

// Counterpart of publishedFolderName. No separator is inserted after the base, which must bring
// its own slash: "P/" and "traces/ab12" give "P/traces/ab12/".
std::string publicAddress(const BunnyStorageConfiguration& configuration, std::string_view remoteFolder)
{
    return configuration.publicBase + std::string(remoteFolder) + "/";
}

// The client is built on the first call, safely even if several threads arrive together, and all
// callers then share its options.
const HttpClient& sharedClient()
{
    static const HttpClient client([] {
        HttpClient::Options options;
        options.idleTimeout = std::chrono::seconds(60);
        // The zone answers a record, a listing or a short status: JSON.
        options.maximumResponseSize = 8u << 20;
        return options;
    }());
    return client;
}

std::string contentType(std::string_view path)
{
    // Cutting at the last slash keeps a dot in a folder name from counting: "v1.2/readme" has no
    // extension and gets the general binary type.
    const auto name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    const auto dot = name.rfind('.');
    const std::string extension = lowered(std::string(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1)));
    if (extension == "html")
        return "text/html; charset=utf-8";
    if (extension == "png")
        return "image/png";
    if (extension == "jpg" || extension == "jpeg")
        return "image/jpeg";
    if (extension == "css")
        return "text/css";
    if (extension == "js")
        return "application/javascript";
    if (extension == "mp4")
        return "video/mp4";
    if (extension == "mov")
        return "video/quicktime";
    return "application/octet-stream";
}

std::string missingSettings(const BunnyStorageConfiguration& configuration)
{
    std::vector<std::string_view> missing;
    if (isBlank(configuration.accountKey))
        missing.push_back("CORVEL_BUNNY_API_KEY");
    if (isBlank(configuration.zoneId))
        missing.push_back("CORVEL_BUNNY_STORAGE_ZONE_ID");
    // Only an empty base is missing. One that is filled in but unusable is left to
    // configurationError, which has a separate kind for it.
    if (configuration.accountApiBase.empty())
        missing.push_back("CORVEL_BUNNY_API_BASE");
    if (isBlank(configuration.publicBase))
        missing.push_back("CORVEL_BUNNY_PUBLIC_BASE");
    std::string names;
    // Joins the names as a French list: two give "A et B", three give "A, B et C".
    for (std::size_t k = 0; k < missing.size(); ++k)
        names += (k == 0 ? "" : k + 1 == missing.size() ? " et " : ", ") + std::string(missing[k]);
    return names;
}

// Meant for a configuration that isConfigured has turned down. Missing settings are reported
// before a bad API address; if nothing is wrong, the result is still notConfigured, with an empty
// list.
BunnyStorageError configurationError(const BunnyStorageConfiguration& configuration)
{
    const std::string missing = missingSettings(configuration);
    if (missing.empty() && !isHttpsService(configuration.accountApiBase))
        return BunnyStorageError(BunnyStorageError::Kind::accountApiRefused);
    return BunnyStorageError(BunnyStorageError::Kind::notConfigured, missing);
}

} // namespace BunnyStorageService
namespace {

/// 1 s, then 2 s, then 4 s.
std::chrono::milliseconds growingWait(int tries)
{
    // The clamp keeps the shift between 0 and 2: tries 1, 2 and 3 give 1000, 2000 and 4000 ms, and
    // later ones stay at 4000.
    return std::chrono::milliseconds(1000LL << std::clamp(tries - 1, 0, 2));
}

} // namespace

// nullopt means give up. `tries` counts the attempts already made, and statuses other than these
// four, 500 included, are final at once.
std::optional<std::chrono::milliseconds> zoneRetryWait(const HttpResponse& response, int tries)
{
    const long status = response.status;
    if (tries >= zoneUploadTries || (status != 429 && status != 502 && status != 503 && status != 504))
        return std::nullopt;
    const std::chrono::milliseconds longest = longestZoneWait;
    // "2.5" becomes 2500 ms, cut to the longest wait if above it. The upper bound keeps the
    // conversion to an integer in range; a value outside it, or one that is not a number, falls
    // back to the growing wait. "0" asks for an immediate retry, which differs from nullopt.
    if (const auto asked = response.header("Retry-After"))
        if (const auto seconds = Numbers::parseDouble(*asked); seconds && *seconds >= 0 && *seconds < 1e6)
            return std::min(std::chrono::milliseconds(static_cast<long long>(*seconds * 1000.0)), longest);
    return growingWait(tries);
}

// Without a response there is no Retry-After to follow. Errors of a kind other than transferFailed
// are not retried.
std::optional<std::chrono::milliseconds> zoneRetryWait(const HttpError& error, int tries)
{
    if (tries >= zoneUploadTries || error.kind() != HttpErrorKind::transferFailed)
        return std::nullopt;
    return growingWait(tries);
}

bool isSafeFolder(std::string_view folder)
{
    // A prefix alone ("traces") names every item's folder at once.
    if (folder.find('/') == std::string_view::npos)
        return false;
    while (true) {
        const auto slash = folder.find('/');
        // When no slash is left, substr takes the whole remainder, so the last component is
        // checked before the function returns true.
        if (!isSafeName(folder.substr(0, slash)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        folder.remove_prefix(slash + 1);
    }
}

// Returns the address with unsuitable characters percent-encoded, or nullopt if it must not be
// sent. A '%' passes unchanged, so existing escapes are not encoded twice, and a literal percent
// sign must arrive already escaped.
std::optional<std::string> buildAddress(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto scheme = text.find("://");
    if (scheme == std::string_view::npos)
        return std::nullopt;
    const auto pathStart = text.find('/', scheme + 3);
    // A slash directly after "://" means the host is empty.
    if (pathStart == scheme + 3)
        return std::nullopt;
    const auto queryStart = text.find('?');
    const std::string_view path = pathStart == std::string_view::npos
        ? std::string_view()
        : text.substr(pathStart, queryStart == std::string_view::npos ? std::string_view::npos : queryStart - pathStart);
    for (std::size_t from = 0; from < path.size();) {
        const auto next = std::min(path.find('/', from + 1), path.size());
        const auto component = path.substr(from + 1, next - from - 1);
        // HTTP clients may resolve dot components before sending, which would move the request to
        // another folder. In "/a/../b" the loop reads "a", then "..", and refuses the address.
        if (component == "." || component == "..")
            return std::nullopt;
        from = next;
    }
    std::string out;
    for (const char ch : text) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could be negative, fail
        // the control test below and give bad indexes into `hex`.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return std::nullopt;
        // Each byte is escaped separately, high half first: "é" in UTF-8 is C3 A9 and becomes
        // "%C3%A9".
        if (c >= 0x80 || std::string_view(" \"<>\\^`{|}").find(ch) != std::string_view::npos) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

} // namespace corvel
