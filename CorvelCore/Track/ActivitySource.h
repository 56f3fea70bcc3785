#pragma once
// The application or device that recorded an activity. Never stored: it is
// recomputed from the activity's `sourceApp` text (creator or device text of the
// file, "Strava" for fetched activities) whenever sources are listed, filtered,
// grouped or shown.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvel {

class ActivitySource {
public:
    /// Cases in declaration order; the number of a case is part of the hash.
    enum class Kind {
        strava, garmin, komoot, wahoo, suunto, polar, coros, appleHealth, zwift, rideWithGPS,
        decathlon, bryton, tomtom, sigma, hammerhead, fitbit, stryd, scenic, redpoint,
        other,   ///< carries a name
        unknown,
    };

    /// A source of the given kind; `name` is kept for `other` only.
    ActivitySource(Kind kind = Kind::unknown, std::string name = {}); // NOLINT(google-explicit-constructor)
    static ActivitySource makeOther(std::string name) { return ActivitySource(Kind::other, std::move(name)); }

    /// Classifies a creator or device text (first keyword found decides).
    static ActivitySource detect(std::optional<std::string_view> text);
    /// Same as detect.
    static ActivitySource fromSourceApp(std::optional<std::string_view> text) { return detect(text); }

    Kind kind() const noexcept { return kind_; }
    /// The carried name of `other`; empty for every other case.
    const std::string& name() const noexcept { return name_; }

    /// "Garmin", "Apple Santé", the carried name for `other`, "Inconnue" for `unknown`.
    std::string displayName() const;
    std::string_view symbolName() const noexcept;
    /// Identity in lists and filters: the display name, or "other:" + name.
    std::string id() const;
    /// "0" + lower-cased display name, "1" + lower-cased name for `other`, "2" for
    /// `unknown`; compared as plain text (not locale-aware).
    std::string sortKey() const;

    friend bool operator==(const ActivitySource& a, const ActivitySource& b) noexcept
    {
        return a.kind_ == b.kind_ && a.name_ == b.name_;
    }

private:
    Kind kind_;
    std::string name_;
};

// Enumeration members as free functions, like the other enumerations.
inline std::string displayName(const ActivitySource& s) { return s.displayName(); }
inline std::string_view symbolName(const ActivitySource& s) noexcept { return s.symbolName(); }

} // namespace corvel

template <>
struct std::hash<corvel::ActivitySource> {
    std::size_t operator()(const corvel::ActivitySource& s) const noexcept
    {
        std::size_t h = static_cast<std::size_t>(s.kind());
        if (s.kind() == corvel::ActivitySource::Kind::other)
            h ^= std::hash<std::string>{}(s.name()) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h;
    }
};
