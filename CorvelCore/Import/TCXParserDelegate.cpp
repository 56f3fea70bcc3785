/*
 * Collects the XML events of a TCX document into points, activity boundaries, lap totals and
 * names, then assembles a ParsedTrack from them. startElement classifies a tag and pushes it on a
 * stack, characters gathers text, and endElement interprets that text by the elements still open
 * before popping. Activity boundaries are indices into the point list, so they hold only while the
 * points keep their order. record() comes once, after the last event, and uses up what was
 * collected.
 */
#include "CorvelCore/Import/TCXParserDelegate.h"

#include <algorithm>
#include <optional>

#include "CorvelCore/Import/XmlValues.h"

namespace corvel {

// The first letter picks the few names worth comparing, so an uninteresting element costs at most
// four comparisons. An empty name starts with the terminator and falls to the default.
TCXParserDelegate::Name TCXParserDelegate::classify(const char* n) noexcept
{
    using XmlValues::nameIs;
    switch (n[0]) {
    case 'A':
        if (nameIs(n, "AltitudeMeters")) return Name::AltitudeMeters;
        if (nameIs(n, "Activity")) return Name::Activity;
        if (nameIs(n, "Author")) return Name::Author;
        return Name::other;
    case 'D': return nameIs(n, "DistanceMeters") ? Name::DistanceMeters : Name::other;
    case 'C':
        if (nameIs(n, "Cadence")) return Name::Cadence;
        if (nameIs(n, "Creator")) return Name::Creator;
        if (nameIs(n, "Course")) return Name::Course;
        return Name::other;
    case 'H': return nameIs(n, "HeartRateBpm") ? Name::HeartRateBpm : Name::other;
    case 'L':
        if (nameIs(n, "LatitudeDegrees")) return Name::LatitudeDegrees;
        if (nameIs(n, "LongitudeDegrees")) return Name::LongitudeDegrees;
        if (nameIs(n, "Lap")) return Name::Lap;
        return Name::other;
    case 'N': return nameIs(n, "Name") ? Name::Name : Name::other;
    case 'T':
        if (nameIs(n, "Trackpoint")) return Name::Trackpoint;
        if (nameIs(n, "Time")) return Name::Time;
        if (nameIs(n, "Track")) return Name::Track;
        if (nameIs(n, "TotalTimeSeconds")) return Name::TotalTimeSeconds;
        return Name::other;
    case 'V': return nameIs(n, "Value") ? Name::Value : Name::other;
    case 'W': return nameIs(n, "Watts") ? Name::Watts : Name::other;
    default: return Name::other;
    }
}

void TCXParserDelegate::startElement(const char* qualifiedName, const XmlAttributes& attributes)
{
    const Name name = classify(XmlValues::localNameAt(qualifiedName));
    elementStack_.push_back(name);
    // These counters rise here and fall by the same test in endElement, so a value above zero
    // means "somewhere inside", at whatever depth.
    openCreator_ += name == Name::Creator;
    openAuthor_ += name == Name::Author;
    openHeartRate_ += name == Name::HeartRateBpm;
    // Drops the parent's text before this child, so a value is never mixed with the whitespace
    // around its neighbours.
    textBuffer_.clear();

    isCourse_ = isCourse_ || name == Name::Course;
    if (name == Name::Activity || name == Name::Course) {
        if (!sport_) {
            if (const auto value = attributes.find("Sport"))
                sport_ = std::string(*value);
        }
        // A part stores only its first point's index; its end is where the next part begins. The
        // Activity or Course opens its first part itself.
        parts_.push_back(Part{activitiesOpened_++, points_.size()});
        tracksInLap_ = 0;
    } else if (name == Name::Lap) {
        tracksInLap_ = 0;
        ++laps_;
    } else if (name == Name::Track) {
        // The first Track of a lap continues the current part, and each further one starts a new
        // part: with 100 points read, a second Track in the first activity's lap adds {0, 100}.
        // The activitiesOpened_ test keeps the subtraction from wrapping for a Track outside an
        // activity.
        if (tracksInLap_++ > 0 && activitiesOpened_ > 0)
            parts_.push_back(Part{activitiesOpened_ - 1, points_.size()});
    } else if (name == Name::Trackpoint) {
        // Values are emptied so that a trackpoint lacking one does not inherit it from the point
        // before.
        inTrackpoint_ = true;
        currentLat_.reset();
        currentLon_.reset();
        currentEle_.reset();
        currentTime_.reset();
        currentHR_.reset();
        currentCadence_.reset();
        currentPower_.reset();
    }
}

void TCXParserDelegate::characters(std::string_view text) { textBuffer_.append(text); }

void TCXParserDelegate::endElement(const char*)
{
    // expat only delivers an end tag that matches the open element.
    const Name name = elementStack_.back();
    // A view into textBuffer_, which therefore must not be cleared before the end of this method.
    const std::string_view text = XmlValues::trimmed(textBuffer_);

    // The first non-empty name of each sort wins. Creator and Author count at any depth, but a
    // course's name must be its direct child.
    if (name == Name::Name && !text.empty()) {
        // The Name itself is on top of the stack; Creator and Author are never it.
        if (openCreator_ > 0 && !deviceName_)
            deviceName_ = std::string(text);
        else if (openAuthor_ > 0 && !authorName_)
            authorName_ = std::string(text);
        else if (elementStack_.size() >= 2 && elementStack_[elementStack_.size() - 2] == Name::Course && !courseName_)
            courseName_ = std::string(text);
    }

    // A lap's own totals are its direct children; a trackpoint's running distance is not one.
    if ((name == Name::DistanceMeters || name == Name::TotalTimeSeconds) && elementStack_.size() >= 2
        && elementStack_[elementStack_.size() - 2] == Name::Lap) {
        // A missing, unreadable or negative total leaves its lap uncounted. With three laps and
        // two counted distances, record() sees 2 against 3 and reports no device distance.
        if (const auto value = XmlValues::finiteNumber(text); value && *value >= 0) {
            if (name == Name::DistanceMeters) {
                lapDistance_ += *value;
                ++lapsWithDistance_;
            } else {
                lapTime_ += *value;
                ++lapsWithTime_;
            }
        }
    }

    if (inTrackpoint_) {
        switch (name) {
        // A position off the globe drops the point, as an unreadable one does.
        case Name::LatitudeDegrees: currentLat_ = XmlValues::latitude(text); break;
        case Name::LongitudeDegrees: currentLon_ = XmlValues::longitude(text); break;
        case Name::AltitudeMeters: currentEle_ = XmlValues::finiteNumber(text); break;
        case Name::Cadence: currentCadence_ = XmlValues::finiteNumber(text); break;
        case Name::Watts: currentPower_ = XmlValues::finiteNumber(text); break;
        case Name::Value:
            if (openHeartRate_ > 0)
                currentHR_ = XmlValues::finiteNumber(text);
            break;
        case Name::Time:
            // An unreadable time leaves currentTime_ as it was, whereas the number fields above
            // take whatever their reading gave.
            if (const auto t = XmlValues::time(text))
                currentTime_ = t;
            break;
        case Name::Trackpoint:
            inTrackpoint_ = false;
            if (currentLat_ && currentLon_)
                points_.push_back(TrackPoint{*currentLat_, *currentLon_, currentEle_, currentTime_, currentHR_,
                                             currentCadence_, currentPower_});
            else
                ++trackpointsWithoutPosition_;
            break;
        default: break;
        }
    } else if (name == Name::Trackpoint) {
        inTrackpoint_ = false;
    }

    // Popped only now, since the tests above look up the parent just below the top of the stack.
    elementStack_.pop_back();
    openCreator_ -= name == Name::Creator;
    openAuthor_ -= name == Name::Author;
    openHeartRate_ -= name == Name::HeartRateBpm;
    textBuffer_.clear();
}

namespace {

// A half-open range of point indices: `end` is one past the last point.
struct ActivitySpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

} // namespace

// Puts the activities in order of time, fills track.partStarts and returns one index range for
// each activity with points. It needs the points exactly as collected, since parts_ refers to them
// by index.
std::vector<std::pair<std::size_t, std::size_t>> TCXParserDelegate::orderActivities(ParsedTrack& track) const
{
    // Each activity as the spans of its parts, empty ones left out.
    std::vector<std::vector<ActivitySpan>> activities;
    std::optional<std::size_t> lastActivity;
    for (std::size_t k = 0; k < parts_.size(); ++k) {
        // Parts starting at 0, 100 and 250 among 400 points span 0–100, 100–250 and 250–400.
        const std::size_t end = k + 1 < parts_.size() ? parts_[k + 1].begin : track.points.size();
        if (end == parts_[k].begin)
            continue;
        // Parts of one activity follow each other in parts_, so comparing with the last non-empty
        // part is enough to group them.
        if (parts_[k].activity != lastActivity)
            activities.emplace_back();
        lastActivity = parts_[k].activity;
        activities.back().push_back(ActivitySpan{parts_[k].begin, end});
    }
    // A history export lists the newest activity first: the track runs
    // through them in time, as long as every one has a time.
    std::vector<std::pair<Date, std::size_t>> keys;
    for (std::size_t a = 0; a < activities.size(); ++a) {
        std::optional<Date> first;
        for (const ActivitySpan& s : activities[a])
            for (std::size_t i = s.begin; i < s.end && !first; ++i)
                first = track.points[i].timestamp;
        // A single activity without a time empties the keys, which turns sorting off and keeps the
        // file's order for all.
        if (!first) {
            keys.clear();
            break;
        }
        keys.emplace_back(*first, a);
    }
    // The keys' second members rise as built, so equal start times already count as sorted, and
    // the stable sort keeps them in file order.
    if (keys.size() > 1 && !std::is_sorted(keys.begin(), keys.end())) {
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Track ordered;
        ordered.reserve(track.points.size());
        std::vector<std::vector<ActivitySpan>> reordered;
        for (const auto& key : keys) {
            std::vector<ActivitySpan> spans;
            for (const ActivitySpan& s : activities[key.second]) {
                // Spans are rewritten to the new positions, taken before the points are appended.
                // A newer activity at 0–100 and an older one at 100–250 become 150–250 and 0–150.
                spans.push_back(ActivitySpan{ordered.size(), ordered.size() + (s.end - s.begin)});
                ordered.insert(ordered.end(), track.points.begin() + static_cast<std::ptrdiff_t>(s.begin),
                               track.points.begin() + static_cast<std::ptrdiff_t>(s.end));
            }
            reordered.push_back(std::move(spans));
        }
        track.points = std::move(ordered);
        activities = std::move(reordered);
    }
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const auto& spans : activities) {
        // A part starting at point 0 is no break in the track, so it is not listed; the example
        // above yields the single start 150.
        for (const ActivitySpan& s : spans)
            if (s.begin > 0)
                track.partStarts.push_back(s.begin);
        ranges.emplace_back(spans.front().begin, spans.back().end);
    }
    return ranges;
}

