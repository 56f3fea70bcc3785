#pragma once
// The state of one TCX read: receives the XML events and gathers the
// trackpoints, the sport and the device and author names.

#include <cstdint>
#include <optional>
#include <string>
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
    ParsedTrack record() &&;

private:
    enum class Name : std::uint8_t {
        other, Activity, Course, Trackpoint, Name, Creator, Author, LatitudeDegrees, LongitudeDegrees,
        AltitudeMeters, Cadence, Watts, Value, HeartRateBpm, Time,
    };
    static Name classify(const char* localName) noexcept;

    std::optional<std::string> sport_;
    std::vector<TrackPoint> points_;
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
