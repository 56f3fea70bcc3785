#pragma once
// An event as an iCalendar VEVENT (libical), shared by both backends: the .ics
// file holds them as they are, Evolution Data Server receives them as text.
// Timed events are written in UTC; all-day events as dates of the user's
// time zone, their DTEND being the day after the last day.

#include <memory>
#include <string>

#include "Corvel/Calendar/CalendarDatabase.h"
#include "Corvel/Calendar/IcalLibrary.h"

namespace corvel::IcalEvent {

struct ComponentFree {
    void operator()(icalcomponent* c) const noexcept { ical::api().icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

/// The instant of the VEVENT's DTSTART, as `read` gives it (without reading the rest).
Date startDate(icalcomponent* vevent);
/// The fields of the VEVENT; `calendarIdentifier` is left empty.
StoredEvent read(icalcomponent* vevent);
/// Sets the event's fields on the VEVENT (UID, summary, dates, location, URL,
/// description, DTSTAMP), clearing the absent ones and keeping everything else
/// (alarms, attendees) as it was.
void apply(icalcomponent* vevent, const StoredEvent& event);
/// A new VEVENT holding the event.
Component make(const StoredEvent& event);

/// The component's text; empty when libical gives none.
std::string text(icalcomponent* component);

/// The instant of an iCalendar time: UTC, its zone, a zone named by TZID, or
/// the user's time zone for floating times and dates.
Date toDate(const icaltimetype& time, const char* tzid);

} // namespace corvel::IcalEvent
