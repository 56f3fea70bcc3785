#pragma once
// libical's functions as the calendar export calls them, found in the library
// at the first read or write of a calendar rather than linked: its three
// libraries cost every start their loading, for a user who may never export
// an event. Every call goes through `api()`; the types and the enumerations
// come from libical's header as before. EDS's libraries bring the same
// library when they are opened, and the functions are then found loaded.

#include <libical/ical.h>

#include "CorvelCore/Platform/SharedLibrary.h"

namespace corvel::ical {

/// The soname of the header built against: another one has another interface.
inline constexpr const char* soname = "libical.so.3";

// Each function the calendar export calls.
#define CORVEL_ICAL_FUNCTIONS(X) \
    X(icalcomponent_add_component) X(icalcomponent_add_property) X(icalcomponent_as_ical_string_r) \
    X(icalcomponent_free) X(icalcomponent_get_dtend) X(icalcomponent_get_dtstart) \
    X(icalcomponent_get_first_component) X(icalcomponent_get_first_property) \
    X(icalcomponent_get_next_component) X(icalcomponent_get_next_property) X(icalcomponent_get_summary) \
    X(icalcomponent_get_uid) X(icalcomponent_isa) X(icalcomponent_new) X(icalcomponent_remove_component) \
    X(icalcomponent_remove_property) X(icalcomponent_set_summary) X(icalcomponent_set_uid) \
    X(icalmemory_free_buffer) X(icalparser_parse_string) \
    X(icalproperty_as_ical_string_r) X(icalproperty_free) X(icalproperty_get_parameter_as_string) \
    X(icalproperty_get_prodid) X(icalproperty_get_value) X(icalproperty_get_value_as_string) \
    X(icalproperty_get_x) X(icalproperty_get_x_name) X(icalproperty_new_calscale) \
    X(icalproperty_new_description) X(icalproperty_new_dtend) X(icalproperty_new_dtstamp) \
    X(icalproperty_new_dtstart) X(icalproperty_new_location) X(icalproperty_new_prodid) \
    X(icalproperty_new_url) X(icalproperty_new_version) X(icalproperty_new_x) X(icalproperty_set_x_name) \
    X(icaltime_adjust) X(icaltime_as_timet_with_zone) X(icaltime_compare_date_only) \
    X(icaltime_from_timet_with_zone) X(icaltime_is_utc) X(icaltime_normalize) X(icaltime_null_date) \
    X(icaltimezone_get_builtin_timezone) X(icaltimezone_get_utc_timezone) \
    X(icalvalue_get_text) X(icalvalue_get_uri) X(icalvalue_isa)

/// Pointers to those functions, named as libical names them.
struct Functions {
#define CORVEL_ICAL_POINTER(name) decltype(&::name) name = nullptr;
    CORVEL_ICAL_FUNCTIONS(CORVEL_ICAL_POINTER)
#undef CORVEL_ICAL_POINTER
};

/// The functions, the library loaded at the first call (for the rest of the
/// process once found; any thread). Throws MissingLibrary when it cannot be
/// (looked for again once a package is installed), as `eds::api()` does.
const Functions& api();

} // namespace corvel::ical
