#include "CorvelCore/Import/GPXParserDelegate.h"

#include "CorvelCore/Import/XmlValues.h"

namespace corvel {

namespace {

std::optional<std::string> nonEmpty(std::string_view text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(std::string(text));
}

std::optional<double> attributeNumber(const XmlAttributes& attributes, std::string_view name)
{
    const auto value = attributes.find(name);
    return value ? XmlValues::finiteNumber(*value) : std::nullopt;
}

} // namespace

GPXParserDelegate::Name GPXParserDelegate::classify(std::string_view n) noexcept
{
    switch (n.size()) {
    case 2:
        if (n == "hr") return Name::hr;
        break;
    case 3:
        if (n == "gpx") return Name::gpx;
        if (n == "wpt") return Name::wpt;
        if (n == "trk") return Name::trk;
        if (n == "sym") return Name::sym;
        if (n == "ele") return Name::ele;
        if (n == "cad") return Name::cad;
        break;
    case 4:
        if (n == "name") return Name::name;
        if (n == "type") return Name::type;
        if (n == "time") return Name::time;
        break;
    case 5:
        if (n == "trkpt") return Name::trkpt;
        if (n == "rtept") return Name::rtept;
        if (n == "power") return Name::power;
        break;
    default: break;
    }
    return Name::other;
}

void GPXParserDelegate::startElement(std::string_view qualifiedName, const XmlAttributes& attributes)
{
    const Name name = classify(XmlValues::localName(qualifiedName));
    elementStack_.push_back(name);
    if (name == Name::trk)
        ++openTrk_;
    textBuffer_.clear();

    switch (name) {
    case Name::gpx:
        if (!creator_) {
            if (const auto value = attributes.find("creator"))
                creator_ = nonEmpty(XmlValues::trimmed(*value));
        }
        break;
    case Name::wpt:
        inWaypoint_ = true;
        currentKind_.reset();
        currentWptLat_ = attributeNumber(attributes, "lat");
        currentWptLon_ = attributeNumber(attributes, "lon");
        currentWptName_.reset();
        currentWptType_.reset();
        currentWptSym_.reset();
        break;
    case Name::trkpt:
    case Name::rtept: {
        const auto lat = attributeNumber(attributes, "lat");
        const auto lon = attributeNumber(attributes, "lon");
        if (lat && lon) {
            currentKind_ = name == Name::trkpt ? PointKind::track : PointKind::route;
            currentLat_ = lat;
            currentLon_ = lon;
            currentEle_.reset();
            currentTime_.reset();
            currentHR_.reset();
            currentCadence_.reset();
            currentPower_.reset();
        } else {
            const auto latText = attributes.find("lat");
            pendingError_ = GPXParseError(GPXParseErrorKind::malformedCoordinates,
                                          "lat=" + (latText ? std::string(*latText) : std::string("missing")));
            parser_.stop();
        }
        break;
    }
    default: break;
    }
}

void GPXParserDelegate::characters(std::string_view text) { textBuffer_.append(text); }

void GPXParserDelegate::endElement(std::string_view qualifiedName)
{
    const Name name = classify(XmlValues::localName(qualifiedName));
    const std::string_view text = XmlValues::trimmed(textBuffer_);
    // The element itself is on top of the stack; only the enclosing ones count.
    const bool insideTrk = openTrk_ > (name == Name::trk ? 1u : 0u);

    switch (name) {
    case Name::name:
        if (inWaypoint_)
            currentWptName_ = nonEmpty(text);
        else if (insideTrk && !trackName_)
            trackName_ = nonEmpty(text);
        break;
    case Name::type:
        if (inWaypoint_)
            currentWptType_ = nonEmpty(text);
        else if (insideTrk && !trackType_)
            trackType_ = nonEmpty(text);
        break;
    case Name::sym:
        if (inWaypoint_)
            currentWptSym_ = nonEmpty(text);
        break;
    case Name::ele:
        if (currentKind_) currentEle_ = XmlValues::finiteNumber(text);
        break;
    case Name::hr:
        if (currentKind_) currentHR_ = XmlValues::finiteNumber(text);
        break;
    case Name::cad:
        if (currentKind_) currentCadence_ = XmlValues::finiteNumber(text);
        break;
    case Name::power:
        if (currentKind_) currentPower_ = XmlValues::finiteNumber(text);
        break;
    case Name::time:
        if (currentKind_) {
            if (const auto t = XmlValues::time(text))
                currentTime_ = t;
        }
        break;
    case Name::trkpt:
    case Name::rtept:
        if (currentLat_ && currentLon_ && currentKind_) {
            auto& list = *currentKind_ == PointKind::track ? trackPoints_ : routePoints_;
            list.push_back(TrackPoint{*currentLat_, *currentLon_, currentEle_, currentTime_, currentHR_,
                                      currentCadence_, currentPower_});
        }
        currentKind_.reset();
        break;
    case Name::wpt:
        currentKind_.reset();
        inWaypoint_ = false;
        if (currentWptLat_ && currentWptLon_)
            waypoints_.push_back(
                ParsedWaypoint{currentWptName_, *currentWptLat_, *currentWptLon_, currentWptType_, currentWptSym_});
        break;
    default: break;
    }

    if (!elementStack_.empty() && elementStack_.back() == name) {
        elementStack_.pop_back();
        if (name == Name::trk)
            --openTrk_;
    }
    textBuffer_.clear();
}

ParsedTrack GPXParserDelegate::record() &&
{
    ParsedTrack track;
    track.points = std::move(trackPoints_.empty() ? routePoints_ : trackPoints_);
    for (const TrackPoint& p : track.points) {
        if (p.timestamp) {
            if (!track.startDate)
                track.startDate = p.timestamp;
            track.endDate = p.timestamp;
        }
    }
    track.name = std::move(trackName_);
    track.activityHint = std::move(trackType_);
    track.waypoints = std::move(waypoints_);
    track.creator = std::move(creator_);
    return track;
}

} // namespace corvel
