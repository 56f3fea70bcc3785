#include "CorvelCore/Import/XmlEvents.h"

namespace corvel {

std::optional<std::string_view> XmlAttributes::find(std::string_view name) const noexcept
{
    for (const char** p = pairs_; p && p[0]; p += 2) {
        // Compared in place: most names differ at their first byte.
        const char* candidate = p[0];
        std::size_t i = 0;
        while (i < name.size() && candidate[i] == name[i])
            ++i;
        if (i == name.size() && candidate[i] == '\0')
            return valueLengths_ ? std::string_view(p[1], valueLengths_[(p - pairs_) / 2]) : std::string_view(p[1]);
    }
    return std::nullopt;
}

} // namespace corvel
