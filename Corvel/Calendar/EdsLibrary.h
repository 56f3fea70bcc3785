#pragma once
// Evolution Data Server's functions as the desktop calendar calls them, found
// in its libraries at the first calendar export rather than linked: libecal
// brings some fifty libraries (Camel, NSS, Kerberos, libsoup) whose loading
// the start would otherwise wait for, and a user who never exports to the
// calendar never needs. Every call goes through `api()`; the types, the
// extension names and the enumerations come from EDS's headers as before.

#include "CorvelCore/Platform/SharedLibrary.h"

// GLib names a member "signals", which Qt's keyword macro would replace.
#undef signals
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

namespace corvel::eds {

// Each function the calendar database calls, by the library that holds it.
#define CORVEL_EDS_FUNCTIONS(X) \
    /* libedataserver */ \
    X(e_source_backend_get_backend_name) X(e_source_backend_get_type) X(e_source_backend_set_backend_name) \
    X(e_source_collection_get_calendar_url) X(e_source_get_display_name) X(e_source_get_extension) \
    X(e_source_get_parent) X(e_source_get_uid) X(e_source_has_extension) X(e_source_new) \
    X(e_source_registry_commit_source_sync) X(e_source_registry_list_sources) X(e_source_registry_new_sync) \
    X(e_source_registry_ref_default_calendar) X(e_source_registry_ref_source) X(e_source_remote_create_sync) \
    X(e_source_selectable_get_type) X(e_source_selectable_set_color) X(e_source_set_display_name) \
    X(e_source_set_parent) X(e_client_get_type) X(e_client_is_readonly) \
    /* libecal */ \
    X(e_cal_client_connect_sync) X(e_cal_client_create_object_sync) X(e_cal_client_error_quark) \
    X(e_cal_client_get_object_list_sync) X(e_cal_client_get_object_sync) X(e_cal_client_get_type) \
    X(e_cal_client_modify_object_sync) X(e_cal_client_remove_object_sync) \
    /* libical-glib */ \
    X(i_cal_component_as_ical_string) X(i_cal_component_new_from_string) X(i_cal_object_get_native) \
    X(i_cal_object_get_type)

/// Pointers to those functions, named as EDS names them.
struct Functions {
#define CORVEL_EDS_POINTER(name) decltype(&::name) name = nullptr;
    CORVEL_EDS_FUNCTIONS(CORVEL_EDS_POINTER)
#undef CORVEL_EDS_POINTER
};

/// The functions, the libraries loaded at the first call (for the rest of the
/// process once found; any thread). Throws MissingLibrary when they cannot be
/// (looked for again once a package is installed), as `ffmpeg::api()` does.
const Functions& api();

/// The GObject `object` as an instance of `type` (checked as EDS's own cast
/// macros check it), its type's getter found through `api()`.
template <class T>
T* cast(GType (*type)(), gpointer object)
{
    return G_TYPE_CHECK_INSTANCE_CAST(object, type(), T);
}

} // namespace corvel::eds
