/*
 * Reads and writes the desktop's calendars through Evolution Data Server, with blocking calls on
 * the caller's thread while a second thread runs the GLib loop. `connect` sets up that thread, its
 * context and the registry in a State that later calls share. An event call creates one Deadline,
 * gets the calendar's cached or newly opened client from State, and passes the Deadline's
 * cancellable to EDS; if the operation fails, the client is dropped before the error is thrown.
 * Events pass between EDS components and StoredEvent through IcalEvent. The client map has no
 * lock, so calls on one database must not overlap.
 */
#include "Corvel/Calendar/EdsCalendarDatabase.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <future>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "Corvel/Calendar/CalendarError.h"
#include "Corvel/Calendar/EdsLibrary.h"
#include "Corvel/Calendar/IcalEvent.h"
#include "CorvelCore/Platform/Uuid.h"

namespace corvel {

namespace {

using eds::api;

// EDS's cast macros, checked as they check, their types found through `api()`.
ESourceBackend* asBackend(gpointer o) { return eds::cast<ESourceBackend>(api().e_source_backend_get_type, o); }
ESourceSelectable* asSelectable(gpointer o)
{
    return eds::cast<ESourceSelectable>(api().e_source_selectable_get_type, o);
}
EClient* asClient(gpointer o) { return eds::cast<EClient>(api().e_client_get_type, o); }
ECalClient* asCalClient(gpointer o) { return eds::cast<ECalClient>(api().e_cal_client_get_type, o); }
ICalObject* asIcalObject(gpointer o) { return eds::cast<ICalObject>(api().i_cal_object_get_type, o); }

// UIDs of EDS's own top-level sources. `sourceOf` derives the source type from them, and
// `saveCalendar` accepts the local one as a parent although it is not an account.
constexpr const char* localStub = "local-stub";
constexpr const char* calDavStub = "caldav-stub";
// How long a calendar may take to come on line when first opened.
constexpr guint32 connectSeconds = 30;

struct ObjectUnref {
    void operator()(gpointer object) const noexcept
    {
        if (object)
            g_object_unref(object);
    }
};
// Takes over a reference the caller already owns and adds none. Wrapping a borrowed pointer would
// therefore release a reference that belongs to someone else.
template <typename T>
using Ref = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};

/// Throws the GError as the database's failure.
[[noreturn]] void failEds(GError* error, const std::string& fallback)
{
    // Owned from here on, so the error is freed when the exception leaves; its message has been
    // copied into the exception by then. A null error, or one with an empty message, gives the
    // fallback text.
    std::unique_ptr<GError, ErrorFree> owned(error);
    throw CalendarError(CalendarErrorKind::underlying,
                        owned && owned->message && *owned->message ? owned->message : fallback);
}

std::string edsText(const gchar* text)
{
    return text ? std::string(text) : std::string();
}

// Tells sources that hold data (calendars, address books, mail parts) from those that only group
// others, so that `sources` can leave the former out even when they have no parent.
bool isDataSource(ESource* source)
{
    return api().e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)
        || api().e_source_has_extension(source, E_SOURCE_EXTENSION_ADDRESS_BOOK)
        || api().e_source_has_extension(source, E_SOURCE_EXTENSION_TASK_LIST)
        || api().e_source_has_extension(source, E_SOURCE_EXTENSION_MEMO_LIST)
        || api().e_source_has_extension(source, E_SOURCE_EXTENSION_MAIL_ACCOUNT)
        || api().e_source_has_extension(source, E_SOURCE_EXTENSION_MAIL_TRANSPORT)
        || api().e_source_has_extension(source, E_SOURCE_EXTENSION_MAIL_IDENTITY);
}

