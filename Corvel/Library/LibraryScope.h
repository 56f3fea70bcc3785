#pragma once
// Which half of the library the activity list shows.

namespace corvel {

enum class LibraryScope {
    activities, ///< recorded activities (`isCourse` false)
    courses,    ///< routes (`isCourse` true)
};

} // namespace corvel
