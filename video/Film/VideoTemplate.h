#pragma once
// A named set of film options (quality, format, layout, transition, cards,
// heart rate, map layer), the four built-in ones, and the user's own list as
// it is stored in the setting "videoUserTemplates" (a JSON array).
//
// The stored list is read element by element: an element that cannot be read
// is kept as it was and written back unchanged, so one damaged template never
// erases the others.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CorvelCore/Platform/Json.h"
#include "video/Film/FilmFormats.h"
#include "video/Film/VideoLayout.h"

namespace corvel {

struct VideoTemplate {
    std::string id;   ///< "builtin.…" or "user." and a UUID
    std::string name; ///< shown to the user
    VideoQuality quality = VideoQuality::hd720;
    VideoFormat format = VideoFormat::landscape;
    VideoLayout layout = VideoLayout::defaultLayout(VideoFormat::landscape);
    bool builtin = false;
    MediaTransition transition = MediaTransition::fade;
    bool showHeartRate = true;
    bool showIntro = true;
    bool showOutro = true;
    std::string mapLayerRaw = "ign_scan25"; ///< kept as text: a layer unknown here survives

    friend bool operator==(const VideoTemplate&, const VideoTemplate&) = default;

    /// Side by side, full screen, square, story; made once, shared, any thread.
    static const std::vector<VideoTemplate>& builtins();
};

/// The eleven members in their order, all present.
Json toJson(const VideoTemplate& t);
/// "id", "name", "quality", "format" and "layout" required; the others fall
/// back to their defaults when missing, null, of another kind or (transition)
/// not a raw value.
std::optional<VideoTemplate> videoTemplateFromJson(const Json& json);

/// The user's templates as stored: readable ones and, in their places, the
/// elements that could not be read.
class UserTemplates {
public:
    using Entry = std::variant<VideoTemplate, Json>;

    /// Empty text, text that is not a JSON array: no entries.
    static UserTemplates read(std::string_view storedText);

    /// The readable templates, in stored order.
    std::vector<VideoTemplate> templates() const;
    /// The elements kept because they could not be read.
    std::size_t unreadableCount() const;
    /// Replaces the readable templates by `list` (in that order, in the
    /// readable entries' places, more appended, fewer dropping the last),
    /// leaving the unreadable elements where they stand.
    void setTemplates(const std::vector<VideoTemplate>& list);
    /// The text to store; nothing when a number is not finite (the caller
    /// then leaves the stored text as it is).
    std::optional<std::string> write() const;

    const std::vector<Entry>& entries() const noexcept { return entries_; }

    /// The text that stores `list` over `storedText`, element by element (its
    /// unreadable elements kept); nothing when `storedText` is not empty and
    /// not a JSON array (a save over it would lose what it holds) or when the
    /// list cannot be written: the stored text then stays as it is.
    static std::optional<std::string> rewritten(std::string_view storedText, const std::vector<VideoTemplate>& list);

private:
    std::vector<Entry> entries_;
};

} // namespace corvel
