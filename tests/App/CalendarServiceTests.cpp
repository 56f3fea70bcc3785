// The calendar export against real calendar databases: the same cases on the
// desktop's Evolution Data Server and on the .ics file.

#include <QScopeGuard>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <qcoro/qcorotask.h>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcalLibrary.h"
#include "CorvelQt/WaitFor.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "tests/App/CalendarFixtures.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeZoneScope.h"
#include "tests/support/TextFile.h"

namespace corvel {
namespace {

using Service = CalendarExportService;

// Dereferences the parse result without a check, so the argument must be a well-formed RFC 3339
// literal.
Date serviceUtc(const char* rfc3339)
{
    return *UtcCalendar::parseRfc3339(rfc3339);
}

using test::readText;

// The start shared by most records here. Several events of one test may therefore begin at the
// same instant and differ only by their key.
const Date day = serviceUtc("2024-06-12T08:00:00Z");

// The end follows the start by 5400 s, so the default record runs from 08:00 to 09:30 UTC and a
// moved start keeps the length of 90 minutes. Passing std::nullopt as notes gives an event without
// any, which is not the same as leaving the argument out.
CalendarEvent record(const std::string& key, Date start = day, std::optional<std::string> notes = "Vélo · 42.2 km")
{
    return CalendarEvent{key, "\U0001F6B4 Sortie", start, addSeconds(start, 5400), false, "Vizille",
                         std::move(notes), "https://corvel.example/p/sortie"};
}

// The random UUID makes each call a new key, such as "corvel:route/" followed by the UUID. The
// tests find their events by this text, so an event left by an earlier loop round cannot be
// mistaken for the current one.
std::string key(const char* kind = "activity")
{
    return std::string("corvel:") + kind + "/" + Uuid::random().toString();
}

/// Awaits the operation from the main thread's event loop and throws its failure here.
void awaitFromACoroutine(QCoro::Task<void>&& task)
{
    waitOrThrow(std::move(task));
}

// The parameter of the suite: each TEST_P below runs once per value.
enum class Backend { eds, ics };

// Runs one set of cases on either database. Tests write through the service, which reaches the
// real database through a RefusingDatabase, and read back through reader(), which goes around that
// wrapper. The settings file is the other half of the result: it holds the identifier of the
// dedicated calendar and the dictionary from key to event identifier.
class CalendarServiceTest : public ::testing::TestWithParam<Backend> {
protected:
    // Declared first because the settings and the .ics file live in it: members are destroyed in
    // reverse order, so the folder outlives everything that uses a path inside it.
    test::TempDir home;
    Settings defaults{home / "Settings.json"};
    // Set for EDS only; null on the file backend and after a skipped SetUp.
    std::unique_ptr<test::EdsRegistry> registry;
    // The calendars present before the test, so that TearDown removes the added ones and nothing
    // else.
    std::set<std::string> calendarsBefore;
    // Not owned: the service holds the wrapper, and this pointer is kept only to reach the fault
    // switches and the inner database. It dangles once the service is reset.
    test::RefusingDatabase* database = nullptr;
    std::unique_ptr<Service> service;
    // Owns what reader() returned last on the file backend.
    std::unique_ptr<IcsCalendarDatabase> fileReader;

    bool eds() const { return GetParam() == Backend::eds; }
    std::filesystem::path icsFile() const { return home / "Corvel.ics"; }

    void SetUp() override
    {
        std::unique_ptr<CalendarDatabase> inner;
        if (eds()) {
            // Never reach the user's own EDS: only the one the test script started.
            if (!test::edsExpected())
                GTEST_SKIP() << "no Evolution Data Server started for the tests (scripts/with-eds.sh)";
            auto connected = EdsCalendarDatabase::connect();
            ASSERT_TRUE(connected) << "the Evolution Data Server of the test session does not answer";
            // The connection is tested before this move, as the pointer is empty afterwards.
            inner = std::move(connected);
            registry = std::make_unique<test::EdsRegistry>();
            ASSERT_TRUE(*registry);
            // Taken before the service exists, so no calendar made by the test can slip into the
            // snapshot.
            calendarsBefore = registry->calendarIds();
        } else {
            inner = std::make_unique<IcsCalendarDatabase>(icsFile());
        }
        // The raw pointer has to be taken between making the wrapper and moving it into the
        // service; after the move the local unique_ptr is null.
        auto refusing = std::make_unique<test::RefusingDatabase>(std::move(inner));
        database = refusing.get();
        service = std::make_unique<Service>(defaults, std::move(refusing));
    }

    // GoogleTest calls this even when SetUp skipped or failed, hence the test for a null registry.
    void TearDown() override
    {
        // The service goes first, and its database with it, so that nothing still works with the
        // calendars when they are removed.
        service.reset();
        if (registry)
            for (const auto& id : registry->calendarIds())
                if (!calendarsBefore.contains(id))
                    registry->removeCalendar(id);
    }

    // These wrappers run the service's coroutines to their end, so a test can look at the database
    // on the next line; a failure comes out as an exception.
    void upsert(const CalendarEvent& e) { awaitFromACoroutine(service->upsert(e)); }
    void upsertAll(const std::vector<CalendarEvent>& list) { awaitFromACoroutine(service->upsertEvents(list)); }
    void removeAll(const std::vector<CalendarEvent>& list) { awaitFromACoroutine(service->removeEvents(list)); }
    bool has(const std::string& k) { return waitOrThrow(service->hasEvent(k)); }

