#pragma once
// The one rule of the addresses a published page, film or site may be opened
// at or linked to from a screen.

#include <string>

namespace corvel {

/// Whether a published address may be opened or linked: http or https with a host.
bool isWebAddress(const std::string& url);

} // namespace corvel