CalendarSource sourceOf(ESource* source)
{
    CalendarSource out{edsText(api().e_source_get_uid(source)), CalendarSourceType::other,
                       edsText(api().e_source_get_display_name(source))};
    // The stubs are recognised by UID before any extension is looked at. Whatever matches no
    // branch stays `other`.
    if (out.identifier == localStub) {
        out.type = CalendarSourceType::local;
    } else if (out.identifier == calDavStub) {
        out.type = CalendarSourceType::calDAV;
    } else if (api().e_source_has_extension(source, E_SOURCE_EXTENSION_COLLECTION)) {
        auto* collection =
            static_cast<ESourceCollection*>(api().e_source_get_extension(source, E_SOURCE_EXTENSION_COLLECTION));
        // An account whose calendars are reached over CalDAV.
        const std::string backend = edsText(api().e_source_backend_get_backend_name(asBackend(collection)));
        const gchar* url = api().e_source_collection_get_calendar_url(collection);
        // Either sign is enough: backend "webdav" with a null URL counts as CalDAV, and so does
        // another backend whose calendar URL is set. Another backend with an empty URL stays
        // `other`.
        if (backend == "caldav" || backend == "webdav" || (url && *url))
            out.type = CalendarSourceType::calDAV;
    }
    return out;
}

// The parent's UID links a calendar to its source; `saveCalendar` compares it to recognise the
// calendar an account has just created.
CalendarInfo calendarOf(ESource* source)
{
    return CalendarInfo{edsText(api().e_source_get_uid(source)), edsText(api().e_source_get_display_name(source)),
                        edsText(api().e_source_get_parent(source))};
}

// Each list element arrives with a reference of its own, which a Ref takes over, so only the
// list's nodes are freed here. A null extension lists sources of every kind.
std::vector<Ref<ESource>> listSources(ESourceRegistry* registry, const char* extension)
{
    std::vector<Ref<ESource>> out;
    GList* list = api().e_source_registry_list_sources(registry, extension);
    for (GList* l = list; l; l = l->next)
        out.emplace_back(static_cast<ESource*>(l->data));
    g_list_free(list); // the references now belong to `out`
    return out;
}