    /// What the tests read back through: EDS itself, or a second reader of the
    /// file, which sees what is on disk rather than the writer's memory.
    CalendarDatabase& reader()
    {
        // The inner database rather than the wrapper, so a fault switched on for the service does
        // not distort what the test reads.
        if (eds())
            return database->inner();
        // A new reader on each call, since the file may have changed since the last one. This
        // destroys the previous reader: a reference from an earlier call must not be used after
        // another call to reader(), events() or dedicated().
        fileReader = std::make_unique<IcsCalendarDatabase>(icsFile());
        return *fileReader;
    }
    std::optional<CalendarInfo> dedicated() { return dedicatedIn(reader()); }
    // Goes by the identifier in the settings, not by the title. The result is empty both when no
    // identifier is stored and when the stored one names no calendar in this database.
    std::optional<CalendarInfo> dedicatedIn(CalendarDatabase& db)
    {
        const auto id = defaults.string(PreferenceKeys::calendarDedicatedCalendarId.name);
        return id ? db.calendarWithIdentifier(*id) : std::nullopt;
    }
    std::vector<StoredEvent> events()
    {
        // One reader serves both the calendar lookup and the event query; calling dedicated() here
        // would replace the reader that db refers to.
        auto& db = reader();
        const auto calendar = dedicatedIn(db);
        // The span of a century takes in every date used by these tests. Without a dedicated
        // calendar the list is empty, so an empty result alone does not tell a missing calendar
        // from one without events.
        return calendar ? db.events(*calendar, serviceUtc("2000-01-01T00:00:00Z"), serviceUtc("2100-01-01T00:00:00Z"))
                        : std::vector<StoredEvent>{};
    }
    // Searches the notes for the key's marker and leaves the stored identifiers aside. That way a
    // duplicate written under the same key shows up as a second entry, even though the settings
    // remember only one.
    std::vector<StoredEvent> eventsOf(const std::string& k)
    {
        std::vector<StoredEvent> out;
        for (auto& e : events())
            if (e.notes && e.notes->find(Service::identityMarker(k)) != std::string::npos)
                out.push_back(e);
        return out;
    }
    // Gives an empty map when no text is stored. Otherwise the text must be a JSON object with
    // text values only, as neither the parse nor the conversion is guarded; a test that plants
    // damaged settings may call this only after a write has replaced them.
    std::map<std::string, std::string> storedIds()
    {
        std::map<std::string, std::string> ids;
        const auto text = defaults.string(PreferenceKeys::calendarEventIds.name);
        if (!text)
            return ids;
        const auto json = JsonText::parse(*text);
        for (const auto& [k, v] : json->items())
            ids[k] = v.get<std::string>();
        return ids;
    }
};

// With no settings and no calendar to start from, a single write has to make the calendar, store
// its identifier, write the event and store the event's identifier. Each of these results is
// checked.
TEST_P(CalendarServiceTest, FirstWriteMakesTheCalendarInTheChosenSource)
{
    const auto k = key();
    upsert(record(k));

    const auto calendar = dedicated();
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->title, "Corvel");
    if (eds()) {
        // A fresh desktop: the source of the default calendar ("Sur cet ordinateur").
        EXPECT_EQ(calendar->sourceIdentifier, registry->defaultCalendarParent().value_or("?"));
        // "local-stub" is the identifier EDS gives its built-in parent for calendars on this
        // computer.
        EXPECT_EQ(registry->parentOf(calendar->identifier), "local-stub");
    } else {
        EXPECT_EQ(calendar->sourceIdentifier, IcsCalendarDatabase::localSource().identifier);
    }

    const auto written = events();
    ASSERT_EQ(written.size(), 1u);
    const auto& e = written[0];
    EXPECT_EQ(e.title, "\U0001F6B4 Sortie");
    EXPECT_EQ(e.startDate, day);
    EXPECT_EQ(e.endDate, addSeconds(day, 5400));
    EXPECT_FALSE(e.isAllDay);
    EXPECT_EQ(e.location, "Vizille");
    EXPECT_EQ(e.url, "https://corvel.example/p/sortie");
    // The marker is the key in square brackets, set off from the user's text by a blank line.
    EXPECT_EQ(e.notes, "Vélo · 42.2 km\n\n[" + k + "]");
    // Compares the whole dictionary, so a stray extra entry would fail too, not just a wrong
    // identifier.
    EXPECT_EQ(storedIds(), (std::map<std::string, std::string>{{k, e.identifier}}));

    EXPECT_TRUE(has(k));
    // A key that was never written, to show that the answer depends on the key and not on the
    // calendar having an event.
    EXPECT_FALSE(has(key()));
}

TEST_P(CalendarServiceTest, AllDayEventsCoverTheirDays)
{
    // Days of the user's zone: midnight in Paris in June is 22:00 UTC.
    test::TimeZoneScope paris("Europe/Paris");
    // The end passed for the route is an exclusive one, the midnight after 14 June in Paris, so
    // the event covers 12, 13 and 14 June. The time zone scope must come before this, because the
    // next day is reckoned in the current zone.
    const auto k = key("route");
    CalendarEvent route{k, "Traversée", serviceUtc("2024-06-12T10:00:00Z"),
                        Service::startOfNextDay(serviceUtc("2024-06-14T10:00:00Z")), true, std::nullopt, std::nullopt,
                        std::nullopt};
    // Start and end are the same instant, which must still give an event of one whole day.
    const auto single = key("stage");
    CalendarEvent stage{single, "J1 · Étape 1", serviceUtc("2024-06-20T10:00:00Z"), serviceUtc("2024-06-20T10:00:00Z"), true,
                        std::nullopt, std::nullopt, std::nullopt};
    upsertAll({stage, route});

    const auto r = eventsOf(k);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].isAllDay);
    // 10:00 UTC on 12 June is noon in Paris; the day begins at 00:00 local time, two hours ahead
    // of UTC, which is 22:00 UTC on 11 June.
    EXPECT_EQ(r[0].startDate, serviceUtc("2024-06-11T22:00:00Z"));
    // Reading back gives the start of the last day, not the exclusive end: 13 June 22:00 UTC is
    // midnight of 14 June in Paris.
    EXPECT_EQ(r[0].endDate, serviceUtc("2024-06-13T22:00:00Z")); // its last day
    EXPECT_EQ(r[0].location, std::nullopt);
    EXPECT_EQ(r[0].url, std::nullopt);
    const auto s = eventsOf(single);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].startDate, serviceUtc("2024-06-19T22:00:00Z"));
    // For a single day, the start of the last day is the start of the event, so both dates are
    // equal.
    EXPECT_EQ(s[0].endDate, serviceUtc("2024-06-19T22:00:00Z"));
}

