/*
 * Turns an error detail into French by cutting it at its position suffix, looking up the sentence
 * before the cut and writing the two numbers back in a French form. The lookup tries the readers'
 * own sentences first, then expat's: it asks expat for the English text of each code in turn until
 * one equals the input, and that code selects the French. Whenever a step does not match, the
 * input comes back whole, so a message is never half translated.
 */
#include "CorvelCore/Import/XmlErrorText.h"

#include <expat.h>

#include <optional>

namespace corvel {

namespace {

std::optional<std::string_view> frenchText(XML_Error code)
{
    // Codes without a case, such as the one for an aborted parse, give nullopt, and the caller
    // then keeps the English text. The views point to string literals, so they stay valid without
    // an owner.
    switch (code) {
    case XML_ERROR_NO_MEMORY: return "mémoire insuffisante";
    case XML_ERROR_SYNTAX: return "erreur de syntaxe";
    case XML_ERROR_NO_ELEMENTS: return "aucun élément trouvé";
    case XML_ERROR_INVALID_TOKEN: return "caractère ou balise invalide";
    case XML_ERROR_UNCLOSED_TOKEN: return "balise non terminée";
    case XML_ERROR_PARTIAL_CHAR: return "caractère incomplet";
    case XML_ERROR_TAG_MISMATCH: return "balise fermante qui ne correspond pas à la balise ouverte";
    case XML_ERROR_DUPLICATE_ATTRIBUTE: return "attribut en double";
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT: return "contenu après la fin du document";
    case XML_ERROR_PARAM_ENTITY_REF: return "référence à une entité paramètre illégale";
    case XML_ERROR_UNDEFINED_ENTITY: return "entité non définie";
    case XML_ERROR_RECURSIVE_ENTITY_REF: return "référence d’entité récursive";
    case XML_ERROR_ASYNC_ENTITY: return "entité asynchrone";
    case XML_ERROR_BAD_CHAR_REF: return "référence à un numéro de caractère invalide";
    case XML_ERROR_BINARY_ENTITY_REF: return "référence à une entité binaire";
    case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF: return "référence à une entité externe dans un attribut";
    case XML_ERROR_MISPLACED_XML_PI: return "déclaration XML ailleurs qu’au début du document";
    case XML_ERROR_UNKNOWN_ENCODING: return "encodage inconnu";
    case XML_ERROR_INCORRECT_ENCODING: return "encodage déclaré incorrect";
    case XML_ERROR_UNCLOSED_CDATA_SECTION: return "section CDATA non fermée";
    case XML_ERROR_EXTERNAL_ENTITY_HANDLING: return "erreur de traitement d’une entité externe";
    case XML_ERROR_NOT_STANDALONE: return "document non autonome";
    case XML_ERROR_UNEXPECTED_STATE: return "état inattendu du lecteur XML";
    case XML_ERROR_ENTITY_DECLARED_IN_PE: return "entité déclarée dans une entité paramètre";
    case XML_ERROR_UNBOUND_PREFIX: return "préfixe d’espace de noms non déclaré";
    case XML_ERROR_UNDECLARING_PREFIX: return "préfixe d’espace de noms annulé";
    case XML_ERROR_INCOMPLETE_PE: return "entité paramètre incomplète";
    case XML_ERROR_XML_DECL: return "déclaration XML mal formée";
    case XML_ERROR_TEXT_DECL: return "déclaration de texte mal formée";
    case XML_ERROR_PUBLICID: return "identifiant public invalide";
    case XML_ERROR_RESERVED_PREFIX_XML:
    case XML_ERROR_RESERVED_PREFIX_XMLNS:
    case XML_ERROR_RESERVED_NAMESPACE_URI: return "usage illégal d’un préfixe ou d’un espace de noms réservé";
    case XML_ERROR_AMPLIFICATION_LIMIT_BREACH: return "entités qui se développent démesurément";
    default: return std::nullopt;
    }
}

// The readers' own English reasons, beside expat's.
std::optional<std::string_view> ownFrenchText(std::string_view text)
{
    // These must equal, byte for byte, the sentences XmlParser passes to withPosition; rewording
    // one there without changing it here leaves it in English.
    if (text == "elements nested too deeply")
        return "éléments imbriqués trop profondément";
    if (text == "entity declarations are not allowed")
        return "les déclarations d’entité ne sont pas permises";
    if (text == "unknown XML error")
        return "erreur XML inconnue";
    return std::nullopt;
}

std::optional<std::string_view> translated(std::string_view text)
{
    if (auto own = ownFrenchText(text))
        return own;
    // expat offers no way from a text back to its code, so the codes are tried one by one. A code
    // above the upper bound is not tried, even if frenchText has a case for it.
    for (int code = XML_ERROR_NO_MEMORY; code <= XML_ERROR_AMPLIFICATION_LIMIT_BREACH; ++code) {
        // XML_ErrorString gives null for a number it has no text for.
        const XML_LChar* english = XML_ErrorString(static_cast<XML_Error>(code));
        if (english && text == english)
            return frenchText(static_cast<XML_Error>(code));
    }
    return std::nullopt;
}

bool allDigits(std::string_view text)
{
    // Without this test an empty number would pass, since the loop below would find nothing wrong.
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::string frenchXmlError(std::string_view detail)
{
    // "<text> at line <n>, column <m>", as the parser writes it.
    constexpr std::string_view atLine = " at line ";
    constexpr std::string_view column = ", column ";
    const auto lineAt = detail.rfind(atLine);
    if (lineAt == std::string_view::npos)
        return std::string(translated(detail).value_or(detail));
    const std::string_view position = detail.substr(lineAt + atLine.size());
    const auto columnAt = position.find(column);
    if (columnAt == std::string_view::npos)
        return std::string(detail);
    const std::string_view line = position.substr(0, columnAt);
    const std::string_view col = position.substr(columnAt + column.size());
    const auto french = translated(detail.substr(0, lineAt));
    // Anything after the column number, such as a further remark, makes allDigits fail and sends
    // the detail back untouched rather than losing that remark.
    if (!french || !allDigits(line) || !allDigits(col))
        return std::string(detail);
    std::string text(*french);
    text += " (ligne ";
    text += line;
    text += ", colonne ";
    text += col;
    text += ')';
    return text;
}

} // namespace corvel
