/*
 * Turns a participant list into a JSON array and back, and hashes a participant over the fields
 * its equality compares. Writer and reader spell the keys "id", "name" and "avatarImageData"
 * separately, so a change to one must be made in both.
 */
#include "CorvelCore/Track/RaidParticipant.h"

#include "CorvelCore/Platform/Base64.h"
#include "CorvelCore/Track/JsonColumn.h"
#include "CorvelCore/Track/RecordHash.h"

namespace corvel::RaidParticipantCodec {

std::vector<std::uint8_t> encode(std::span<const RaidParticipant> participants)
{
    Json list = Json::array();
    for (const auto& p : participants) {
        Json element = Json::object();
        element["id"] = p.id.toString();
        element["name"] = p.name;
        // A missing image leaves its key out rather than writing a null.
        if (p.avatarImageData)
            element["avatarImageData"] = Base64::encode(*p.avatarImageData);
        list.push_back(std::move(element));
    }
    return JsonColumn::encode(list, "participantsData");
}

std::vector<RaidParticipant> decode(std::span<const std::uint8_t> bytes)
{
    // Zero bytes are no JSON document, so they are answered before parsing.
    if (bytes.empty())
        return {};
    try {
        const Json document = JsonColumn::parse(bytes);
        std::vector<RaidParticipant> result;
        for (const auto& value : JsonColumn::array(document)) {
            const Json& element = JsonColumn::object(value);
            result.push_back(RaidParticipant{JsonColumn::requiredUuid(element, "id"),
                                             JsonColumn::requiredString(element, "name"),
                                             JsonColumn::optionalBase64(element, "avatarImageData")});
        }
        return result;
    } catch (const JsonColumn::Unreadable&) {
        // The partly built list goes with the throw: a fault in the third element drops the first
        // two as well. Other exception types pass through.
        return {};
    }
}

} // namespace corvel::RaidParticipantCodec

std::size_t std::hash<corvel::RaidParticipant>::operator()(const corvel::RaidParticipant& p) const noexcept
{
    std::size_t seed = 0;
    corvel::RecordHash::add(seed, p.id);
    corvel::RecordHash::add(seed, p.name);
    corvel::RecordHash::add(seed, p.avatarImageData);
    return seed;
}