// The second write must keep the event's identifier and also clear the fields that are now empty;
// a write that only copied the fields present would leave the old place and link behind.
TEST_P(CalendarServiceTest, WritingAKeyAgainUpdatesItsEvent)
{
    const auto k = key();
    upsert(record(k));
    const auto first = storedIds().at(k);

    // Starts an hour later and has no notes, so afterwards the notes hold nothing but the marker.
    auto changed = record(k, addSeconds(day, 3600), std::nullopt);
    changed.title = "Sortie du soir";
    changed.location = std::nullopt;
    changed.url = std::nullopt;
    upsert(changed);

    const auto written = events();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].identifier, first);
    EXPECT_EQ(storedIds().at(k), first);
    EXPECT_EQ(written[0].title, "Sortie du soir");
    EXPECT_EQ(written[0].startDate, addSeconds(day, 3600));
    EXPECT_EQ(written[0].location, std::nullopt);
    EXPECT_EQ(written[0].url, std::nullopt);
    EXPECT_EQ(written[0].notes, "[" + k + "]");
}

TEST_P(CalendarServiceTest, LostIdentifiersAreFoundThroughTheMarkerWithinTwoDays)
{
    // Two days are 172'800 s, and the limit itself still counts. An event moved from 12 June 08:00
    // to 14 June 08:00 is found again; one second further it is not. The same holds backwards in
    // time.
    const struct {
        double offset;
        bool found;
    } cases[] = {{172'800, true}, {-172'800, true}, {172'801, false}, {-172'801, false}, {0, true}};
    for (const auto& c : cases) {
        // A new key per round, because the events of earlier rounds stay in the calendar and lie
        // within the same days.
        const auto k = key();
        upsert(record(k));
        const auto original = storedIds().at(k);
        // Drops the whole dictionary, which leaves the marker in the notes as the only link
        // between the key and its event.
        defaults.remove(PreferenceKeys::calendarEventIds.name);

        upsert(record(k, addSeconds(day, c.offset)));
        const auto written = eventsOf(k);
        // When the search misses, the write adds a new event and the old one stays, which makes
        // two with the same marker.
        EXPECT_EQ(written.size(), c.found ? 1u : 2u) << c.offset;
        // The stored identifier is the old one exactly when the event was found; otherwise it
        // names the newly added event.
        EXPECT_EQ(storedIds().at(k) == original, c.found) << c.offset;
        for (const auto& e : written) {
            // Only the event the settings point to must have the new start. In the cases beyond
            // two days the other one still begins at the old time.
            if (e.identifier == storedIds().at(k)) {
                EXPECT_EQ(e.startDate, addSeconds(day, c.offset)) << c.offset;
            }
        }
    }
}

TEST_P(CalendarServiceTest, NotesEndWithTheMarkerParagraph)
{
    // Missing and empty notes give the same result, the marker alone with no blank lines before
    // it. Only real text is followed by "\n\n".
    const struct {
        std::optional<std::string> notes;
        std::string prefix;
    } cases[] = {{std::nullopt, ""}, {"", ""}, {"Randonnée\nDurée 2 h 00", "Randonnée\nDurée 2 h 00\n\n"}};
    for (const auto& c : cases) {
        const auto k = key();
        upsert(record(k, day, c.notes));
        const auto written = eventsOf(k);
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0].notes, c.prefix + "[" + k + "]");
    }
}

