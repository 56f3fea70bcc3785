/*
 * Keeps one calendar in one .ics file, with its parsed tree held in memory between calls.
 * Operations on events and calendars first go through load(), which reuses the tree while the
 * file's size and modification time are unchanged and parses the file again otherwise. Changes are
 * made in the tree, then write() puts the whole calendar on disk and records the new size and
 * time. If that write fails after an event was changed, the tree is dropped so that the next call
 * starts again from the file. Failures are thrown as CalendarError, which the calendar lookups
 * turn into an empty answer.
 */
#include "Corvel/Calendar/IcsCalendarDatabase.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include <unistd.h>

#include "Corvel/Calendar/CalendarError.h"
#include "Corvel/Calendar/IcalEvent.h"
#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Uuid.h"

namespace corvel {

namespace {

// Holds the identifier that callers use to name this calendar; load() compares nothing else from
// the file with it.
constexpr const char* calendarIdProperty = "X-WR-RELCALID";
constexpr const char* calendarNameProperty = "X-WR-CALNAME";
constexpr const char* calendarColorProperty = "X-APPLE-CALENDAR-COLOR";
// Written into new calendars and compared by load() to recognise them later. A different value
// here would stop existing files from being recognised once they have lost their own properties.
constexpr const char* ourProductId = "-//Velmont//Corvel//FR";
constexpr const char* ourFileName = "Corvel.ics";

[[noreturn]] void fail(std::string text)
{
    throw CalendarError(CalendarErrorKind::underlying, std::move(text));
}

// libical, opened at the first read or write of the file: its absence is said
// as the calendar's other failures are.
const ical::Functions& api()
{
    try {
        return ical::api();
    } catch (const MissingLibrary& e) {
        fail(e.what());
    }
}

// Returns the first property of that name that has a value. The name is compared exactly, case
// included.
std::optional<std::string> xProperty(icalcomponent* root, const char* name)
{
    for (icalproperty* p = api().icalcomponent_get_first_property(root, ICAL_X_PROPERTY); p;
         p = api().icalcomponent_get_next_property(root, ICAL_X_PROPERTY)) {
        const char* x = api().icalproperty_get_x_name(p);
        if (x && std::string_view(x) == name)
            if (const char* value = api().icalproperty_get_x(p))
                return std::string(value);
    }
    return std::nullopt;
}

// Appends without looking for an existing property of the same name, so callers add only what they
// know to be absent. The root owns the property afterwards.
void addXProperty(icalcomponent* root, const char* name, const std::string& value)
{
    icalproperty* p = api().icalproperty_new_x(value.c_str());
    api().icalproperty_set_x_name(p, name);
    api().icalcomponent_add_property(root, p);
}

std::string quoted(const std::filesystem::path& file)
{
    return "« " + file.string() + " »";
}

} // namespace

// `root` owns the components, while `byUid` and `texts` only point into it. An event must
// therefore leave both maps before it is freed: a later component could be given the same address
// and pick up the old text.
struct IcsCalendarDatabase::Parsed {
    IcalEvent::Component root;
    std::map<std::string, icalcomponent*, std::less<>> byUid;
    /// The text of each event as last written: a write serialises only the
    /// events changed since, not the thousands around them.
    std::unordered_map<icalcomponent*, std::string> texts;
    // The file's size and time when it was last read or written here, which load() compares with
    // the disk.
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time;
    CalendarInfo info;

