#pragma once
// A published film, as its source describes it.

#include <QString>

#include <exception>
#include <functional>
#include <string>

#include "Corvel/Shell/Publication.h"
#include "CorvelCore/Platform/Uuid.h"

namespace corvel {

/// A published film: its folder in the zone, its page, where its address is kept.
struct FilmPublication {
    Uuid item; ///< the activity or the raid, told with the address
    std::string folder;
    std::string page;
    Publication::Record record;
    /// The upload's failure in French.
    std::function<QString(const std::exception_ptr&)> describe;
};

} // namespace corvel
