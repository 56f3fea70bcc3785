#include "CorvelCore/Import/TCXParserDelegate.h"

#include "CorvelCore/Import/XmlValues.h"

namespace corvel {

TCXParserDelegate::Name TCXParserDelegate::classify(std::string_view n) noexcept
{
    switch (n.size()) {
    case 4:
        if (n == "Name") return Name::Name;
        if (n == "Time") return Name::Time;
        break;
    case 5:
        if (n == "Watts") return Name::Watts;
        if (n == "Value") return Name::Value;
        break;
    case 6:
        if (n == "Course") return Name::Course;
        if (n == "Author") return Name::Author;
        break;
    case 7:
        if (n == "Creator") return Name::Creator;
        if (n == "Cadence") return Name::Cadence;
        break;
    case 8:
        if (n == "Activity") return Name::Activity;
        break;
    case 10:
        if (n == "Trackpoint") return Name::Trackpoint;
        break;
    case 12:
        if (n == "HeartRateBpm") return Name::HeartRateBpm;
        break;
    case 14:
        if (n == "AltitudeMeters") return Name::AltitudeMeters;
        break;
    case 15:
        if (n == "LatitudeDegrees") return Name::LatitudeDegrees;
        break;
    case 16:
        if (n == "LongitudeDegrees") return Name::LongitudeDegrees;
        break;
    default: break;
    }
    return Name::other;
}

void TCXParserDelegate::startElement(std::string_view qualifiedName, const XmlAttributes& attributes)
{
    const Name name = classify(XmlValues::localName(qualifiedName));
    elementStack_.push_back(name);
    openCreator_ += name == Name::Creator;
    openAuthor_ += name == Name::Author;
    openHeartRate_ += name == Name::HeartRateBpm;
    textBuffer_.clear();

    if (name == Name::Activity || name == Name::Course) {
        if (!sport_) {
            if (const auto value = attributes.find("Sport"))
                sport_ = std::string(*value);
        }
    } else if (name == Name::Trackpoint) {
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

void TCXParserDelegate::endElement(std::string_view qualifiedName)
{
    const Name name = classify(XmlValues::localName(qualifiedName));
    const std::string_view text = XmlValues::trimmed(textBuffer_);

    if (name == Name::Name && !text.empty()) {
        // The Name itself is on top of the stack; Creator and Author are never it.
        if (openCreator_ > 0 && !deviceName_)
            deviceName_ = std::string(text);
        else if (openAuthor_ > 0 && !authorName_)
            authorName_ = std::string(text);
    }

    if (inTrackpoint_) {
        switch (name) {
        case Name::LatitudeDegrees: currentLat_ = XmlValues::finiteNumber(text); break;
        case Name::LongitudeDegrees: currentLon_ = XmlValues::finiteNumber(text); break;
        case Name::AltitudeMeters: currentEle_ = XmlValues::finiteNumber(text); break;
        case Name::Cadence: currentCadence_ = XmlValues::finiteNumber(text); break;
        case Name::Watts: currentPower_ = XmlValues::finiteNumber(text); break;
        case Name::Value:
            if (openHeartRate_ > 0)
                currentHR_ = XmlValues::finiteNumber(text);
            break;
        case Name::Time:
            if (const auto t = XmlValues::time(text))
                currentTime_ = t;
            break;
        case Name::Trackpoint:
            inTrackpoint_ = false;
            if (currentLat_ && currentLon_)
                points_.push_back(TrackPoint{*currentLat_, *currentLon_, currentEle_, currentTime_, currentHR_,
                                             currentCadence_, currentPower_});
            break;
        default: break;
        }
    } else if (name == Name::Trackpoint) {
        inTrackpoint_ = false;
    }

    if (!elementStack_.empty() && elementStack_.back() == name) {
        elementStack_.pop_back();
        openCreator_ -= name == Name::Creator;
        openAuthor_ -= name == Name::Author;
        openHeartRate_ -= name == Name::HeartRateBpm;
    }
    textBuffer_.clear();
}

ParsedTrack TCXParserDelegate::record() &&
{
    ParsedTrack track;
    track.points = std::move(points_);
    for (const TrackPoint& p : track.points) {
        if (p.timestamp) {
            if (!track.startDate)
                track.startDate = p.timestamp;
            track.endDate = p.timestamp;
        }
    }
    track.activityHint = std::move(sport_);
    track.creator = deviceName_ ? std::move(deviceName_) : std::move(authorName_);
    return track;
}

} // namespace corvel