    /// The whole calendar as libical writes it: its properties, then its
    /// components in order.
    std::string text()
    {
        std::string out;
        // The last known file size plus some room for growth, so that a large calendar is built
        // without repeated reallocations.
        out.reserve(static_cast<std::size_t>(size) + 4096);
        out += "BEGIN:VCALENDAR\r\n";
        for (icalproperty* p = api().icalcomponent_get_first_property(root.get(), ICAL_ANY_PROPERTY); p;
             p = api().icalcomponent_get_next_property(root.get(), ICAL_ANY_PROPERTY)) {
            char* raw = api().icalproperty_as_ical_string_r(p);
            if (raw)
                out += raw;
            api().icalmemory_free_buffer(raw);
        }
        for (icalcomponent* c = api().icalcomponent_get_first_component(root.get(), ICAL_ANY_COMPONENT); c;
             c = api().icalcomponent_get_next_component(root.get(), ICAL_ANY_COMPONENT)) {
            // Only events are cached; other components, such as time zones, are serialised at each
            // write.
            if (api().icalcomponent_isa(c) != ICAL_VEVENT_COMPONENT) {
                out += IcalEvent::text(c);
                continue;
            }
            // Looking up a new key creates an empty string, which stands for "not serialised yet".
            // The first write after a parse therefore fills in every event, and later ones only
            // those whose entry was erased.
            auto& cached = texts[c];
            if (cached.empty())
                cached = IcalEvent::text(c);
            out += cached;
        }
        out += "END:VCALENDAR\r\n";
        return out;
    }

    // emplace() keeps the entry already there, so when several events share a UID, the first in
    // the file is the one found by it. Events without a UID are left out of the map but stay in
    // the tree and are still written.
    void index()
    {
        byUid.clear();
        for (icalcomponent* c = api().icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
             c = api().icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT))
            if (const char* uid = api().icalcomponent_get_uid(c))
                byUid.emplace(uid, c);
    }
};

IcsCalendarDatabase::IcsCalendarDatabase(std::filesystem::path file) : file_(std::move(file)) {}
// Defaulted here and not in the header because the unique_ptr needs the complete Parsed type to
// destroy it.
IcsCalendarDatabase::~IcsCalendarDatabase() = default;

CalendarSource IcsCalendarDatabase::localSource()
{
    return CalendarSource{"local", CalendarSourceType::local, "Sur cet ordinateur"};
}

IcsCalendarDatabase::Parsed* IcsCalendarDatabase::load()
{
    std::error_code ec;
    // A path that is absent or is not a regular file gives no calendar instead of an error, and
    // the earlier parse is forgotten.
    if (!std::filesystem::is_regular_file(file_, ec)) {
        parsed_.reset();
        return nullptr;
    }
    const auto size = std::filesystem::file_size(file_, ec);
    const auto time = std::filesystem::last_write_time(file_, ec);
    if (parsed_ && parsed_->size == size && parsed_->time == time)
        return parsed_.get();

    std::ifstream in(file_, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof())
        fail("Le calendrier " + quoted(file_) + " n'a pas pu être lu.");
    IcalEvent::Component root(api().icalparser_parse_string(text.c_str()));
    // The root must be a VCALENDAR; text that parses into another component is refused like text
    // that does not parse. Throwing here keeps callers from reaching write(), which leaves the
    // user's file as it is.
    if (!root || api().icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT) {
        parsed_.reset();
        fail("Le calendrier " + quoted(file_) + " est illisible : il n'a pas été modifié.");
    }
    auto parsed = std::make_unique<Parsed>();
    parsed->root = std::move(root);
    parsed->size = size;
    parsed->time = time;
    auto identifier = xProperty(parsed->root.get(), calendarIdProperty);
    auto title = xProperty(parsed->root.get(), calendarNameProperty);
    // Another program may drop the calendar's own properties while keeping
    // the rest: a file that is plainly ours (its name and our PRODID) is
    // still our calendar, under its file name, and gets them back at the
    // next write.
    icalproperty* product = api().icalcomponent_get_first_property(parsed->root.get(), ICAL_PRODID_PROPERTY);
    const char* productId = product ? api().icalproperty_get_prodid(product) : nullptr;
    // Both the file name and the PRODID must match, so a calendar from another program placed
    // under our file name is not taken for ours.
    const bool ours = file_.filename() == ourFileName && productId && std::string_view(productId) == ourProductId;
    if (ours && !identifier) {
        // For Corvel.ics the identifier becomes "Corvel.ics" and the title below becomes "Corvel".
        identifier = file_.filename().string();
        addXProperty(parsed->root.get(), calendarIdProperty, *identifier);
    }
    if (ours && !title) {
        title = file_.stem().string();
        addXProperty(parsed->root.get(), calendarNameProperty, *title);
    }
    // A calendar that is not ours may lack these properties: it then goes by its file name, with
    // an empty title.
    parsed->info.identifier = identifier.value_or(file_.filename().string());
    parsed->info.title = title.value_or("");
    parsed->info.sourceIdentifier = localSource().identifier;
    parsed->index();
    // Replaces the kept parse only once the new one is complete and indexed.
    parsed_ = std::move(parsed);
    return parsed_.get();
}

