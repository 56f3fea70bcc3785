#pragma once
// How long a title or a name may be where it is typed.

namespace corvel::Style {

/// The most characters a title or a name may be given where it is typed: every
/// surface (list, screens, pages, PDF, films) can then show it whole, wrapped
/// in a few lines where it must be.
constexpr int titleMaxLength = 150;

} // namespace corvel::Style
