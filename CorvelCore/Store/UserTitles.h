#pragma once
// The title and type the user gave an activity (by an edit, or at its import
// where the stored file would not give them), kept in the synced folder
// beside the track files, so that «Reconstruire depuis les fichiers» gives
// them back after the store is lost: the bytes of an imported recording are
// never rewritten, and only the store knew them. One small file per track
// file, in a hidden folder at the top of the synced folder (never listed as a
// track file, never pruned as an emptied folder), named by the track file's
// digest: moving or renaming the track file never parts them, and two
// machines sharing the folder write one record only for one same file.
// A record is read as outside input: a title as long as the title field
// allows, a type the program knows, anything else left out.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

struct UserTitle {
    std::string title; ///< empty: none
    std::optional<ActivityType> type;

    friend bool operator==(const UserTitle&, const UserTitle&) = default;
};

namespace UserTitles {

/// The hidden folder, directly inside the synced folder, that holds the records.
inline constexpr std::string_view folder = ".user-titles";
/// The most bytes a record may hold; a larger file is no record.
inline constexpr std::size_t largestRecord = 4096;

/// Whether `text` is a file digest as the store keeps them (SHA-256, 64
/// lower-case hexadecimal digits): only such a name makes a record's path.
bool isDigest(std::string_view text) noexcept;
/// The record's text (a small JSON object: "title", "type").
std::string encode(const UserTitle& record);
/// The record a text holds, its title cut as the title field cuts it (on one
/// line), its type only when the program knows it; nothing when the text is
/// no such record or holds neither.
std::optional<UserTitle> decode(std::string_view text);

} // namespace UserTitles
} // namespace corvel
