#pragma once
// The browser scripts and style sheets that pages carry inline are kept as
// files of their own, compiled in as Qt resources. A script's data are put in
// at "@@NAME@@" marks in one pass, so a value that itself holds such a mark
// is never filled again.

#include <map>
#include <string>
#include <string_view>

namespace corvel::PageResources {

/// The text of ":/corvel/pages/<name>"; empty when it is not compiled in.
std::string text(std::string_view name);
/// `text` with each "@@KEY@@" replaced by values.at(KEY); an unknown mark stays as it is.
std::string filled(std::string_view text, const std::map<std::string, std::string>& values);

} // namespace corvel::PageResources