std::string utcStamp(Date d)
{
    // Rounds down on both sides of 1970: -0.5 becomes -1 and gives 19691231T235959Z, where a bare
    // cast would give 0 and land in the next day.
    const auto t = static_cast<std::time_t>(std::floor(secondsSince1970(d)));
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    return fmt::format("{:04d}{:02d}{:02d}T{:02d}{:02d}{:02d}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

/// The EDS component as a libical one.
IcalEvent::Component fromEds(ICalComponent* component)
{
    // The string is a new allocation that must go back through `g_free`, after the parser has read
    // it. The result is a separate component that can be edited without touching EDS's own.
    gchar* text = api().i_cal_component_as_ical_string(component);
    IcalEvent::Component out(text ? ical::api().icalparser_parse_string(text) : nullptr);
    g_free(text);
    if (out && ical::api().icalcomponent_isa(out.get()) != ICAL_VEVENT_COMPONENT) {
        // A VCALENDAR wrapper: its first event.
        icalcomponent* inner = ical::api().icalcomponent_get_first_component(out.get(), ICAL_VEVENT_COMPONENT);
        if (!inner)
            return nullptr;
        // Detached before the reset, because freeing the wrapper frees the children still attached
        // to it, and `inner` would then dangle.
        ical::api().icalcomponent_remove_component(out.get(), inner);
        out.reset(inner);
    }
    return out;
}

/// The event inside EDS's component, read in place: libical-glib wraps the
/// same libical the rest of the calendar code uses, so no copy through text.
icalcomponent* eventIn(ICalComponent* component)
{
    // The pointer is borrowed: it is valid only while the EDS component lives, and must not be
    // freed. Callers check for null, which also stands for a wrapper that holds no event.
    auto* native = static_cast<icalcomponent*>(api().i_cal_object_get_native(asIcalObject(component)));
    // A VCALENDAR wrapper: its first event.
    if (native && ical::api().icalcomponent_isa(native) != ICAL_VEVENT_COMPONENT)
        native = ical::api().icalcomponent_get_first_component(native, ICAL_VEVENT_COMPONENT);
    return native;
}

// Goes through text, so the EDS component shares nothing with the libical one and the latter may
// be a temporary. The result is null when the text does not parse, which `saveEvent` checks.
Ref<ICalComponent> toEds(icalcomponent* component)
{
    return Ref<ICalComponent>(api().i_cal_component_new_from_string(IcalEvent::text(component).c_str()));
}

/// The time one database call may take: a cancellable that the registry's
/// thread cancels once the time is up, so a calendar service that hangs
/// fails the call instead of holding it (and the export's lock) for ever.
class Deadline {
public:
    Deadline(GMainContext* context, std::chrono::milliseconds limit)
        : cancellable_(g_cancellable_new()), limit_(limit),
          timer_(g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(limit.count(), 1))))
    {
        g_source_set_callback(
            timer_,
            [](gpointer cancellable) -> gboolean {
                g_cancellable_cancel(G_CANCELLABLE(cancellable));
                return G_SOURCE_REMOVE;
            },
            g_object_ref(cancellable_), g_object_unref);
        // Attached to the registry's context because the caller's thread is blocked in the EDS
        // call and could not run a timer itself. The limit thus works only while that loop runs.
        g_source_attach(timer_, context);
    }
    ~Deadline()
    {
        // Destroying the timer detaches it from the context, which keeps a reference of its own;
        // the unref alone would leave it waiting to fire.
        g_source_destroy(timer_);
        g_source_unref(timer_);
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const noexcept { return cancellable_; }

    /// Throws the GError as the database's failure; a call cut off by the
    /// deadline says that the calendar does not answer.
    [[noreturn]] void fail(GError* error, const std::string& fallback) const
    {
        // Checked before the error itself, so a timed-out call gives the same message whatever
        // error EDS returned. The limit is rounded up to whole seconds: 30000 ms reads as 30 s,
        // 1500 ms as 2 s.
        if (g_cancellable_is_cancelled(cancellable_)) {
            if (error)
                g_error_free(error);
            throw CalendarError(CalendarErrorKind::underlying,
                                fmt::format("Le calendrier ne répond pas : l'opération a été abandonnée après {} s.",
                                            (limit_.count() + 999) / 1000));
        }
        ::corvel::failEds(error, fallback);
    }

private:
    GCancellable* cancellable_;
    std::chrono::milliseconds limit_;
    GSource* timer_;
};

/// A client opened on a calendar, and whether its service has gone since
/// (set from whatever thread GLib tells it on).
struct OpenedClient {
    Ref<ECalClient> client;
    // Shared between the map entry and the signal handler, so the handler can still set the flag
    // safely if the entry has been erased meanwhile.
    std::shared_ptr<std::atomic<bool>> died;
};

void markDied(EClient*, gpointer flag)
{
    static_cast<std::shared_ptr<std::atomic<bool>>*>(flag)->get()->store(true);
}

// GLib calls this when the handler's closure is destroyed, which makes it the one place that
// deletes the shared_ptr allocated in `State::client`.
void forgetFlag(gpointer flag, GClosure*)
{
    delete static_cast<std::shared_ptr<std::atomic<bool>>*>(flag);
}

} // namespace

struct EdsCalendarDatabase::State {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    ESourceRegistry* registry = nullptr;
    std::chrono::milliseconds callTimeout{EdsCalendarDatabase::defaultCallTimeout};
    // One client per calendar UID, kept between calls. Other threads touch only the `died` flags,
    // not the map itself.
    std::map<std::string, OpenedClient> clients;

    ~State()
    {
        // Cleared by hand because members are destroyed after this body, when the registry and the
        // context have already been released.
        clients.clear();
        // `connect` sets `loop` to null when no registry answered and the thread is already
        // joined, so this whole step is skipped then.
        if (loop) {
            // Quit from within the loop: a quit called before its thread has
            // begun to run it is forgotten, and the join waits forever.
            GSource* quit = g_idle_source_new();
            g_source_set_callback(
                quit,
                [](gpointer l) {
                    g_main_loop_quit(static_cast<GMainLoop*>(l));
                    return G_SOURCE_REMOVE;
                },
                loop, nullptr);
            g_source_attach(quit, context);
            g_source_unref(quit);
            // The join comes before the unrefs below, since the thread uses the loop and the
            // context until it ends.
            if (thread.joinable())
                thread.join();
            g_main_loop_unref(loop);
        }
        if (registry)
            g_object_unref(registry);
        if (context)
            g_main_context_unref(context);
    }