// Used by the calls that change events, for which a missing or different calendar is an error; the
// reading calls return nothing in that case.
IcsCalendarDatabase::Parsed& IcsCalendarDatabase::calendarFor(const std::string& identifier)
{
    Parsed* parsed = load();
    if (!parsed || parsed->info.identifier != identifier)
        fail("Le calendrier " + quoted(file_) + " n'existe plus.");
    return *parsed;
}

void IcsCalendarDatabase::write(Parsed& parsed)
{
    const std::string text = parsed.text();
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // Replaced whole and flushed: a subscribed reader never sees half a
    // calendar, and a power loss never leaves an empty one.
    try {
        AtomicFile::write(file_, text);
    } catch (const std::filesystem::filesystem_error&) {
        fail("Le calendrier " + quoted(file_) + " n'a pas pu être enregistré.");
    }
    // Recorded so that the next load() recognises our own write and does not parse the file again.
    parsed.size = std::filesystem::file_size(file_, ec);
    parsed.time = std::filesystem::last_write_time(file_, ec);
}

// An unreadable file counts as no calendar here, so that looking for one never throws a
// CalendarError.
std::optional<CalendarInfo> IcsCalendarDatabase::calendarWithIdentifier(const std::string& identifier)
{
    try {
        const Parsed* parsed = load();
        if (parsed && parsed->info.identifier == identifier)
            return parsed->info;
    } catch (const CalendarError&) {
    }
    return std::nullopt;
}

std::vector<CalendarInfo> IcsCalendarDatabase::eventCalendars()
{
    try {
        if (const Parsed* parsed = load())
            return {parsed->info};
    } catch (const CalendarError&) {
    }
    return {};
}

