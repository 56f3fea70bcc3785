#pragma once
// A name typed in the library's sheets (a smart filter's, a new raid's): what
// counts is the text without the spaces and tabs at its ends.

#include <QString>

namespace corvel {

/// Spaces and tabs off both ends; line breaks stay.
inline QString trimmedSpacesAndTabs(const QString& value)
{
    qsizetype start = 0;
    qsizetype end = value.size();
    while (start < end && (value[start] == u' ' || value[start] == u'\t'))
        ++start;
    while (end > start && (value[end - 1] == u' ' || value[end - 1] == u'\t'))
        --end;
    return value.mid(start, end - start);
}

} // namespace corvel
