#include "strava/StravaError.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/SecretStore.h"

namespace corvel {

namespace {

std::string describe(StravaErrorKind kind, long status, const std::string& body)
{
    switch (kind) {
    case StravaErrorKind::http: return "Erreur Strava (HTTP " + std::to_string(status) + ") : " + body;
    case StravaErrorKind::invalidResponse: return "Réponse Strava invalide.";
    case StravaErrorKind::decoding: return "Impossible de décoder la réponse Strava.";
    case StravaErrorKind::notConnected: return "Non connecté à Strava.";
    case StravaErrorKind::rateLimited: return "Limite de requêtes Strava atteinte. Réessayez dans quelques minutes.";
    }
    return "Erreur Strava.";
}

} // namespace

StravaError::StravaError(StravaErrorKind kind, long status, std::string body)
    : kind_(kind), status_(status), body_(std::move(body)), description_(describe(kind_, status_, body_))
{
}

std::string stravaFailureDescription(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StravaError& e) {
        return e.description();
    } catch (const HttpError& e) {
        return std::string(localizedDescription(e.kind()));
    } catch (const SecretStoreError&) {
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
