#pragma once
// The French sentence of an XML reader's failure. The readers keep expat's own
// English text with its position in their error's detail (the console and the
// logs read it as expat wrote it); what the user reads is this translation.

#include <string>
#include <string_view>

namespace corvel {

/// "mismatched tag at line 2, column 11" → "balise fermante sans balise
/// ouvrante correspondante (ligne 2, colonne 11)". A text that is not one of
/// the parser's (already French, or unknown) comes back as it is.
std::string frenchXmlError(std::string_view detail);

} // namespace corvel
