/*
 * Turns the XML events of one GPX read into a ParsedTrack. A start tag is classified and pushed on
 * a stack, text gathers in one shared buffer, and the end tag pops the stack and files the text by
 * what is open around it. currentKind_ tells whether a point is being filled, inWaypoint_ whether
 * a waypoint is. Finished points go to a track list or a route list, while parts_ notes where
 * tracks and segments begin in the former. After the last event record() is called once: it moves
 * the lists out, fills in heart rates, puts timed tracks in order and notes the breaks.
 */
#include "CorvelCore/Import/GPXParserDelegate.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "CorvelCore/Import/XmlPlainScanner+Scan.h"
#include "CorvelCore/Import/XmlValues.h"
#include "CorvelCore/Platform/HugePages.h"

namespace corvel {

namespace {

// Empty text becomes no value, so an empty name or type in a track leaves the field open for a
// later one to fill.
std::optional<std::string> nonEmpty(std::string_view text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(std::string(text));
}

// A missing attribute and one that `read` refuses give the same empty result, so callers test once
// for both.
std::optional<double> attributeNumber(const XmlAttributes& attributes, std::string_view name,
                                      std::optional<double> (*read)(std::string_view) noexcept)
{
    const auto value = attributes.find(name);
    return value ? read(*value) : std::nullopt;
}

} // namespace

GPXParserDelegate::Name GPXParserDelegate::classify(const char* n) noexcept
{
    using XmlValues::nameIs;
    // Branching on the first letter keeps the comparisons per tag few. A new name must go under
    // its own letter, or it is never matched; an empty name falls to the default.
    switch (n[0]) {
    case 'c': return nameIs(n, "cad") ? Name::cad : Name::other;
    case 'e': return nameIs(n, "ele") ? Name::ele : Name::other;
    case 'g': return nameIs(n, "gpx") ? Name::gpx : Name::other;
    case 'h':
        if (nameIs(n, "hr")) return Name::hr;
        if (nameIs(n, "heartRate")) return Name::heartRate;
        if (nameIs(n, "heartRateTrack")) return Name::heartRateTrack;
        return Name::other;
    case 'm':
        if (nameIs(n, "metadata")) return Name::metadata;
        if (nameIs(n, "madeFrom")) return Name::madeFrom;
        return Name::other;
    case 'n': return nameIs(n, "name") ? Name::name : Name::other;
    case 'p': return nameIs(n, "power") ? Name::power : Name::other;
    case 'r': return nameIs(n, "rtept") ? Name::rtept : Name::other;
    case 's': return nameIs(n, "sym") ? Name::sym : Name::other;
    case 'w': return nameIs(n, "wpt") ? Name::wpt : Name::other;
    case 't':
        if (nameIs(n, "trkpt")) return Name::trkpt;
        if (nameIs(n, "time")) return Name::time;
        if (nameIs(n, "trk")) return Name::trk;
        if (nameIs(n, "trkseg")) return Name::trkseg;
        if (nameIs(n, "type")) return Name::type;
        return Name::other;
    default: return Name::other;
    }
}

// An element whose text endElement uses must be listed here too, or its text arrives there empty.
bool GPXParserDelegate::readsText(Name name) noexcept
{
    // Only these elements' text is read; the blanks between all the others
    // are not even gathered.
    return name == Name::name || name == Name::type || name == Name::sym || name == Name::ele || name == Name::time
        || name == Name::hr || name == Name::cad || name == Name::power;
}

void GPXParserDelegate::makeRoom(std::vector<TrackPoint>& list)
{
    // Doubling a vector of millions of points would hold the old and the new
    // block at once and copy each point several times: foresee the count from
    // the share of the document read so far, with a little to spare. The
    // foresight is bounded by the shortest point ("<trkpt lat="1" lon="2"/>",
    // 24 bytes) and by 64 times what is known, for a document whose first
    // points are not like the rest.
    constexpr std::size_t firstBlock = 1024;
    constexpr std::size_t shortestPoint = 24;
    // Plain doubling, at least 1024 points, is the answer while the list is short or the share of
    // the document read is unknown.
    std::size_t want = std::max(firstBlock, list.size() * 2);
    const std::size_t read = parser_.currentByteOffset();
    const std::size_t total = parser_.documentSize();
    if (list.size() >= firstBlock && read > 0 && total > read) {
        const double foreseen = static_cast<double>(list.size()) * (static_cast<double>(total) / static_cast<double>(read));
        const auto estimate = static_cast<std::size_t>(foreseen * 1.04) + firstBlock;
        // With 1024 points after 100,000 of 1,000,000 bytes, 10,240 are foreseen; the margin and
        // the extra block make it 11,673, under both bounds (41,666 and 65,536). The outer max
        // makes the list grow by at least one block even when the estimate falls below what is
        // already held.
        want = std::max(list.size() + firstBlock, std::min({estimate, total / shortestPoint, list.size() * 64}));
    }
    list.reserve(want);
    // This has to follow the reserve, which moves the list to a new block.
    adviseHugePages(list.data(), list.capacity() * sizeof(TrackPoint));
}

void GPXParserDelegate::startElement(const char* qualifiedName, const XmlAttributes& attributes)
{
    // Most names have no prefix: the whole name is tried before its colon is looked for.
    Name name = classify(qualifiedName);
    if (name == Name::other) {
        // The pointers are compared, not the text: the same pointer back means there is no prefix
        // and nothing new to classify. "gpxtpx:hr" is unknown as a whole and is found as "hr".
        const char* local = XmlValues::localNameAt(qualifiedName);
        if (local != qualifiedName)
            name = classify(local);
    }
    open(name, attributes);
}

void GPXParserDelegate::startElement(const char* qualifiedName, const char* localName, const XmlAttributes& attributes)
{
    Name name = classify(qualifiedName);
    if (name == Name::other && localName != qualifiedName)
        name = classify(localName);
    open(name, attributes);
}

void GPXParserDelegate::readMadeFrom(const XmlAttributes& attributes)
{
    const auto digest = attributes.find("digest");
    const auto edit = attributes.find("edit");
    const auto named = edit ? copyEditNamed(XmlValues::trimmed(*edit)) : std::nullopt;
    // Without a digest, or with an edit name that is not recognised, the whole element is dropped;
    // the attributes below are optional and never cause that.
    if (!digest || !named)
        return;
    CopySource source;
    source.digest = std::string(XmlValues::trimmed(*digest));
    source.edit = *named;
    if (const auto amount = attributes.find("amount"))
        source.amount = XmlValues::finiteNumber(XmlValues::trimmed(*amount)).value_or(0);
    // Values other than "1" and "2" count as 0, the value for which GPXWriter writes no half at
    // all.
    if (const auto half = attributes.find("half"))
        source.half = XmlValues::trimmed(*half) == "2" ? 2 : XmlValues::trimmed(*half) == "1" ? 1 : 0;
    if (const auto reversed = attributes.find("reversed"))
        source.reversed = XmlValues::trimmed(*reversed) == "1";
    madeFrom_.push_back(std::move(source));
}

void GPXParserDelegate::open(Name name, const XmlAttributes& attributes)
{
    // Unknown elements are pushed as well: endElement pops one entry per end tag, and the parent
    // tests count levels on this stack.
    elementStack_.push_back(name);
    if (name == Name::trk)
        ++openTrk_;
    // A child start tag discards what its parent had gathered, so <name>ab<x/>cd</name> reads as
    // "cd".
    textBuffer_.clear();
    collectingText_ = readsText(name);

    switch (name) {
    case Name::trk:
        // The trk and its first trkseg both note the same begin when no point lies between them;
        // tracksOf drops the empty one.
        parts_.push_back(Part{tracksOpened_++, trackPoints_.size()});
        break;
    case Name::heartRateTrack:
        ++openHeartRateTrack_;
        break;
    case Name::madeFrom:
        // Only in the metadata's extensions, where this program writes it.
        if (elementStack_.size() >= 3 && elementStack_[elementStack_.size() - 3] == Name::metadata)
            readMadeFrom(attributes);
        break;
    case Name::heartRate:
        // SportTracks writes the heart rate as a series of its own under
        // `extensions`: <heartRate time="…" bpm="…"/>.
        if (openHeartRateTrack_ > 0) {
            const auto time = attributes.find("time");
            const auto bpm = attributes.find("bpm");
            const auto when = time ? XmlValues::time(XmlValues::trimmed(*time)) : std::nullopt;
            const auto rate = bpm ? XmlValues::finiteNumber(XmlValues::trimmed(*bpm)) : std::nullopt;
            if (when && rate)
                heartRateReadings_.emplace_back(*when, *rate);
        }
        break;
    case Name::trkseg:
        // A trkseg outside a trk is ignored. Inside one, tracksOpened_ is at least 1, so the
        // subtraction below cannot wrap.
        if (openTrk_ > 0)
            parts_.push_back(Part{tracksOpened_ - 1, trackPoints_.size()});
        break;
    case Name::gpx:
        if (!creator_) {
            if (const auto value = attributes.find("creator"))
                creator_ = nonEmpty(XmlValues::trimmed(*value));
        }
        break;
    case Name::wpt:
        inWaypoint_ = true;
        // With no kind set, an ele or time inside the waypoint is not taken for a point's value.
        currentKind_.reset();
        currentWptLat_ = attributeNumber(attributes, "lat", &XmlValues::latitude);
        currentWptLon_ = attributeNumber(attributes, "lon", &XmlValues::longitude);
        currentWptName_.reset();
        currentWptType_.reset();
        currentWptSym_.reset();
        break;
    case Name::trkpt:
    case Name::rtept: {
        const auto lat = attributeNumber(attributes, "lat", &XmlValues::latitude);
        const auto lon = attributeNumber(attributes, "lon", &XmlValues::longitude);
        if (lat && lon) {
            // Setting the kind opens the point; without it the child values are ignored and the
            // end tag stores nothing.
            currentKind_ = name == Name::trkpt ? PointKind::track : PointKind::route;
            currentLat_ = lat;
            currentLon_ = lon;
            // The same fields serve one point after another, so a point without an altitude would
            // otherwise inherit the previous point's.
            currentEle_.reset();
            currentTime_.reset();
            currentHR_.reset();
            currentCadence_.reset();
            currentPower_.reset();
        } else {
            // A receiver that had no fix writes the point with its time and
            // altitude only: that point is left out, not the file.
            currentKind_.reset();
            const auto latText = attributes.find("lat");
            if (!unreadablePoint_)
                unreadablePoint_ = GPXParseError(GPXParseErrorKind::malformedCoordinates,
                                                 "lat=" + (latText ? std::string(*latText) : std::string("missing")));
        }
        break;
    }
    default: break;
    }
}

void GPXParserDelegate::characters(std::string_view text)
{
    // Appended, not assigned, since expat may deliver one run of text in several pieces.
    if (collectingText_)
        textBuffer_.append(text);
}

void GPXParserDelegate::endElement(const char*)
{
    // expat only delivers an end tag that matches the open element.
    const Name name = elementStack_.back();
    elementStack_.pop_back();
    // Text after a child still belongs to the enclosing element.
    collectingText_ = !elementStack_.empty() && readsText(elementStack_.back());
    if (name == Name::other) {
        textBuffer_.clear();
        return;
    }
    // This is a view into textBuffer_, so the buffer may only be cleared after the switch.
    const std::string_view text = XmlValues::trimmed(textBuffer_);
    // The element itself is off the stack; only the enclosing ones count.
    if (name == Name::trk)
        --openTrk_;
    if (name == Name::heartRateTrack)
        --openHeartRateTrack_;
    const bool insideTrk = openTrk_ > 0;

    switch (name) {
    // The waypoint comes first, then the track, where the first name with text wins. A name
    // elsewhere, such as the metadata's, is passed over.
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
    // Neither prefix nor parent is checked: hr, cad and power count at any depth inside an open
    // point, whichever extension wraps them.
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
            // An unreadable time keeps an earlier one of the same point, whereas an unreadable
            // number above clears its field.
            if (const auto t = XmlValues::time(text))
                currentTime_ = t;
        } else if (!inWaypoint_ && !fileTime_ && !elementStack_.empty()
                   && (elementStack_.back() == Name::gpx || elementStack_.back() == Name::metadata)) {
            // An unreadable time leaves fileTime_ empty, so a later one under gpx or metadata can
            // still supply it.
            fileTime_ = XmlValues::time(text);
        }
        break;
    case Name::trkpt:
    case Name::rtept:
        if (currentLat_ && currentLon_ && currentKind_) {
            auto& list = *currentKind_ == PointKind::track ? trackPoints_ : routePoints_;
            if (list.size() == list.capacity())
                makeRoom(list);
            list.push_back(TrackPoint{*currentLat_, *currentLon_, currentEle_, currentTime_, currentHR_,
                                      currentCadence_, currentPower_});
        }
        currentKind_.reset();
        break;
    // A waypoint lacking a readable latitude or longitude is left out without being noted in
    // unreadablePoint_.
    case Name::wpt:
        currentKind_.reset();
        inWaypoint_ = false;
        if (currentWptLat_ && currentWptLon_)
            waypoints_.push_back(
                ParsedWaypoint{currentWptName_, *currentWptLat_, *currentWptLon_, currentWptType_, currentWptSym_});
        break;
    default: break;
    }
    textBuffer_.clear();
}

