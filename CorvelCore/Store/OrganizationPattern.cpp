/*
 * Checks a path template when a pattern is built, then renders an activity's descriptor through it
 * into a relative path. The constructor rejects a bad template by throwing, so rendering does no
 * validation of its own. Rendering turns the date, activity type, title and source format into
 * short strings, shortens the title slug if a folder or file name would come out too long, and
 * only then substitutes into the whole template. Slugs hold just a-z, 0-9 and hyphens, so a title
 * can add neither a path level nor a token.
 */
#include "CorvelCore/Store/OrganizationPattern.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "CorvelCore/Platform/Text.h"

namespace corvel {

std::string_view errorKindName(OrganizationPatternErrorKind kind) noexcept
{
    switch (kind) {
    case OrganizationPatternErrorKind::unknownVariable: return "unknownVariable";
    case OrganizationPatternErrorKind::emptyTemplate: return "emptyTemplate";
    case OrganizationPatternErrorKind::missingExtensionToken: return "missingExtensionToken";
    }
    return "unknown";
}

namespace {

// Matched case-sensitively, so "{Year}" is refused. A name added here also needs a replacement in
// render, or its token would stay in the path as written.
constexpr std::array<std::string_view, 7> knownNames{
    "year", "month", "day", "activity", "subactivity", "title", "ext",
};

bool isAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Names of the tokens "{letters}", scanned left to right without overlap.
std::vector<std::string> tokenNames(std::string_view text)
{
    // A brace that opens no complete token is skipped alone, so "{{year}" still yields "year",
    // while "{}" and "{a1}" yield nothing and stay literal text.
    std::vector<std::string> names;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '{') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && isAsciiLetter(text[j]))
            ++j;
        if (j > i + 1 && j < text.size() && text[j] == '}') {
            names.emplace_back(text.substr(i + 1, j - i - 1));
            i = j + 1;
        } else {
            ++i;
        }
    }
    return names;
}

// Goes through the original text once; inserted text is not searched again.
void replaceAll(std::string& text, std::string_view what, std::string_view with)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, start)) {
        out.append(text, start, pos - start);
        out.append(with);
        start = pos + what.size();
    }
    out.append(text, start);
    text = std::move(out);
}

std::size_t countOccurrences(std::string_view text, std::string_view what)
{
    std::size_t count = 0;
    for (auto pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + what.size()))
        ++count;
    return count;
}

std::string_view extension(SourceFileFormat format) noexcept
{
    switch (format) {
    case SourceFileFormat::gpx: return "gpx";
    case SourceFileFormat::fit: return "fit";
    case SourceFileFormat::tcx: return "tcx";
    }
    return "gpx";
}

} // namespace

// Checks run in order: empty after trimming, then the first unknown name, then a missing "{ext}",
// which may stand anywhere in the template.
OrganizationPattern::OrganizationPattern(std::string_view templateText) : template_(Text::trimmed(templateText))
{
    if (template_.empty())
        throw OrganizationPatternError(OrganizationPatternErrorKind::emptyTemplate);
    for (const auto& name : tokenNames(template_)) {
        if (std::find(knownNames.begin(), knownNames.end(), name) == knownNames.end())
            throw OrganizationPatternError(OrganizationPatternErrorKind::unknownVariable, name);
    }
    if (template_.find("{ext}") == std::string::npos)
        throw OrganizationPatternError(OrganizationPatternErrorKind::missingExtensionToken);
}

const OrganizationPattern& OrganizationPattern::defaultPattern()
{
    // Built on the first call and shared afterwards. A GPX activity of 5 March 2024 titled
    // "Morning Ride" goes into "2024/03/", its name starting "2024-03-05_" and ending
    // "_morning-ride.gpx".
    static const OrganizationPattern pattern("{year}/{month}/{year}-{month}-{day}_{activity}_{title}.{ext}");
    return pattern;
}

std::string OrganizationPattern::render(const ActivityDescriptor& descriptor, const ZonedCalendar& calendar) const
{
    const auto date = calendar.components(descriptor.startDate);
    const std::string year = fmt::format("{:04d}", date.year);
    const std::string month = fmt::format("{:02d}", date.month);
    const std::string day = fmt::format("{:02d}", date.day);
    std::string title = slugify(descriptor.title);

    auto substitute = [&](std::string text, std::string_view titleValue) {
        replaceAll(text, "{year}", year);
        replaceAll(text, "{month}", month);
        replaceAll(text, "{day}", day);
        replaceAll(text, "{activity}", activitySlug(descriptor.activityType));
        replaceAll(text, "{subactivity}", subActivitySlug(descriptor.activityType));
        replaceAll(text, "{title}", titleValue);
        replaceAll(text, "{ext}", extension(descriptor.sourceFileFormat));
        return text;
    };

    // A long title must not make a file or folder name longer than the file
    // system allows: cut the slug just enough for every level that holds it.
    // The other values are short, and none holds "/", so each level of the
    // template renders to one level of the path.
    std::size_t allowed = title.size();
    std::size_t start = 0;
    while (start <= template_.size()) {
        const auto slash = template_.find('/', start);
        const auto end = slash == std::string::npos ? template_.size() : slash;
        const std::string level = template_.substr(start, end - start);
        if (const auto titles = countOccurrences(level, "{title}"); titles > 0) {
            // Measured with the full title, in bytes and including the level's fixed text, since
            // the limit applies to each name rather than to the whole path.
            const auto rendered = substitute(level, title).size();
            if (rendered > maxRenderedComponentBytes) {
                const auto excess = rendered - maxRenderedComponentBytes;
                // Rounded up, because each title in the level loses this much: 5 bytes over with
                // two titles cuts 3 from each, 6 in all.
                const auto cut = (excess + titles - 1) / titles;
                // The tightest level wins, as the same title goes into them all; at least one byte
                // is kept.
                allowed = std::min(allowed, title.size() > cut ? title.size() - cut : std::size_t{1});
            }
        }
        start = end + 1;
    }
    if (allowed < title.size()) {
        title = std::string(Text::truncateUtf8(title, allowed));
        // The cut can fall just after a separator, leaving a hyphen at the end: "morning-ride" cut
        // to 8 bytes becomes "morning".
        while (title.size() > 1 && title.back() == '-')
            title.pop_back();
    }

    std::string path = substitute(template_, title);
    replaceAll(path, "//", "/");
    return path;
}

std::string slugify(std::string_view text)
{
    const std::string folded = Text::lowercased(Text::foldDiacritics(text));
    std::string slug;
    slug.reserve(folded.size());
    // A separator is written only once a further letter or digit follows, so runs collapse and
    // none leads or trails: "Ride -- 5 km!" becomes "ride-5-km".
    bool pendingSeparator = false;
    for (const char c : folded) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (pendingSeparator && !slug.empty())
                slug.push_back('-');
            pendingSeparator = false;
            slug.push_back(c);
        } else {
            pendingSeparator = true;
        }
    }
    // Never empty, so a title such as "!!!" still gives a usable name.
    return slug.empty() ? std::string("untitled") : slug;
}

} // namespace corvel
