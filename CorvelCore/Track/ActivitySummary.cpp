/*
 * Makes edited copies of a summary and folds its fields into one hash. Each with-method copies the
 * whole object, overwrites its own fields in the copy and returns it, so the receiver stays
 * unchanged and calls can be chained. The hash must stay in step with the defaulted equality: a
 * field may only be fed to the Hasher if equality compares it too.
 */
#include "CorvelCore/Track/ActivitySummary.h"

#include <string_view>
#include <utility>

namespace corvel {

ActivitySummary ActivitySummary::withTitle(std::string value) const
{
    ActivitySummary copy = *this;
    copy.title = std::move(value);
    return copy;
}

ActivitySummary ActivitySummary::withCoverImageData(std::optional<std::vector<std::uint8_t>> value) const
{
    ActivitySummary copy = *this;
    copy.coverImageData = std::move(value);
    return copy;
}

ActivitySummary ActivitySummary::withDates(Date start, Date end) const
{
    ActivitySummary copy = *this;
    copy.startDate = start;
    copy.endDate = end;
    return copy;
}

ActivitySummary ActivitySummary::withNotes(std::optional<std::string> value) const
{
    ActivitySummary copy = *this;
    copy.notes = std::move(value);
    return copy;
}

ActivitySummary ActivitySummary::withActivityType(ActivityType value) const
{
    ActivitySummary copy = *this;
    copy.activityType = value;
    return copy;
}

ActivitySummary ActivitySummary::withIsCourse(bool value) const
{
    ActivitySummary copy = *this;
    copy.isCourse = value;
    return copy;
}

ActivitySummary ActivitySummary::withIsEditableRoute(bool value) const
{
    ActivitySummary copy = *this;
    copy.isEditableRoute = value;
    return copy;
}

namespace {

class Hasher {
public:
    // Base case for types that std::hash supports; the overloads below reduce other types to
    // these.
    template <typename T>
    void add(const T& value) noexcept { mix(std::hash<T>{}(value)); }
    void add(Date d) noexcept { add(secondsSince1970(d)); }
    void add(ActivityType t) noexcept { add(rawValue(t)); }
    void add(SourceFileFormat f) noexcept { add(rawValue(f)); }
    void add(const std::vector<std::uint8_t>& bytes) noexcept
    {
        // Views the bytes in place as characters, so even a large image is hashed without a copy.
        add(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    void add(const std::vector<std::string>& list) noexcept
    {
        // The count goes in first, so an empty list still changes the state.
        add(list.size());
        for (const auto& s : list)
            add(s);
    }
    template <typename T>
    void add(const std::optional<T>& value) noexcept
    {
        add(value.has_value());
        if (value)
            add(*value);
    }
    std::size_t value() const noexcept { return h_; }

private:
    // Mixing in the shifted state makes order count: swapping distance and duration generally
    // gives another hash. Unsigned arithmetic simply wraps.
    void mix(std::size_t v) noexcept { h_ ^= v + 0x9e3779b97f4a7c15ull + (h_ << 6) + (h_ >> 2); }
    std::size_t h_ = 0;
};

} // namespace

std::size_t hashValue(const ActivitySummary& s) noexcept
{
    Hasher h;
    h.add(s.id);
    h.add(s.title);
    h.add(s.activityType);
    h.add(s.startDate);
    h.add(s.endDate);
    h.add(s.distance);
    h.add(s.duration);
    h.add(s.movingDuration);
    h.add(s.elevationGain);
    h.add(s.elevationLoss);
    h.add(s.avgSpeed);
    h.add(s.maxSpeed);
    h.add(s.maxSlope);
    h.add(s.avgHeartRate);
    h.add(s.maxHeartRate);
    h.add(s.sourceFileName);
    h.add(s.sourceFileFormat);
    h.add(s.sourceApp);
    h.add(s.tags);
    h.add(s.notes);
    h.add(s.raidId);
    h.add(s.isCourse);
    h.add(s.isPublished);
    h.add(s.isStagedRoute);
    h.add(s.isEditableRoute);
    h.add(s.coverImageData);
    return h.value();
}

} // namespace corvel