    Ref<ESource> source(const std::string& uid) const
    {
        return Ref<ESource>(api().e_source_registry_ref_source(registry, uid.c_str()));
    }

    /// The calendar's client, opened again when its service went away.
    ECalClient* client(const std::string& uid, Deadline& deadline)
    {
        // The registry is asked before the cache, so a calendar deleted by another application
        // fails here even if a client for it is still open.
        auto source = this->source(uid);
        if (!source || !api().e_source_has_extension(source.get(), E_SOURCE_EXTENSION_CALENDAR)) {
            clients.erase(uid);
            throw CalendarError(CalendarErrorKind::underlying, "Le calendrier n'existe plus.");
        }
        if (const auto it = clients.find(uid); it != clients.end()) {
            // A dead service does not fail the call: its entry is erased and a new client is
            // opened below.
            if (!it->second.died->load())
                return it->second.client.get();
            clients.erase(it);
        }
        GError* error = nullptr;
        EClient* opened = api().e_cal_client_connect_sync(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, connectSeconds,
                                                          deadline.cancellable(), &error);
        if (!opened)
            deadline.fail(error, "Le calendrier n'a pas pu être ouvert.");
        auto died = std::make_shared<std::atomic<bool>>(false);
        // The handler gets a heap copy of the shared_ptr as its data, and `forgetFlag` frees it.
        // The flag belongs to this client alone, so a late signal from an old client cannot mark
        // its successor dead.
        g_signal_connect_data(opened, "backend-died", G_CALLBACK(markDied),
                              new std::shared_ptr<std::atomic<bool>>(died), forgetFlag, GConnectFlags{});
        auto* client = asCalClient(opened);
        clients[uid] = OpenedClient{Ref<ECalClient>(client), std::move(died)};
        return client;
    }

    /// Drops the calendar's client after a failed call, so that the next call
    /// opens a new one rather than waiting on a service that no longer answers.
    void drop(const std::string& uid) { clients.erase(uid); }
};

EdsCalendarDatabase::EdsCalendarDatabase(std::unique_ptr<State> state) : state_(std::move(state)) {}
EdsCalendarDatabase::~EdsCalendarDatabase() = default;