namespace {

// Half open: `end` is one past the last point.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The tracks of a file, in its order, each as the spans of its segments.
std::vector<std::vector<Span>> tracksOf(const std::vector<GPXParserDelegate::Part>& parts, std::size_t pointCount)
{
    std::vector<std::vector<Span>> tracks;
    std::optional<std::size_t> lastTrack;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        // A part runs to the start of the next one. A trk with segments of 3 and 2 points gives
        // begins 0, 0 and 3 with 5 points in all: the first part is empty and skipped, leaving 0
        // to 3 and 3 to 5.
        const std::size_t end = k + 1 < parts.size() ? parts[k + 1].begin : pointCount;
        if (end == parts[k].begin)
            continue;
        if (parts[k].track != lastTrack)
            tracks.emplace_back();
        lastTrack = parts[k].track;
        tracks.back().push_back(Span{parts[k].begin, end});
    }
    return tracks;
}

// The first timestamp in file order, which need not be the earliest.
std::optional<Date> firstTime(const Track& points, const std::vector<Span>& spans)
{
    for (const Span& s : spans)
        for (std::size_t i = s.begin; i < s.end; ++i)
            if (points[i].timestamp)
                return *points[i].timestamp;
    return std::nullopt;
}

} // namespace

void GPXParserDelegate::orderTracks(ParsedTrack& track) const
{
    auto tracks = tracksOf(parts_, track.points.size());
    // Tracks recorded on other days may come in any order in the file; the
    // activity runs through them in time. Untimed tracks give no order.
    std::vector<std::pair<Date, std::size_t>> keys;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const auto time = firstTime(track.points, tracks[t]);
        if (!time) {
            // One track without a time empties the keys, which rules out any reordering below.
            keys.clear();
            break;
        }
        keys.emplace_back(*time, t);
    }
    if (keys.size() > 1 && !std::is_sorted(keys.begin(), keys.end())) {
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        Track ordered;
        ordered.reserve(track.points.size());
        std::vector<std::vector<Span>> reordered;
        for (const auto& key : keys) {
            std::vector<Span> spans;
            for (const Span& s : tracks[key.second]) {
                // The span is computed before the insert, while ordered.size() is still where the
                // segment will begin.
                spans.push_back(Span{ordered.size(), ordered.size() + (s.end - s.begin)});
                ordered.insert(ordered.end(), track.points.begin() + static_cast<std::ptrdiff_t>(s.begin),
                               track.points.begin() + static_cast<std::ptrdiff_t>(s.end));
            }
            reordered.push_back(std::move(spans));
        }
        track.points = std::move(ordered);
        tracks = std::move(reordered);
    }
    // Index 0 is not a break, so it is not noted. If a track at 0 to 3 starts at 10:00 and one at
    // 3 to 5 at 08:00, the new spans are 0 to 2 and 2 to 5, and partStarts gets 2.
    for (const auto& spans : tracks)
        for (const Span& s : spans)
            if (s.begin > 0)
                track.partStarts.push_back(s.begin);
}

