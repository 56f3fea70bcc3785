#pragma once
// The state of one TCX read: receives the XML events and gathers the
// trackpoints, the sport and the device and author names.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorvelCore/Import/ParsedTrack.h"
#include "CorvelCore/Import/TCXParseError.h"
#include "CorvelCore/Import/XmlParser.h"

namespace corvel {

class TCXParserDelegate final : public XmlParser::Handler {
public:
    void startElement(const char* qualifiedName, const XmlAttributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(const char* qualifiedName) override;

    const std::optional<TCXParseError>& pendingError() const noexcept { return pendingError_; }
    bool hasPoints() const noexcept { return !points_.empty(); }
    /// Trackpoints were read, none of them with a position.
    bool onlyPointsWithoutPosition() const noexcept { return points_.empty() && trackpointsWithoutPosition_ > 0; }
    ParsedTrack record() &&;

    // Where a part of the recording begins among the points: an activity of
    // the file, or a track that follows another in the same lap (the timer
    // was stopped between them).
    struct Part {
        std::size_t activity = 0;  ///< which `Activity` (or `Course`) of the file
        std::size_t begin = 0;     ///< index of its first point
    };

private:
    enum class Name : std::uint8_t {
        other, Activity, Course, Lap, Track, Trackpoint, Name, Creator, Author, LatitudeDegrees, LongitudeDegrees,
        AltitudeMeters, Cadence, Watts, Value, HeartRateBpm, Time, DistanceMeters, TotalTimeSeconds,
    };
    static Name classify(const char* localName) noexcept;
    // Activities in the order of their first times; the parts' starts noted.
    // Gives each activity's points, [first, end).
    std::vector<std::pair<std::size_t, std::size_t>> orderActivities(ParsedTrack& track) const;

    std::optional<std::string> sport_;
    std::vector<TrackPoint> points_;
    std::vector<Part> parts_;
    std::size_t activitiesOpened_ = 0;
    std::size_t tracksInLap_ = 0;
    std::size_t trackpointsWithoutPosition_ = 0;
    // The laps' own totals, as the device measured them; the distance counts
    // only when every lap gives one.
    std::size_t laps_ = 0, lapsWithDistance_ = 0, lapsWithTime_ = 0;
    double lapDistance_ = 0, lapTime_ = 0;
    std::optional<TCXParseError> pendingError_;
    std::optional<std::string> authorName_;
    std::optional<std::string> deviceName_;
    std::optional<std::string> courseName_;
    bool isCourse_ = false;
    std::vector<Name> elementStack_;
    // How many Creator, Author and HeartRateBpm entries elementStack_ holds.
    std::size_t openCreator_ = 0, openAuthor_ = 0, openHeartRate_ = 0;
    std::string textBuffer_;
    bool inTrackpoint_ = false;
    std::optional<double> currentLat_, currentLon_, currentEle_;
    std::optional<Date> currentTime_;
    std::optional<double> currentHR_, currentCadence_, currentPower_;
};

} // namespace corvel
