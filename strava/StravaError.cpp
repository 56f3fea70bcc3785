/*
 * Turns a failed Strava call into the French sentence the user reads. A StravaError builds its
 * sentence once, at construction, from its kind and HTTP status. An answer refused by status goes
 * through a factory that logs the body and keeps it in the error, apart from the sentence. Code
 * that holds a captured exception, such as StravaAuthService after work off the main thread, gets
 * its text from the last function, which rethrows it and chooses by type.
 */
#include "strava/StravaError.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Platform/SecretStore.h"

namespace corvel {

namespace {

// Only the http kind reads `status`; the other kinds have one fixed sentence each.
std::string describe(StravaErrorKind kind, long status)
{
    switch (kind) {
    case StravaErrorKind::http: {
        // Only a fault of the service's passes by itself; a request it
        // refuses or an answer of another kind does not come right later.
        const std::string code = "(HTTP " + std::to_string(status) + ")";
        // The order matters: 429 and 403 have their own advice and must be tested before the
        // general 4xx range, which would take them. So 403 asks for a new sign-in, 404 gives the
        // plain refusal, and 302 falls through to the unexpected answer.
        if (status >= 500 && status <= 599)
            return "Strava a répondu par une erreur " + code + ". Réessayez plus tard.";
        if (status == 429)
            return "Strava refuse pour l’instant les demandes trop nombreuses " + code
                + ". Réessayez dans quelques minutes.";
        if (status == 403)
            return "Strava a refusé l’accès à ces données " + code
                + " : reconnectez-vous en autorisant l’accès à vos activités.";
        if (status >= 400 && status <= 499)
            return "Strava a refusé la demande " + code + ".";
        return "Réponse Strava inattendue " + code + ".";
    }
    case StravaErrorKind::invalidResponse: return "Réponse Strava invalide.";
    case StravaErrorKind::decoding: return "Impossible de décoder la réponse Strava.";
    case StravaErrorKind::notConnected: return "Non connecté à Strava.";
    case StravaErrorKind::rateLimited: return "Limite de requêtes Strava atteinte. Réessayez dans quelques minutes.";
    case StravaErrorKind::unavailable:
        return "Strava est momentanément indisponible. Les activités restantes seront importées lors de votre "
               "prochaine synchronisation.";
    case StravaErrorKind::revoked:
        return "Strava n’accepte plus cette connexion (accès retiré ou expiré) : reconnectez-vous pour reprendre "
               "la synchronisation.";
    case StravaErrorKind::notFound:
        return "Cette activité n’existe plus sur Strava (supprimée depuis qu’elle a été listée).";
    case StravaErrorKind::unauthorized:
        return "Strava a refusé l’accès (HTTP 401) : la connexion à Strava doit être renouvelée.";
    }
    // Reached only by a value that no case above lists.
    return "Erreur Strava.";
}

} // namespace

// `description_` is computed from `kind_` and `status_`, so the class must declare it after both:
// members are initialised in declaration order.
StravaError::StravaError(StravaErrorKind kind, long status, std::string body,
                         std::optional<std::chrono::seconds> retryAfter)
    : kind_(kind), status_(status), body_(std::move(body)), retryAfter_(retryAfter),
      description_(describe(kind_, status_))
{
}

StravaError StravaError::fromAnswer(long status, const std::string& body)
{
    // A page of HTML or a JSON message is for the log: the sentence the user
    // reads is ours. Error bodies hold no token; a long one is cut.
    constexpr std::size_t logged = 2000;
    // A body that is not valid UTF-8 is dropped whole: the log line then has the status alone and
    // the error an empty body.
    std::string text = Text::isValidUtf8(body) ? body : std::string();
    std::string line = "Corvel: Strava answered HTTP " + std::to_string(status);
    if (!text.empty()) {
        // Only the logged copy is cut: of 2500 bytes the log shows 2000 and an ellipsis, while the
        // error keeps them all. Line breaks become spaces so that the answer stays on one log
        // line.
        std::string shown = text.substr(0, logged);
        for (char& c : shown)
            if (c == '\n' || c == '\r')
                c = ' ';
        line += ": " + shown + (text.size() > logged ? "…" : "");
    }
    consoleLine(line);
    return StravaError(StravaErrorKind::http, status, std::move(text));
}

// `error` must not be null, as rethrowing a null pointer is undefined. Handlers are tried in
// order, so the JSON one must stay before std::exception, its base, or the library's own text
// would reach the user.
std::string stravaFailureDescription(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StravaError& e) {
        return e.description();
    } catch (const HttpError& e) {
        return localizedDescription(e);
    } catch (const SecretStoreError& e) {
        if (e.kind() == SecretStoreErrorKind::noDefaultCollection)
            return "Le trousseau de secrets du bureau n’a pas de trousseau par défaut et aucun n’a pu être créé : "
                   "les jetons Strava n’ont pas été enregistrés. Créez un trousseau par défaut (dans « Mots de passe "
                   "et clés », par exemple), puis reconnectez-vous.";
        if (e.kind() == SecretStoreErrorKind::lockedCollection)
            return "Le trousseau de secrets du bureau est verrouillé : les jetons Strava n’ont pas été enregistrés. "
                   "Déverrouillez-le (dans « Mots de passe et clés », par exemple), puis reconnectez-vous.";
        return "Le trousseau de secrets du bureau ne répond pas : les jetons Strava n’ont pas pu y être lus ou "
               "enregistrés.";
    } catch (const nlohmann::json::exception&) {
        return "La réponse de Strava n’est pas du JSON lisible.";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Erreur inconnue.";
    }
}

} // namespace corvel