void GPXParserDelegate::matchHeartRates(Track& points)
{
    if (heartRateReadings_.empty())
        return;
    // The binary search below needs the readings in time order, which the file does not promise.
    std::stable_sort(heartRateReadings_.begin(), heartRateReadings_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Farther than this from every reading, a point had no sensor in contact.
    constexpr double farthest = 30.0; // seconds
    for (TrackPoint& p : points) {
        // A point's own rate is kept, and a point without a time cannot be matched.
        if (p.heartRate || !p.timestamp)
            continue;
        const Date t = *p.timestamp;
        // Finds the first reading not earlier than the point; the nearest is either that one or
        // the one just before it.
        const auto after = std::lower_bound(heartRateReadings_.begin(), heartRateReadings_.end(), t,
                                            [](const auto& reading, Date time) { return reading.first < time; });
        std::optional<std::pair<double, double>> nearest; // distance in seconds, rate
        if (after != heartRateReadings_.end())
            nearest = std::pair{secondsBetween(t, after->first), after->second};
        if (after != heartRateReadings_.begin()) {
            const auto& before = *std::prev(after);
            const double gap = secondsBetween(before.first, t);
            // A tie goes to the earlier reading: with 120 at 10 s and 130 at 20 s, a point at 15 s
            // takes 120.
            if (!nearest || gap <= nearest->first)
                nearest = std::pair{gap, before.second};
        }
        // The limit is inclusive: a reading 30 s away still counts, one 31 s away does not.
        if (nearest && nearest->first <= farthest)
            p.heartRate = nearest->second;
    }
}

ParsedTrack GPXParserDelegate::record() &&
{
    ParsedTrack track;
    const bool fromTracks = !trackPoints_.empty();
    // Route points are used only when there is no track point at all. The chosen list is moved
    // out, so the delegate cannot be asked for a second record.
    track.points = std::move(fromTracks ? trackPoints_ : routePoints_);
    matchHeartRates(track.points);
    // parts_ holds indices into the track points, so it must not be applied to a route.
    if (fromTracks)
        orderTracks(track);
    settleTimesAndAltitudes(track);
    if (fileTime_) {
        track.summary.emplace();
        track.summary->startDate = fileTime_;
    }
    track.name = std::move(trackName_);
    track.activityHint = std::move(trackType_);
    track.waypoints = std::move(waypoints_);
    track.creator = std::move(creator_);
    track.madeFrom = std::move(madeFrom_);
    return track;
}

// Counterpart of the extern template in the header, which keeps other units from instantiating the
// scanner themselves; without this line they would have nothing to link to.
template class XmlPlainScanner<GPXParserDelegate>;

} // namespace corvel
