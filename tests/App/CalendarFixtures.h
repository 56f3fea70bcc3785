#pragma once
// The calendar databases of the export tests: the .ics file in a temporary
// folder, and the Evolution Data Server that scripts/with-eds.sh starts on the
// test's session bus (skipped when none runs there, a failure when the script
// said one does). Calendars the tests make in EDS are removed after each test.

#include <gtest/gtest.h>

// Qt's "signals" keyword would break GLib's headers.
#pragma push_macro("signals")
#undef signals
#include <libedataserver/libedataserver.h>
#pragma pop_macro("signals")

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Corvel/Calendar/CalendarDatabase.h"
#include "Corvel/Calendar/CalendarError.h"
#include "Corvel/Calendar/EdsCalendarDatabase.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"

namespace corvel::test {

inline bool edsExpected()
{
    const char* flag = std::getenv("CORVEL_EDS_RUNNING");
    return flag && std::string(flag) == "1";
}

/// Direct access to the test's EDS registry, for what the export never does
/// (making a read-only calendar, deleting calendars).
class EdsRegistry {
public:
    EdsRegistry() : registry_(e_source_registry_new_sync(nullptr, nullptr)) {}
    ~EdsRegistry()
    {
        if (registry_)
            g_object_unref(registry_);
    }
    EdsRegistry(const EdsRegistry&) = delete;
    EdsRegistry& operator=(const EdsRegistry&) = delete;

    explicit operator bool() const { return registry_ != nullptr; }

    /// A new calendar; its identifier.
    std::string addCalendar(const std::string& title, const char* parent, const char* backend)
    {
        ESource* source = e_source_new(nullptr, nullptr, nullptr);
        e_source_set_display_name(source, title.c_str());
        e_source_set_parent(source, parent);
        auto* calendar = e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR);
        e_source_backend_set_backend_name(E_SOURCE_BACKEND(calendar), backend);
        GError* error = nullptr;
        const bool done = e_source_registry_commit_source_sync(registry_, source, nullptr, &error);
        std::string uid = e_source_get_uid(source);
        g_object_unref(source);
        if (!done) {
            ADD_FAILURE() << (error ? error->message : "commit failed");
            g_clear_error(&error);
        }
        return uid;
    }

    void removeCalendar(const std::string& uid)
    {
        if (ESource* source = e_source_registry_ref_source(registry_, uid.c_str())) {
            e_source_remove_sync(source, nullptr, nullptr);
            g_object_unref(source);
        }
    }

    std::set<std::string> calendarIds()
    {
        std::set<std::string> ids;
        GList* list = e_source_registry_list_sources(registry_, E_SOURCE_EXTENSION_CALENDAR);
        for (GList* l = list; l; l = l->next)
            ids.insert(e_source_get_uid(E_SOURCE(l->data)));
        g_list_free_full(list, g_object_unref);
        return ids;
    }

    std::optional<std::string> parentOf(const std::string& uid)
    {
        ESource* source = e_source_registry_ref_source(registry_, uid.c_str());
        if (!source)
            return std::nullopt;
        std::optional<std::string> parent;
        if (const gchar* p = e_source_get_parent(source))
            parent = p;
        g_object_unref(source);
        return parent;
    }

    std::optional<std::string> defaultCalendarParent()
    {
        ESource* source = e_source_registry_ref_default_calendar(registry_);
        if (!source)
            return std::nullopt;
        std::optional<std::string> parent;
        if (const gchar* p = e_source_get_parent(source))
            parent = p;
        g_object_unref(source);
        return parent;
    }

private:
    ESourceRegistry* registry_;
};

/// A real database with two faults the tests can switch on: no sources at
/// all, and a refused removal of one event. Everything else is the real one.
class RefusingDatabase final : public CalendarDatabase {
public:
    explicit RefusingDatabase(std::unique_ptr<CalendarDatabase> inner) : inner_(std::move(inner)) {}

    CalendarDatabase& inner() { return *inner_; }
    bool noSources = false;
    std::optional<std::string> refusedRemoval; ///< an event identifier

    std::optional<CalendarInfo> calendarWithIdentifier(const std::string& id) override
    {
        return inner_->calendarWithIdentifier(id);
    }
    std::vector<CalendarInfo> eventCalendars() override { return inner_->eventCalendars(); }
    bool allowsContentModifications(const CalendarInfo& c) override { return inner_->allowsContentModifications(c); }
    std::vector<CalendarSource> sources() override
    {
        return noSources ? std::vector<CalendarSource>{} : inner_->sources();
    }
    std::optional<CalendarSource> defaultCalendarSource() override
    {
        return noSources ? std::nullopt : inner_->defaultCalendarSource();
    }
    std::string saveCalendar(const std::string& title, const CalendarColor& color, const CalendarSource& s) override
    {
        return inner_->saveCalendar(title, color, s);
    }
    std::optional<StoredEvent> eventWithIdentifier(const std::string& id, const CalendarInfo& c) override
    {
        return inner_->eventWithIdentifier(id, c);
    }
    std::vector<StoredEvent> events(const CalendarInfo& c, Date from, Date to) override
    {
        return inner_->events(c, from, to);
    }
    std::string saveEvent(const StoredEvent& e) override { return inner_->saveEvent(e); }
    void removeEvent(const StoredEvent& e) override
    {
        if (refusedRemoval && e.identifier == *refusedRemoval)
            throw CalendarError(CalendarErrorKind::underlying, "Suppression refusée par le calendrier.");
        inner_->removeEvent(e);
    }

private:
    std::unique_ptr<CalendarDatabase> inner_;
};

} // namespace corvel::test
