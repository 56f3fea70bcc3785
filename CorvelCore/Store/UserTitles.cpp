/*
 * Turns a user's title and type into a small JSON text and back. Writing takes the record as it
 * is; the checks are made on reading, where size, JSON shape, title and type are each tested
 * before a record is returned.
 */
#include "CorvelCore/Store/UserTitles.h"

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Track/TitleLimit.h"

namespace corvel::UserTitles {

namespace {

// A title field holds one line: a control character another hand wrote
// becomes a space, the ends trimmed.
std::string oneLine(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The unsigned byte matters: where char is signed, the bytes of an accented letter are
        // negative and would pass for control characters.
        line += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    const auto first = line.find_first_not_of(' ');
    // A blank title ends here, as substr would throw on npos.
    if (first == std::string::npos)
        return {};
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

} // namespace

bool isDigest(std::string_view text) noexcept
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string encode(const UserTitle& record)
{
    Json json = Json::object();
    json["title"] = record.title;
    if (record.type)
        json["type"] = std::string(rawValue(*record.type));
    // The fallback "{}" decodes to nothing, as it holds neither title nor type.
    return JsonText::dump(json).value_or("{}");
}

std::optional<UserTitle> decode(std::string_view text)
{
    if (text.size() > largestRecord)
        return std::nullopt;
    // The reader refuses a text that is not UTF-8 throughout.
    const std::optional<Json> json = JsonText::parse(text);
    if (!json || !json->is_object())
        return std::nullopt;
    UserTitle record;
    // Trimmed before it is limited, so leading blanks do not use up the allowed length.
    if (const auto title = JsonText::string(*json, "title"))
        record.title = limitedTitle(oneLine(*title));
    if (const auto type = JsonText::string(*json, "type"))
        record.type = fromRawValue<ActivityType>(*type);
    if (record.title.empty() && !record.type)
        return std::nullopt;
    return record;
}

} // namespace corvel::UserTitles
