#pragma once
// The template of a stored track file's relative path, with tokens in braces:
// {year} {month} {day} (of the start date in the given calendar), {activity},
// {subactivity}, {title} and {ext}. The default pattern gives paths such as
// 2024/07/2024-07-05_rando_lac-blanc.gpx. Pure values, usable on any thread.

#include <string>
#include <string_view>

#include "CorvelCore/Platform/ComponentError.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Track/ActivityDescriptor.h"

namespace corvel {

enum class OrganizationPatternErrorKind {
    unknownVariable,        ///< the detail carries the unknown token name
    emptyTemplate,
    missingExtensionToken,
};

std::string_view errorKindName(OrganizationPatternErrorKind kind) noexcept;

/// For `unknownVariable`, `detail()` is the token's name.
using OrganizationPatternError = ComponentError<OrganizationPatternErrorKind>;

class OrganizationPattern {
public:
    /// Longest file or folder name a rendered path may hold, leaving room for
    /// the "_999" of a collision variant within the 255 bytes of a file name.
    static constexpr std::size_t maxRenderedComponentBytes = 251;

    /// Trims white space and line breaks, then validates; throws
    /// OrganizationPatternError.
    explicit OrganizationPattern(std::string_view templateText);

    /// "{year}/{month}/{year}-{month}-{day}_{activity}_{title}.{ext}".
    static const OrganizationPattern& defaultPattern();

    const std::string& templateText() const noexcept { return template_; }

    /// The relative path for the descriptor; never fails. The title slug is cut
    /// when it would make a name longer than `maxRenderedComponentBytes`.
    std::string render(const ActivityDescriptor& descriptor, const ZonedCalendar& calendar) const;

    friend bool operator==(const OrganizationPattern&, const OrganizationPattern&) = default;

private:
    std::string template_;
};

/// The title's file-name form: diacritics folded, lower case, every run outside
/// a-z and 0-9 made one "-", no "-" at either end; "untitled" when nothing is left.
std::string slugify(std::string_view text);

} // namespace corvel
