#pragma once
// The state of one GPX read: receives the XML events and gathers points,
// waypoints, the track's name and type and the creator.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Import/GPXParseError.h"
#include "CorvelCore/Import/ParsedTrack.h"
#include "CorvelCore/Import/XmlParser.h"
#include "CorvelCore/Import/XmlPlainScanner.h"

namespace corvel {

class GPXParserDelegate final : public XmlParser::Handler {
public:
    enum class PointKind { track, route };

    explicit GPXParserDelegate(XmlParser& parser) noexcept : parser_(parser) {}

    void startElement(const char* qualifiedName, const XmlAttributes& attributes) override;
    /// The same, the name behind its first colon (or the whole name) given
    /// too: the plain reader finds it by blocks.
    void startElement(const char* qualifiedName, const char* localName, const XmlAttributes& attributes);
    void characters(std::string_view text) override;
    void endElement(const char* qualifiedName) override;

    const std::optional<GPXParseError>& pendingError() const noexcept { return pendingError_; }
    bool hasPoints() const noexcept { return !trackPoints_.empty() || !routePoints_.empty(); }
    /// A copy of a recording without positions: no point, only its word on its source.
    bool namesASource() const noexcept { return !madeFrom_.empty(); }
    /// The first point left out for its coordinates, said when no point is left.
    const std::optional<GPXParseError>& unreadablePoint() const noexcept { return unreadablePoint_; }
    /// The record of what was read; track points win over route points.
    ParsedTrack record() &&;

    // Where a track or segment of the file begins among the track points.
    struct Part {
        std::size_t track = 0;  ///< which `trk` of the file
        std::size_t begin = 0;  ///< index of its first point
    };

private:
    // Local names the reader acts on; every other name is `other`.
    enum class Name : std::uint8_t {
        other, gpx, metadata, wpt, trk, trkseg, trkpt, rtept, name, type, sym, ele, time, hr, cad, power,
        heartRateTrack, heartRate, madeFrom
    };
    static Name classify(const char* localName) noexcept;
    static bool readsText(Name name) noexcept;
    void open(Name name, const XmlAttributes& attributes);
    // A copy's word on its source, kept when it names a digest and an edit.
    void readMadeFrom(const XmlAttributes& attributes);
    // Room for more points once the list is full, foreseen from the share of the document read.
    void makeRoom(std::vector<TrackPoint>& list);
    // Tracks in the order of their first times; the parts' starts noted.
    void orderTracks(ParsedTrack& track) const;
    // Heart rates of a timed series kept apart from the points, each point
    // without its own taking the reading nearest its time.
    void matchHeartRates(Track& points);

    XmlParser& parser_;
    std::optional<std::string> trackName_;
    std::optional<std::string> trackType_;
    std::optional<std::string> creator_;
    std::optional<GPXParseError> pendingError_;
    std::optional<GPXParseError> unreadablePoint_;
    std::vector<TrackPoint> trackPoints_;
    std::vector<TrackPoint> routePoints_;
    std::vector<ParsedWaypoint> waypoints_;
    std::vector<CopySource> madeFrom_;
    std::vector<Part> parts_;
    std::size_t tracksOpened_ = 0;
    std::optional<Date> fileTime_; // the file's own time, of `gpx` or `metadata`
    bool inWaypoint_ = false;
    std::optional<double> currentWptLat_, currentWptLon_;
    std::optional<std::string> currentWptName_, currentWptType_, currentWptSym_;
    std::optional<PointKind> currentKind_;
    std::vector<Name> elementStack_;
    std::size_t openTrk_ = 0; // `trk` entries on elementStack_
    std::size_t openHeartRateTrack_ = 0; // `heartRateTrack` entries on elementStack_
    std::vector<std::pair<Date, double>> heartRateReadings_;
    std::string textBuffer_;
    bool collectingText_ = false; // inside an element whose text is read
    std::optional<double> currentLat_, currentLon_, currentEle_;
    std::optional<Date> currentTime_;
    std::optional<double> currentHR_, currentCadence_, currentPower_;
};

// Made beside the delegate's events, which it calls directly: a point is some
// seventeen of them.
extern template class XmlPlainScanner<GPXParserDelegate>;

} // namespace corvel
