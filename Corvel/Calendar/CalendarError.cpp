/*
 * Maps each error kind to its identifier as text, and an error to the French sentence for the
 * user; only an underlying failure shows its own detail.
 */
#include "Corvel/Calendar/CalendarError.h"

namespace corvel {

std::string_view errorKindName(CalendarErrorKind kind) noexcept
{
    switch (kind) {
    case CalendarErrorKind::underlying: return "underlying";
    case CalendarErrorKind::accessDenied: return "accessDenied";
    case CalendarErrorKind::noSource: return "noSource";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "underlying";
}

std::string localizedDescription(const CalendarError& error)
{
    switch (error.kind()) {
    case CalendarErrorKind::accessDenied:
        return "Accès au Calendrier refusé. Autorisez-le dans Réglages Système › Confidentialité et sécurité › "
               "Calendriers.";
    case CalendarErrorKind::noSource:
        return "Aucun calendrier inscriptible n'est disponible sur cet ordinateur.";
    case CalendarErrorKind::underlying:
        break;
    }
    return error.detail();
}

} // namespace corvel
