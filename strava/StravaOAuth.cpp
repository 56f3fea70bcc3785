/*
 * Runs the token side of the sign-in: a code or a refresh token becomes a form, the form is
 * posted, and the answer's JSON object becomes StravaTokens. Both grants share the one posting
 * routine, which sorts bad answers into error kinds, and the one parser, which is given the former
 * tokens on a refresh and none on a first exchange. The methods are const and store nothing, so
 * the caller must keep the tokens they return.
 */
#include "strava/StravaOAuth.h"

#include <cstdlib>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Platform/Text.h"
#include "strava/StravaAPI.h"
#include "strava/StravaError.h"
#include "strava/StravaRateLimit.h"

namespace corvel {

namespace {

std::string configured(const char* variable, const Settings* settings,
                       const OptionalPreferenceKey<std::string>& key)
{
    // A variable that is set but empty counts as unset, so the settings still get their turn.
    if (const char* value = std::getenv(variable); value && *value)
        return value;
    return settings ? settings->value(key).value_or("") : std::string();
}

std::string trimmedSpacesAndTabs(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

StravaOAuth StravaOAuth::fromConfiguration(const Settings* settings)
{
    return {configured("CORVEL_STRAVA_CLIENT_ID", settings, PreferenceKeys::stravaClientID),
            configured("CORVEL_STRAVA_CLIENT_SECRET", settings, PreferenceKeys::stravaClientSecret),
            StravaWeb::baseURL(settings), nullptr};
}

bool StravaOAuth::isConfigured() const
{
    const std::string id = Text::trimmed(clientId);
    return !id.empty() && id != "TODO";
}

std::string StravaOAuth::authorizeURL(const std::string& redirectURI, const std::string& scope,
                                      const std::string& state) const
{
    return StravaWeb::url(baseURL, "/oauth/authorize",
                          {{"client_id", clientId},
                           {"redirect_uri", redirectURI},
                           {"response_type", "code"},
                           {"approval_prompt", "auto"},
                           {"scope", scope},
                           {"state", state}});
}

StravaTokens StravaOAuth::exchangeCode(const std::string& code) const
{
    const Json answer = postTokenRequest(
        {{"client_id", clientId}, {"client_secret", clientSecret}, {"code", code}, {"grant_type", "authorization_code"}});
    // No former tokens here: an answer without an athlete gives identifier 0 and no name.
    return parseTokens(answer, std::nullopt);
}

StravaTokens StravaOAuth::refresh(const StravaTokens& current) const
{
    Json answer;
    try {
        answer = postTokenRequest({{"client_id", clientId},
                                   {"client_secret", clientSecret},
                                   {"grant_type", "refresh_token"},
                                   {"refresh_token", current.refreshToken}});
    } catch (const StravaError& error) {
        // Strava answers 400 to a refresh token it voided and 401 once the
        // athlete withdrew the access: only a new sign-in helps.
        if (error.kind() == StravaErrorKind::http && (error.status() == 400 || error.status() == 401))
            throw StravaError(StravaErrorKind::revoked, error.status());
        // Every other error keeps its kind, so that a pause, say, is not mistaken for a refused
        // refresh token.
        throw;
    }
    return parseTokens(answer, current);
}

Json StravaOAuth::postTokenRequest(const Fields& fields) const
{
    std::string body;
    for (const std::string& field : formEncode(fields)) {
        // Each item holds at least its "=", so the body is empty only before the first one and no
        // "&" leads.
        if (!body.empty())
            body += '&';
        body += field;
    }
    const HttpClient& http = client ? *client : StravaWeb::client();
    const HttpResponse response = http.post(baseURL + "/oauth/token", body,
                                            {{"Content-Type", "application/x-www-form-urlencoded"}}, StravaWeb::tokenTimeLimit);
    if (response.status < 100)
        throw StravaError(StravaErrorKind::invalidResponse);
    // A gateway or an overloaded endpoint says "not now": waited out as the API's.
    if (response.status == 502 || response.status == 503 || response.status == 504) {
        consoleLine("Corvel: the Strava token endpoint answered HTTP " + std::to_string(response.status));
        throw StravaError(StravaErrorKind::unavailable, response.status, {},
                          StravaRateLimit::fromHeaders(response).retryAfter);
    }
    if (response.status != 200)
        throw StravaError::fromAnswer(response.status, response.body);
    // A portal's or a front's page where the grant was due: not now, as a 503.
    if (StravaWeb::isWebPage(response)) {
        consoleLine("Corvel: the Strava token endpoint answered a web page");
        throw StravaError(StravaErrorKind::unavailable, response.status);
    }
    // A web page is sorted out above, since parsing it here would throw a parse error instead of
    // unavailable.
    Json value = StravaWeb::parseBody(response.body);
    if (!value.is_object())
        throw StravaError(StravaErrorKind::decoding);
    return value;
}

std::vector<std::string> StravaOAuth::formEncode(const Fields& fields)
{
    std::vector<std::string> encoded;
    encoded.reserve(fields.size());
    // Only the value is encoded, so field names must already be plain form text; a "&" or "="
    // inside a code cannot split the form.
    for (const auto& [name, value] : fields)
        encoded.push_back(name + "=" + StravaWeb::encodeValue(value));
    return encoded;
}

StravaTokens StravaOAuth::parseTokens(const Json& object, const std::optional<StravaTokens>& previous)
{
    const auto access = JsonText::string(object, "access_token");
    const auto refreshToken = JsonText::string(object, "refresh_token");
    const auto expires = JsonText::number(object, "expires_at");
    // All three are required, on a refresh too: the former refresh token is not reused when the
    // answer omits it.
    if (!access || !refreshToken || !expires)
        throw StravaError(StravaErrorKind::decoding);
    // expires_at counts seconds from 1970. The refresh token is the answer's, not the former one,
    // and renewalNeeded takes its default of false, so new tokens carry no mark over from the old.
    StravaTokens tokens{*access, *refreshToken, dateFromSeconds(*expires), previous ? previous->athleteId : 0,
                        previous ? previous->athleteName : std::nullopt};
    if (const auto athlete = object.find("athlete"); athlete != object.end() && athlete->is_object()) {
        // An identifier that is no whole number is passed over, leaving the former one, or 0.
        if (const auto id = athlete->find("id"); id != athlete->end())
            if (const auto whole = StravaWeb::wholeNumber(*id))
                tokens.athleteId = *whole;
        // The joining space is trimmed when one half is missing: "Ana" alone gives "Ana ", then
        // "Ana". With both missing nothing is left and the former name stays.
        const std::string name = trimmedSpacesAndTabs(JsonText::string(*athlete, "firstname").value_or("") + " " +
                                                      JsonText::string(*athlete, "lastname").value_or(""));
        if (!name.empty())
            tokens.athleteName = name;
    }
    return tokens;
}

} // namespace corvel