std::unique_ptr<EdsCalendarDatabase> EdsCalendarDatabase::connect(std::chrono::milliseconds callTimeout)
{
    // Without EDS's libraries, or libical that reads its events, on this computer
    // no registry can answer either.
    try {
        (void)api();
        (void)ical::api();
    } catch (const MissingLibrary&) {
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->callTimeout = callTimeout;
    state->context = g_main_context_new();
    state->loop = g_main_loop_new(state->context, FALSE);
    // Hands the registry from the new thread to this one; the `get` below blocks until the thread
    // has stored it, null included.
    std::promise<ESourceRegistry*> made;
    auto registry = made.get_future();
    State* raw = state.get();
    state->thread = std::thread([raw, &made] {
        // Must come before the registry is made: GLib objects deliver their signals to the context
        // that is the thread's default at their creation, and this is the context the loop runs.
        g_main_context_push_thread_default(raw->context);
        GError* error = nullptr;
        ESourceRegistry* r = api().e_source_registry_new_sync(nullptr, &error);
        if (error)
            g_error_free(error);
        // Set before the loop starts, since `g_main_loop_run` blocks until the destructor's quit
        // and `connect` would wait all that time. After a null registry the loop is never entered
        // and the thread ends.
        made.set_value(r);
        if (r)
            g_main_loop_run(raw->loop);
        g_main_context_pop_thread_default(raw->context);
    });
    state->registry = registry.get();
    if (!state->registry) {
        state->thread.join();
        g_main_loop_unref(state->loop);
        // Marks the loop as gone for `~State`, which would otherwise use it after this unref. The
        // context is still released there.
        state->loop = nullptr;
        return nullptr;
    }
    return std::unique_ptr<EdsCalendarDatabase>(new EdsCalendarDatabase(std::move(state)));
}

std::optional<CalendarInfo> EdsCalendarDatabase::calendarWithIdentifier(const std::string& identifier)
{
    auto source = state_->source(identifier);
    if (!source || !api().e_source_has_extension(source.get(), E_SOURCE_EXTENSION_CALENDAR)) {
        // The calendar is gone or is no calendar any more, so a client left open on it is released
        // too.
        state_->clients.erase(identifier);
        return std::nullopt;
    }
    return calendarOf(source.get());
}

std::vector<CalendarInfo> EdsCalendarDatabase::eventCalendars()
{
    std::vector<CalendarInfo> out;
    for (const auto& source : listSources(state_->registry, E_SOURCE_EXTENSION_CALENDAR))
        out.push_back(calendarOf(source.get()));
    return out;
}

bool EdsCalendarDatabase::allowsContentModifications(const CalendarInfo& calendar)
{
    // Being writable is known only to an opened client, so this may connect and wait up to the
    // call timeout. A calendar that is missing or does not answer counts as read-only instead of
    // throwing.
    try {
        Deadline deadline(state_->context, state_->callTimeout);
        return !api().e_client_is_readonly(asClient(state_->client(calendar.identifier, deadline)));
    } catch (const CalendarError&) {
        return false;
    }
}

std::vector<CalendarSource> EdsCalendarDatabase::sources()
{
    std::vector<CalendarSource> out;
    for (const auto& source : listSources(state_->registry, nullptr)) {
        const gchar* parent = api().e_source_get_parent(source.get());
        // Keeps top-level sources only; a null and an empty parent both mean top level.
        if ((parent && *parent) || isDataSource(source.get()))
            continue;
        out.push_back(sourceOf(source.get()));
    }
    return out;
}

// Goes from the default calendar to its parent, and answers nothing if either is missing or the
// calendar has no parent.
std::optional<CalendarSource> EdsCalendarDatabase::defaultCalendarSource()
{
    Ref<ESource> calendar(api().e_source_registry_ref_default_calendar(state_->registry));
    if (!calendar)
        return std::nullopt;
    const gchar* parent = api().e_source_get_parent(calendar.get());
    if (!parent || !*parent)
        return std::nullopt;
    auto source = state_->source(parent);
    if (!source)
        return std::nullopt;
    return sourceOf(source.get());
}

std::string EdsCalendarDatabase::saveCalendar(const std::string& title, const CalendarColor& color,
                                              const CalendarSource& chosen)
{
    auto parent = state_->source(chosen.identifier);
    if (!parent)
        throw CalendarError(CalendarErrorKind::underlying, "La source « " + chosen.title + " » n'existe plus.");
    const bool account = api().e_source_has_extension(parent.get(), E_SOURCE_EXTENSION_COLLECTION);
    // Only an account or the local stub can take a new calendar; anything else is refused before a
    // source is made.
    if (!account && chosen.identifier != localStub)
        throw CalendarError(CalendarErrorKind::underlying,
                            "Aucun calendrier ne peut être créé dans « " + chosen.title + " ».");

    GError* error = nullptr;
    Deadline deadline(state_->context, state_->callTimeout);
    // With no D-Bus object behind it, this source exists only in this process until it is
    // committed or sent to the account. EDS gives it a fresh UID.
    Ref<ESource> scratch(api().e_source_new(nullptr, nullptr, &error));
    if (!scratch)
        failEds(error, "Le calendrier n'a pas pu être créé.");
    api().e_source_set_display_name(scratch.get(), title.c_str());
    api().e_source_set_parent(scratch.get(), chosen.identifier.c_str());
    auto* extension =
        static_cast<ESourceCalendar*>(api().e_source_get_extension(scratch.get(), E_SOURCE_EXTENSION_CALENDAR));
    api().e_source_selectable_set_color(asSelectable(extension), color.hex().c_str());
    const std::string uid = edsText(api().e_source_get_uid(scratch.get()));

    if (account) {
        // The account creates the calendar on its server, then adds its source.
        auto* collection =
            static_cast<ESourceCollection*>(api().e_source_get_extension(parent.get(), E_SOURCE_EXTENSION_COLLECTION));
        // The new calendar takes over the account's backend name, so that the same kind of service
        // handles it.
        api().e_source_backend_set_backend_name(asBackend(extension),
                                          api().e_source_backend_get_backend_name(asBackend(collection)));
        // Noted before the creation, so that an older calendar with the same title in this account
        // is not taken for the new one.
        std::vector<std::string> before;
        for (const auto& info : eventCalendars())
            before.push_back(info.identifier);
        if (!api().e_source_remote_create_sync(parent.get(), scratch.get(), deadline.cancellable(), &error))
            deadline.fail(error, "Le calendrier n'a pas pu être créé.");
        // The creation may return before the registry's thread has learnt of the new source, whose
        // UID need not be the scratch one. It is therefore sought by parent and title, up to 100
        // times at 100 ms intervals: about ten seconds, outside the deadline.
        for (int attempt = 0; attempt < 100; ++attempt) {
            for (const auto& info : eventCalendars())
                if (info.sourceIdentifier == chosen.identifier && info.title == title
                    && std::find(before.begin(), before.end(), info.identifier) == before.end())
                    return info.identifier;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        throw CalendarError(CalendarErrorKind::underlying,
                            "Le calendrier créé dans « " + chosen.title + " » n'est pas apparu.");
    }

    api().e_source_backend_set_backend_name(asBackend(extension), "local");
    if (!api().e_source_registry_commit_source_sync(state_->registry, scratch.get(), deadline.cancellable(), &error))
        deadline.fail(error, "Le calendrier n'a pas pu être créé.");
    // A committed local source keeps its UID, so the scratch source's is returned without a
    // search.
    return uid;
}

std::optional<StoredEvent> EdsCalendarDatabase::eventWithIdentifier(const std::string& identifier,
                                                                    const CalendarInfo& calendar)
{
    Deadline deadline(state_->context, state_->callTimeout);
    ECalClient* client = state_->client(calendar.identifier, deadline);
    ICalComponent* found = nullptr;
    GError* error = nullptr;
    if (!api().e_cal_client_get_object_sync(client, identifier.c_str(), nullptr, &found, deadline.cancellable(),
                                            &error)) {
        // A missing event is an ordinary answer, not a failed service: the client is kept and the
        // caller gets nothing.
        if (error && g_error_matches(error, api().e_cal_client_error_quark(), E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND)) {
            g_error_free(error);
            return std::nullopt;
        }
        // Comes before `fail`, which throws. `client` dangles from here on.
        state_->drop(calendar.identifier);
        deadline.fail(error, "L'événement n'a pas pu être lu.");
    }
    // Keeps the component alive while `vevent`, which points inside it, is being read.
    Ref<ICalComponent> owned(found);
    icalcomponent* vevent = eventIn(found);
    if (!vevent)
        return std::nullopt;
    auto event = IcalEvent::read(vevent);
    event.calendarIdentifier = calendar.identifier;
    return event;
}

std::vector<StoredEvent> EdsCalendarDatabase::events(const CalendarInfo& calendar, Date from, Date to)
{
    Deadline deadline(state_->context, state_->callTimeout);
    ECalClient* client = state_->client(calendar.identifier, deadline);
    // A day wider either side, for all-day events that EDS places in its own
    // zone; the starts are then compared here.
    const std::string sexp = fmt::format("(occur-in-time-range? (make-time \"{}\") (make-time \"{}\"))",
                                         utcStamp(addSeconds(from, -86'400)), utcStamp(addSeconds(to, 86'400)));
    GSList* found = nullptr;
    GError* error = nullptr;
    if (!api().e_cal_client_get_object_list_sync(client, sexp.c_str(), &found, deadline.cancellable(), &error)) {
        state_->drop(calendar.identifier);
        deadline.fail(error, "Les événements n'ont pas pu être lus.");
    }
    std::vector<StoredEvent> out;
    for (GSList* l = found; l; l = l->next) {
        icalcomponent* vevent = eventIn(static_cast<ICalComponent*>(l->data));
        if (!vevent)
            continue;
        auto event = IcalEvent::read(vevent);
        // Filters by start, both ends included. For a range from 10 March 00:00 UTC the query
        // starts at 20240309T000000Z in 2024, so an event that began on 9 March at 22:00 may be
        // found but is dropped here.
        if (event.startDate < from || event.startDate > to)
            continue;
        event.calendarIdentifier = calendar.identifier;
        out.push_back(std::move(event));
    }
    // Frees the nodes and the reference held on each component, so no `vevent` pointer may be used
    // after this.
    g_slist_free_full(found, g_object_unref);
    return out;
}

std::string EdsCalendarDatabase::saveEvent(const StoredEvent& event)
{
    Deadline deadline(state_->context, state_->callTimeout);
    ECalClient* client = state_->client(event.calendarIdentifier, deadline);
    GError* error = nullptr;
    // Does not return, since `fail` throws. It captures `error` by reference and so reports the
    // value at the time of the call; if that is null, as when `toEds` failed, the fallback text is
    // used.
    const auto failed = [&](const char* fallback) {
        state_->drop(event.calendarIdentifier);
        deadline.fail(error, fallback);
    };
    if (!event.identifier.empty()) {
        ICalComponent* found = nullptr;
        if (api().e_cal_client_get_object_sync(client, event.identifier.c_str(), nullptr, &found,
                                               deadline.cancellable(), &error)) {
            Ref<ICalComponent> owned(found);
            // The stored component is the base for the change, and the event's values are applied
            // onto it. A new one is built only if it holds no event.
            auto component = fromEds(found);
            if (!component)
                component = IcalEvent::make(event);
            IcalEvent::apply(component.get(), event);
            auto changed = toEds(component.get());
            if (!changed
                || !api().e_cal_client_modify_object_sync(client, changed.get(), E_CAL_OBJ_MOD_THIS,
                                                          E_CAL_OPERATION_FLAG_NONE, deadline.cancellable(), &error))
                failed("L'événement n'a pas pu être enregistré.");
            return event.identifier;
        }
        if (error) {
            const bool missing =
                g_error_matches(error, api().e_cal_client_error_quark(), E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND);
            // Only "not found" leads on to the creation below; after another error, creating could
            // add a second copy of an event that does exist.
            if (!missing)
                failed("L'événement n'a pas pu être enregistré.");
            g_error_free(error);
            // GLib expects a null error pointer on entry, and the creation below reuses this one.
            error = nullptr;
        }
    }
    StoredEvent fresh = event;
    // An event deleted from the calendar meanwhile is created again under its old identifier; only
    // one that never had an identifier gets a random UID.
    if (fresh.identifier.empty())
        fresh.identifier = Uuid::random().toString();
    auto component = toEds(IcalEvent::make(fresh).get());
    gchar* uid = nullptr;
    if (!component
        || !api().e_cal_client_create_object_sync(client, component.get(), E_CAL_OPERATION_FLAG_NONE, &uid,
                                                  deadline.cancellable(), &error))
        failed("L'événement n'a pas pu être enregistré.");
    // The UID EDS reports wins over the one sent, because later lookups go by the stored one.
    std::string identifier = uid ? std::string(uid) : fresh.identifier;
    g_free(uid);
    return identifier;
}

// Unlike in `eventWithIdentifier`, an event that is already gone counts as a failure here and
// throws.
void EdsCalendarDatabase::removeEvent(const StoredEvent& event)
{
    Deadline deadline(state_->context, state_->callTimeout);
    ECalClient* client = state_->client(event.calendarIdentifier, deadline);
    GError* error = nullptr;
    // Without a recurrence identifier the whole object goes: the events written here do not repeat.
    if (!api().e_cal_client_remove_object_sync(client, event.identifier.c_str(), nullptr, E_CAL_OBJ_MOD_ALL,
                                               E_CAL_OPERATION_FLAG_NONE, deadline.cancellable(), &error)) {
        state_->drop(event.calendarIdentifier);
        deadline.fail(error, "L'événement n'a pas pu être supprimé.");
    }
}

} // namespace corvel
