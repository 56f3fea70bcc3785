#pragma once
// The calendar database of a desktop without Evolution Data Server: one
// iCalendar file (one calendar, "Sur cet ordinateur") that any calendar
// application can subscribe to. Written with libical and replaced
// atomically; the parse is kept between calls and read again only when the
// file changed on disk, so a list of writes does not reread the calendar per
// event, and each event's text is kept until it changes, so a write does not
// serialise every event again. A file that does not parse is never overwritten.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Corvel/Calendar/CalendarDatabase.h"

namespace corvel {

class IcsCalendarDatabase final : public CalendarDatabase {
public:
    explicit IcsCalendarDatabase(std::filesystem::path file);
    ~IcsCalendarDatabase() override;

    const std::filesystem::path& file() const noexcept { return file_; }

    std::optional<CalendarInfo> calendarWithIdentifier(const std::string& identifier) override;
    std::vector<CalendarInfo> eventCalendars() override;
    bool allowsContentModifications(const CalendarInfo& calendar) override;
    std::vector<CalendarSource> sources() override;
    std::optional<CalendarSource> defaultCalendarSource() override;
    std::string saveCalendar(const std::string& title, const CalendarColor& color,
                             const CalendarSource& source) override;
    std::optional<StoredEvent> eventWithIdentifier(const std::string& identifier,
                                                   const CalendarInfo& calendar) override;
    std::vector<StoredEvent> events(const CalendarInfo& calendar, Date from, Date to) override;
    std::string saveEvent(const StoredEvent& event) override;
    void removeEvent(const StoredEvent& event) override;

    /// The one source of this database.
    static CalendarSource localSource();

private:
    struct Parsed;

    /// The parsed file, read again when its size or time changed; nothing when
    /// the file is missing. Throws when it exists but does not parse.
    Parsed* load();
    /// The calendar when `identifier` names it.
    Parsed& calendarFor(const std::string& identifier);
    void write(Parsed& parsed);

    std::filesystem::path file_;
    std::unique_ptr<Parsed> parsed_;
};

} // namespace corvel