namespace {

// Each activity of a file is a workout of its own, whatever wraps them (a
// multisport session of sports days apart, a history export): nothing was
// recorded between them, so the recording lasted the sum of their own spans.
// None for one timed activity, whose points' times tell the duration.
std::optional<double> workoutsDuration(const Track& points,
                                       const std::vector<std::pair<std::size_t, std::size_t>>& activities)
{
    // An hour on Monday and half an hour on Wednesday give 5400 seconds, not the two days between.
    double total = 0;
    std::size_t timed = 0;
    for (const auto& [begin, end] : activities) {
        std::optional<Date> first, last;
        for (std::size_t i = begin; i < end; ++i)
            if (points[i].timestamp) {
                if (!first)
                    first = points[i].timestamp;
                last = points[i].timestamp;
            }
        if (!first)
            continue;
        ++timed;
        // A last time earlier than the first counts as zero instead of shortening the other
        // activities' sum.
        total += std::max(0.0, secondsBetween(*first, *last));
    }
    return timed > 1 ? std::optional<double>(total) : std::nullopt;
}

} // namespace

// The order of steps matters: activities are arranged while parts_ still matches the points, and
// the durations are read from the settled times. The ranges carry across, so
// settleTimesAndAltitudes must keep the number and order of points.
ParsedTrack TCXParserDelegate::record() &&
{
    ParsedTrack track;
    track.points = std::move(points_);
    const auto activities = orderActivities(track);
    settleTimesAndAltitudes(track);
    track.recordedDuration = workoutsDuration(track.points, activities);
    track.name = std::move(courseName_);
    track.isCourse = isCourse_;
    track.activityHint = std::move(sport_);
    // A course's laps are planned, not measured.
    if (!isCourse_ && laps_ > 0 && lapsWithDistance_ == laps_ && lapDistance_ > 0) {
        // Reached only when every lap gave a distance, as a partial sum would understate the
        // whole. The timer time needs the same of its own totals and is set only alongside a
        // distance.
        track.deviceDistance = lapDistance_;
        if (lapsWithTime_ == laps_ && lapTime_ > 0)
            track.deviceTimerTime = lapTime_;
    }
    // The recording device's name goes before the author's, which serves only when no device was
    // named.
    track.creator = deviceName_ ? std::move(deviceName_) : std::move(authorName_);
    return track;
}

} // namespace corvel