TEST_P(CalendarServiceTest, ListRemovalStopsAtTheFirstFailure)
{
    // The refused event stands in the middle, so the list shows all three outcomes: removed before
    // the failure, refused, and never tried.
    const std::vector<CalendarEvent> list{record(key("stage")), record(key("stage"), addSeconds(day, 86'400)),
                                          record(key("route"))};
    upsertAll(list);
    ASSERT_EQ(events().size(), 3u);
    // Needs the events written first, since the fault is set by event identifier and the database
    // assigns that on saving.
    database->refusedRemoval = storedIds().at(list[1].identityKey);

    try {
        removeAll(list);
        ADD_FAILURE() << "no failure";
    } catch (const CalendarError& error) {
        EXPECT_EQ(error.kind(), CalendarErrorKind::underlying);
        EXPECT_EQ(localizedDescription(error), "Suppression refusée par le calendrier.");
    }
    // A failed list is not rolled back: the first event stays removed and its identifier
    // forgotten, while the second and third keep both event and entry. Settings and calendar thus
    // still agree after the failure.
    EXPECT_TRUE(eventsOf(list[0].identityKey).empty());
    EXPECT_EQ(eventsOf(list[1].identityKey).size(), 1u);
    EXPECT_EQ(eventsOf(list[2].identityKey).size(), 1u);
    EXPECT_FALSE(storedIds().contains(list[0].identityKey));
    EXPECT_TRUE(storedIds().contains(list[1].identityKey));
    EXPECT_TRUE(has(list[2].identityKey));

    // Removing again skips what is already gone.
    database->refusedRemoval.reset();
    removeAll(list);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(storedIds().empty());
    EXPECT_FALSE(has(list[2].identityKey));
}

TEST_P(CalendarServiceTest, ListWritesAddOnceAndEmptyListsDoNothing)
{
    upsertAll({});
    removeAll({});
    // Not even the calendar is made for an empty list, as its identifier would then be in the
    // settings.
    EXPECT_FALSE(defaults.contains(PreferenceKeys::calendarDedicatedCalendarId.name));

    // The three records have the same title and times and differ only by key. They must become
    // three events, and the second round must update these instead of adding three more.
    const std::vector<CalendarEvent> list{record(key("stage")), record(key("stage")), record(key("route"))};
    upsertAll(list);
    upsertAll(list);
    EXPECT_EQ(events().size(), 3u);
    EXPECT_EQ(storedIds().size(), 3u);
}

TEST_P(CalendarServiceTest, RemovingAKeyWithoutAnEventForgetsIt)
{
    const auto kept = key();
    upsert(record(kept));
    const auto k = key();
    // The write above is needed first: without it the setting would not exist and the dereference
    // would have nothing to read.
    auto ids = JsonText::parse(*defaults.string(PreferenceKeys::calendarEventIds.name)).value();
    // An identifier that no event has, as if the event had been deleted in another program.
    ids[k] = "AUCUN-EVENEMENT";
    defaults.set(PreferenceKeys::calendarEventIds.name, SettingValue(ids.dump()));

    EXPECT_FALSE(has(k));
    // Must finish without throwing although there is nothing to delete, and take out this key's
    // entry only.
    awaitFromACoroutine(service->removeEvent(k, day));
    EXPECT_FALSE(storedIds().contains(k));
    EXPECT_TRUE(storedIds().contains(kept));
    EXPECT_EQ(events().size(), 1u);
}

TEST_P(CalendarServiceTest, AStoredDictionaryWithANonTextValueIsReplacedWhole)
{
    // Three kinds of damage: a JSON object with one value that is not text, a setting that is not
    // text at all, and text that is not JSON.
    const SettingValue damaged[] = {SettingValue(std::string(R"({"corvel:route/X": 3, "corvel:raid/Y": "Z"})")),
                                    SettingValue(4.0), SettingValue(std::string("pas du JSON"))};
    for (const auto& value : damaged) {
        defaults.set(PreferenceKeys::calendarEventIds.name, value);
        const auto k = key();
        // Damaged settings count as no entry; the question must not throw.
        EXPECT_FALSE(has(k));
        upsert(record(k));
        const auto ids = storedIds();
        // A single entry means the old dictionary was dropped as a whole. In the first case the
        // entry "corvel:raid/Y" goes too, although its own value was proper text.
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_TRUE(ids.contains(k));
    }
}

TEST_P(CalendarServiceTest, ADeletedCalendarIsMadeAgain)
{
    const auto k = key();
    upsert(record(k));
    // A copy of the identifier, kept to tell the new calendar from the deleted one.
    const auto first = *defaults.string(PreferenceKeys::calendarDedicatedCalendarId.name);
    if (eds())
        registry->removeCalendar(first);
    else
        std::filesystem::remove(icsFile());

    // The settings still hold the identifiers of calendar and event here, so the answer has to
    // come from the database and not from the dictionary.
    EXPECT_FALSE(has(k));
    upsert(record(k));
    // A different identifier shows that a new calendar was made rather than the old one restored;
    // the event's stale entry must not keep it from being written again.
    EXPECT_NE(*defaults.string(PreferenceKeys::calendarDedicatedCalendarId.name), first);
    EXPECT_EQ(events().size(), 1u);
    EXPECT_TRUE(has(k));
}

// An event is looked for in the dedicated calendar only: once the stored
// calendar identifier names no calendar, the event written before is not found.
TEST_P(CalendarServiceTest, AnEventOutsideTheDedicatedCalendarIsNotTheServices)
{
    const auto k = key();
    upsert(record(k));
    ASSERT_TRUE(has(k));
    // Only the calendar's identifier is replaced. The event and its entry remain, so the answer
    // turns to false because of the calendar alone.
    defaults.set(PreferenceKeys::calendarDedicatedCalendarId.name, SettingValue(std::string("AUCUN-CALENDRIER")));
    EXPECT_TRUE(storedIds().contains(k));
    EXPECT_FALSE(has(k));
}

TEST_P(CalendarServiceTest, WithoutAnySourceNothingIsWritten)
{
    // From here on the wrapper reports neither a list of sources nor a default one.
    database->noSources = true;
    try {
        upsert(record(key()));
        ADD_FAILURE() << "no failure";
    } catch (const CalendarError& error) {
        EXPECT_EQ(error.kind(), CalendarErrorKind::noSource);
        EXPECT_EQ(localizedDescription(error), "Aucun calendrier inscriptible n'est disponible sur cet ordinateur.");
    }
    // Neither setting may be stored when the calendar cannot be made; an identifier left here
    // would point to nothing.
    EXPECT_FALSE(defaults.contains(PreferenceKeys::calendarDedicatedCalendarId.name));
    EXPECT_FALSE(defaults.contains(PreferenceKeys::calendarEventIds.name));
    if (eds())
        EXPECT_EQ(registry->calendarIds(), calendarsBefore);
    else
        EXPECT_FALSE(std::filesystem::exists(icsFile()));
}

TEST_P(CalendarServiceTest, AReadOnlyCorvelCalendarIsNeverUsed)
{
    if (eds()) {
        // The birthdays backend never takes events.
        const auto readOnly = registry->addCalendar("Corvel", "contacts-stub", "contacts");
        // Both calendars have the title the service looks for, so only the right to write tells
        // them apart.
        const auto writable = registry->addCalendar("Corvel", "local-stub", "local");
        upsert(record(key()));
        // The writable calendar is taken over by its title; nothing was stored before, and no
        // third calendar may be made.
        EXPECT_EQ(defaults.string(PreferenceKeys::calendarDedicatedCalendarId.name), writable);

        // With only the read-only one left, a new calendar is made.
        registry->removeCalendar(writable);
        // The stored identifier now names a deleted calendar, and the one "Corvel" left cannot be
        // written, so neither may be chosen.
        upsert(record(key()));
        const auto made = *defaults.string(PreferenceKeys::calendarDedicatedCalendarId.name);
        EXPECT_NE(made, readOnly);
        EXPECT_NE(made, writable);
        EXPECT_EQ(registry->parentOf(made), "local-stub");
        // The first event went with the removed calendar; the new one holds only the second.
        EXPECT_EQ(events().size(), 1u);
    } else {
        // The file holds one calendar: a read-only one is the user's and stays as it is.
        const std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Autre//FR\r\nX-WR-CALNAME:Corvel\r\n"
                                 "END:VCALENDAR\r\n";
        // The stream is a temporary and closes at the end of the statement, so the text is on disk
        // before the permissions change.
        std::ofstream(icsFile(), std::ios::binary) << text;
        std::filesystem::permissions(icsFile(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
        try {
            upsert(record(key()));
            ADD_FAILURE() << "no failure";
        } catch (const CalendarError& error) {
            EXPECT_EQ(error.kind(), CalendarErrorKind::underlying);
            // The message has to name the file, so that the user knows which one cannot be
            // written.
            EXPECT_NE(localizedDescription(error).find("Corvel.ics"), std::string::npos);
        }
        // Compares the full text: a refused write must not alter a single byte.
        EXPECT_EQ(readText(icsFile()), text);
        EXPECT_FALSE(defaults.contains(PreferenceKeys::calendarDedicatedCalendarId.name));
        EXPECT_FALSE(defaults.contains(PreferenceKeys::calendarEventIds.name));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, CalendarServiceTest, ::testing::Values(Backend::eds, Backend::ics),
                         [](const auto& param) { return param.param == Backend::eds ? "Eds" : "Ics"; });

/// The processes that serve calendars on the test's bus (the factory and the
/// backends it spawned), paused while the scope lasts: a service that hangs.
class PausedCalendarService {
public:
    // Lists the names on the session bus, asks the bus for the process behind each calendar name
    // and stops it. The bus daemon itself keeps running, so the queries still get answers after
    // the first process is stopped. Without a bus or a matching name the set stays empty and
    // paused() is false.
    PausedCalendarService()
    {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus)
            return;
        GVariant* names = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "ListNames", nullptr,
                                                      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                      nullptr);
        GVariantIter* iter = nullptr;
        const gchar* name = nullptr;
        if (names) {
            // The iterator made here must be freed by the caller, and the names it yields are
            // borrowed from the reply, which is why the reply is released only after the loop.
            g_variant_get(names, "(as)", &iter);
            while (g_variant_iter_loop(iter, "&s", &name)) {
                const std::string_view n(name);
                if (!n.starts_with("org.gnome.evolution.dataserver.Calendar")
                    && !n.starts_with("org.gnome.evolution.dataserver.Subprocess.Backend.Calendar"))
                    continue;
                // The name may have left the bus since it was listed; the call then gives null and
                // the name is passed over.
                GVariant* pid = g_dbus_connection_call_sync(
                    bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
                if (!pid)
                    continue;
                guint32 value = 0;
                g_variant_get(pid, "(u)", &value);
                g_variant_unref(pid);
                // Zero has to be kept out: kill(0, ...) signals the caller's own process group and
                // would stop the test itself. The set takes in each process once, as one process
                // can own several of the names.
                if (value != 0 && pids_.insert(static_cast<pid_t>(value)).second)
                    ::kill(static_cast<pid_t>(value), SIGSTOP);
            }
            g_variant_iter_free(iter);
            g_variant_unref(names);
        }
        g_object_unref(bus);
    }
    // Resumes the processes however the scope is left, also by a failed assertion or an exception;
    // otherwise they would stay stopped for the tests that follow.
    ~PausedCalendarService()
    {
        for (const pid_t pid : pids_)
            ::kill(pid, SIGCONT);
    }
    // To be checked before relying on the pause: with nothing stopped, the write under test would
    // simply succeed.
    bool paused() const { return !pids_.empty(); }

private:
    std::set<pid_t> pids_;
};

// A calendar service that stops answering fails the write after the call's
// time-out with the calendar's own failure text, instead of holding the
// export for ever; the client it used is dropped, so once the service answers
// again the next write goes through on a new one.
TEST(CalendarEds, AServiceThatHangsFailsTheCallAndTheNextCallOpensAgain)
{
    if (!test::edsExpected())
        GTEST_SKIP() << "no Evolution Data Server started for the tests (scripts/with-eds.sh)";
    test::TempDir home;
    Settings defaults{home / "Settings.json"};
    // A short time-out keeps the test quick. The 1500 ms appear as "2 s" in the failure text
    // checked below.
    auto connected = EdsCalendarDatabase::connect(std::chrono::milliseconds(1500));
    ASSERT_TRUE(connected);
    test::EdsRegistry registry;
    const auto before = registry.calendarIds();
    // Removed however the test ends: a calendar left behind would be taken
    // up by the next test's first write.
    const auto cleanup = qScopeGuard([&] {
        // The guard is declared outside the block that holds the service, so it runs after the
        // service is gone. What it captures by reference is declared before it and thus still
        // alive.
        for (const auto& id : registry.calendarIds())
            if (!before.contains(id))
                registry.removeCalendar(id);
    });
    {
        Service service(defaults, std::move(connected));
        // Makes the calendar while the service still answers, so that the write during the pause
        // meets an existing calendar and an already used client.
        awaitFromACoroutine(service.upsert(record(key())));

        std::string failure;
        // Started before the pause, so the time for finding and stopping the processes counts as
        // well.
        const auto started = std::chrono::steady_clock::now();
        {
            // The block ends the pause before the retries below.
            PausedCalendarService hung;
            ASSERT_TRUE(hung.paused());
            try {
                awaitFromACoroutine(service.upsert(record(key())));
            } catch (const CalendarError& error) {
                failure = localizedDescription(error);
            }
        }
        // A loose limit, far above the 1.5 s time-out, that leaves room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        // If the write had gone through, the text would still be empty, so this comparison catches
        // that case too.
        EXPECT_EQ(failure, "Le calendrier ne répond pas : l'opération a été abandonnée après 2 s.");

        // The resumed service first works through what it was sent while stopped; on a loaded machine that
        // can outlast one call's time-out, so the next write is tried a few times. A client left hung would
        // fail them all.
        const auto again = key();
        // Ends at the first success and gives up after five tries. Between them only the time-out
        // sentence is accepted; any other calendar error is reported as a failure.
        bool written = false;
        for (int attempt = 0; attempt < 5 && !written; ++attempt) {
            try {
                awaitFromACoroutine(service.upsert(record(again)));
                written = true;
            } catch (const CalendarError& error) {
                EXPECT_EQ(localizedDescription(error), failure);
            }
        }
        ASSERT_TRUE(written);
        EXPECT_TRUE(waitOrThrow(service.hasEvent(again)));
    }
}

TEST(CalendarSourceChoice, ICloudThenDefaultThenLocalThenFirst)
{
    // The name is in capitals to show that letter case does not matter.
    const CalendarSource icloud{"a", CalendarSourceType::calDAV, "ICLOUD"};
    const CalendarSource otherDav{"b", CalendarSourceType::calDAV, "Nextcloud"};
    // Has the right name but the wrong type, so it may win as a local source and never as iCloud.
    const CalendarSource localNamedICloud{"c", CalendarSourceType::local, "iCloud"};
    const CalendarSource local{"d", CalendarSourceType::local, "Sur cet ordinateur"};
    const CalendarSource web{"e", CalendarSourceType::other, "Sur le Web"};
    // The rows follow the order of preference, each leaving out what decided the one before. In
    // the fourth there is no default source, so the first local one in list order wins, "iCloud"
    // of type local ahead of "Sur cet ordinateur". An empty list gives no choice.
    const struct {
        const char* name;
        std::vector<CalendarSource> sources;
        std::optional<CalendarSource> defaultSource;
        std::optional<CalendarSource> chosen;
    } cases[] = {
        {"iCloud first, any case", {web, local, otherDav, icloud}, otherDav, icloud},
        {"iCloud must be CalDAV", {localNamedICloud, otherDav}, otherDav, otherDav},
        {"then the default calendar's", {web, otherDav, local}, otherDav, otherDav},
        {"then the first local one", {web, otherDav, localNamedICloud, local}, std::nullopt, localNamedICloud},
        {"then the first", {web, otherDav}, std::nullopt, web},
        {"no source", {}, std::nullopt, std::nullopt},
    };
    // The row's name is added to the message, as the loop would not show which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(Service::chooseSource(c.sources, c.defaultSource), c.chosen) << c.name;
}

TEST(CalendarErrorText, FrenchSentences)
{
    EXPECT_EQ(localizedDescription(CalendarError(CalendarErrorKind::noSource)),
              "Aucun calendrier inscriptible n'est disponible sur cet ordinateur.");
    EXPECT_EQ(localizedDescription(CalendarError(CalendarErrorKind::accessDenied)),
              "Accès au Calendrier refusé. Autorisez-le dans Réglages Système › Confidentialité et sécurité › "
              "Calendriers.");
    // For this kind the text given by the cause is shown unchanged, with nothing put around it.
    EXPECT_EQ(localizedDescription(CalendarError(CalendarErrorKind::underlying, "Disque plein")), "Disque plein");
}

// The written file read back by Python's icalendar, a reader libical has nothing to do with.
TEST(CalendarIcsFile, ReadBackByAnIndependentReader)
{
    // Set before the events are built, because the all-day dates below are days in Paris.
    test::TimeZoneScope paris("Europe/Paris");
    test::TempDir home;
    Settings defaults{home / "Settings.json"};
    const auto file = home / "Corvel.ics";
    Service service(defaults, std::make_unique<IcsCalendarDatabase>(file));
    const auto timedKey = key();
    const auto allDayKey = key("route");
    // The comma, the semicolon and the line break have to be escaped in an iCalendar text value.
    // They are here to show that another reader gets the plain text back.
    waitOrThrow(service.upsertEvents({
        CalendarEvent{timedKey, "\U0001F6B4 Col de Porte, virgule; point-virgule", serviceUtc("2024-06-12T08:00:00Z"),
                      serviceUtc("2024-06-12T09:30:00Z"), false, "Grenoble, Isère", "Vélo route\n42.2 km",
                      "https://corvel.example/p/porte?x=1&y=2"},
        CalendarEvent{allDayKey, "Traversée", serviceUtc("2024-06-12T10:00:00Z"),
                      Service::startOfNextDay(serviceUtc("2024-06-14T10:00:00Z")), true, std::nullopt, std::nullopt,
                      std::nullopt},
    }));

    // The script prints one JSON object with the calendar's name and its events in file order.
    // Dates are printed in their raw iCalendar form; a missing text property becomes null.
    const auto script = home / "read.py";
    std::ofstream(script) << R"(import json, sys
import icalendar
calendar = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())
def text(event, name):
    value = event.get(name)
    return None if value is None else str(value)
events = []
for event in calendar.walk('VEVENT'):
    events.append({
        'uid': text(event, 'UID'),
        'dtstart': event.get('DTSTART').to_ical().decode(),
        'dtend': event.get('DTEND').to_ical().decode(),
        'summary': text(event, 'SUMMARY'),
        'location': text(event, 'LOCATION'),
        'url': text(event, 'URL'),
        'description': text(event, 'DESCRIPTION'),
    })
print(json.dumps({'name': text(calendar, 'X-WR-CALNAME'), 'events': events}))
)";
    // The single quotes keep spaces in the temporary path from splitting the arguments.
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "'";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // fread returns 0 at the end of the output, which ends the loop. The pipe is read to its
        // end before it is closed, so the script is not cut off while printing.
        while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        // The exit status is not zero when the script failed, for instance because icalendar is
        // not installed or could not parse the file.
        ASSERT_EQ(::pclose(pipe), 0) << output;
    }
    const auto json = JsonText::parse(output);
    ASSERT_TRUE(json) << output;
    EXPECT_EQ((*json)["name"], "Corvel");
    const auto& list = (*json)["events"];
    ASSERT_EQ(list.size(), 2u);

    const auto ids = JsonText::parse(*defaults.string(PreferenceKeys::calendarEventIds.name)).value();
    // The script keeps the order of the file, where the timed event was written first.
    const auto& timed = list[0];
    // The UID in the file is the same identifier the settings store for the key.
    EXPECT_EQ(timed["uid"], ids[timedKey]);
    // The trailing Z marks UTC: the time is written as an instant, not as 10:00 Paris time.
    EXPECT_EQ(timed["dtstart"], "20240612T080000Z");
    EXPECT_EQ(timed["dtend"], "20240612T093000Z");
    EXPECT_EQ(timed["summary"], "\U0001F6B4 Col de Porte, virgule; point-virgule");
    EXPECT_EQ(timed["location"], "Grenoble, Isère");
    EXPECT_EQ(timed["url"], "https://corvel.example/p/porte?x=1&y=2");
    EXPECT_EQ(timed["description"], "Vélo route\n42.2 km\n\n[" + timedKey + "]");

    const auto& allDay = list[1];
    EXPECT_EQ(allDay["uid"], ids[allDayKey]);
    // Dates of the user's time zone; DTEND is the day after the last one.
    EXPECT_EQ(allDay["dtstart"], "20240612");
    // The days covered are 12, 13 and 14 June, and DTEND is exclusive, hence the 15th.
    EXPECT_EQ(allDay["dtend"], "20240615");
    EXPECT_EQ(allDay["summary"], "Traversée");
    // Properties the event does not have must be left out of the file, not written empty, which
    // would be read as an empty text instead of null.
    EXPECT_TRUE(allDay["location"].is_null());
    EXPECT_TRUE(allDay["url"].is_null());
    EXPECT_EQ(allDay["description"], "[" + allDayKey + "]");
}

// What another program writes into the file between two writes (its own event
// with an alarm, a time zone) is kept, whatever the writer remembers of the
// file; a file that no longer parses is left as it is.
TEST(CalendarIcsFile, ChangesOfAnotherProgramAreKept)
{
    test::TempDir home;
    Settings defaults{home / "Settings.json"};
    const auto file = home / "Corvel.ics";
    // The same service is used for the whole test, so it has its own earlier write in memory when
    // the file changes under it.
    Service service(defaults, std::make_unique<IcsCalendarDatabase>(file));
    const auto first = key();
    service.upsertNow(record(first));

    const std::string theirs = "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
                               "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
                               "BEGIN:VEVENT\r\nUID:autre-application-1\r\nDTSTAMP:20240601T000000Z\r\n"
                               "DTSTART:20240612T160000Z\r\nDTEND:20240612T170000Z\r\nSUMMARY:Réunion du club\r\n"
                               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Rappel\r\nTRIGGER:-PT15M\r\n"
                               "END:VALARM\r\nEND:VEVENT\r\n";
    std::string text = readText(file);
    // Inserted before the last END:VCALENDAR, so the foreign components lie inside the calendar
    // and the file still parses.
    text.insert(text.rfind("END:VCALENDAR"), theirs);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

    const auto second = key();
    // The first write after the foreign change: one that started from remembered contents would
    // lose the added event.
    service.upsertNow(record(second, addSeconds(day, 7200)));
    auto changed = record(first);
    changed.title = "Sortie du soir";
    // Also updates the older event, to show that its identifier still leads to it in the changed
    // file.
    service.upsertNow(changed);

    IcsCalendarDatabase reader(file);
    const auto calendar = reader.calendarWithIdentifier(*defaults.string(PreferenceKeys::calendarDedicatedCalendarId.name));
    ASSERT_TRUE(calendar);
    std::map<std::string, std::string> titles;
    for (const auto& e : reader.events(*calendar, serviceUtc("2024-06-01T00:00:00Z"), serviceUtc("2024-07-01T00:00:00Z")))
        titles[e.identifier] = e.title;
    const auto ids = JsonText::parse(*defaults.string(PreferenceKeys::calendarEventIds.name)).value();
    // The whole map is compared, so a lost event, an unexpected extra one and a wrong title would
    // each fail.
    EXPECT_EQ(titles, (std::map<std::string, std::string>{{"autre-application-1", "Réunion du club"},
                                                          {ids[first], "Sortie du soir"},
                                                          {ids[second], "\U0001F6B4 Sortie"}}));
    const auto written = readText(file);
    // The alarm and the time zone are looked for in the raw text, because the titles gathered
    // above say nothing about them.
    for (const char* line : {"TZID:Europe/Paris", "TZOFFSETTO:+0100", "TRIGGER:-PT15M", "DESCRIPTION:Rappel"})
        EXPECT_NE(written.find(line), std::string::npos) << line;

    // Replaces the file with text that is no calendar at all; the write must fail and leave it as
    // it is.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "pas un calendrier";
    try {
        service.upsertNow(record(key()));
        ADD_FAILURE() << "no failure";
    } catch (const CalendarError& error) {
        EXPECT_EQ(error.kind(), CalendarErrorKind::underlying);
        EXPECT_NE(localizedDescription(error).find("Corvel.ics"), std::string::npos) << localizedDescription(error);
    }
    EXPECT_EQ(readText(file), "pas un calendrier");
}

// A file that another program rewrote without the calendar's own properties
// (its identifier and name) but that is plainly ours, by its name and PRODID,
// is written again, its events kept and found by their identifiers; another
// program's file without them is still refused, and the refusal reaches the
// awaiter rather than leaving it waiting.
TEST(CalendarIcsFile, OurFileWithoutItsCalendarPropertiesIsAcceptedAgain)
{
    test::TempDir home;
    Settings defaults{home / "Settings.json"};
    const auto file = home / "Corvel.ics";
    const auto first = key();
    {
        // This service ends with its block, so the one made below knows the file only from disk.
        Service service(defaults, std::make_unique<IcsCalendarDatabase>(file));
        awaitFromACoroutine(service.upsert(record(first)));
    }
    std::string text = readText(file);
    for (const char* property : {"X-WR-RELCALID:", "X-WR-CALNAME:"}) {
        const auto at = text.find(property);
        ASSERT_NE(at, std::string::npos) << property;
        // Removes the whole line: from the property name to the next line break, plus 2 for the
        // "\r\n" itself, so no empty line is left behind.
        text.erase(at, text.find("\r\n", at) + 2 - at);
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

    // The settings are the same as before and still hold the identifiers of the calendar and the
    // first event, although the file no longer names its calendar.
    Service service(defaults, std::make_unique<IcsCalendarDatabase>(file));
    const auto second = key();
    auto changed = record(first);
    changed.title = "Sortie du soir";
    awaitFromACoroutine(service.upsertEvents({changed, record(second, addSeconds(day, 7200))}));

    IcsCalendarDatabase reader(file);
    // Taken from the list of calendars, as this asks what the file itself offers, without the
    // identifier in the settings.
    const auto calendars = reader.eventCalendars();
    ASSERT_EQ(calendars.size(), 1u);
    EXPECT_EQ(calendars.front().title, "Corvel");
    std::map<std::string, std::string> titles;
    const auto june = reader.events(calendars.front(), serviceUtc("2024-06-01T00:00:00Z"), serviceUtc("2024-07-01T00:00:00Z"));
    for (const auto& e : june)
        titles[e.identifier] = e.title;
    const auto ids = JsonText::parse(*defaults.string(PreferenceKeys::calendarEventIds.name)).value();
    // The first event must keep its stored identifier and not appear a second time under a new
    // one.
    EXPECT_EQ(titles, (std::map<std::string, std::string>{{ids[first], "Sortie du soir"},
                                                          {ids[second], "\U0001F6B4 Sortie"}}));
    const auto written = readText(file);
    // The write also puts the two removed properties back.
    EXPECT_NE(written.find("X-WR-CALNAME:Corvel\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("X-WR-RELCALID:"), std::string::npos) << written;

    // The same file under another program's PRODID is not ours.
    test::TempDir otherHome;
    Settings otherDefaults{otherHome / "Settings.json"};
    std::string theirs = text;
    // 22 is the length of the PRODID searched for, so the replacement swaps exactly that value and
    // leaves the rest of the line alone.
    theirs.replace(theirs.find("-//Velmont//Corvel//FR"), 22, "-//Autre//Agenda//FR");
    std::ofstream(otherHome / "Corvel.ics", std::ios::binary) << theirs;
    Service other(otherDefaults, std::make_unique<IcsCalendarDatabase>(otherHome / "Corvel.ics"));
    // Name and file name fit here, but the PRODID does not, and the calendar properties are
    // missing as well. The exception has to arrive through the awaited task.
    EXPECT_THROW(awaitFromACoroutine(other.upsert(record(key()))), CalendarError);
    EXPECT_EQ(readText(otherHome / "Corvel.ics"), theirs);
}

// A computer without libical: the export fails with the calendar's own French
// sentence naming the package, whether the file exists or not, and leaves the
// file as it was; the desktop's calendar is not used either (EDS's events are
// read with libical). Once the library is back, the next write goes through.
TEST(CalendarIcsFile, WithoutLibicalTheExportSaysSoAndWritesOnceItIsBack)
{
    test::TempDir home;
    Settings defaults{home / "Settings.json"};
    const auto file = home / "Corvel.ics";
    {
        Service service(defaults, std::make_unique<IcsCalendarDatabase>(file));
        // Written while libical can still be loaded, to have an existing file for the comparison
        // below.
        awaitFromACoroutine(service.upsert(record(key())));
    }
    const std::string written = readText(file);

    // Applies to the whole process, not just to one database, so it has to be undone before other
    // tests run; the guard on the next line does so even if the test ends early.
    hideLibrariesForTesting({ical::soname});
    auto restore = qScopeGuard([] { hideLibrariesForTesting({}); });
    // The cast checks which database openDesktop chose. The temporary pointer lives until the end
    // of the statement, long enough for the comparison with null.
    EXPECT_NE(dynamic_cast<IcsCalendarDatabase*>(CalendarDatabase::openDesktop(home.path()).get()), nullptr);
    test::TempDir empty;
    Settings emptyDefaults{empty / "Settings.json"};
    // Runs the same write on the folder with the existing file and on an empty one; both must fail
    // with the same sentence.
    for (auto [folder, settings] : {std::pair{&home, &defaults}, std::pair{&empty, &emptyDefaults}}) {
        Service service(*settings, std::make_unique<IcsCalendarDatabase>(*folder / "Corvel.ics"));
        try {
            awaitFromACoroutine(service.upsert(record(key())));
            ADD_FAILURE() << "written without libical in " << folder->path();
        } catch (const CalendarError& e) {
            EXPECT_EQ(localizedDescription(e), "La bibliothèque libical, qui lit et écrit les calendriers, manque sur "
                                               "cet ordinateur : installez le paquet Debian libical3.");
        }
    }
    EXPECT_EQ(readText(file), written);
    // A failed write must not leave a new file behind either.
    EXPECT_FALSE(std::filesystem::exists(empty / "Corvel.ics"));

    // Makes the library available again for the last write; the guard repeats the same call at the
    // end of the test.
    hideLibrariesForTesting({});
    Service service(defaults, std::make_unique<IcsCalendarDatabase>(file));
    awaitFromACoroutine(service.upsert(record(key())));
    // Any difference will do: it shows that the write reached the file once libical could be
    // loaded.
    EXPECT_NE(readText(file), written);
}

} // namespace
} // namespace corvel
