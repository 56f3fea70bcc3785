/*
 * Slices the leading numeric run off a file name, walking it by UTF-8 code point and cutting it at
 * a byte offset.
 */
#include "strava/StravaIdentifier.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace corvel {

std::optional<std::string> stravaActivityId(const std::filesystem::path& file)
{
    const std::string name = file.filename().string();
    // Only the last extension goes: "123.gpx.gz" → "123.gpx".
    std::string base = name;
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        base = name.substr(0, dot);

    const auto* s = reinterpret_cast<const uint8_t*>(base.data());
    const auto n = static_cast<int32_t>(base.size());
    int32_t i = 0;
    int32_t end = 0;
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        // A negative code point is malformed UTF-8 and ends the run like a letter does: "123.fit"
        // stops at the dot with end at 3.
        if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE)
            break;
        end = i;
    }
    if (end == 0)
        return std::nullopt;
    return base.substr(0, static_cast<std::size_t>(end));
}

} // namespace corvel
