#include "Corvel/Calendar/IcalEvent.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Platform/ZonedCalendar.h"

namespace corvel::IcalEvent {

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
    icaltimetype t = icaltime_null_date();
    t.year = year;
    t.month = month;
    t.day = day;
    return icaltime_normalize(t);
}

// Midnight in the user's zone; UTC's for a year the system cannot place.
Date localMidnight(int year, int month, int day)
{
    if (const auto midnight = ZonedCalendar::current().startOfDay(year, month, day))
        return *midnight;
    return *ZonedCalendar::utc().startOfDay(year, month, day);
}

void removeAll(icalcomponent* c, icalproperty_kind kind)
{
    while (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
}

void setText(icalcomponent* c, icalproperty_kind kind, const std::optional<std::string>& value,
             icalproperty* (*make)(const char*))
{
    removeAll(c, kind);
    if (value)
        icalcomponent_add_property(c, make(value->c_str()));
}

std::optional<std::string> textOf(icalcomponent* c, icalproperty_kind kind)
{
    icalproperty* p = icalcomponent_get_first_property(c, kind);
    if (!p)
        return std::nullopt;
    // The typed value: the text form keeps the escapes ("\\n", "\\,").
    const icalvalue* v = icalproperty_get_value(p);
    const char* value = nullptr;
    if (v && icalvalue_isa(v) == ICAL_TEXT_VALUE)
        value = icalvalue_get_text(v);
    else if (v && icalvalue_isa(v) == ICAL_URI_VALUE)
        value = icalvalue_get_uri(v);
    else
        value = icalproperty_get_value_as_string(p);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

const char* tzidOf(icalcomponent* c, icalproperty_kind kind)
{
    icalproperty* p = icalcomponent_get_first_property(c, kind);
    return p ? icalproperty_get_parameter_as_string(p, "TZID") : nullptr;
}

} // namespace

Date toDate(const icaltimetype& time, const char* tzid)
{
    if (time.is_date)
        return localMidnight(time.year, time.month, time.day);
    if (icaltime_is_utc(time))
        return dateFromSeconds(static_cast<double>(icaltime_as_timet_with_zone(time, icaltimezone_get_utc_timezone())));
    const icaltimezone* zone = time.zone;
    if (!zone && tzid)
        zone = icaltimezone_get_builtin_timezone(tzid);
    if (zone)
        return dateFromSeconds(static_cast<double>(icaltime_as_timet_with_zone(time, zone)));
    std::tm tm{};
    tm.tm_year = time.year - 1900;
    tm.tm_mon = time.month - 1;
    tm.tm_mday = time.day;
    tm.tm_hour = time.hour;
    tm.tm_min = time.minute;
    tm.tm_sec = time.second;
    tm.tm_isdst = -1;
    return dateFromSeconds(static_cast<double>(std::mktime(&tm)));
}

Date startDate(icalcomponent* vevent)
{
    return toDate(icalcomponent_get_dtstart(vevent), tzidOf(vevent, ICAL_DTSTART_PROPERTY));
}

StoredEvent read(icalcomponent* vevent)
{
    StoredEvent event;
    if (const char* uid = icalcomponent_get_uid(vevent))
        event.identifier = uid;
    if (const char* summary = icalcomponent_get_summary(vevent))
        event.title = summary;
    const icaltimetype start = icalcomponent_get_dtstart(vevent);
    event.isAllDay = start.is_date != 0;
    event.startDate = toDate(start, tzidOf(vevent, ICAL_DTSTART_PROPERTY));
    if (icalcomponent_get_first_property(vevent, ICAL_DTEND_PROPERTY)) {
        const icaltimetype end = icalcomponent_get_dtend(vevent);
        event.endDate = toDate(end, tzidOf(vevent, ICAL_DTEND_PROPERTY));
        // An all-day DTEND is the day after the last one.
        if (event.isAllDay && end.is_date) {
            icaltimetype last = end;
            icaltime_adjust(&last, -1, 0, 0, 0);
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
    icalcomponent_set_uid(vevent, event.identifier.c_str());
    icalcomponent_set_summary(vevent, event.title.c_str());
    removeAll(vevent, ICAL_DTSTART_PROPERTY);
    removeAll(vevent, ICAL_DTEND_PROPERTY);
    removeAll(vevent, ICAL_DURATION_PROPERTY);
    if (event.isAllDay) {
        const CalendarComponents first = localDay(event.startDate);
        // The last day holds the end, except an end at its very midnight.
        const CalendarComponents last = localDay(event.endDate);
        const Date lastMidnight = localMidnight(last.year, last.month, last.day);
        icaltimetype start = dateValue(first.year, first.month, first.day);
        icaltimetype end = dateValue(last.year, last.month, last.day);
        if (event.endDate == lastMidnight && event.endDate > event.startDate)
            icaltime_adjust(&end, -1, 0, 0, 0);
        if (icaltime_compare_date_only(end, start) < 0)
            end = start;
        icaltime_adjust(&end, 1, 0, 0, 0);
        icalcomponent_add_property(vevent, icalproperty_new_dtstart(start));
        icalcomponent_add_property(vevent, icalproperty_new_dtend(end));
    } else {
        icaltimezone* utc = icaltimezone_get_utc_timezone();
        const std::time_t start = wholeSeconds(event.startDate);
        const std::time_t end = std::max(start, wholeSeconds(event.endDate));
        icalcomponent_add_property(vevent, icalproperty_new_dtstart(icaltime_from_timet_with_zone(start, 0, utc)));
        icalcomponent_add_property(vevent, icalproperty_new_dtend(icaltime_from_timet_with_zone(end, 0, utc)));
    }
    setText(vevent, ICAL_LOCATION_PROPERTY, event.location, icalproperty_new_location);
    setText(vevent, ICAL_URL_PROPERTY, event.url, icalproperty_new_url);
    setText(vevent, ICAL_DESCRIPTION_PROPERTY, event.notes, icalproperty_new_description);
    removeAll(vevent, ICAL_DTSTAMP_PROPERTY);
    icalcomponent_add_property(vevent, icalproperty_new_dtstamp(icaltime_from_timet_with_zone(
                                           std::time(nullptr), 0, icaltimezone_get_utc_timezone())));
}

Component make(const StoredEvent& event)
{
    Component vevent(icalcomponent_new(ICAL_VEVENT_COMPONENT));
    apply(vevent.get(), event);
    return vevent;
}

std::string text(icalcomponent* component)
{
    char* raw = icalcomponent_as_ical_string_r(component);
    if (!raw)
        return {};
    std::string out(raw);
    icalmemory_free_buffer(raw);
    return out;
}

} // namespace corvel::IcalEvent