// The calendar must also still be found under its identifier, so a missing or unreadable file is
// never reported as modifiable.
bool IcsCalendarDatabase::allowsContentModifications(const CalendarInfo& calendar)
{
    // The permission bits, not access(2): they say the same to every user, root included.
    std::error_code ec;
    const auto perms = std::filesystem::status(file_, ec).permissions();
    return !ec && calendarWithIdentifier(calendar.identifier)
        && (perms & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
}

std::vector<CalendarSource> IcsCalendarDatabase::sources()
{
    return {localSource()};
}

std::optional<CalendarSource> IcsCalendarDatabase::defaultCalendarSource()
{
    return std::nullopt;
}

std::string IcsCalendarDatabase::saveCalendar(const std::string& title, const CalendarColor& color,
                                              const CalendarSource&)
{
    // Without libical nothing is read or written: said before what the file holds.
    (void)api();
    // Checks the path itself, whatever its kind, so even a file that load() would refuse blocks
    // the creation.
    std::error_code ec;
    // The file holds one calendar: another one there (read-only, renamed or
    // unreadable) is the user's and is never replaced.
    if (std::filesystem::exists(file_, ec))
        fail("Le fichier " + quoted(file_) + " contient déjà un autre calendrier, non modifiable : il n'a pas été "
             "remplacé.");
    auto parsed = std::make_unique<Parsed>();
    parsed->root.reset(api().icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    api().icalcomponent_add_property(parsed->root.get(), api().icalproperty_new_version("2.0"));
    api().icalcomponent_add_property(parsed->root.get(), api().icalproperty_new_prodid(ourProductId));
    api().icalcomponent_add_property(parsed->root.get(), api().icalproperty_new_calscale("GREGORIAN"));
    const std::string identifier = Uuid::random().toString();
    addXProperty(parsed->root.get(), calendarNameProperty, title);
    addXProperty(parsed->root.get(), calendarIdProperty, identifier);
    addXProperty(parsed->root.get(), calendarColorProperty, color.hex());
    parsed->info = CalendarInfo{identifier, title, localSource().identifier};
    write(*parsed);
    // Kept only after the write succeeded; a failure leaves the database as it was before the
    // call.
    parsed_ = std::move(parsed);
    return identifier;
}

// Unlike the calendar lookups, this lets the CalendarError of an unreadable file reach the caller.
std::optional<StoredEvent> IcsCalendarDatabase::eventWithIdentifier(const std::string& identifier,
                                                                    const CalendarInfo& calendar)
{
    Parsed* parsed = load();
    if (!parsed || parsed->info.identifier != calendar.identifier)
        return std::nullopt;
    const auto it = parsed->byUid.find(identifier);
    if (it == parsed->byUid.end())
        return std::nullopt;
    auto event = IcalEvent::read(it->second);
    // read() leaves this field empty, since a VEVENT does not say which calendar holds it.
    event.calendarIdentifier = calendar.identifier;
    return event;
}

// Selects by start time only, with both bounds included. An event that began before `from` is left
// out even if it is still running then. Results follow the order of the file, not that of the
// dates.
std::vector<StoredEvent> IcsCalendarDatabase::events(const CalendarInfo& calendar, Date from, Date to)
{
    std::vector<StoredEvent> out;
    Parsed* parsed = load();
    if (!parsed || parsed->info.identifier != calendar.identifier)
        return out;
    for (icalcomponent* c = api().icalcomponent_get_first_component(parsed->root.get(), ICAL_VEVENT_COMPONENT); c;
         c = api().icalcomponent_get_next_component(parsed->root.get(), ICAL_VEVENT_COMPONENT)) {
        // The start alone first: most events of a large calendar lie outside.
        const Date start = IcalEvent::startDate(c);
        if (start < from || start > to)
            continue;
        auto event = IcalEvent::read(c);
        event.calendarIdentifier = calendar.identifier;
        out.push_back(std::move(event));
    }
    return out;
}

// Updates the event that has this identifier, or adds one when none does. An event given without
// an identifier receives a random one, which is returned so that the caller can find the event
// again.
std::string IcsCalendarDatabase::saveEvent(const StoredEvent& event)
{
    Parsed& parsed = calendarFor(event.calendarIdentifier);
    if (!allowsContentModifications(parsed.info))
        fail("Le calendrier " + quoted(file_) + " n'est pas modifiable.");
    StoredEvent saved = event;
    if (saved.identifier.empty())
        saved.identifier = Uuid::random().toString();
    const auto it = parsed.byUid.find(saved.identifier);
    if (it != parsed.byUid.end()) {
        IcalEvent::apply(it->second, saved);
        // The cached text describes the event before the change; without this, write() would put
        // the old version back on disk.
        parsed.texts.erase(it->second);
    } else {
        auto vevent = IcalEvent::make(saved);
        // Ownership passes to the calendar's root, hence release(): freeing the component here as
        // well would free it twice.
        icalcomponent* raw = vevent.release();
        api().icalcomponent_add_component(parsed.root.get(), raw);
        parsed.byUid.emplace(saved.identifier, raw);
    }
    try {
        write(parsed);
    } catch (...) {
        parsed_.reset(); // what is in memory is no longer what is on disk
        throw;
    }
    return saved.identifier;
}

void IcsCalendarDatabase::removeEvent(const StoredEvent& event)
{
    Parsed& parsed = calendarFor(event.calendarIdentifier);
    if (!allowsContentModifications(parsed.info))
        fail("Le calendrier " + quoted(file_) + " n'est pas modifiable.");
    const auto it = parsed.byUid.find(event.identifier);
    if (it == parsed.byUid.end())
        fail("L'événement « " + event.title + " » n'est plus dans le calendrier.");
    // Copied out first, because erasing the entry invalidates the iterator.
    icalcomponent* vevent = it->second;
    parsed.byUid.erase(it);
    parsed.texts.erase(vevent);
    // Detached before it is freed, since the root would otherwise keep a pointer to freed memory.
    api().icalcomponent_remove_component(parsed.root.get(), vevent);
    api().icalcomponent_free(vevent);
    try {
        write(parsed);
    } catch (...) {
        // The event is already gone from the tree but still in the file, so the next load() must
        // read the file again.
        parsed_.reset();
        throw;
    }
}

} // namespace corvel
