/*
 * Translates between StoredEvent and libical's VEVENT components, in both directions. Reading goes
 * through toDate(), which settles the zone of each time, and textOf(), which takes the optional
 * fields. Writing goes through apply(), which make() also uses on an empty VEVENT, so new and
 * existing events get their fields the same way. Each libical call passes through api(), so the
 * first one may load the library and may throw if it is absent.
 */
#include "Corvel/Calendar/IcalEvent.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Platform/ZonedCalendar.h"

namespace corvel::IcalEvent {

using ical::api;

namespace {

std::time_t wholeSeconds(Date d)
{
    return static_cast<std::time_t>(std::floor(secondsSince1970(d)));
}

CalendarComponents localDay(Date d)
{
    return ZonedCalendar::current().components(d);
}

icaltimetype dateValue(int year, int month, int day)
{
    // The null date carries the is_date flag, which is what makes libical treat and write the
    // value as a day without a time.
    icaltimetype t = api().icaltime_null_date();
    t.year = year;
    t.month = month;
    t.day = day;
    return api().icaltime_normalize(t);
}

// Midnight in the user's zone; UTC's for a year the system cannot place.
Date localMidnight(int year, int month, int day)
{
    if (const auto midnight = ZonedCalendar::current().startOfDay(year, month, day))
        return *midnight;
    return *ZonedCalendar::utc().startOfDay(year, month, day);
}

// Asks for the first property again after each removal, since the one just found is freed and
// cannot serve to step on. Removing only detaches the property from the component, so it must be
// freed here as well.
void removeAll(icalcomponent* c, icalproperty_kind kind)
{
    while (icalproperty* p = api().icalcomponent_get_first_property(c, kind)) {
        api().icalcomponent_remove_property(c, p);
        api().icalproperty_free(p);
    }
}

// Clears before adding, so repeated calls never pile up properties. Only nullopt leaves the
// property out: an empty string still adds one.
void setText(icalcomponent* c, icalproperty_kind kind, const std::optional<std::string>& value,
             icalproperty* (*make)(const char*))
{
    removeAll(c, kind);
    if (value)
        api().icalcomponent_add_property(c, make(value->c_str()));
}

std::optional<std::string> textOf(icalcomponent* c, icalproperty_kind kind)
{
    icalproperty* p = api().icalcomponent_get_first_property(c, kind);
    if (!p)
        return std::nullopt;
    // The typed value: the text form keeps the escapes ("\\n", "\\,").
    const icalvalue* v = api().icalproperty_get_value(p);
    // The pointer refers to memory that libical manages, hence the copy into a std::string on
    // return.
    const char* value = nullptr;
    if (v && api().icalvalue_isa(v) == ICAL_TEXT_VALUE)
        value = api().icalvalue_get_text(v);
    else if (v && api().icalvalue_isa(v) == ICAL_URI_VALUE)
        value = api().icalvalue_get_uri(v);
    else
        value = api().icalproperty_get_value_as_string(p);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Null when the property is absent or has no TZID, which toDate() accepts. The text stays in
// libical's memory, so it is used at once and not kept.
const char* tzidOf(icalcomponent* c, icalproperty_kind kind)
{
    icalproperty* p = api().icalcomponent_get_first_property(c, kind);
    return p ? api().icalproperty_get_parameter_as_string(p, "TZID") : nullptr;
}

} // namespace

// The cases go from the most certain to the least: a plain date, a UTC time, the zone attached to
// the value, then a built-in zone found by `tzid`. A TZID that libical does not know ends like a
// floating time, read in the system's local zone.
Date toDate(const icaltimetype& time, const char* tzid)
{
    const ical::Functions& ic = api();
    if (time.is_date)
        return localMidnight(time.year, time.month, time.day);
    if (ic.icaltime_is_utc(time))
        return dateFromSeconds(
            static_cast<double>(ic.icaltime_as_timet_with_zone(time, ic.icaltimezone_get_utc_timezone())));
    const icaltimezone* zone = time.zone;
    if (!zone && tzid)
        zone = ic.icaltimezone_get_builtin_timezone(tzid);
    if (zone)
        return dateFromSeconds(static_cast<double>(ic.icaltime_as_timet_with_zone(time, zone)));
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0: March 2025 becomes 125 and 2.
    tm.tm_year = time.year - 1900;
    tm.tm_mon = time.month - 1;
    tm.tm_mday = time.day;
    tm.tm_hour = time.hour;
    tm.tm_min = time.minute;
    tm.tm_sec = time.second;
    // A negative value leaves mktime to work out whether daylight saving applies on that day.
    tm.tm_isdst = -1;
    return dateFromSeconds(static_cast<double>(std::mktime(&tm)));
}

Date startDate(icalcomponent* vevent)
{
    return toDate(api().icalcomponent_get_dtstart(vevent), tzidOf(vevent, ICAL_DTSTART_PROPERTY));
}

StoredEvent read(icalcomponent* vevent)
{
    StoredEvent event;
    if (const char* uid = api().icalcomponent_get_uid(vevent))
        event.identifier = uid;
    if (const char* summary = api().icalcomponent_get_summary(vevent))
        event.title = summary;
    const icaltimetype start = api().icalcomponent_get_dtstart(vevent);
    // DTSTART alone decides whether the event is all-day; the kind of DTEND is checked separately
    // below.
    event.isAllDay = start.is_date != 0;
    event.startDate = toDate(start, tzidOf(vevent, ICAL_DTSTART_PROPERTY));
    if (api().icalcomponent_get_first_property(vevent, ICAL_DTEND_PROPERTY)) {
        const icaltimetype end = api().icalcomponent_get_dtend(vevent);
        event.endDate = toDate(end, tzidOf(vevent, ICAL_DTEND_PROPERTY));
        // An all-day DTEND is the day after the last one.
        if (event.isAllDay && end.is_date) {
            icaltimetype last = end;
            // With DTSTART on 10 March and DTEND on 13 March, this steps back to 12 March, and the
            // event ends at that day's midnight. The max() below covers a DTEND equal to DTSTART,
            // which would otherwise end the day before it starts.
            api().icaltime_adjust(&last, -1, 0, 0, 0);
            event.endDate = std::max(event.startDate, toDate(last, nullptr));
        }
    } else {
        event.endDate = event.startDate;
    }
    event.location = textOf(vevent, ICAL_LOCATION_PROPERTY);
    event.url = textOf(vevent, ICAL_URL_PROPERTY);
    event.notes = textOf(vevent, ICAL_DESCRIPTION_PROPERTY);
    return event;
}

void apply(icalcomponent* vevent, const StoredEvent& event)
{
    const ical::Functions& ic = api();
    ic.icalcomponent_set_uid(vevent, event.identifier.c_str());
    ic.icalcomponent_set_summary(vevent, event.title.c_str());
    removeAll(vevent, ICAL_DTSTART_PROPERTY);
    removeAll(vevent, ICAL_DTEND_PROPERTY);
    // iCalendar does not allow DTEND and DURATION together, so a DURATION already there must go
    // before a DTEND is added.
    removeAll(vevent, ICAL_DURATION_PROPERTY);
    if (event.isAllDay) {
        const CalendarComponents first = localDay(event.startDate);
        // The last day holds the end, except an end at its very midnight.
        const CalendarComponents last = localDay(event.endDate);
        const Date lastMidnight = localMidnight(last.year, last.month, last.day);
        icaltimetype start = dateValue(first.year, first.month, first.day);
        icaltimetype end = dateValue(last.year, last.month, last.day);
        // An event from 10 March 00:00 to 13 March 00:00 has 12 March as its last day, so its
        // DTEND is written as 13 March. An end at 12 March 18:00 gives the same DTEND without this
        // step. An end equal to the start is not moved back.
        if (event.endDate == lastMidnight && event.endDate > event.startDate)
            ic.icaltime_adjust(&end, -1, 0, 0, 0);
        // An end before the start is brought up to the start, which makes a one-day event.
        if (ic.icaltime_compare_date_only(end, start) < 0)
            end = start;
        ic.icaltime_adjust(&end, 1, 0, 0, 0);
        ic.icalcomponent_add_property(vevent, ic.icalproperty_new_dtstart(start));
        ic.icalcomponent_add_property(vevent, ic.icalproperty_new_dtend(end));
    } else {
        icaltimezone* utc = ic.icaltimezone_get_utc_timezone();
        const std::time_t start = wholeSeconds(event.startDate);
        // Both ends are floored to the second before they are compared, and the end is never
        // written earlier than the start.
        const std::time_t end = std::max(start, wholeSeconds(event.endDate));
        ic.icalcomponent_add_property(vevent,
                                      ic.icalproperty_new_dtstart(ic.icaltime_from_timet_with_zone(start, 0, utc)));
        ic.icalcomponent_add_property(vevent, ic.icalproperty_new_dtend(ic.icaltime_from_timet_with_zone(end, 0, utc)));
    }
    setText(vevent, ICAL_LOCATION_PROPERTY, event.location, ic.icalproperty_new_location);
    setText(vevent, ICAL_URL_PROPERTY, event.url, ic.icalproperty_new_url);
    setText(vevent, ICAL_DESCRIPTION_PROPERTY, event.notes, ic.icalproperty_new_description);
    // The stamp is renewed at each call, so the component's text can change even when no field of
    // the event did.
    removeAll(vevent, ICAL_DTSTAMP_PROPERTY);
    ic.icalcomponent_add_property(vevent, ic.icalproperty_new_dtstamp(ic.icaltime_from_timet_with_zone(
                                              std::time(nullptr), 0, ic.icaltimezone_get_utc_timezone())));
}

Component make(const StoredEvent& event)
{
    Component vevent(api().icalcomponent_new(ICAL_VEVENT_COMPONENT));
    apply(vevent.get(), event);
    return vevent;
}

std::string text(icalcomponent* component)
{
    // The _r form returns a buffer that the caller owns, so it is copied and then given back to
    // libical.
    char* raw = api().icalcomponent_as_ical_string_r(component);
    if (!raw)
        return {};
    std::string out(raw);
    api().icalmemory_free_buffer(raw);
    return out;
}

} // namespace corvel::IcalEvent
