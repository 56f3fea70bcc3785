/*
 * Plain functions that keep no state of their own between calls. The participant edits change the
 * draft they are given and store nothing. The two layer functions build the same identity from the
 * raid's identifier, so reading and writing concern the same raid.
 */
#include "Corvel/Raid/RaidRules.h"

#include "Corvel/Session/ItemSession.h"

#include <algorithm>

#include "CorvelCore/Platform/PreferenceKeys.h"

namespace corvel {

std::vector<ActivitySummary> raidMembers(const std::vector<ActivitySummary>& all, const Uuid& raidId)
{
    std::vector<ActivitySummary> out;
    for (const ActivitySummary& s : all)
        if (s.raidId == raidId)
            out.push_back(s);
    std::stable_sort(out.begin(), out.end(),
                     [](const ActivitySummary& a, const ActivitySummary& b) { return a.startDate < b.startDate; });
    return out;
}

bool raidHasChanges(const Raid& draft, const Raid& stored)
{
    // The views point into the raids' own strings, so comparing copies no text.
    const auto text = [](const std::optional<std::string>& t) -> std::string_view {
        if (t)
            return *t;
        return {};
    };
    return draft.name != stored.name || text(draft.place) != text(stored.place) ||
           text(draft.notes) != text(stored.notes) || draft.participants != stored.participants ||
           draft.coverImageData != stored.coverImageData;
}

void appendParticipant(Raid& draft, RaidParticipant participant)
{
    draft.participants.push_back(std::move(participant));
}

bool replaceParticipant(Raid& draft, const RaidParticipant& participant)
{
    auto found = std::find_if(draft.participants.begin(), draft.participants.end(),
                              [&](const RaidParticipant& p) { return p.id == participant.id; });
    if (found == draft.participants.end())
        return false;
    *found = participant;
    return true;
}

void removeParticipant(Raid& draft, const Uuid& id)
{
    std::erase_if(draft.participants, [&](const RaidParticipant& p) { return p.id == id; });
}

MapLayer restoredRaidLayer(const Settings& defaults, const Uuid& raidId)
{
    const std::string raw = ItemSession::layerRaw(defaults, ItemIdentity{ItemKind::raid, raidId, std::nullopt});
    // Two separate guards: unknown text falls back here, and the slope overlay, a valid value, is
    // turned away on the next line.
    const MapLayer layer = fromRawValue<MapLayer>(raw).value_or(MapLayer::ignScan25);
    return layer == MapLayer::ignSlopes ? MapLayer::ignScan25 : layer;
}

void storeRaidLayer(Settings& defaults, const Uuid& raidId, MapLayer layer)
{
    ItemSession::setLayerRaw(defaults, ItemIdentity{ItemKind::raid, raidId, std::nullopt}, std::string(rawValue(layer)));
}

std::string safeFileName(std::string_view name, std::string_view fallback, std::size_t maxBytes)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        // Where char is signed, the bytes of accented letters are negative and would pass for
        // control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            continue;
        out.push_back(c == '/' ? '-' : c);
    }
    // Trimming follows the removal, so a space that stood behind a control character goes too.
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        out.clear();
    else
        out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    // With maxBytes 4, "café" (5 bytes) would be cut inside its last letter; the loop steps back
    // to 3 and leaves "caf".
    if (out.size() > maxBytes) {
        std::size_t cut = maxBytes;
        // Never split a UTF-8 sequence: back up over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    // Tested last, since the steps above can themselves produce such a name. The fallback is
    // returned as given, neither cleaned nor cut.
    if (out.empty() || out == "." || out == "..")
        return std::string(fallback);
    return out;
}

} // namespace corvel
