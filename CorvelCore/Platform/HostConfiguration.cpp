/*
 * Reads the text that replaces a set of hosts, from either a settings entry or an environment
 * variable. A text is one base address for all address fields or a JSON object of named fields,
 * and both forms pass their addresses through the same check. The outcome is all or nothing: one
 * bad entry refuses the whole text, so a caller never applies half a configuration.
 */
#include "CorvelCore/Platform/HostConfiguration.h"

#include <algorithm>
#include <cstdlib>

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Text.h"

namespace corvel {

namespace {

bool isHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
        || c == '_';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::optional<std::string> hostBaseAddress(std::string_view text)
{
    std::string trimmed = Text::trimmed(std::string(text));
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    std::string_view rest(trimmed);
    if (rest.starts_with("https://"))
        rest.remove_prefix(8);
    else if (rest.starts_with("http://"))
        rest.remove_prefix(7);
    else
        return std::nullopt;
    std::string_view port;
    // Brackets are handled first because an IPv6 literal holds colons that would be taken for the
    // port's. "[::1]:8080" closes at index 4, leaving "::1" as the literal and ":8080" as the
    // port; a close at 1 is an empty "[]".
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close == 1)
            return std::nullopt;
        const auto literal = rest.substr(1, close - 1);
        if (!std::all_of(literal.begin(), literal.end(), [](char c) {
                return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
            }))
            return std::nullopt;
        rest.remove_prefix(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return std::nullopt;
        port = rest;
    } else {
        // The first colon splits host from port. In "user:pw@host" the port becomes "pw@host" and
        // fails the digit test below.
        const auto colon = rest.find(':');
        const std::string_view host = rest.substr(0, colon);
        if (colon != std::string_view::npos)
            port = rest.substr(colon);
        // Slash, question mark and at sign are not host characters, which is what refuses paths,
        // queries and users.
        if (host.empty() || !std::all_of(host.begin(), host.end(), isHostCharacter))
            return std::nullopt;
    }
    if (!port.empty()) {
        port.remove_prefix(1);
        // The order matters: at most five characters, all digits, keeps stoi from throwing. A
        // colon with nothing after it is refused.
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), isDigit)
            || std::stoi(std::string(port)) > 65535)
            return std::nullopt;
    }
    return trimmed;
}

std::optional<std::vector<std::pair<std::size_t, std::string>>> hostEntries(std::string_view text,
                                                                           std::span<const HostFieldName> fields)
{
    std::vector<std::pair<std::size_t, std::string>> entries;
    const std::string trimmed = Text::trimmed(std::string(text));
    // Blank is a valid text that changes nothing, unlike a refused one, which gives none.
    if (trimmed.empty())
        return entries;
    if (trimmed.front() != '{') {
        const auto address = hostBaseAddress(trimmed);
        if (!address)
            return std::nullopt;
        // One address goes to each address field; plain text fields keep their value.
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].isAddress)
                entries.emplace_back(i, *address);
        return entries;
    }
    const auto json = JsonText::parse(trimmed);
    if (!json || !json->is_object())
        return std::nullopt;
    for (const auto& [name, value] : json->items()) {
        const auto field = std::find_if(fields.begin(), fields.end(), [&](const HostFieldName& f) { return f.name == name; });
        if (field == fields.end() || !value.is_string())
            return std::nullopt;
        std::string given = value.get<std::string>();
        if (field->isAddress) {
            auto address = hostBaseAddress(given);
            if (!address)
                return std::nullopt;
            // Stores the normalised form, without trailing slashes.
            given = std::move(*address);
        }
        // The index is the position in `fields`, by which HostKind::from finds the member to set.
        entries.emplace_back(static_cast<std::size_t>(field - fields.begin()), std::move(given));
    }
    return entries;
}

std::optional<std::string> hostVariable(const char* variable)
{
    // Copied at once, since a later change of the environment may invalidate the pointer. A
    // variable set to nothing gives an empty text, which hostEntries reads as blank.
    const char* value = std::getenv(variable);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

void reportIgnoredHosts(std::string_view source, std::string_view what)
{
    consoleLine("Corvel: " + std::string(source) + " is not a " + std::string(what) + " configuration; left out");
}

} // namespace corvel
