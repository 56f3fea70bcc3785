// Exported pages in a real browser: the folder of a real hike and of a real
// ride with heart rate is served on loopback with Leaflet 1.9.4 (npm's release, as the pages' SRI hashes ask) and opened
// in headless Chromium. The test reads the page back through a probe copy of
// index.html (the exported files stay as written): no script error, the
// track's polyline and markers on the map, the profile's hover moving the
// map's marker, and hostile names shown as text. A real route cut into
// stages is clicked through tab by tab, and a real three-stage raid site
// opened stage by stage from its shell, over loopback and from its folder
// (file://). Screenshots go to
// <build>/screens/page-*.png, route-page-*.png and raid-site-*.png.

// The FIT reader first: Qt's keyword macros would rewrite its members.
#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Track/TitleLimit.h"

#include <gtest/gtest.h>

#include "tests/support/TileServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QProcess>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/POICodec.h"
#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "CorvelRender/Pages/PageFolderWriter.h"
#include "CorvelRender/Pages/RaidSite.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "tests/Store/StoreTestSupport.h"
#include "tests/support/TextFile.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

// A name that would end a script element and start another if a page wrote it without escaping.
// The added script sets window.__pwned, which the probes read back; the carriage return, the
// ampersand and the quotes try the other escapes.
const std::string hostile = "Col </script><script>window.__pwned=1</script>\r& \"fin\"";

using test::readText;

// One flat 256 × 256 tile as PNG bytes. Its colour is nearly grey (the channels differ by 12 at
// most), far under the spreads of 70 and 110 by which saturatedPixels and trackBox recognise the
// track. A more colourful tile would be counted as track.
std::string tilePng()
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(225, 232, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Serves Leaflet's files, blank tiles and one exported folder, all on 127.0.0.1.
class PageServer {
public:
    // Registers the routes, binds a port, then serves from a thread of its own. The files are read
    // at each request, so the folder may still be empty here and be filled once the port is known.
    // The probe options are public members read by the handlers: set them before a page is asked
    // for.
    explicit PageServer(fs::path folder) : folder_(std::move(folder)), tile_(tilePng())
    {
        server_.Get(R"(/npm/leaflet@1\.9\.4/dist/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            // The release itself (npm's leaflet@1.9.4), whose bytes the pages' SRI hashes name.
            fs::path file = fs::path("/usr/lib/node_modules/leaflet/dist") / req.matches[1].str();
            if (req.matches[1].str().find("..") != std::string::npos || !fs::is_regular_file(file)) {
                res.status = 404;
                return;
            }
            std::string type = file.extension() == ".css" ? "text/css" : file.extension() == ".png" ? "image/png"
                                                                                                     : "application/javascript";
            // As the CDN does: a page opened from its folder (origin "null") may
            // load the release under its SRI hash and crossorigin attribute.
            res.set_header("Access-Control-Allow-Origin", "*");
            // A changed copy, which the integrity check must refuse.
            res.set_content(readText(file) + (tamperLeaflet ? "\n// changed\n" : ""), type);
        });
        // Tile requests get the same picture whatever layer or position their query names: the
        // tests look at the track, not at the ground below it.
        server_.Get("/wmts", [this](const httplib::Request&, httplib::Response& res) { res.set_content(tile_, "image/png"); });
        server_.Get(R"(/page/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::string rel = req.matches[1].str();
            // An address ending in a slash stands for the index page of that folder, as on an
            // ordinary web server.
            if (rel.empty() || rel.back() == '/')
                rel += "index.html";
            // probe.html does not exist on the disk: it is made at each request from the
            // index.html beside it. So apercu/probe.html is the probe copy of apercu/index.html,
            // and plain probe.html, whose parent path is empty, that of the folder's own index.
            if (rel == "probe.html" || rel.ends_with("/probe.html")) {
                fs::path index = folder_ / fs::path(rel).parent_path() / "index.html";
                std::string page = readText(index);
                // Planted before probe() runs and left out of the scripts it hands to allowed(),
                // so its hash is missing from the policy and the browser has to refuse it. If it
                // did run, window.__unhashed would say so.
                if (plantUnhashed)
                    page.insert(page.rfind("</body>"), "<script>window.__unhashed=1</script>");
                res.set_content(probe(std::move(page), probeScript), "text/html; charset=utf-8");
                return;
            }
            fs::path file = folder_ / rel;
            if (rel.find("..") != std::string::npos || !fs::is_regular_file(file)) {
                res.status = 404;
                return;
            }
            // Only pages and pictures are expected here: whatever is neither .html nor .png is
            // sent as a JPEG.
            std::string type = file.extension() == ".html" ? "text/html; charset=utf-8"
                               : file.extension() == ".png" ? "image/png"
                                                            : "image/jpeg";
            res.set_content(readText(file), type);
        });
        // The system picks a free port, which lets several servers and test processes run side by
        // side. Binding happens on this thread, so port_ has its value before the serving thread
        // starts and before base() can be called.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits until the thread is serving, so that a page may be requested, or the server
        // stopped again, as soon as the constructor returns.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~PageServer()
    {
        // Stopping first is what makes listen_after_bind return; the join would otherwise wait for
        // ever. The join in turn keeps the handlers from using the members after they are gone.
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The page with an error catcher first and, after its scripts, a probe
    // that hovers the profile and writes what it saw into the document.
    static std::string probe(std::string html, const std::string& customProbe = {})
    {
        // Errors, and every refusal of the page's security policy, are collected.
        const std::string catcher =
            "<script>window.__errors=[];window.addEventListener('error',function(e){window.__errors.push("
            "String(e.message||(e.target&&(e.target.src||e.target.href))||'error'));},true);"
            "document.addEventListener('securitypolicyviolation',function(e){window.__errors.push("
            "'CSP '+e.effectiveDirective+' '+e.blockedURI);});</script>";
        // Goes right behind the six characters of "<head>", so that it listens before the page's
        // own scripts and links are met; the page must have that tag without attributes. The error
        // listener works in the capture phase (the final true), because the failed load of a
        // script or a picture does not bubble up to the window.
        html.insert(html.find("<head>") + 6, catcher);
        // The activity page's probe, run 500 ms after the load. Paths without fill count as lines,
        // filled ones as circles. hover() sends a mouse move at a fraction of the chart's width
        // and returns the path data of the marker filled with the accent colour, so two positions
        // give two different strings when the marker follows. fillText is replaced for the first
        // hover only, to collect the axis labels drawn again by it. The result ends up as JSON in
        // a pre element, where probePage looks for it.
        const std::string probeScript = R"(<script>
window.addEventListener('load', function () { setTimeout(function () {
  var out = { errors: window.__errors, pwned: !!window.__pwned };
  var paths = Array.prototype.slice.call(document.querySelectorAll('#map path.leaflet-interactive'));
  out.lines = paths.filter(function (p) { return p.getAttribute('fill') === 'none'; }).length;
  out.circles = paths.filter(function (p) { return p.getAttribute('fill') !== 'none'; }).length;
  out.tooltips = Array.prototype.map.call(document.querySelectorAll('.corvel-poi-tip'), function (t) { return t.textContent; });
  out.title = document.querySelector('h1').textContent;
  out.tags = Array.prototype.map.call(document.querySelectorAll('.tag'), function (t) { return t.textContent; });
  var cv = document.getElementById('profile');
  function hover(f) {
    var r = cv.getBoundingClientRect();
    cv.dispatchEvent(new MouseEvent('mousemove', { clientX: r.left + r.width * f, clientY: r.top + 100, bubbles: true }));
    var accent = getComputedStyle(document.documentElement).getPropertyValue('--accent').trim().toLowerCase();
    var marks = paths.length, found = null;
    document.querySelectorAll('#map path.leaflet-interactive').forEach(function (p) {
      if ((p.getAttribute('fill') || '').toLowerCase() === accent) found = p.getAttribute('d');
    });
    return found;
  }
  if (cv) {
    // What the chart writes on its axes while it is drawn again for a hover.
    var texts = [], fill = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (t) {
      if (this.canvas === cv) texts.push(String(t));
      return fill.apply(this, arguments);
    };
    out.hoverA = hover(0.2);
    CanvasRenderingContext2D.prototype.fillText = fill;
    out.chartTexts = texts;
    out.hoverB = hover(0.8);
    out.tip = document.getElementById('profile-tip').textContent;
    cv.dispatchEvent(new MouseEvent('mouseleave', { bubbles: true }));
  }
  var pre = document.createElement('pre');
  pre.id = 'probe-result';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
}, 500); });
</script>)";
        // A custom script replaces the default probe altogether; the error catcher stays in both
        // cases, so window.__errors exists for either.
        const std::string probeText = customProbe.empty() ? probeScript : customProbe;
        // The last "</body>" is taken, as an earlier one could be part of a script or a text.
        html.insert(html.rfind("</body>"), probeText);
        // Both added scripts are inline, which the page's policy would refuse. Their hashes are
        // therefore added to it; the rest of the policy stays as exported and is still enforced.
        return allowed(std::move(html), {catcher, probeText});
    }
    /// The page whose security policy also lets the given script elements run.
    static std::string allowed(std::string html, const std::vector<std::string>& scripts)
    {
        const std::string directive = "script-src";
        const auto policy = html.find("http-equiv=\"Content-Security-Policy\"");
        // A page without a policy needs no permission for the added scripts and is returned as it
        // came.
        if (policy == std::string::npos)
            return html;
        std::string hashes;
        for (const std::string& element : scripts) {
            // The browser hashes the exact text between the tags, line breaks included. The body
            // thus starts after the first '>', which closes the opening tag, and ends at the last
            // closing tag; hashing the whole element would match nothing.
            const auto open = element.find('>') + 1;
            const auto close = element.rfind("</script>");
            const QByteArray body = QByteArray::fromStdString(element.substr(open, close - open));
            hashes += " 'sha256-" + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toBase64().toStdString() + "'";
        }
        // The search starts at the policy's own meta element, so a mention of the directive
        // earlier in the page is passed over. The hashes go directly behind the directive's name,
        // in front of the sources the page already lists, each with its leading space.
        const auto at = html.find(directive, policy);
        html.insert(at + directive.size(), hashes);
        return html;
    }
    /// When set, the probe pages run this script instead of the activity page's.
    std::string probeScript;
    /// The probe pages carry a script of their own that no policy names.
    bool plantUnhashed = false;
    /// Leaflet is served with a byte more than its release.
    std::atomic<bool> tamperLeaflet{false};

private:
    // Only the path is kept: what the folder holds is looked up at each request.
    fs::path folder_;
    // Encoded once in the constructor and sent for each tile.
    std::string tile_;
    httplib::Server server_;
    // Written before thread_ starts and not changed afterwards.
    int port_ = 0;
    // Runs the serving loop from the end of the constructor until the destructor stops it.
    std::thread thread_;
};

// The switches shared by probes and screenshots. The page's timers run on a virtual clock with a
// budget of 8000 ms, so a probe must have written its result by then: the one for a raid site
// opened from disk gives up waiting at 7000 ms for that reason. The profile folder keeps the
// browser's state out of the user's own.
QStringList chromiumArguments(const fs::path& profile)
{
    return {"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--no-first-run", "--hide-scrollbars",
            // Nothing but loopback, whatever a page asks for.
            "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--virtual-time-budget=8000",
            QString::fromStdString("--user-data-dir=" + profile.string())};
}

// Runs the browser to its end and returns what it wrote to its standard output. After 90 s of real
// time it is killed; the output is then cut short or empty, and probePage reports a missing
// result.
std::string runChromium(QStringList args)
{
    QProcess p;
    p.start("/usr/bin/chromium", args);
    if (!p.waitForFinished(90000)) {
        p.kill();
        // Waits once more after the kill, so that the process has ended before its QProcess is
        // destroyed and its profile folder used again.
        p.waitForFinished();
    }
    return p.readAllStandardOutput().toStdString();
}

// Opens the page, has the browser print the final DOM and takes the probe's JSON out of it. A page
// without the pre element gives null and an unreadable text gives a discarded value; neither is an
// object, so the callers' is_object() check covers both.
nlohmann::json probePage(const std::string& url, const fs::path& profile, const QStringList& extra = {})
{
    QStringList args = chromiumArguments(profile);
    // The extra switches follow the common ones, which lets a caller give one again with another
    // value, as the test of the silent tile server does with the virtual time budget.
    args << extra << "--dump-dom" << QString::fromStdString(url);
    std::string dom = runChromium(args);
    auto start = dom.find("<pre id=\"probe-result\">");
    if (start == std::string::npos)
        return nullptr;
    // 23 is the length of the opening tag searched for above, so start now points at the JSON's
    // first character.
    start += 23;
    std::string text = dom.substr(start, dom.find("</pre>", start) - start);
    // The DOM dump escapes the text's entities.
    for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
        // The ampersand comes last in the list: replaced first, it would turn "&amp;lt;", a page's
        // literal "&lt;", into "&lt;" and then into "<". Moving on by the length of the
        // replacement keeps a freshly written "&" from being read again as the start of an entity.
        std::size_t at = 0;
        while ((at = text.find(from, at)) != std::string::npos) {
            text.replace(at, std::string(from).size(), to);
            at += std::string(to).size();
        }
    }
    // Parsed without exceptions: broken JSON gives a value that is_object() refuses, and the test
    // ends with a message instead of a throw.
    return nlohmann::json::parse(text, nullptr, false);
}

// Pictures the page at a window size into the screens folder, under the given name. Nothing is
// checked here; a test that needs the picture must load it and look whether it is null, as the
// phone map test does.
void screenshot(const std::string& url, const fs::path& profile, const std::string& name, int width, int height = 2400,
                double scale = 1, bool dark = false)
{
    fs::create_directories(CORVEL_SCREENS_DIR);
    QStringList args = chromiumArguments(profile);
    if (dark)
        args << QStringLiteral("--force-dark-mode");
    // The factor is written as a whole number, so 2.0 becomes 2 and a fraction would be lost.
    if (scale != 1)
        args << QString::fromStdString("--force-device-scale-factor=" + std::to_string(static_cast<int>(scale)));
    args << QString::fromStdString("--window-size=" + std::to_string(width) + "," + std::to_string(height))
         << QString::fromStdString("--screenshot=" + (fs::path(CORVEL_SCREENS_DIR) / name).string())
         << QString::fromStdString(url);
    runChromium(args);
}

// Each inline script of the page, checked by node.
void expectScriptsParse(const std::string& html, const fs::path& dir)
{
    // Only elements that open with the bare "<script>" are taken. A script with attributes, such
    // as one loaded by src, is passed over, since its code is not in the page.
    std::size_t at = 0;
    int count = 0;
    while ((at = html.find("<script>", at)) != std::string::npos) {
        auto end = html.find("</script>", at);
        ASSERT_NE(end, std::string::npos);
        // Numbered within one call; the next call in the same folder starts again at 0 and
        // overwrites the files.
        fs::path file = dir / ("script-" + std::to_string(count++) + ".js");
        // The stream is a temporary, closed at the end of this statement, so node finds the file
        // complete. The 8 is the length of "<script>".
        std::ofstream(file) << html.substr(at + 8, end - at - 8);
        QProcess node;
        node.start("/usr/bin/node", {"--check", QString::fromStdString(file.string())});
        ASSERT_TRUE(node.waitForFinished(30000));
        EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
        // Goes on from the closing tag, so what stands inside a script is not searched for a
        // further one.
        at = end;
    }
    // A page that lost its inline scripts would have nothing to fail on, hence the minimum of two.
    EXPECT_GE(count, 2);
}

// A flat 800 × 500 picture in the given colour, used for covers and participants' portraits, as
// PNG bytes.
QByteArray coverPng(QColor color)
{
    QImage image(800, 500, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

std::vector<std::uint8_t> bytesOf(const QByteArray& b)
{
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

// Puts real tracks into the repository and exports pages from them into dir; both come with the
// fixture's bases. The store functions return summaries to build requests from, and exportPage
// writes the activity page into a folder that a PageServer serves.
class BrowserPages : public ::testing::Test, public test::StoreFixture {
protected:
    // Stores one activity whose title, notes, tags and first point of interest carry markup, so
    // that any page made from it shows whether names and texts are escaped. The row is created
    // first, because the notes and points are then written to it by id.
    ActivitySummary store(const ParsedTrack& track, ActivityType type, SourceFileFormat format, const char* file)
    {
        ActivityCreationPayload p = test::makePayload();
        p.title = hostile;
        p.activityType = type;
        p.sourceFileFormat = format;
        p.sourceFileName = file;
        p.sourceApp = track.creator;
        p.trackData = TrackPointCodec::encode(track.points);
        p.stats = ActivityStats::fromPoints(track.points);
        // A track without dates of its own keeps those of the prepared payload.
        p.startDate = track.startDate.value_or(p.startDate);
        p.endDate = track.endDate.value_or(p.endDate);
        repository.createActivity(p);
        repository.updateNotes(p.id, "Départ à l'aube.\n<b>pas gras</b>");
        // The hostile point lies halfway along the track and "Refuge" at its start, so both fall
        // within the distance whatever track is given.
        std::vector<TrackPOI> pois{TrackPOI{Uuid::random(), hostile, TrackPOI::Kind::pass, p.stats.distance / 2},
                                   TrackPOI{Uuid::random(), "Refuge", TrackPOI::Kind::city, 0}};
        repository.updatePOIData(p.id, POICodec::encode(pois));
        // Read back after the updates, so that the summary holds the notes and points just written
        // and not only what the payload had.
        ActivitySummary a = repository.fetchSummary(p.id).value();
        // The tags are put on the returned copy only and not written to the repository. A test
        // that fetches the summary again, as the one on phone widths does, has to set its own.
        a.tags = {"<b>gras</b>", "été"};
        return a;
    }

    /// A real hike as a route of three stages: a hostile point of interest
    /// and "Source", the second stage with notes and a cover.
    ActivitySummary storeStagedRoute(const ParsedTrack& hike)
    {
        const Track& track = hike.points;
        // EXPECT and not ASSERT, as gtest's ASSERT macros return without a value and this function
        // has one to return.
        EXPECT_GT(track.size(), 100u);
        ActivitySummary route = store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx");
        repository.updateIsCourse(route.id, true);
        // The waypoints and the stages below are placed by fractions of the point count, so the
        // same code suits a track of another length.
        const std::size_t n = track.size();
        auto at = [&](std::size_t i, std::optional<std::string> name, RouteWaypoint::Role role) {
            return RouteWaypoint{Uuid::random(), track[i].latitude, track[i].longitude, std::move(name), role};
        };
        // The stops at n/3 and 2n/3 are the ends of the first two stages. The hostile point at n/6
        // falls into the first stage and "Source" at n/2 into the second, which leaves the third
        // without a point of interest; the route test reads them in that order.
        std::vector<RouteWaypoint> waypoints{at(0, "Départ", RouteWaypoint::Role::shaping),
                                             at(n / 6, hostile, RouteWaypoint::Role::poi),
                                             at(n / 3, "Refuge", RouteWaypoint::Role::stageStop),
                                             at(n / 2, "Source", RouteWaypoint::Role::poi),
                                             at(2 * n / 3, "Village <b>", RouteWaypoint::Role::stageStop),
                                             at(n - 1, "Arrivée", RouteWaypoint::Role::shaping)};
        repository.updateRouteWaypointsData(route.id, RouteWaypointCodec::encode(waypoints));
        std::vector<Stage> stages(3);
        for (std::size_t i = 0; i < 3; ++i) {
            stages[i].id = Uuid::random();
            stages[i].activityId = route.id;
            stages[i].order = static_cast<std::int64_t>(i);
            // Neighbouring stages share a point: each starts where the one before it ended. With
            // 300 points they are 0–100, 100–200 and 200–299; the min keeps the last end on the
            // track, as 3 · n / 3 would lie one past it.
            stages[i].startIndex = static_cast<std::int64_t>(i * n / 3);
            stages[i].endIndex = static_cast<std::int64_t>(std::min(n - 1, (i + 1) * n / 3));
            // One day of 86400 s between stages, starting at midday UTC, so that most local times
            // still show the same day. The route test looks for "12 juil. 2025" on the first
            // stage.
            stages[i].plannedDate = dateFromSeconds(1752321600 + 86400.0 * static_cast<double>(i));
        }
        // The last stage gets no stop: it ends at the "Arrivée" waypoint, and the route test
        // expects that name in its title.
        stages[0].stopWaypointId = waypoints[2].id;
        stages[1].stopWaypointId = waypoints[4].id;
        // Only the second stage has notes and a cover, which is how the tests can tell that a
        // cover is shown for that stage and for no other.
        stages[1].notes = "Eau au refuge.\n<i>pas italique</i>";
        stages[1].coverImageData = bytesOf(coverPng(QColor(120, 160, 200)));
        repository.replaceStages(route.id, stages);
        // This summary was read before the course flag, the waypoints and the stages were written.
        // Callers take its id and fetch the summary again for their request.
        return route;
    }

    /// A real hike as a route of 30 stages, dated a day apart or not at all.
    ActivitySummary storeThirtyStageRoute(bool dated) { return storeManyStageRoute(30, dated, false); }

    /// A real hike as a route of `count` stages; with `covers`, each stage has
    /// its cover, its end a stop named after it and a point of interest a few
    /// points before it, as a planner marks the inn at the end of each day.
    ActivitySummary storeManyStageRoute(std::size_t count, bool dated, bool covers)
    {
        // The real track is cut into `count` ranges of nearly equal length. Without covers the
        // stages have neither stops nor waypoints, and the route keeps just the points of interest
        // that store() gave it.
        ParsedTrack hike = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx");
        ActivitySummary route = store(hike, ActivityType::hiking, SourceFileFormat::gpx, "Randonnée/2025/korita-zbevnica.gpx");
        repository.updateIsCourse(route.id, true);
        const Track& track = hike.points;
        const std::size_t n = track.size();
        std::vector<Stage> stages(count);
        std::vector<RouteWaypoint> waypoints;
        auto at = [&](std::size_t i, std::string name, RouteWaypoint::Role role) {
            return RouteWaypoint{Uuid::random(), track[i].latitude, track[i].longitude, std::move(name), role};
        };
        if (covers)
            waypoints.push_back(at(0, "Départ", RouteWaypoint::Role::shaping));
        // Encoded once and copied into each stage, which keeps the 60-stage route quick to set up.
        const QByteArray cover = covers ? coverPng(QColor(120, 160, 200)) : QByteArray();
        for (std::size_t i = 0; i < count; ++i) {
            stages[i].id = Uuid::random();
            stages[i].activityId = route.id;
            stages[i].order = static_cast<std::int64_t>(i);
            stages[i].startIndex = static_cast<std::int64_t>(i * n / count);
            // The same sharing of end points as in the three-stage route: a stage's end index is
            // the start index of the next one, and the last end is held at n − 1.
            stages[i].endIndex = static_cast<std::int64_t>(std::min(n - 1, (i + 1) * n / count));
            if (dated)
                stages[i].plannedDate = dateFromSeconds(1752321600 + 86400.0 * static_cast<double>(i));
            // What follows concerns only the routes with covers.
            if (!covers)
                continue;
            stages[i].coverImageData = bytesOf(cover);
            const auto end = static_cast<std::size_t>(stages[i].endIndex);
            // Two points before the stage's end, so the marker lands almost under the stage's
            // badge: the crowded case the covers test is about. The subtraction is unsigned, so a
            // stage must end at index 2 or later.
            waypoints.push_back(at(end - 2, "Gîte " + std::to_string(i + 1), RouteWaypoint::Role::poi));
            // The last stage has no stop of its own; its end is the "Arrivée" waypoint added after
            // the loop.
            if (i + 1 < count) {
                waypoints.push_back(at(end, "Halte " + std::to_string(i + 1), RouteWaypoint::Role::stageStop));
                // Taken from the waypoint just added, so the stage and the stop it ends at share
                // one id.
                stages[i].stopWaypointId = waypoints.back().id;
            }
        }
        if (covers) {
            waypoints.push_back(at(n - 1, "Arrivée", RouteWaypoint::Role::shaping));
            // Written after the loop, once the list holds the start, the points and stops in track
            // order, and the arrival.
            repository.updateRouteWaypointsData(route.id, RouteWaypointCodec::encode(waypoints));
        }
        repository.replaceStages(route.id, stages);
        return route;
    }

    // Builds the activity page with its map addresses pointing at the given port and writes it to
    // dir / name. The caller's server must serve that same folder and must already run, because
    // the port goes into the page. Leaflet comes from the same address as the tiles unless
    // leafletBase names another, which is how a test makes only one of the two fail.
    fs::path exportPage(const ActivitySummary& a, WebExportOptions options, const std::string& name,
                        const PageServer* serverForConfig, int port, const std::string& leafletBase = {})
    {
        (void)serverForConfig;
        ActivityPageRequest request;
        request.activity = a;
        request.layer = MapLayer::ignPlanV2;
        request.options = options;
        request.config.ignBase = "http://127.0.0.1:" + std::to_string(port);
        request.config.leafletBase = leafletBase.empty() ? request.config.ignBase : leafletBase;
        PageSources sources;
        // Gives the static page's map a flat picture of fixed size, whatever layer, area or track
        // is asked for, so building the page fetches no tile.
        sources.mapPicture = [](MapLayer, MapRect, const TrackOverlayInput&, int, QColor) {
            QImage image(1600, 1000, QImage::Format_RGB32);
            image.fill(QColor(210, 225, 205));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return std::optional<QByteArray>(bytes);
        };
        auto out = Pages::renderActivityPage(request, repository, sources);
        fs::path folder = dir / name;
        PageFolderWriter::write(folder, out.files, true);
        return folder;
    }
};

// The port must be known before the page is built (it is in the page's
// addresses), so the server is started on an empty folder and the page
// written into that folder afterwards.
struct Served {
    fs::path folder;
    std::unique_ptr<PageServer> server;
};

} // namespace

// The phone widths, scripts and failures have a suite of their own, so that
// CTest runs the two halves of these long browser tests side by side.
class PhoneBrowserPages : public BrowserPages {};

namespace {

// The interactive chart's axis labels ("1200 m" up the side, "2.5" along the
// bottom): on each axis at least two, one round step (1, 2 or 5 × 10^k) apart,
// each a whole number of steps.
void expectRoundTicks(const nlohmann::json& texts)
{
    // Sorts the texts the chart drew into the two axes: a number followed by " m" belongs to the
    // height axis, a bare number to the distance axis. Texts of another form, such as a heart-rate
    // label with its unit, match neither and are left out.
    std::vector<double> up, along;
    static const std::regex number("^(-?[0-9]+(?:\\.[0-9]+)?)( m)?$");
    for (const auto& t : texts) {
        std::smatch match;
        const std::string text = t.get<std::string>();
        if (std::regex_match(text, match, number))
            (match[2].matched ? up : along).push_back(std::stod(match[1].str()));
    }
    for (const auto* axis : {&up, &along}) {
        // One label alone would show no step to check.
        ASSERT_GE(axis->size(), 2u) << texts.dump();
        // The step is read from the first two labels, so the labels have to be drawn in rising
        // order; the comparison below then holds the others to it.
        const double step = (*axis)[1] - (*axis)[0];
        ASSERT_GT(step, 0) << texts.dump();
        // Divides the step by the power of ten at or below it: 200 has a logarithm of about 2.3,
        // floors to 2 and gives 200 / 100 = 2, while a step of 250 would give 2.5 and fail. The
        // 1e-9 keeps an exact power such as 1000 from flooring one too low through rounding.
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        EXPECT_TRUE(std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 || std::abs(mantissa - 5) < 1e-6)
            << step << " in " << texts.dump();
        for (std::size_t i = 0; i < axis->size(); ++i) {
            // A round step is not enough, as labels could start anywhere: 1200 with a step of 200
            // is 6 steps and passes, 1250 would be 6.25 and fail.
            const double steps = (*axis)[i] / step;
            EXPECT_NEAR(steps, std::round(steps), 1e-6) << (*axis)[i] << " in " << texts.dump();
            // Also catches a label missing in the middle, which would leave a gap of two steps.
            if (i > 0)
                EXPECT_NEAR((*axis)[i] - (*axis)[i - 1], step, step * 1e-6) << texts.dump();
        }
    }
}

} // namespace

// Takes each activity through the whole path: stored, exported, served, opened in the browser and
// read back through the default probe. The hike comes from a GPX file and the ride from a FIT
// file, so the page is tried with both readers' tracks.
TEST_F(BrowserPages, RealHikeAndRideWorkInHeadlessChromium)
{
    ParsedTrack hike = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx");
    ParsedTrack ride = FITParser{}.parseFile(fs::path(CORVEL_REALDATA_DIR) / "python-fitparse" / "garmin-edge-500-activity.fit");
    ASSERT_GT(hike.points.size(), 100u);
    ASSERT_GT(ride.points.size(), 100u);
    // Makes sure that the ride really brings heart rates, so that the page is also built from a
    // track with sensor values.
    ASSERT_TRUE(std::any_of(ride.points.begin(), ride.points.end(), [](const TrackPoint& p) { return p.heartRate.has_value(); }));

    struct Case {
        ActivitySummary activity;
        const char* name;
    };
    const Case cases[] = {
        {store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx"), "hike"},
        {store(ride, ActivityType::cyclingRoad, SourceFileFormat::fit, "garmin-edge-500-activity.fit"), "ride"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = dir / c.name;
        fs::create_directories(folder);
        // Started on the still empty folder, because its port has to be known for the export two
        // lines below.
        PageServer server(folder);
        // The port is the number behind the last colon of the server's address.
        int port = std::stoi(server.base().substr(server.base().rfind(':') + 1));
        exportPage(c.activity, WebExportOptions{}, c.name, &server, port);
        std::string html = readText(folder / "index.html");
        expectScriptsParse(html, dir.path());

        // Each case has a browser profile of its own, so nothing cached by the first page can
        // serve the second.
        nlohmann::json r = probePage(server.base() + "/page/probe.html", dir / (std::string("profile-") + c.name));
        ASSERT_TRUE(r.is_object()) << "no probe result";
        EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
        EXPECT_FALSE(r["pwned"].get<bool>());
        EXPECT_GE(r["lines"].get<int>(), 1);
        EXPECT_GE(r["circles"].get<int>(), 2);  // start and end
        // The title is read as textContent: finding the tags in it means that they were shown as
        // text. Had they been parsed as markup, they would be missing here.
        EXPECT_EQ(r["title"].get<std::string>().find("</script><script>window.__pwned=1</script>") != std::string::npos,
                  true) << r["title"];
        EXPECT_EQ(r["tags"][0], "<b>gras</b>");
        bool hostileTooltip = false;
        // The points' order on the page is not assumed: one tooltip with the hostile name is
        // enough.
        for (const auto& t : r["tooltips"])
            hostileTooltip = hostileTooltip || t.get<std::string>().find("</script><script>") != std::string::npos;
        EXPECT_TRUE(hostileTooltip) << r["tooltips"].dump();
        // hover() gives null when no marker has the accent colour, so a string shows that hovering
        // the chart put a marker on the map.
        ASSERT_TRUE(r["hoverA"].is_string()) << r.dump();
        ASSERT_TRUE(r["hoverB"].is_string());
        // Different path data at 20 % and 80 % of the chart's width: the marker moved along the
        // track with the pointer.
        EXPECT_NE(r["hoverA"], r["hoverB"]);
        EXPECT_NE(r["tip"].get<std::string>().find(" m"), std::string::npos);
        expectRoundTicks(r["chartTexts"]);

        // Pictures are taken of index.html itself, without probe or catcher.
        screenshot(server.base() + "/page/index.html", dir / "shots", std::string("page-") + c.name + "-interactive-desktop.png", 1280);
        screenshot(server.base() + "/page/index.html", dir / "shots", std::string("page-") + c.name + "-interactive-phone.png", 390);
    }
}

// A map server that sends no tile (nothing listens at its address, or it
// takes the requests and never answers): the interactive map draws the track
// and says, over it, that its background could not be loaded; a map whose
// tiles come says nothing.
TEST_F(BrowserPages, AMapServerThatSendsNoTileIsSaidOverTheTrack)
{
    ParsedTrack hike = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx");
    const ActivitySummary activity = store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx");
    // Looks for the note every 100 ms and writes its result as soon as it appears, or after the
    // 40th look, about 4 s, with a null note. The served case takes the second way out, which is
    // what shows that no note came up in that time.
    const std::string noteProbe = R"(<script>
window.addEventListener('load', function () {
  var waited = 0, timer = setInterval(function () {
    var note = document.querySelector('#map .map-note');
    if (!note && ++waited < 40) return;
    clearInterval(timer);
    var out = { errors: window.__errors, note: note ? note.textContent : null,
                lines: document.querySelectorAll('#map path.leaflet-interactive').length,
                tiles: document.querySelectorAll('#map img.leaflet-tile-loaded').length };
    var pre = document.createElement('pre');
    pre.id = 'probe-result';
    pre.textContent = JSON.stringify(out);
    document.body.appendChild(pre);
  }, 100);
});
</script>)";
    int closedPort = 0;
    {
        // A server is started only to be given a free port and is gone at the end of this block,
        // which leaves an address where connections are refused.
        fs::create_directories(dir / "gone");
        PageServer gone(dir / "gone");
        closedPort = std::stoi(gone.base().substr(gone.base().rfind(':') + 1));
    }
    // A server that never answers is said once the page has waited its 10 s
    // for a first tile. Its tiles hold the page's load and stop the browser's
    // virtual clock: the page is read after 30 s of real time instead, which
    // leaves a browser slow to start on a loaded machine its 10 s and more.
    std::string longProbe = noteProbe;
    // The changed limit gives 280 looks at 100 ms, or 28 s, just within the 30 s after which the
    // browser prints the page. The replaced texts must keep the lengths given here, 13 and 6
    // characters: whoever rewords the probe has to adapt them.
    longProbe.replace(longProbe.find("++waited < 40"), 13, "++waited < 280");
    // The load event waits for the tiles, which do not come in this case, so the probe starts from
    // the parsed document.
    longProbe.replace(longProbe.find("'load'"), 6, "'DOMContentLoaded'");
    const QStringList realTime{"--virtual-time-budget=0", "--timeout=30000"};
    test::TileServer silent;
    // The three cases are a refused connection, a connection without an answer, and tiles that
    // arrive; the last one is the check that the note is not simply always there.
    for (const std::string name : {"no-tiles", "silent-tiles", "tiles-served"}) {
        SCOPED_TRACE(name);
        const bool served = name == "tiles-served";
        fs::path folder = dir / name;
        fs::create_directories(folder);
        PageServer server(folder);
        silent.hold(name == "silent-tiles");
        // Only the tiles' address changes between the cases. The page itself comes from its own
        // server in each of them.
        const int port = served                    ? std::stoi(server.base().substr(server.base().rfind(':') + 1))
                         : name == "silent-tiles" ? silent.port()
                                                  : closedPort;
        // Leaflet is taken from the page's server even when the tiles fail, so that the map can
        // start and draw its track; a missing library is the subject of another test.
        exportPage(activity, WebExportOptions{}, name, &server, port, server.base());
        server.probeScript = name == "silent-tiles" ? longProbe : noteProbe;
        nlohmann::json r = probePage(server.base() + "/page/probe.html", dir / ("profile-" + name),
                                     name == "silent-tiles" ? realTime : QStringList{});
        ASSERT_TRUE(r.is_object()) << "no probe result";
        EXPECT_GE(r["lines"].get<int>(), 1);
        if (served) {
            // With tiles on the map, the probe must have waited its full time without seeing a
            // note.
            EXPECT_TRUE(r["note"].is_null()) << r.dump();
            EXPECT_GT(r["tiles"].get<int>(), 0);
        } else {
            ASSERT_TRUE(r["note"].is_string()) << r.dump();
            EXPECT_NE(r["note"].get<std::string>().find("Fond de carte indisponible"), std::string::npos);
            EXPECT_EQ(r["tiles"], 0);
            if (name == "silent-tiles") {
                // Shows that the page did ask this server for tiles; a wrong address would bring
                // up the same note for another reason.
                EXPECT_GT(silent.requestCount(), 0u);
                silent.hold(false);
                continue;
            }
            screenshot(server.base() + "/page/index.html", dir / "shots", "page-interactive-no-tiles.png", 1280, 1400);
        }
    }
}

// The page with a picture for its map and pictures for its charts: it must not load Leaflet, and
// it must still run without a script error.
TEST_F(BrowserPages, StaticPageOfARealRideAndItsCharts)
{
    ParsedTrack ride = FITParser{}.parseFile(fs::path(CORVEL_REALDATA_DIR) / "python-fitparse" / "garmin-edge-500-activity.fit");
    ActivitySummary a = store(ride, ActivityType::cyclingRoad, SourceFileFormat::fit, "garmin-edge-500-activity.fit");
    fs::path folder = dir / "static";
    fs::create_directories(folder);
    PageServer server(folder);
    int port = std::stoi(server.base().substr(server.base().rfind(':') + 1));
    WebExportOptions options{WebExportOptions::MapRendering::staticImage, WebExportOptions::ProfileRendering::staticImage,
                             WebExportOptions::Output::folder, true, true};
    exportPage(a, options, "static", &server, port);
    std::string html = readText(folder / "index.html");
    EXPECT_EQ(html.find("leaflet.js"), std::string::npos);
    // The ride's points have times, so a chart over time is made beside the one over distance.
    EXPECT_NE(html.find("images/profil-temps.png"), std::string::npos);
    // Only errors are read here. The default probe finds no interactive map or canvas on this page
    // and leaves the hover part out.
    nlohmann::json r = probePage(server.base() + "/page/probe.html", dir / "profile-static");
    ASSERT_TRUE(r.is_object());
    EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
    fs::create_directories(CORVEL_SCREENS_DIR);
    // The two charts are kept for viewing. A copy from an earlier run is replaced, as copy_file
    // would otherwise report the existing file as an error.
    for (const char* chart : {"profil-distance.png", "profil-temps.png"})
        fs::copy_file(folder / "images" / chart, fs::path(CORVEL_SCREENS_DIR) / (std::string("page-chart-") + chart),
                      fs::copy_options::overwrite_existing);
    screenshot(server.base() + "/page/index.html", dir / "shots", "page-ride-static-desktop.png", 1280);
    screenshot(server.base() + "/page/index.html", dir / "shots", "page-ride-static-phone.png", 390);
}

// ---- The route page and the raid site

namespace {

// Clicks through the route page as a reader would: the stage list, each
// stage (its profile, its map, its points of interest), a hover on the stage
// profile, the whole-route profile and its map, the information tab.
const std::string routeProbe = R"(<script>
window.addEventListener('load', function () {
  function q(s) { return document.querySelector(s); }
  function all(s) { return document.querySelectorAll(s).length; }
  var out = { errors: window.__errors, pwned: !!window.__pwned, stages: [] };
  var steps = [function () {
    out.routeLines = all('#map path.leaflet-interactive');
    out.badges = all('#map .rm-badge');
    out.dots = all('#map .rm-dot');
    q('.tabitem[data-tab="etapes"]').click();
    out.etapes = q('#tab-etapes').classList.contains('active') && !q('#tab-carte').classList.contains('active');
    out.rows = all('.st-row');
  }];
  // Each stage opened from its row; its map is read once it has fitted.
  Array.prototype.forEach.call(document.querySelectorAll('.st-row'), function (row) {
    steps.push(function () { q('.tabitem[data-tab="etapes"]').click(); row.click(); });
    steps.push(function () {
      out.stages.push({ title: q('#ed-title').textContent, meta: q('#ed-meta').textContent,
        profilePaths: all('#ed-profile svg path'), mapLines: all('#stage-map path.leaflet-interactive'),
        pois: Array.prototype.map.call(document.querySelectorAll('#ed-pois .ed-poi'), function (p) { return p.textContent; }),
        cover: !q('#ed-cover').hidden, prev: q('#ed-prev').style.visibility, next: q('#ed-next').style.visibility,
        listHidden: q('#etapes-list').hidden });
    });
  });
  steps.push(function () {
    var prof = q('#ed-profile'), r = prof.getBoundingClientRect();
    var before = all('#stage-map path.leaflet-interactive');
    prof.dispatchEvent(new MouseEvent('mousemove', { clientX: r.left + r.width * 0.5, clientY: r.top + 20, bubbles: true }));
    out.hoverMarker = all('#stage-map path.leaflet-interactive') - before;
    out.hoverLine = q('#ed-profile .prof-x') ? q('#ed-profile .prof-x').style.display : '';
    q('.tabitem[data-tab="profil"]').click();
  });
  steps.push(function () {
    out.profil = q('#tab-profil').classList.contains('active');
    out.globalPaths = all('#global-profile svg path');
    out.profilLines = all('#profil-map path.leaflet-interactive');
    q('.tabitem[data-tab="infos"]').click();
    out.cards = all('#tab-infos .card');
    out.infosTitle = q('#tab-infos .tv-head h2').textContent;
    out.headings = Array.prototype.map.call(document.querySelectorAll('h1'), function (h) { return h.className; });
    q('.tabitem[data-tab="carte"]').click();
    out.carte = q('#tab-carte').classList.contains('active');
    var pre = document.createElement('pre');
    pre.id = 'probe-result';
    pre.textContent = JSON.stringify(out);
    document.body.appendChild(pre);
  });
  var k = 0;
  (function next() { if (k < steps.length) { steps[k++](); setTimeout(next, 200); } })();
});
</script>)";

// Opens the second stage and lets its map settle, for a picture.
const std::string routeStageShot = R"(<script>
window.addEventListener('load', function () { setTimeout(function () {
  document.querySelector('.tabitem[data-tab="etapes"]').click();
  window.__openStage(1);
}, 300); });
</script>)";

// The raid shell in split view: each navigation entry is clicked in turn and
// the frame's page read once it has loaded.
const std::string raidShellProbe = R"(<script>
window.addEventListener('load', function () {
  var out = { errors: window.__errors, pages: [] };
  var frame = document.getElementById('stageframe');
  var entries = Array.prototype.slice.call(document.querySelectorAll('.nav'));
  out.entries = entries.map(function (e) { return e.textContent; });
  var i = 0;
  function finish() {
    var pre = document.createElement('pre');
    pre.id = 'probe-result';
    pre.textContent = JSON.stringify(out);
    document.body.appendChild(pre);
  }
  function read() {
    setTimeout(function () {
      var d = frame.contentDocument;
      out.pages.push({ target: entries[i].getAttribute('data-target'), active: entries[i].classList.contains('active'),
        title: d.title, h1: d.querySelector('h1') ? d.querySelector('h1').textContent : '',
        lines: d.querySelectorAll('#map path.leaflet-interactive').length });
      i++;
      if (i < entries.length) { frame.addEventListener('load', read, { once: true }); entries[i].click(); } else finish();
    }, 600);
  }
  out.initial = frame.getAttribute('src');
  frame.addEventListener('load', read, { once: true });
  entries[0].click();
});
</script>)";

// Counts what the raid's overview shows: track lines, legend entries, figure cards, participants,
// and whether an element of class corvel-fs is there. The legend is read as text so that its order
// can be checked.
const std::string raidOverviewProbe = R"(<script>
window.addEventListener('load', function () { setTimeout(function () {
  var out = { errors: window.__errors, pwned: !!window.__pwned };
  out.lines = document.querySelectorAll('#map path.leaflet-interactive').length;
  out.legend = Array.prototype.map.call(document.querySelectorAll('.legend .li'), function (l) { return l.textContent; });
  out.cards = document.querySelectorAll('.metrics .card').length;
  out.participants = document.querySelectorAll('.pp').length;
  out.fs = !!document.querySelector('.corvel-fs');
  var pre = document.createElement('pre');
  pre.id = 'probe-result';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
}, 500); });
</script>)";

} // namespace

// Opens a route of three stages and works through its tabs by clicks, then compares what each
// stage showed with what storeStagedRoute put into the repository.
TEST_F(BrowserPages, RealStagedRouteSwitchesTabsAndShowsEveryStage)
{
    ParsedTrack hike = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx");
    const ActivitySummary route = storeStagedRoute(hike);

    fs::path folder = dir / "route";
    fs::create_directories(folder);
    PageServer server(folder);
    RoutePageRequest request;
    // Fetched anew, since the summary returned by storeStagedRoute is older than the route's
    // stages and waypoints.
    request.route = repository.fetchSummary(route.id).value();
    request.layer = MapLayer::ignPlanV2;
    request.config.leafletBase = server.base();
    request.config.ignBase = server.base();
    auto out = Pages::renderRoutePage(request, repository);
    PageFolderWriter::write(folder, out.files, true);
    std::string html = readText(folder / "index.html");
    expectScriptsParse(html, dir.path());

    // The script goes into the probe copy when the page is requested, so it is set before the
    // browser is started.
    server.probeScript = routeProbe;
    nlohmann::json r = probePage(server.base() + "/page/probe.html", dir / "profile-route");
    ASSERT_TRUE(r.is_object()) << "no probe result";
    EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
    EXPECT_FALSE(r["pwned"].get<bool>());
    // One line and one badge for each stage, and one dot for each of the two points of interest;
    // the stops have no dot of their own.
    EXPECT_EQ(r["routeLines"], 3);
    EXPECT_EQ(r["badges"], 3);
    EXPECT_EQ(r["dots"], 2);
    EXPECT_TRUE(r["etapes"].get<bool>());
    EXPECT_EQ(r["rows"], 3);
    ASSERT_EQ(r["stages"].size(), 3u) << r.dump();
    // The titles join the names of the waypoints at both ends of a stage. "<b>" must come out as
    // text, like the hostile names.
    const char* titles[] = {"Départ → Refuge", "Refuge → Village <b>", "Village <b> → Arrivée"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& s = r["stages"][i];
        EXPECT_EQ(s["title"], titles[i]);
        EXPECT_GE(s["profilePaths"].get<int>(), 3);  // slope bands and the line
        EXPECT_EQ(s["mapLines"], 3);                  // the stage and the two others in grey
        EXPECT_TRUE(s["listHidden"].get<bool>());
        EXPECT_EQ(s["cover"].get<bool>(), i == 1);
        // The first stage has nothing before it and the last nothing after it. The probe reads the
        // CSS visibility, so the button keeps its room while hidden.
        EXPECT_EQ(s["prev"], i == 0 ? "hidden" : "visible");
        EXPECT_EQ(s["next"], i == 2 ? "hidden" : "visible");
    }
    EXPECT_NE(r["stages"][0]["meta"].get<std::string>().find("12 juil. 2025"), std::string::npos);
    // A stage lists its own points only: the hostile one lies at a sixth of the track and "Source"
    // at half, in the first and the second stage.
    EXPECT_EQ(r["stages"][0]["pois"][0], "📍 " + hostile);
    EXPECT_EQ(r["stages"][1]["pois"][0], "📍 Source");
    // The difference between the paths on the stage's map before and after the hover: exactly one
    // marker was added.
    EXPECT_EQ(r["hoverMarker"], 1);
    EXPECT_EQ(r["hoverLine"], "block");
    EXPECT_TRUE(r["profil"].get<bool>());
    EXPECT_EQ(r["globalPaths"], 6);  // area and line of each stage
    EXPECT_EQ(r["profilLines"], 3);
    EXPECT_EQ(r["cards"], 4);
    // The information tab's title is the activity's hostile title, again found whole as text.
    EXPECT_NE(r["infosTitle"].get<std::string>().find("</script><script>window.__pwned=1</script>"), std::string::npos);
    // One top heading, the route's title; the tabs' headings come under it.
    ASSERT_EQ(r["headings"].size(), 1u) << r["headings"].dump();
    EXPECT_EQ(r["headings"][0], "mb-title");
    EXPECT_TRUE(r["carte"].get<bool>());

    screenshot(server.base() + "/page/index.html", dir / "shots", "route-page-map-phone.png", 390, 844);
    screenshot(server.base() + "/page/index.html", dir / "shots", "route-page-map-desktop.png", 1280, 800);
    // This script writes no result; it opens the second stage for the two pictures below, which
    // are therefore taken of the probe copy instead of index.html.
    server.probeScript = routeStageShot;
    screenshot(server.base() + "/page/probe.html", dir / "shots", "route-page-stage-phone.png", 390, 844);
    screenshot(server.base() + "/page/probe.html", dir / "shots", "route-page-stage-desktop.png", 1280, 800);
}

// Builds a raid site from three stored activities and opens it in two ways: the overview page
// alone, then the shell, whose entries load the overview and each stage into its frame.
TEST_F(BrowserPages, RealThreeStageRaidOpensEachStageFromTheShell)
{
    ParsedTrack hike = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx");
    ParsedTrack ride = FITParser{}.parseFile(fs::path(CORVEL_REALDATA_DIR) / "python-fitparse" / "garmin-edge-500-activity.fit");
    RaidSiteRequest request;
    request.raid.id = Uuid::random();
    request.raid.name = "Traversée <i>d'été</i>";
    request.raid.subtitle = "Trois jours";
    request.raid.place = "Alpes";
    request.raid.notes = "Carnet privé";
    request.raid.startDate = dateFromSeconds(1752321600);
    request.raid.endDate = dateFromSeconds(1752494400);
    request.raid.coverImageData = bytesOf(coverPng(QColor(90, 140, 110)));
    request.raid.participants = {RaidParticipant{Uuid::random(), "Anne", bytesOf(coverPng(QColor(200, 90, 90)))},
                                 RaidParticipant{Uuid::random(), "Bruno", std::nullopt}};
    // The hike is stored twice, under two ids, so the first and the third stage have the same
    // track but are activities of their own.
    request.activities = {store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx"),
                          store(ride, ActivityType::cyclingRoad, SourceFileFormat::fit, "garmin-edge-500-activity.fit"),
                          store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx")};
    // The raid has notes but the export is told to leave them out; the check on "Carnet privé"
    // further down looks for them in the overview page.
    request.options.includeNotes = false;
    request.layer = MapLayer::ignPlanV2;

    fs::path folder = dir / "raid";
    fs::create_directories(folder);
    PageServer server(folder);
    request.config.leafletBase = server.base();
    request.config.ignBase = server.base();
    auto out = Pages::renderRaidSite(request, repository);
    PageFolderWriter::write(folder, out.files, true);
    // The two pages are joined so that their scripts are counted together against the minimum of
    // two.
    expectScriptsParse(readText(folder / "apercu" / "index.html") + readText(folder / "index.html"), dir.path());
    EXPECT_EQ(readText(folder / "apercu" / "index.html").find("Carnet privé"), std::string::npos);

    // The probe for the overview is asked for as apercu/probe.html, which the server makes from
    // the index.html in that folder.
    server.probeScript = raidOverviewProbe;
    nlohmann::json o = probePage(server.base() + "/page/apercu/probe.html", dir / "profile-raid-overview");
    ASSERT_TRUE(o.is_object()) << "no overview probe result";
    EXPECT_TRUE(o["errors"].empty()) << o["errors"].dump();
    EXPECT_EQ(o["lines"], 3);
    EXPECT_EQ(o["cards"], 6);
    EXPECT_EQ(o["participants"], 2);
    EXPECT_TRUE(o["fs"].get<bool>());
    ASSERT_EQ(o["legend"].size(), 3u);
    // rfind with position 0 can only match at the very start, so this tests that the entry begins
    // with the day's number.
    EXPECT_EQ(o["legend"][0].get<std::string>().rfind("J1 · ", 0), 0u);

    // The server stays the same and only its probe changes; the shell is the index at the top of
    // the folder.
    server.probeScript = raidShellProbe;
    // Wide enough for the split view.
    nlohmann::json s = probePage(server.base() + "/page/probe.html", dir / "profile-raid-shell", {"--window-size=1280,900"});
    ASSERT_TRUE(s.is_object()) << "no shell probe result";
    EXPECT_TRUE(s["errors"].empty()) << s["errors"].dump();
    EXPECT_EQ(s["initial"], "apercu/index.html");
    // Four pages: the overview and three stages. The shell probe adds a page only once the frame
    // has loaded it, so a shorter list means that an entry opened nothing.
    ASSERT_EQ(s["pages"].size(), 4u) << s.dump();
    EXPECT_EQ(s["pages"][0]["target"], "apercu/index.html");
    EXPECT_EQ(s["pages"][0]["lines"], 3);
    for (std::size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& p = s["pages"][i];
        EXPECT_EQ(p["target"], "etape-" + std::to_string(i) + "/index.html");
        EXPECT_TRUE(p["active"].get<bool>());
        // The stages carry the hostile title given by store(), read here from the heading of the
        // page inside the frame.
        EXPECT_NE(p["h1"].get<std::string>().find("</script><script>window.__pwned=1</script>"), std::string::npos);
        EXPECT_GE(p["lines"].get<int>(), 1);
    }

    screenshot(server.base() + "/page/index.html", dir / "shots", "raid-site-overview-desktop.png", 1280, 900);
    screenshot(server.base() + "/page/index.html", dir / "shots", "raid-site-nav-phone.png", 390, 844);
    screenshot(server.base() + "/page/etape-2/index.html", dir / "shots", "raid-site-stage-desktop.png", 1280, 1400);
}

// How wide the page is against the window, and what runs past its edge.
const std::string widthProbe = R"(<script>
window.addEventListener('load', function () { setTimeout(function () {
  var w = window.innerWidth;
  var out = { errors: window.__errors, width: w, scroll: document.documentElement.scrollWidth, wide: [], unhashed: !!window.__unhashed };
  document.querySelectorAll('body *').forEach(function (e) {
    if (e.closest('.leaflet-pane')) return;
    var r = e.getBoundingClientRect();
    if (r.width > 0 && r.right > w + 1 && out.wide.length < 10)
      out.wide.push(e.tagName + '.' + e.className + ' ' + Math.round(r.right));
  });
  var zin = document.querySelector('.leaflet-control-zoom-in');
  var zout = document.querySelector('.leaflet-control-zoom-out');
  var credit = document.querySelector('.leaflet-control-attribution a[href="https://leafletjs.com"]');
  out.leaflet = window.L ? L.version : null;
  if (zin) out.zoom = [zin.title, zin.getAttribute('aria-label'), zout.title, zout.getAttribute('aria-label'),
                       credit ? credit.title : ''];
  var pre = document.createElement('pre');
  pre.id = 'probe-result';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
}, 900); });
</script>)";

// A 300-character link without a break and a long title: every kind of page
// fits a phone's width, from 320 px; and its maps' controls read French.
TEST_F(PhoneBrowserPages, EveryKindOfPageFitsAPhonesWidth)
{
    ParsedTrack hike = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx");
    ASSERT_GT(hike.points.size(), 100u);
    // The fixed part has 19 characters and the 281 letters bring it to 300. A link offers hardly
    // any place to break a line, so the page has to force a break to stay narrow.
    const std::string link = "https://exemple.fr/" + std::string(281, 'a');
    ASSERT_EQ(link.size(), 300u);
    // Tries both cases of a long title: many ordinary words, and one very long word with no space
    // in it.
    const std::string title = "Traversée intégrale des crêtes du Vercors par les hauts plateaux "
                              "Grandeuroutedescrêtesduvercorsparleshautsplateauxsansespace";
    const std::string notes = "Trace : " + link + "\nDépart à l'aube.";

    ActivitySummary activity = store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx");
    repository.updateNotes(activity.id, notes);
    // Fetched again for the new notes. The title and the tags set below exist only on this copy,
    // which is what the page is built from.
    activity = repository.fetchSummary(activity.id).value();
    activity.title = title;
    // A tag of 60 letters without a break, wider than a phone when set on one line.
    activity.tags = {std::string(60, 't')};

    struct Page {
        std::string name;
        PageServer* server;
        std::string path;  ///< under the folder, without "index.html"
        fs::path folder;
    };
    // Built first and opened in one loop below, so that the same checks apply to each kind of
    // page.
    std::vector<Page> pages;
    // Held by pointer, so a server stays at its address while the vector grows; the pages keep
    // plain pointers to them, and the handlers keep `this`.
    std::vector<std::unique_ptr<PageServer>> servers;

    // The activity page.
    {
        fs::path folder = dir / "narrow-activity";
        fs::create_directories(folder);
        servers.push_back(std::make_unique<PageServer>(folder));
        int port = std::stoi(servers.back()->base().substr(servers.back()->base().rfind(':') + 1));
        WebExportOptions options;
        options.includeNotes = true;
        exportPage(activity, options, "narrow-activity", servers.back().get(), port);
        pages.push_back({"page-activite", servers.back().get(), "", folder});
    }
    // A route page of two stages, its notes holding the link.
    {
        ActivitySummary route = store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx");
        repository.updateIsCourse(route.id, true);
        const auto n = static_cast<std::int64_t>(hike.points.size());
        std::vector<Stage> stages(2);
        for (std::size_t i = 0; i < 2; ++i) {
            stages[i].id = Uuid::random();
            stages[i].activityId = route.id;
            stages[i].order = static_cast<std::int64_t>(i);
            // Here the split is over n − 1, the last index: with 301 points the stages are 0–150
            // and 150–300. No clamp is needed, as the second end is exactly n − 1.
            stages[i].startIndex = static_cast<std::int64_t>(i) * (n - 1) / 2;
            stages[i].endIndex = (static_cast<std::int64_t>(i) + 1) * (n - 1) / 2;
            stages[i].notes = notes;
        }
        repository.replaceStages(route.id, stages);
        fs::path folder = dir / "narrow-route";
        fs::create_directories(folder);
        servers.push_back(std::make_unique<PageServer>(folder));
        RoutePageRequest request;
        request.route = repository.fetchSummary(route.id).value();
        // The long title replaces the hostile one on the request only; the stored route is not
        // changed.
        request.route.title = title;
        request.options.includeNotes = true;
        request.layer = MapLayer::ignPlanV2;
        request.config.leafletBase = servers.back()->base();
        request.config.ignBase = servers.back()->base();
        PageFolderWriter::write(folder, Pages::renderRoutePage(request, repository).files, true);
        pages.push_back({"page-parcours", servers.back().get(), "", folder});
    }
    // A raid site: its shell, its overview and a stage page.
    {
        fs::path folder = dir / "narrow-raid";
        fs::create_directories(folder);
        servers.push_back(std::make_unique<PageServer>(folder));
        RaidSiteRequest request;
        request.raid.id = Uuid::random();
        request.raid.name = title;
        request.raid.place = "Vercors";
        request.raid.notes = notes;
        request.raid.startDate = dateFromSeconds(1752321600);
        request.raid.endDate = dateFromSeconds(1752494400);
        ActivitySummary first = store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx");
        repository.updateNotes(first.id, notes);
        first = repository.fetchSummary(first.id).value();
        first.title = title;
        // The same activity stands for both stages, as only the width of their pages matters here.
        request.activities = {first, first};
        request.options.includeNotes = true;
        request.layer = MapLayer::ignPlanV2;
        request.config.leafletBase = servers.back()->base();
        request.config.ignBase = servers.back()->base();
        PageFolderWriter::write(folder, Pages::renderRaidSite(request, repository).files, true);
        pages.push_back({"raid-coquille", servers.back().get(), "", folder});
        // Three pages of the one raid folder, told apart by their path; they share a server and
        // its probe setting.
        pages.push_back({"raid-apercu", servers.back().get(), "apercu/", folder});
        pages.push_back({"raid-etape", servers.back().get(), "etape-1/", folder});
    }

    for (const Page& page : pages) {
        PageServer& current = *page.server;
        current.probeScript = widthProbe;
        // The policy is there and enforced: a script it does not name is refused, and only that one.
        current.plantUnhashed = true;
        // Looked for in the exported file and not in the probe copy. Without a policy the planted
        // script would run, and allowed() would have nothing to add to.
        EXPECT_NE(readText(page.folder / page.path / "index.html").find("<meta http-equiv=\"Content-Security-Policy\""),
                  std::string::npos);
        for (int width : {320, 360, 390}) {
            SCOPED_TRACE(page.name + " at " + std::to_string(width));
            // Chromium's windows are at least 500 px wide: the page is shown in
            // a frame of the phone's width, which is its viewport.
            const std::string frame = "frame-" + page.name + "-" + std::to_string(width) + ".html";
            // The frame's page lies in the served folder and so has the same origin as the page it
            // shows. Its script may therefore wait for the inner probe's result and copy it into
            // its own document; the browser prints only the outer DOM, and the inner result would
            // be missing from it.
            std::ofstream(page.folder / frame)
                << "<!doctype html><html><body style=\"margin:0\"><iframe id=\"f\" src=\"" << page.path
                << "probe.html\" style=\"width:" << width << "px;height:900px;border:0\"></iframe><script>"
                   "var f = document.getElementById('f');"
                   "function poll() { var d = f.contentDocument; var p = d && d.getElementById('probe-result');"
                   " if (p) { var o = document.createElement('pre'); o.id = 'probe-result';"
                   " o.textContent = p.textContent; document.body.appendChild(o); } else setTimeout(poll, 100); }"
                   "poll();</script></body></html>";
            nlohmann::json r = probePage(current.base() + "/page/" + frame, dir / ("profile-narrow-" + page.name));
            ASSERT_TRUE(r.is_object()) << "no probe result";
            // Exactly one refusal is expected: the planted script. An empty list would mean that
            // the policy lets inline scripts through, a longer one that it also stops something
            // the page needs.
            EXPECT_EQ(r["errors"], nlohmann::json({"CSP script-src-elem inline"})) << r["errors"].dump();
            EXPECT_FALSE(r["unhashed"].get<bool>());
            // Confirms that the page really was laid out at the phone's width; in a wider viewport
            // the next check would say nothing.
            EXPECT_EQ(r["width"], width);
            // A document that scrolls wider than its window has something sticking out. On failure
            // the message names up to ten elements that run past the edge, with their right ends.
            EXPECT_LE(r["scroll"].get<int>(), width) << r["wide"].dump();
            // Leaflet's controls speak French on every map.
            if (page.name != "raid-coquille") {
                // The release, run after its integrity was checked.
                EXPECT_EQ(r["leaflet"], "1.9.4");
                // Without zoom buttons the probe sets no such field, so the type is checked before
                // the texts.
                ASSERT_TRUE(r["zoom"].is_array()) << r.dump();
                // Title and spoken label of the zoom-in button, the same two of the zoom-out
                // button, then the title of the credit link.
                EXPECT_EQ(r["zoom"], nlohmann::json({"Zoom avant", "Zoom avant", "Zoom arrière", "Zoom arrière",
                                                     "Une bibliothèque JavaScript de cartes interactives"}));
            }
        }
        // For a person to look at: the page 320 px wide on a grey ground, which makes its edge
        // visible in the 500 px window.
        std::ofstream(page.folder / "look-320.html")
            << "<!doctype html><html><body style=\"margin:0;background:#888\"><iframe src=\"" << page.path
            << "index.html\" style=\"width:320px;height:1600px;border:0;background:#fff\"></iframe></body></html>";
        screenshot(current.base() + "/page/look-320.html", dir / "shots", page.name + "-320.png", 500, 1600);
    }
}

namespace {

// What the page's own heading takes: its text and its box.
const std::string headingProbe = R"(<script>
window.addEventListener('load', function () { setTimeout(function () {
  var h1 = document.querySelector('.hero h1');
  var r = h1.getBoundingClientRect();
  var out = { width: window.innerWidth, text: h1.textContent, height: Math.round(r.height),
              bottom: Math.round(h1.closest('.hero').getBoundingClientRect().bottom), long: h1.classList.contains('long') };
  var pre = document.createElement('pre');
  pre.id = 'probe-result';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
}, 500); });
</script>)";

} // namespace

// A title of 300 characters (a row stored before every import kept the
// limit) and one at the limit: the page's heading shows at most the limit, as
// the PDF does, and leaves most of a phone's first screen (320 × 568) to the
// page; on a desktop it stays one block above the figures.
TEST_F(PhoneBrowserPages, AHeadingAtTheTitleLimitLeavesAPhonesFirstScreenToThePage)
{
    ParsedTrack ride = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / "sports-lib" / "3939576645.gpx");
    std::string title;
    // The loop counts bytes, in which É and ê take two each, and stops at 400 or more. The running
    // numbers make the pieces differ, so a title cut at the wrong place does not look like the
    // right one.
    for (int i = 1; title.size() < 400; ++i)
        title += "Étape " + std::to_string(i) + " par les crêtes ";
    // The expected heading in both cases. The longer title must be cut by the page just as
    // limitedTitle cuts it, and the one already at the limit must come through unchanged.
    const std::string atLimit = limitedTitle(title);
    ActivitySummary activity = store(ride, ActivityType::cyclingRoad, SourceFileFormat::gpx, "3939576645.gpx");
    for (const auto& [name, given] : {std::pair{std::string("300"), title}, std::pair{std::string("150"), atLimit}}) {
        SCOPED_TRACE(name);
        // Set on the summary after it was stored, so the page receives the title at its full
        // length whatever the repository would do with it.
        activity.title = given;
        fs::path folder = dir / ("heading-" + name);
        fs::create_directories(folder);
        PageServer server(folder);
        int port = std::stoi(server.base().substr(server.base().rfind(':') + 1));
        exportPage(activity, WebExportOptions{}, "heading-" + name, &server, port);
        server.probeScript = headingProbe;
        // Two phone widths and one of a desktop; the limits below change at 1000 px.
        for (const int width : {320, 390, 1366}) {
            SCOPED_TRACE(width);
            const std::string frame = "frame-" + std::to_string(width) + ".html";
            // Shows the probe copy in a frame of the given width and carries its result out to the
            // outer document, as the browser's own window cannot be that narrow.
            std::ofstream(folder / frame)
                << "<!doctype html><html><body style=\"margin:0\"><iframe id=\"f\" src=\"probe.html\" style=\"width:"
                << width << "px;height:900px;border:0\"></iframe><script>"
                   "var f = document.getElementById('f');"
                   "function poll() { var d = f.contentDocument; var p = d && d.getElementById('probe-result');"
                   " if (p) { var o = document.createElement('pre'); o.id = 'probe-result';"
                   " o.textContent = p.textContent; document.body.appendChild(o); } else setTimeout(poll, 100); }"
                   "poll();</script></body></html>";
            const nlohmann::json r = probePage(server.base() + "/page/" + frame, dir / ("profile-heading-" + name));
            ASSERT_TRUE(r.is_object()) << "no probe result";
            EXPECT_EQ(r["width"], width);
            // The text is compared in full, so a heading cut elsewhere or given an extra sign at
            // its end would fail.
            EXPECT_EQ(r["text"].get<std::string>(), atLimit);
            // The page marks such a heading with the class "long"; both titles must get it, also
            // the one that needed no cut.
            EXPECT_TRUE(r["long"].get<bool>());
            // The heading a quarter of a phone's first screen at most, and with the
            // type, date and tags below it under half of it (it took 630 px).
            EXPECT_LE(r["height"].get<int>(), width < 1000 ? 568 / 4 : 80) << r.dump();
            // In numbers: on a phone the heading may be 142 px high and its block may end at 284
            // px, out of a first screen of 568 px. On the desktop the limits are 80 px and 200 px.
            EXPECT_LE(r["bottom"].get<int>(), width < 1000 ? 568 / 2 : 200) << r.dump();
        }
        std::ofstream(folder / "look-320.html")
            << "<!doctype html><html><body style=\"margin:0;background:#888\"><iframe src=\"index.html\" "
               "style=\"width:320px;height:568px;border:0;background:#fff\"></iframe></body></html>";
        // The frame is as high as the phone's first screen, so the picture shows what a reader
        // sees before scrolling.
        screenshot(server.base() + "/page/look-320.html", dir / "shots", "page-heading-" + name + "-320.png", 500, 568);
        screenshot(server.base() + "/page/index.html", dir / "shots", "page-heading-" + name + "-1366.png", 1366, 768);
        screenshot(server.base() + "/page/index.html", dir / "shots", "page-heading-" + name + "-1920.png", 1920, 1080);
    }
}

namespace {

// Put into every page of the raid site's probe copy: what the page shows, in
// the document and, inside the shell's frame, to the shell (a page opened from
// file:// cannot be read across frames).
const std::string filePageReport = R"(<script>
window.addEventListener('load', function () { setTimeout(function () {
  var h1 = document.querySelector('h1');
  var out = { errors: window.__errors, href: location.href, title: document.title, h1: h1 ? h1.textContent : '',
    leaflet: typeof L !== 'undefined' ? L.version : null,
    lines: document.querySelectorAll('#map path.leaflet-interactive').length,
    tiles: document.querySelectorAll('#map img.leaflet-tile-loaded').length };
  if (window.parent !== window) window.parent.postMessage({ corvelPage: out }, '*');
  var pre = document.createElement('pre');
  pre.id = 'probe-result';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
}, 500); });
</script>)";

// The shell's: each navigation entry clicked in turn, the page its frame then
// shows taken from that page's report.
const std::string fileShellProbe = R"(<script>
(function () {
  var out = { errors: window.__errors, pages: [], links: [] };
  var entries = Array.prototype.slice.call(document.querySelectorAll('.nav'));
  out.links = entries.map(function (e) { return e.href; });
  var i = 0, done = false;
  function finish() {
    if (done) return;
    done = true;
    out.frame = document.getElementById('stageframe').getAttribute('src');
    var pre = document.createElement('pre');
    pre.id = 'probe-result';
    pre.textContent = JSON.stringify(out);
    document.body.appendChild(pre);
  }
  window.addEventListener('message', function (e) {
    var page = e.data && e.data.corvelPage;
    if (!page || done || i >= entries.length) return;
    // The overview shown at start may report after the first click: only the awaited page counts.
    var target = entries[i].getAttribute('data-target');
    if (page.href.slice(-target.length) !== target) return;
    page.target = target;
    page.active = entries[i].classList.contains('active');
    out.pages.push(page);
    i++;
    if (i < entries.length) entries[i].click(); else finish();
  });
  window.addEventListener('load', function () { if (entries.length) entries[0].click(); else finish(); });
  // What was seen so far, should a page never report.
  setTimeout(finish, 7000);
})();
</script>)";

/// A copy of the folder in which every page reports itself (the shell runs
/// its probe), the exported files staying as written.
void copyWithFileProbes(const fs::path& from, const fs::path& to)
{
    // The whole folder is copied first, pictures included, because the pages refer to their
    // neighbours by relative addresses.
    fs::copy(from, to, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(to)) {
        if (entry.path().extension() != ".html")
            continue;
        // The top index.html is the shell and gets the script that clicks through the entries; the
        // other pages get the one that posts its findings to the parent window. probe() also adds
        // both scripts' hashes to each page's policy.
        std::string html = PageServer::probe(readText(entry.path()),
                                             entry.path() == to / "index.html" ? fileShellProbe : filePageReport);
        // The page was read in full above, so the copy can be overwritten in place. Binary mode
        // leaves the line ends as they are: the hashes were computed over this exact text.
        std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << html;
    }
}

std::string fileUrl(const fs::path& file)
{
    return QUrl::fromLocalFile(QString::fromStdString(file.string())).toString().toStdString();
}

} // namespace

TEST_F(BrowserPages, ARaidSiteOpenedFromItsFolderReachesEveryStage)
{
    ParsedTrack hike = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx");
    ParsedTrack ride = FITParser{}.parseFile(fs::path(CORVEL_REALDATA_DIR) / "python-fitparse" / "garmin-edge-500-activity.fit");
    RaidSiteRequest request;
    request.raid.id = Uuid::random();
    request.raid.name = "Traversée <i>d'été</i>";
    request.raid.startDate = dateFromSeconds(1752321600);
    request.raid.endDate = dateFromSeconds(1752494400);
    request.raid.coverImageData = bytesOf(coverPng(QColor(90, 140, 110)));
    request.raid.participants = {RaidParticipant{Uuid::random(), "Anne", bytesOf(coverPng(QColor(200, 90, 90)))}};
    request.activities = {store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx"),
                          store(ride, ActivityType::cyclingRoad, SourceFileFormat::fit, "garmin-edge-500-activity.fit"),
                          store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx")};
    request.layer = MapLayer::ignPlanV2;

    // Leaflet and the tiles still come over the network (here loopback); the
    // site itself is read from the disk.
    PageServer server(dir / "unused");
    request.config.leafletBase = server.base();
    request.config.ignBase = server.base();
    const fs::path folder = dir / "raid-file";
    PageFolderWriter::write(folder, Pages::renderRaidSite(request, repository).files, true);
    // The probes go into a second folder, so that the checks and the picture at the end still meet
    // the files as exported.
    const fs::path probes = dir / "raid-file-probes";
    copyWithFileProbes(folder, probes);

    // Wide enough for the split view: the shell loads each page into its frame.
    nlohmann::json s = probePage(fileUrl(probes / "index.html"), dir / "profile-raid-file", {"--window-size=1280,900"});
    ASSERT_TRUE(s.is_object()) << "no shell probe result";
    EXPECT_TRUE(s["errors"].empty()) << s["errors"].dump();
    ASSERT_EQ(s["links"].size(), 4u) << s.dump();
    ASSERT_EQ(s["pages"].size(), 4u) << s.dump();
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::string target = i == 0 ? "apercu/index.html" : "etape-" + std::to_string(i) + "/index.html";
        // Every link names a page, never a folder (which file:// shows as a listing);
        // on a phone the entries are these plain links.
        EXPECT_EQ(s["links"][i], fileUrl(probes / target));
        // Looked up in the exported folder and not in the copy, as this is what a reader would
        // open.
        EXPECT_TRUE(fs::is_regular_file(folder / target));
        const auto& p = s["pages"][i];
        EXPECT_EQ(p["target"], target);
        EXPECT_TRUE(p["active"].get<bool>());
        EXPECT_TRUE(p["errors"].empty()) << p["errors"].dump();
        // The release, run after its integrity was checked; the map drawn over loaded tiles.
        EXPECT_EQ(p["leaflet"], "1.9.4");
        // The overview draws the three stages together, while a stage page needs at least its own
        // line.
        EXPECT_GE(p["lines"].get<int>(), i == 0 ? 3 : 1);
        EXPECT_GT(p["tiles"].get<int>(), 0);
        if (i > 0)
            EXPECT_NE(p["h1"].get<std::string>().find("</script><script>window.__pwned=1</script>"), std::string::npos);
    }
    // After the last click the frame's address is that of the third stage, so the shell followed
    // the clicks to the end.
    EXPECT_EQ(s["frame"], "etape-3/index.html");

    screenshot(fileUrl(folder / "index.html"), dir / "shots", "raid-site-file-desktop.png", 1280, 900);
}

// ---- Phones, scripts of every direction, a map library out of reach

namespace {

// The map's box and its labels, read inside the page's frame.
const std::string phoneMapProbe = R"(<script>
window.addEventListener('load', function () { setTimeout(function () {
  var m = document.getElementById('map').getBoundingClientRect();
  var labels = Array.prototype.slice.call(document.querySelectorAll('.corvel-poi-tip'));
  var bar = document.querySelector('.corvel-trackbar');
  var out = { errors: window.__errors, map: [m.left, m.top, m.width, m.height], labels: labels.length,
    shown: labels.filter(function (t) { return getComputedStyle(t).visibility !== 'hidden'; }).length,
    barBelow: !!bar && bar.getBoundingClientRect().top >= m.bottom, cornerBar: !!document.querySelector('#map .corvel-trackctl') };
  // A hidden label shows while its point is hovered, and after a tap until the next.
  var dots = document.querySelectorAll('.corvel-poi-dot'), hidden = -1;
  labels.forEach(function (t, i) { if (hidden < 0 && getComputedStyle(t).visibility === 'hidden') hidden = i; });
  if (hidden >= 0) {
    var seen = function () { return getComputedStyle(labels[hidden]).visibility !== 'hidden'; };
    dots[hidden].dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
    out.hovered = seen();
    dots[hidden].dispatchEvent(new MouseEvent('mouseout', { bubbles: true }));
    out.left = seen();
    dots[hidden].dispatchEvent(new MouseEvent('click', { bubbles: true }));
    out.tapped = seen();
  }
  var pre = document.createElement('pre');
  pre.id = 'probe-result';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
}, 900); });
</script>)";

/// A page shown in a frame of a phone's width (Chromium's windows are at least 500 px wide).
void writeFrame(const fs::path& file, const std::string& page, int width, int height, bool relay)
{
    // With relay set, the outer page waits for the probe result inside the frame and copies it
    // into its own document, the one the browser prints. For a page that is only pictured there is
    // no result to wait for, and the script is left out.
    std::ofstream(file) << "<!doctype html><html><body style=\"margin:0;background:#fff\"><iframe id=\"f\" src=\"" << page
                        << "\" style=\"width:" << width << "px;height:" << height << "px;border:0\"></iframe>"
                        << (relay ? "<script>var f = document.getElementById('f');"
                                    "function poll() { var d = f.contentDocument; var p = d && d.getElementById('probe-result');"
                                    " if (p) { var o = document.createElement('pre'); o.id = 'probe-result';"
                                    " o.textContent = p.textContent; document.body.appendChild(o); } else setTimeout(poll, 100); }"
                                    "poll();</script>"
                                  : "")
                        << "</body></html>";
}

/// Pixels of a line's colours (saturated, unlike the tiles, the controls and the labels) inside `box`.
int saturatedPixels(const QImage& shot, QRect box)
{
    // Brought to one pixel format first, so the channels read below do not depend on how the
    // picture was stored.
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    // The box comes from the page and may reach past the picture's lower edge; cut to the picture,
    // no pixel outside it is read. An empty box makes the loops run zero times and gives 0.
    box = box.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The spread between the strongest and the weakest channel: a grey has 0, the served
            // tile 12, a full red 255. Over 70 the pixel counts as part of a line.
            count += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 70 ? 1 : 0;
        }
    return count;
}

} // namespace

// A walk with twelve points of interest at 320 and 390 px: the map is at least
// 60 % as tall as wide, its colour modes sit below it, and neither the controls
// nor the labels cover its track (the track's pixels counted against the same
// map with its controls and labels hidden).
TEST_F(PhoneBrowserPages, PhoneMapsAreTallAndNothingCoversTheirTrack)
{
    // A closed loop of 400 points: the angle makes one full turn, and the third harmonic dents the
    // ellipse. The times rise all along, by 6 s a point in the first half and 14 s in the second,
    // with one long gap where the factor changes, from 1194 s at point 199 to 2800 s at point 200.
    Track points(400);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double a = 2 * M_PI * double(i) / double(points.size());
        points[i].latitude = 45.2 + 0.012 * std::sin(a);
        points[i].longitude = 5.7 + 0.018 * std::cos(a) + 0.004 * std::sin(3 * a);
        // Faster on the way out than back: the page offers its speed colours.
        points[i].timestamp = dateFromSeconds(1.7e9 + (i < 200 ? 6.0 : 14.0) * double(i));
    }
    ActivityCreationPayload p = test::makePayload();
    p.title = "Tour des douze cols";
    p.activityType = ActivityType::hiking;
    p.trackData = TrackPointCodec::encode(points);
    // Needed before the points of interest are made, since they are spaced by the total distance
    // computed here.
    p.stats = ActivityStats::fromPoints(points);
    repository.createActivity(p);
    std::vector<TrackPOI> pois;
    const TrackPOI::Kind kinds[] = {TrackPOI::Kind::pass, TrackPOI::Kind::city, TrackPOI::Kind::summit};
    // Twelve points at equal distances from the start on, with the kinds taking turns. Their long
    // names are wider than the gaps between them on a phone, so not all the labels find room.
    for (int k = 0; k < 12; ++k)
        pois.push_back({Uuid::random(), "Col numéro " + std::to_string(k + 1) + " du grand tour", kinds[k % 3],
                        p.stats.distance * k / 12});
    repository.updatePOIData(p.id, POICodec::encode(pois));
    // Read after the points were stored, so that the page gets them.
    const ActivitySummary a = repository.fetchSummary(p.id).value();

    fs::path folder = dir / "phone";
    fs::create_directories(folder);
    PageServer server(folder);
    server.probeScript = phoneMapProbe;
    int port = std::stoi(server.base().substr(server.base().rfind(':') + 1));
    exportPage(a, WebExportOptions{}, "phone", &server, port);
    // The same page, its controls and labels hidden (their room kept).
    std::string bare = readText(folder / "index.html");
    // visibility keeps the hidden elements' room, so the map sits at the same place in both
    // pictures and their pixels can be compared. Taking the elements out of the layout would shift
    // it. The style comes last in the head and uses !important to win over the page's own rules.
    bare.insert(bare.find("</head>"), "<style>.leaflet-control-container, .leaflet-tooltip-pane, .corvel-trackbar"
                                      " { visibility: hidden !important; }</style>");
    std::ofstream(folder / "bare.html") << bare;

    for (int width : {320, 390}) {
        SCOPED_TRACE(width);
        const std::string w = std::to_string(width);
        // Three frames for each width: one to read the probe, one to picture the page as it is,
        // and one to picture it without its controls and labels.
        writeFrame(folder / ("probe-" + w + ".html"), "probe.html", width, 1000, true);
        writeFrame(folder / ("look-" + w + ".html"), "index.html", width, 1000, false);
        writeFrame(folder / ("bare-" + w + ".html"), "bare.html", width, 1000, false);
        nlohmann::json r = probePage(server.base() + "/page/probe-" + w + ".html", dir / ("profile-phone-" + w));
        ASSERT_TRUE(r.is_object()) << "no probe result";
        EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
        const auto& m = r["map"];
        // The frame stands in the corner of a page without margin, so positions inside it are also
        // positions in the screenshot. The fractions are dropped to get whole pixels.
        const QRect box(int(m[0].get<double>()), int(m[1].get<double>()), int(m[2].get<double>()), int(m[3].get<double>()));
        EXPECT_GE(box.height(), 0.6 * box.width()) << r.dump();
        EXPECT_TRUE(r["barBelow"].get<bool>()) << r.dump();
        // The colour modes must sit in the bar under the map and not also in a corner of the map
        // itself.
        EXPECT_FALSE(r["cornerBar"].get<bool>());
        EXPECT_EQ(r["labels"], 12);
        // Some labels fit; the others wait for a hover or a tap.
        EXPECT_GE(r["shown"].get<int>(), 1);
        // At least one label has to be hidden, because the hover and tap checks that follow are
        // made on the first hidden one and have no values without it.
        EXPECT_LT(r["shown"].get<int>(), 12);
        // In the probe's order: shown while the pointer is on the point, hidden again once it
        // leaves, shown after a tap.
        EXPECT_TRUE(r["hovered"].get<bool>()) << r.dump();
        EXPECT_FALSE(r["left"].get<bool>());
        EXPECT_TRUE(r["tapped"].get<bool>());

        const std::string look = "page-phone-" + w + "-douze-points.png", hidden = "page-phone-" + w + "-sans-commandes.png";
        screenshot(server.base() + "/page/look-" + w + ".html", dir / "shots", look, 500, 1000);
        screenshot(server.base() + "/page/bare-" + w + ".html", dir / "shots", hidden, 500, 1000);
        // Loaded from the screens folder, where screenshot() puts its files whatever the test's
        // own directory is.
        const QImage withControls(QString::fromStdString((fs::path(CORVEL_SCREENS_DIR) / look).string()));
        const QImage without(QString::fromStdString((fs::path(CORVEL_SCREENS_DIR) / hidden).string()));
        // A null picture means that the browser wrote no file; the pixel counts would then both be
        // 0.
        ASSERT_FALSE(withControls.isNull());
        ASSERT_FALSE(without.isNull());
        const int seen = saturatedPixels(withControls, box), all = saturatedPixels(without, box);
        // Guards the comparison below: with no track in either picture, 0 out of 0 would pass it.
        EXPECT_GT(all, 500);
        // Up to one pixel in a hundred may be hidden: of 2000 track pixels on the bare map, 1980
        // must still be seen on the ordinary one.
        EXPECT_GE(seen, all * 99 / 100) << seen << " of " << all;
        // This picture served the comparison only and is not kept among the screens.
        fs::remove(fs::path(CORVEL_SCREENS_DIR) / hidden);
    }
    // The same page at a desktop's width, for viewing.
    screenshot(server.base() + "/page/index.html", dir / "shots", "page-desktop-douze-points.png", 1280, 1100);
}

namespace {

// Where pieces of text are drawn, left to right, in the raid's shell, its overview and a stage.
const std::string bidiProbe = R"(<script>
window.addEventListener('load', function () { setTimeout(function () {
  function leftOf(root, text) {
    if (!root) return null;
    var walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT), n;
    while ((n = walk.nextNode())) {
      var i = n.data.indexOf(text);
      if (i < 0) continue;
      var r = document.createRange();
      r.setStart(n, i);
      r.setEnd(n, i + text.length);
      return r.getBoundingClientRect().left;
    }
    return null;
  }
  var q = function (s) { return document.querySelector(s); };
  var out = { errors: window.__errors };
  out.side = [leftOf(q('.side-sub'), '12 juil.'), leftOf(q('.side-sub'), '→'), leftOf(q('.side-sub'), '14 juil.')];
  out.legend = [leftOf(q('.legend .li'), 'J1'), leftOf(q('.legend .li'), 'טיול')];
  out.footer = [leftOf(q('footer .source'), 'Fichier'), leftOf(q('footer .source'), 'GPX')];
  out.titleDirection = q('h1') ? getComputedStyle(q('h1').firstElementChild || q('h1')).direction : null;
  var pre = document.createElement('pre');
  pre.id = 'probe-result';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
}, 600); });
</script>)";

} // namespace

// A Hebrew stage title and a subtitle ending in an unmatched right-to-left
// override: the date range beside it, the legend's "J1" and a stage page's
// "Fichier : GPX" keep their order, and the Hebrew titles read right to left.
TEST_F(PhoneBrowserPages, NamesInAnyScriptLeaveTheirNeighboursInOrder)
{
    // Uses one activity as the only stage of a raid, since the shell, the overview and the stage
    // page each place these names beside other text.
    ParsedTrack hike = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx");
    ActivitySummary stage = store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx");
    stage.title = "טיול בהרים";
    // The file's application also starts with a right-to-left override; it is shown in the stage
    // page's footer, whose order is checked at the end of the test.
    stage.sourceApp = "\u202Eרשם";
    RaidSiteRequest request;
    request.raid.id = Uuid::random();
    request.raid.name = "מסע בהרים";
    request.raid.subtitle = "Trois jours \u202Eà l'envers";
    request.raid.startDate = dateFromSeconds(1752321600);
    request.raid.endDate = dateFromSeconds(1752494400);
    request.activities = {stage};
    request.layer = MapLayer::ignPlanV2;
    fs::path folder = dir / "bidi";
    fs::create_directories(folder);
    PageServer server(folder);
    // One probe serves the three pages. It looks for elements that only some of them have, and the
    // positions it cannot find come back as null.
    server.probeScript = bidiProbe;
    request.config.leafletBase = server.base();
    request.config.ignBase = server.base();
    PageFolderWriter::write(folder, Pages::renderRaidSite(request, repository).files, true);

    // The shell at a phone's width shows its side column alone.
    nlohmann::json shell = probePage(server.base() + "/page/probe.html", dir / "profile-bidi-shell");
    ASSERT_TRUE(shell.is_object()) << "no shell probe result";
    EXPECT_TRUE(shell["errors"].empty()) << shell["errors"].dump();
    // A null instead of a number means that the text was not found, for instance because a date is
    // written otherwise; the comparison below would then fail without saying why.
    ASSERT_TRUE(shell["side"][0].is_number() && shell["side"][2].is_number()) << shell.dump();
    // Left edges on the screen: start date, arrow, end date. An override leaking out of the
    // subtitle would turn this order round, though the text in the document stays the same.
    EXPECT_LT(shell["side"][0].get<double>(), shell["side"][1].get<double>()) << shell.dump();
    EXPECT_LT(shell["side"][1].get<double>(), shell["side"][2].get<double>()) << shell.dump();

    nlohmann::json overview = probePage(server.base() + "/page/apercu/probe.html", dir / "profile-bidi-overview");
    ASSERT_TRUE(overview.is_object());
    EXPECT_TRUE(overview["errors"].empty()) << overview["errors"].dump();
    // The second text is the stage's Hebrew title, looked for in the first legend entry, behind
    // the day's number.
    ASSERT_TRUE(overview["legend"][1].is_number()) << overview.dump();
    EXPECT_LT(overview["legend"][0].get<double>(), overview["legend"][1].get<double>());
    // Read from the computed style of the heading's content, so it shows the direction actually
    // used on the screen.
    EXPECT_EQ(overview["titleDirection"], "rtl");

    // The stage page has the footer with the source: its label must stand to the left of the
    // format, in spite of the application name beside them.
    nlohmann::json page = probePage(server.base() + "/page/etape-1/probe.html", dir / "profile-bidi-stage");
    ASSERT_TRUE(page.is_object());
    EXPECT_TRUE(page["errors"].empty()) << page["errors"].dump();
    ASSERT_TRUE(page["footer"][1].is_number()) << page.dump();
    EXPECT_LT(page["footer"][0].get<double>(), page["footer"][1].get<double>());
    EXPECT_EQ(page["titleDirection"], "rtl");
    screenshot(server.base() + "/page/index.html", dir / "shots", "raid-site-hebreu-phone.png", 500, 900);
}

namespace {

// Reads the text in the map's box and whether Leaflet is there at all, then hovers the middle of
// the chart and reads its tooltip. The chart's code must therefore work when the map could not
// start.
const std::string unavailableProbe = R"(<script>
window.addEventListener('load', function () { setTimeout(function () {
  var map = document.getElementById('map'), cv = document.getElementById('profile');
  var out = { errors: window.__errors, text: map ? map.textContent : null, leaflet: typeof L !== 'undefined' };
  if (cv) {
    var r = cv.getBoundingClientRect();
    cv.dispatchEvent(new MouseEvent('mousemove', { clientX: r.left + r.width / 2, clientY: r.top + 100, bubbles: true }));
    out.tip = document.getElementById('profile-tip').textContent;
  }
  var pre = document.createElement('pre');
  pre.id = 'probe-result';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
}, 500); });
</script>)";

} // namespace

// Leaflet out of reach, then a changed copy that its integrity check refuses:
// the map's box says why in French, no script fails, and the profile still
// answers the pointer.
TEST_F(PhoneBrowserPages, WithoutItsLibraryTheMapSaysWhyInFrench)
{
    // The hike is stored once and exported twice: first with an address for the library where
    // nothing answers, then with a library that arrives changed.
    ParsedTrack hike = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx");
    const ActivitySummary a = store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx");
    struct Case {
        const char* name;
        bool reachable;
        const char* expected;
    };
    // `expected` is a part of the message: without an answer the page speaks of the connection,
    // with a changed copy of a refusal. A page that mixed up the two causes would fail one of the
    // cases.
    const Case cases[] = {
        {"hors-ligne", false, "La carte a besoin d’une connexion à Internet"},
        {"refusee", true, "sa bibliothèque (Leaflet) a été refusée"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = dir / c.name;
        fs::create_directories(folder);
        PageServer server(folder);
        server.probeScript = unavailableProbe;
        // In the reachable case the server adds a line to the library's files, so their hash no
        // longer matches the one in the page. In the other case the library is not asked from this
        // server, and the flag stays off.
        server.tamperLeaflet = c.reachable;
        int port = std::stoi(server.base().substr(server.base().rfind(':') + 1));
        // Port 9 of loopback (discard) has nobody listening: the library never arrives.
        exportPage(a, WebExportOptions{}, c.name, &server, port, c.reachable ? std::string() : "http://127.0.0.1:9");
        nlohmann::json r = probePage(server.base() + "/page/probe.html", dir / (std::string("profile-") + c.name));
        ASSERT_TRUE(r.is_object()) << "no probe result";
        // Holds for both cases: neither a missing nor a refused library may leave its global
        // object behind.
        EXPECT_FALSE(r["leaflet"].get<bool>());
        EXPECT_NE(r["text"].get<std::string>().find(c.expected), std::string::npos) << r["text"];
        // Only the refused or missing files are reported: no script throws.
        for (const auto& e : r["errors"])
            EXPECT_NE(e.get<std::string>().find("/npm/leaflet@1.9.4/dist/leaflet."), std::string::npos) << e;
        // The tooltip gives a height in metres, which shows that the profile answered the pointer
        // without the map.
        EXPECT_NE(r["tip"].get<std::string>().find(" m"), std::string::npos);
        screenshot(server.base() + "/page/index.html", dir / "shots", std::string("page-carte-") + c.name + ".png", 1280, 1100);
    }
}

namespace {

// Makes the charts load at once, as lazy pictures below the window's edge might not be fetched in
// time. currentSrc is the file the browser picked for the page's width and naturalWidth is above 0
// once it has arrived; only the name behind the last slash is kept.
const std::string chartProbe = R"(<script>
window.addEventListener('load', function () {
  var charts = Array.prototype.slice.call(document.querySelectorAll('img.chart'));
  charts.forEach(function (i) { i.loading = 'eager'; });
  setTimeout(function () {
    var out = { errors: window.__errors, charts: charts.map(function (i) {
      return { src: i.currentSrc.slice(i.currentSrc.lastIndexOf('/') + 1), width: i.getBoundingClientRect().width, natural: i.naturalWidth };
    }) };
    var pre = document.createElement('pre');
    pre.id = 'probe-result';
    pre.textContent = JSON.stringify(out);
    document.body.appendChild(pre);
  }, 700);
});
</script>)";

} // namespace

// The static page's charts on a phone are the pictures drawn for its width;
// a desktop gets the wide ones.
TEST_F(PhoneBrowserPages, StaticChartsOnAPhoneAreDrawnForItsWidth)
{
    // A ride with times gives two charts, over distance and over time, and the static options turn
    // both into pictures.
    ParsedTrack ride = FITParser{}.parseFile(fs::path(CORVEL_REALDATA_DIR) / "python-fitparse" / "garmin-edge-500-activity.fit");
    ActivitySummary a = store(ride, ActivityType::cyclingRoad, SourceFileFormat::fit, "garmin-edge-500-activity.fit");
    fs::path folder = dir / "static-charts";
    fs::create_directories(folder);
    PageServer server(folder);
    server.probeScript = chartProbe;
    int port = std::stoi(server.base().substr(server.base().rfind(':') + 1));
    WebExportOptions options{WebExportOptions::MapRendering::staticImage, WebExportOptions::ProfileRendering::staticImage,
                             WebExportOptions::Output::folder, true, true};
    exportPage(a, options, "static-charts", &server, port);
    struct Case {
        int width;
        const char* suffix;
    };
    // The widths stand on either side of the point where the page changes pictures: at 390 px the
    // names end in "-etroit.png".
    for (const Case c : {Case{390, "-etroit.png"}, Case{1000, ".png"}}) {
        SCOPED_TRACE(c.width);
        const std::string frame = "charts-" + std::to_string(c.width) + ".html";
        // The frame gives the page its width; the relay brings the probe's result out of it.
        writeFrame(folder / frame, "probe.html", c.width, 1400, true);
        nlohmann::json r = probePage(server.base() + "/page/" + frame, dir / ("profile-charts-" + std::to_string(c.width)));
        ASSERT_TRUE(r.is_object()) << "no probe result";
        EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
        // Both charts have to be there, or the loop below would check fewer files than meant.
        ASSERT_EQ(r["charts"].size(), 2u) << r.dump();
        for (const auto& chart : r["charts"]) {
            EXPECT_TRUE(chart["src"].get<std::string>().ends_with(c.suffix)) << chart.dump();
            // A picture that failed to load has a natural width of 0, even when the right name was
            // chosen.
            EXPECT_GT(chart["natural"].get<int>(), 0);
        }
    }
    // A frame without relay, for a picture of the charts as a phone shows them.
    writeFrame(folder / "look-charts-390.html", "index.html", 390, 2400, false);
    screenshot(server.base() + "/page/look-charts-390.html", dir / "shots", "page-ride-static-phone-charts.png", 500, 2400);
}

// ---- Printed pages

namespace {

/// The page ready to print: loaded, and its maps' tiles too.
constexpr const char* printReady = "document.readyState === 'complete' && !document.querySelector('.leaflet-tile:not("
                                   ".leaflet-tile-loaded)')";

/// Paper a printer holds, in inches, and the size pdfinfo gives its sheets.
struct Paper {
    // Goes into the name of the PDF when several papers are printed.
    const char* name;
    double width, height;
    // Compared as text with what the tool prints, so it has to be written with the same digits.
    const char* pdfinfoSize;
};
// Its sheet size is the one the tool reports for the browser's A4, slightly more than 8.27 × 72
// points.
constexpr Paper a4{"a4", 8.27, 11.69, "595.92 x 841.92 pts"};

/// The page printed on each paper by the browser (its print dialog's
/// choice) after it laid the page out in a window of `width` × `height`, as
/// a reader prints what they see; the file of each, in order.
std::vector<fs::path> printOn(const std::string& url, const fs::path& profile, const fs::path& pdfStem, int width,
                              int height, const std::vector<Paper>& papers)
{
    // The job is handed over as one JSON argument to the script that auditPage also runs. The
    // ready condition holds printing back until the document has loaded and no tile is still on
    // its way, so the maps are not printed half empty.
    nlohmann::json job{{"url", url},     {"profile", profile.string()}, {"width", width},
                       {"height", height}, {"ready", printReady},      {"print", nlohmann::json::array()}};
    std::vector<fs::path> pdfs;
    for (const Paper& paper : papers) {
        // A single paper gives just the stem with ".pdf"; with several, the paper's name is added,
        // as in paper-route-a3.pdf. Without it each paper would overwrite the file of the one
        // before.
        pdfs.push_back(pdfStem.string() + (papers.size() > 1 ? std::string("-") + paper.name : "") + ".pdf");
        job["print"].push_back({{"width", paper.width}, {"height", paper.height}, {"pdf", pdfs.back().string()}});
    }
    QProcess node;
    node.start("/usr/bin/node", {QStringLiteral(CORVEL_PAGE_AUDIT_SCRIPT), QString::fromStdString(job.dump())});
    // Prints are given 180 s of real time. The paths are returned in any case, so a caller has to
    // look whether the files exist or read them and check the result.
    if (!node.waitForFinished(180000)) {
        node.kill();
        node.waitForFinished();
    }
    return pdfs;
}

/// The page printed on A4, the paper of most readers of these pages.
fs::path printPage(const std::string& url, const fs::path& profile, const fs::path& pdf, int width, int height)
{
    // printOn adds the extension itself, so it is taken off here: dir/x.pdf becomes the stem dir/x
    // and comes back as dir/x.pdf.
    return printOn(url, profile, pdf.parent_path() / pdf.stem(), width, height, {a4}).front();
}

// Runs a command-line tool found through the PATH and returns its standard output. A tool that is
// missing or takes longer than 60 s gives what it wrote until then, perhaps nothing, and the
// callers' checks on that text fail.
std::string toolOutput(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        p.kill();
    return p.readAllStandardOutput().toStdString();
}

/// Each sheet as a picture in <build>/screens/<name>-<n>.png, at 60 dpi.
std::vector<QImage> sheetsOf(const fs::path& pdf, const std::string& name)
{
    fs::create_directories(CORVEL_SCREENS_DIR);
    const fs::path prefix = fs::path(CORVEL_SCREENS_DIR) / name;
    // Pictures of an earlier run go first: if it had more sheets, the surplus would be counted
    // with the new ones. Files are matched by name and hyphen, so one caller's name followed by a
    // hyphen must not begin another's, or they would remove each other's sheets.
    for (const auto& entry : fs::directory_iterator(CORVEL_SCREENS_DIR))
        if (entry.path().filename().string().rfind(name + "-", 0) == 0)
            fs::remove(entry.path());
    // At 60 dpi an A4 sheet is about 500 pixels wide, enough to find the track and quick to go
    // through pixel by pixel.
    toolOutput("pdftoppm", {"-r", "60", "-png", QString::fromStdString(pdf.string()), QString::fromStdString(prefix.string())});
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(CORVEL_SCREENS_DIR))
        if (entry.path().filename().string().rfind(name + "-", 0) == 0)
            files.push_back(entry.path());
    // A directory is listed in no fixed order. The tool pads its page numbers to equal length, so
    // sorting by name gives the order of the sheets.
    std::sort(files.begin(), files.end());
    std::vector<QImage> sheets;
    for (const auto& f : files)
        sheets.emplace_back(QString::fromStdString(f.string()));
    return sheets;
}

/// The box of the track's strong colours on a sheet (the blank tiles, the
/// page's greys and white have none); empty when there are none.
QRect trackBox(const QImage& sheet)
{
    // Starts out empty; uniting an empty rectangle with the first coloured pixel gives just that
    // pixel, and each further one widens the box.
    QRect box;
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x) {
            const QColor c = sheet.pixelColor(x, y);
            // The same measure as in saturatedPixels with a higher limit, 110, which leaves out
            // pixels where a line is blended into its pale surroundings.
            const int spread = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
            if (spread > 110)
                box = box.united(QRect(x, y, 1, 1));
        }
    return box;
}

} // namespace

// Printing is a suite of its own, so that CTest runs it beside the others.
namespace {

// The route's page in `folder`, its map and Leaflet from `server`.
void writeRoutePage(SqliteActivityRepository& repository, const ActivitySummary& route, const fs::path& folder,
                    const PageServer& server)
{
    // Fetches the summary by id, so a caller may pass the one it got when the route was first
    // stored, before its stages were written.
    RoutePageRequest request;
    request.route = repository.fetchSummary(route.id).value();
    request.layer = MapLayer::ignPlanV2;
    request.config.leafletBase = server.base();
    request.config.ignBase = server.base();
    PageFolderWriter::write(folder, Pages::renderRoutePage(request, repository).files, true);
}

// What two browser suites open: a real hike as a route page of three stages,
// and a raid site of two stages with one participant.
void writeRouteAndRaidPages(SqliteActivityRepository& repository, const ActivitySummary& route,
                            std::vector<ActivitySummary> raidStages, const fs::path& routeFolder,
                            const PageServer& routeServer, const fs::path& raidFolder, const PageServer& raidServer)
{
    // The folders must exist and both servers run before this call, because the servers' addresses
    // are written into the pages.
    writeRoutePage(repository, route, routeFolder, routeServer);

    RaidSiteRequest request;
    request.raid.id = Uuid::random();
    request.raid.name = "Traversée d'été";
    request.raid.subtitle = "Deux jours";
    request.raid.startDate = dateFromSeconds(1752321600);
    request.raid.endDate = dateFromSeconds(1752408000);
    request.raid.participants = {RaidParticipant{Uuid::random(), "Anne", std::nullopt}};
    // The list was passed by value and is not used again, so it is moved into the request.
    request.activities = std::move(raidStages);
    request.layer = MapLayer::ignPlanV2;
    request.config.leafletBase = raidServer.base();
    request.config.ignBase = raidServer.base();
    PageFolderWriter::write(raidFolder, Pages::renderRaidSite(request, repository).files, true);
}

} // namespace

class PrintedPages : public BrowserPages {};

// Each kind of page printed from a wide window and from a phone: the map
// whole on its sheet (its track inside the sheet's margins, not cut at an
// edge), no controls, every tab's text present, each sheet written as a
// picture for a person to look at.
TEST_F(PrintedPages, EveryPagePrintsWholeWithEveryTabsContent)
{
    // The same hike serves the activity, the route and the two raid stages, stored anew each time,
    // so that each page has a row of its own.
    ParsedTrack hike = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx");
    ASSERT_GT(hike.points.size(), 100u);

    // The activity page, with its interactive map and profile.
    fs::path activityFolder = dir / "print-activity";
    fs::create_directories(activityFolder);
    PageServer activityServer(activityFolder);
    {
        ActivitySummary a = store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx");
        WebExportOptions options;
        // The notes are among the texts looked for on paper, so they have to be exported.
        options.includeNotes = true;
        const int port = std::stoi(activityServer.base().substr(activityServer.base().rfind(':') + 1));
        exportPage(a, options, "print-activity", &activityServer, port);
    }
    // The route page of three stages; a raid site of two stages, its shell showing the overview.
    fs::path routeFolder = dir / "print-route", raidFolder = dir / "print-raid";
    fs::create_directories(routeFolder);
    fs::create_directories(raidFolder);
    // Each kind of page has its own server, since a server shows one folder under /page/.
    PageServer routeServer(routeFolder), raidServer(raidFolder);
    writeRouteAndRaidPages(repository, storeStagedRoute(hike),
                           {store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx"),
                            store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx")},
                           routeFolder, routeServer, raidFolder, raidServer);

    struct Case {
        const char* name;
        const PageServer* server;
        std::string path;
        int width, height;
        // Limits for the number of sheets: too few would mean that content is missing, too many
        // that sheets break badly.
        int minSheets, maxSheets;
        std::vector<std::string> texts;  ///< every one printed
        // Set where the map leads the page. Elsewhere the track is only looked for on whichever
        // sheet shows it widest.
        bool mapOnFirstSheet;
    };
    // One or more texts from each tab: the stage titles, a point of interest, a stage's notes, the
    // profile, the figures and the dates. On the screen only one tab is visible at a time, so
    // finding them together shows that the print opens them all.
    const std::vector<std::string> routeTexts{"Départ → Refuge", "Refuge → Village <b>", "Village <b> → Arrivée",
                                              "POINTS D’INTÉRÊT", "Source", "Eau au refuge.", "Profil", "Dénivelé +",
                                              "Étapes", "Dates", "12 juil. 2025"};
    // Each page is printed from a wide and from a narrow window, except the raid, whose shell and
    // overview are both printed from a wide one. The phone prints of the activity may take one
    // sheet more.
    const std::vector<Case> cases{
        {"print-activity-desktop", &activityServer, "/page/index.html", 1280, 900, 2, 4,
         {"CARTE", "PROFIL", "Départ à l'aube.", "Distance", "Généré par Corvel"}, false},
        {"print-activity-phone", &activityServer, "/page/index.html", 390, 844, 2, 5,
         {"CARTE", "PROFIL", "Départ à l'aube.", "Généré par Corvel"}, false},
        {"print-route-desktop", &routeServer, "/page/index.html", 1280, 800, 2, 6, routeTexts, true},
        {"print-route-phone", &routeServer, "/page/index.html", 390, 844, 2, 6, routeTexts, true},
        {"print-raid-desktop", &raidServer, "/page/index.html", 1280, 900, 1, 6,
         {"Traversée d'été", "Carte d'ensemble", "Anne", "Deux jours"}, false},
        {"print-raid-overview", &raidServer, "/page/apercu/index.html", 1280, 900, 1, 4,
         {"Traversée d'été", "Anne", "Deux jours"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pdf = printPage(c.server->base() + c.path, dir / "print-profile", dir / (std::string(c.name) + ".pdf"),
                                       c.width, c.height);
        // printPage returns the path even when the browser failed, so the file is looked for
        // before it is read.
        ASSERT_TRUE(fs::exists(pdf));
        // The "-" makes the tool write the text to its standard output instead of a file.
        const std::string text = toolOutput("pdftotext", {QString::fromStdString(pdf.string()), "-"});
        for (const std::string& t : c.texts)
            EXPECT_NE(text.find(t), std::string::npos) << t << " missing from:\n" << text;
        // No control printed: the map's zoom and the route page's tab bar.
        for (const char* control : {"Zoom avant", "‹ Étapes", "Altitude\nVitesse"})
            EXPECT_EQ(text.find(control), std::string::npos) << control;
        // The pictures serve two ends: they are measured below, and they stay in the screens
        // folder to be looked at.
        const std::vector<QImage> sheets = sheetsOf(pdf, c.name);
        ASSERT_GE(static_cast<int>(sheets.size()), c.minSheets);
        EXPECT_LE(static_cast<int>(sheets.size()), c.maxSheets);
        // The track ends inside the sheet's margin (12 mm is 28 px at 60 dpi):
        // a map cut at the sheet's edge would carry it to there.
        const QImage& first = sheets.front();
        // The widest track is the main map's; smaller maps or the profile's coloured parts on
        // other sheets give narrower boxes.
        QRect track;  // on the sheet where it is widest
        for (const QImage& sheet : sheets)
            if (const QRect box = trackBox(sheet); box.width() > track.width())
                track = box;
        if (c.mapOnFirstSheet)
            EXPECT_FALSE(trackBox(first).isEmpty());
        ASSERT_FALSE(track.isEmpty());
        // 30 px at 60 dpi is half an inch, 12.7 mm, so the track's right end must stay out of the
        // sheet's margin.
        EXPECT_LT(track.right(), first.width() - 30);
        // At least an eighth of the sheet's width, some 62 px on A4: a map shrunk to a speck would
        // meet the margin check too.
        EXPECT_GT(track.width(), first.width() / 8);
    }
}

// Pages printed on the paper a printer holds, as its print dialog asks the
// browser: Letter sheets on Letter, A4 on A4, A3 on A3 (no page sets a sheet
// of its own), and on each the maps scaled to the sheet's width: the track
// takes as much of an A3 sheet's width as of a Letter one's.
TEST_F(PrintedPages, ThePrintersPaperDecidesTheSheet)
{
    // Prints an activity page and a route page on three sizes of paper and measures, for each,
    // which share of the sheet's width the track takes.
    ParsedTrack hike = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx");
    ASSERT_GT(hike.points.size(), 100u);
    fs::path activityFolder = dir / "paper-activity", routeFolder = dir / "paper-route";
    fs::create_directories(activityFolder);
    fs::create_directories(routeFolder);
    PageServer activityServer(activityFolder), routeServer(routeFolder);
    ActivitySummary a = store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx");
    const int port = std::stoi(activityServer.base().substr(activityServer.base().rfind(':') + 1));
    exportPage(a, WebExportOptions{}, "paper-activity", &activityServer, port);
    writeRoutePage(repository, storeStagedRoute(hike), routeFolder, routeServer);

    // Letter is 8.5 × 72 = 612 by 11 × 72 = 792 points. The order matters: the shares compared at
    // the end are read by position, Letter first and A3 last.
    const std::vector<Paper> papers{
        {"letter", 8.5, 11, "612 x 792 pts"}, a4, {"a3", 11.69, 16.54, "841.92 x 1191.12 pts"}};
    struct Page {
        const char* name;
        const PageServer* server;
        const char* printed; ///< a text every sheet set carries
    };
    for (const Page page : {Page{"activity", &activityServer, "Généré par Corvel"}, Page{"route", &routeServer, "Étapes"}}) {
        SCOPED_TRACE(page.name);
        const std::string prefix = std::string("paper-") + page.name;
        // One call prints the three papers from one opened page; the files come back in the order
        // of the papers.
        const std::vector<fs::path> pdfs = printOn(page.server->base() + "/page/index.html", dir / "paper-profile",
                                                   dir / prefix, 1280, 900, papers);

        // One entry for each paper. The checks in the loop that could skip an entry are ASSERTs,
        // which end the test, so the three positions read below exist.
        std::vector<double> trackShare;
        for (std::size_t p = 0; p < papers.size(); ++p) {
            const Paper& paper = papers[p];
            const fs::path& pdf = pdfs[p];
            SCOPED_TRACE(paper.name);
            // The tool's report has a line with the sheet size, cut out below up to its unit.
            const std::string info = toolOutput("pdfinfo", {QString::fromStdString(pdf.string())});
            const std::size_t size = info.find("Page size:");
            ASSERT_NE(size, std::string::npos) << info;
            std::cout << page.name << " on " << paper.name << ": " << info.substr(size, info.find('\n', size) - size)
                      << "\n";
            // The 4 takes in " pts" and ends there, so a paper name that the tool may add behind
            // it is not compared.
            EXPECT_EQ(info.substr(size, info.find(" pts", size) + 4 - size),
                      std::string("Page size:       ") + paper.pdfinfoSize);
            const std::string text = toolOutput("pdftotext", {QString::fromStdString(pdf.string()), "-"});
            EXPECT_NE(text.find(page.printed), std::string::npos) << text;
            const std::vector<QImage> sheets = sheetsOf(pdf, prefix + "-" + paper.name);
            ASSERT_FALSE(sheets.empty());
            QRect track;
            for (const QImage& sheet : sheets)
                if (const QRect box = trackBox(sheet); box.width() > track.width())
                    track = box;
            ASSERT_FALSE(track.isEmpty());
            EXPECT_LT(track.right(), sheets.front().width() - 30) << "inside the sheet's margin";
            // A share and not a count of pixels, as the sheets themselves differ in width: 510 px
            // for Letter and about 701 px for A3.
            trackShare.push_back(static_cast<double>(track.width()) / sheets.front().width());
        }
        std::cout << page.name << ", track across the sheet: letter " << trackShare[0] << ", A4 " << trackShare[1]
                  << ", A3 " << trackShare[2] << "\n";
        // A map of fixed size would fail: a track 400 px wide takes 0.78 of a Letter sheet but
        // only 0.57 of an A3 one, under the limit of 0.9 × 0.78 = 0.71.
        EXPECT_GT(trackShare[2], 0.9 * trackShare[0]) << "the map stays narrower on A3";
    }
}

// A route of 30 stages on a real hike, seen whole: no stage badge covers
// another, and most are shown.
TEST_F(BrowserPages, ThirtyStageBadgesNeverCoverOneAnother)
{
    // Undated stages without covers: the badges alone compete for room on the map.
    const ActivitySummary route = storeThirtyStageRoute(false);
    fs::path folder = dir / "route30";
    fs::create_directories(folder);
    PageServer server(folder);
    writeRoutePage(repository, route, folder, server);
    // Takes the badges whose marker is not hidden and compares the boxes two by two, at most 435
    // pairs for 30 badges. The comparisons are strict, so badges that just touch are not counted
    // as overlapping.
    server.probeScript = R"(<script>
window.addEventListener('load', function () { setTimeout(function () {
  var boxes = Array.prototype.filter.call(document.querySelectorAll('#map .rm-badge'), function (b) {
    return getComputedStyle(b.parentNode).visibility !== 'hidden';
  }).map(function (b) { return b.getBoundingClientRect(); });
  var overlaps = 0;
  for (var i = 0; i < boxes.length; i++)
    for (var j = i + 1; j < boxes.length; j++) {
      var a = boxes[i], b = boxes[j];
      if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) overlaps++;
    }
  var pre = document.createElement('pre');
  pre.id = 'probe-result';
  pre.textContent = JSON.stringify({ errors: window.__errors, shown: boxes.length, overlaps: overlaps });
  document.body.appendChild(pre);
}, 600); });
</script>)";
    // A narrow window brings the badges closer together than a wide one; the same limits hold for
    // both.
    for (const char* size : {"--window-size=1280,800", "--window-size=390,844"}) {
        SCOPED_TRACE(size);
        nlohmann::json r = probePage(server.base() + "/page/probe.html", dir / "profile-route30", {size});
        ASSERT_TRUE(r.is_object()) << "no probe result";
        EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
        EXPECT_EQ(r["overlaps"], 0);
        // Hiding the badges would be an easy way to avoid overlaps, so at least half of the 30
        // must be on view.
        EXPECT_GE(r["shown"].get<int>(), 15);
    }
    screenshot(server.base() + "/page/index.html", dir / "shots", "route-page-30-stages-desktop.png", 1280, 800);
}

// ---- Accessibility

namespace {

// One page opened by tests/Render/page-audit.mjs in headless Chromium over the
// DevTools protocol: axe-core's WCAG 2.1 AA rules, a real keyboard walk, Enter
// on chosen controls.
struct EnterStep {
    std::string target;  ///< a CSS selector the walk stops on
    std::string expect;  ///< a condition of the page once Enter was pressed
    std::string before;  ///< a script run before the walk (the view it starts from)
};
/// A further view of the page, checked like the first: a script that shows it
/// and the condition that says it is shown.
struct PageState {
    // The name comes back with the findings and labels them in a failure's message; show and ready
    // are JavaScript, run in the page.
    std::string name, show, ready;
};
// Writes the wishes into one JSON job, runs the audit script under node and parses what it prints.
// Further views and Enter steps may be empty lists. A run killed after 180 s, or one that prints
// no JSON, gives a value that is not an object, which the caller refuses.
nlohmann::json auditPage(const std::string& url, const fs::path& profile, const std::string& scheme, int width,
                         const std::string& ready, const std::vector<PageState>& states,
                         const std::vector<EnterStep>& enter, const std::string& screenshot)
{
    // The window's height is fixed at 900, while width and colour scheme come from the caller.
    // axe-core is read from the folder where npm installs its global packages.
    nlohmann::json job{{"url", url},     {"profile", profile.string()},
                        {"scheme", scheme}, {"width", width},
                        {"height", 900},  {"axe", "/usr/lib/node_modules/axe-core/axe.min.js"},
                        {"ready", ready}, {"states", nlohmann::json::array()},
                        {"enter", nlohmann::json::array()}, {"screenshot", screenshot}};
    for (const PageState& state : states)
        job["states"].push_back({{"name", state.name}, {"show", state.show}, {"ready", state.ready}});
    for (const EnterStep& step : enter)
        job["enter"].push_back({{"target", step.target}, {"expect", step.expect}, {"before", step.before}});
    QProcess node;
    node.start("/usr/bin/node", {QStringLiteral(CORVEL_PAGE_AUDIT_SCRIPT), QString::fromStdString(job.dump())});
    if (!node.waitForFinished(180000)) {
        node.kill();
        node.waitForFinished();
    }
    return nlohmann::json::parse(node.readAllStandardOutput().toStdString(), nullptr, false);
}

// Turns axe's findings into readable lines for a failure's message: the rule with its help text,
// then for each element its selector, its HTML and what is wrong with it.
std::string violationsText(const nlohmann::json& violations)
{
    std::string out;
    for (const auto& v : violations) {
        out += v["id"].get<std::string>() + " (" + v["help"].get<std::string>() + "):\n";
        for (const auto& n : v["nodes"])
            out += "  " + n["target"].get<std::string>() + "  " + n["html"].get<std::string>() + "\n    " +
                   n["summary"].get<std::string>() + "\n";
    }
    return out;
}

} // namespace

// One kind of page each (a test of its own, which the run spreads over the cores).
class AccessiblePages : public BrowserPages, public ::testing::WithParamInterface<std::string> {};

// Each kind of page, light and dark, at a desktop's and a phone's width:
// no violation of axe-core's WCAG 2.1 A and AA rules; every element that looks
// clickable is reached by the Tab key with a visible focus; Enter on a tab,
// a stage row, a stage's chip and a photo opens it.
TEST_P(AccessiblePages, PassesAxeAndAKeyboardWalk)
{
    // The parameter names one kind of page and is looked up in the table of cases further down.
    const std::string kind = GetParam();
    // True for "activite" and "activite-statique". Only the pages of the wanted family are
    // written, since the six kinds run as separate tests and the other pages would be built for
    // nothing.
    const bool activityKind = kind.starts_with("activite");
    ParsedTrack hike = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx");
    ASSERT_GT(hike.points.size(), 100u);

    // The activity page, interactive with two photos (one placed on the map), and static.
    fs::path activityFolder = dir / "a11y-activity";
    fs::create_directories(activityFolder);
    PageServer activityServer(activityFolder);
    const ActivitySummary activity = store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx");
    // Both forms of the activity page are written in one go, into the folders interactive and
    // static that the table's paths name. For the other kinds the loop ends at once.
    for (const bool interactive : {true, false}) {
        if (!activityKind)
            break;
        ActivityPageRequest request;
        request.activity = activity;
        request.layer = MapLayer::ignPlanV2;
        request.options.includeNotes = true;
        if (!interactive) {
            request.options.map = WebExportOptions::MapRendering::staticImage;
            request.options.profile = WebExportOptions::ProfileRendering::staticImage;
        }
        request.config.ignBase = activityServer.base();
        request.config.leafletBase = activityServer.base();
        // The first photo lies on the track's point 40 and so gets a marker on the map; the second
        // has no position and appears only among the pictures.
        request.assets = {{"p1", false, {"a|1", "a", 1.0}, {}, hike.points[40].latitude, hike.points[40].longitude},
                          {"p2", false, {"b|2", "b", 2.0}, {}, {}, {}}};
        PageSources sources;
        // Draws the photos instead of loading them, in two colours so that they can be told apart
        // in the screenshots.
        sources.fullImage = [](const PageMediaAsset& a) {
            QImage image(400, 300, QImage::Format_RGB32);
            image.fill(a.identifier == "p1" ? QColor(90, 140, 200) : QColor(200, 150, 90));
            return std::optional<QImage>(image);
        };
        // Gives the static form its map picture; no tile is fetched while the page is built.
        sources.mapPicture = [](MapLayer, MapRect, const TrackOverlayInput&, int, QColor) {
            QImage image(1600, 1000, QImage::Format_RGB32);
            image.fill(QColor(210, 225, 205));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return std::optional<QByteArray>(bytes);
        };
        PageFolderWriter::write(activityFolder / (interactive ? "interactive" : "static"),
                                Pages::renderActivityPage(request, repository, sources).files, true);
    }
    // The route page of three stages; a raid site of two stages: its shell, its overview and a stage page.
    fs::path routeFolder = dir / "a11y-route", raidFolder = dir / "a11y-raid";
    fs::create_directories(routeFolder);
    fs::create_directories(raidFolder);
    PageServer routeServer(routeFolder), raidServer(raidFolder);
    if (!activityKind)
        writeRouteAndRaidPages(repository, storeStagedRoute(hike),
                               {store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx"),
                                store(hike, ActivityType::hiking, SourceFileFormat::gpx, "korita-zbevnica.gpx")},
                               routeFolder, routeServer, raidFolder, raidServer);

    // The map is ready once one tile has arrived. The pages without an interactive map use the
    // shorter condition below, as they would wait for a tile in vain.
    const std::string mapReady = "document.readyState === 'complete' && document.querySelector('.leaflet-tile-loaded')";
    const std::string loaded = "document.readyState === 'complete'";
    // The route's other tabs and an opened stage, each shown by the page's own functions;
    // __openStage counts from 0, so 1 is the second stage. Each condition names something that is
    // there only once the view is open.
    const std::vector<PageState> routeStates{
        {"etapes", "__showTab('etapes')", "document.getElementById('tab-etapes').classList.contains('active')"},
        {"etape", "__openStage(1)", "!document.getElementById('etape-detail').hidden"},
        {"profil", "__showTab('profil')", "document.querySelector('#global-profile svg')"},
        {"infos", "__showTab('infos')", "document.getElementById('tab-infos').classList.contains('active')"},
    };
    // The photo viewer, opened by a click on the first picture. It lies over the page and has
    // controls of its own, so it is checked as a view too.
    const std::vector<PageState> photoOpen{
        {"photo", "document.querySelector('.media').click()", "document.getElementById('lightbox').classList.contains('open')"}};
    struct Case {
        const char* name;
        const PageServer* server;
        std::string path;
        std::string ready;
        std::vector<PageState> states;
        std::vector<EnterStep> enter;
    };
    // One row for each kind: where the page is, when it is ready, its further views, and the
    // controls on which Enter is tried. The chip step first opens the first stage and expects
    // "Arrivée" in the title afterwards, the end of the third. The raid pages have neither views
    // nor Enter steps.
    const std::vector<Case> cases{
        {"activite", &activityServer, "/page/interactive/index.html", mapReady, photoOpen,
         {{".media", "document.getElementById('lightbox').classList.contains('open')", ""}}},
        {"activite-statique", &activityServer, "/page/static/index.html", loaded, photoOpen,
         {{".media", "document.getElementById('lightbox').classList.contains('open')", ""}}},
        {"parcours", &routeServer, "/page/index.html", mapReady, routeStates,
         {{".tabitem[data-tab=etapes]", "document.getElementById('tab-etapes').classList.contains('active')", ""},
          {".tabitem[data-tab=infos]", "document.getElementById('tab-infos').classList.contains('active')", ""},
          {".st-row[data-stage='2']", "!document.getElementById('etape-detail').hidden", "__showTab('etapes')"},
          {".ed-chip[data-go='3']", "document.getElementById('ed-title').textContent.indexOf('Arrivée') >= 0",
           "__showTab('etapes'); __openStage(0)"}}},
        {"raid-coquille", &raidServer, "/page/index.html", loaded, {}, {}},
        {"raid-apercu", &raidServer, "/page/apercu/index.html", mapReady, {}, {}},
        {"raid-etape", &raidServer, "/page/etape-1/index.html", mapReady, {}, {}},
    };
    const auto c = std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return k.name == kind; });
    // Stops here when a parameter has no row, as c would point past the table.
    ASSERT_NE(c, cases.end()) << kind;
    for (const char* scheme : {"light", "dark"})
        for (const int width : {1280, 390}) {
            SCOPED_TRACE(std::string(c->name) + " " + scheme + " " + std::to_string(width));
            fs::create_directories(CORVEL_SCREENS_DIR);
            const std::string shot = (fs::path(CORVEL_SCREENS_DIR) / (std::string("page-a11y-") + c->name + "-" + scheme
                                                                      + "-" + std::to_string(width) + ".png"))
                                         .string();
            // Enter is tried at the desktop's width only; on the phone the list is empty. Axe and
            // the walk with the Tab key run at both widths and in both colour schemes, so each
            // kind of page is audited four times.
            const nlohmann::json r = auditPage(c->server->base() + c->path, dir / "a11y-profile", scheme, width,
                                               c->ready, c->states, width == 1280 ? c->enter : std::vector<EnterStep>{},
                                               shot);
            // The script reports its own trouble in a field named "failure"; the findings below
            // exist only without it.
            ASSERT_TRUE(r.is_object() && !r.contains("failure")) << r.dump();
            EXPECT_TRUE(r["ready"].get<bool>()) << r["tiles"];
            // The static charts are the pictures drawn for the screen's width and scheme.
            const std::string chartSuffix = std::string(width == 390 ? "-etroit" : "")
                                            + (std::string(scheme) == "dark" ? "-sombre" : "") + ".png";
            // The suffixes add up: at 390 px in the dark scheme the chart over time is
            // profil-temps-etroit-sombre.png, at 1280 px in the light one plain profil-temps.png.
            if (std::string(c->name) == "activite-statique") {
                ASSERT_EQ(r["charts"].size(), 2u) << r.dump();
                for (const auto& src : r["charts"])
                    EXPECT_TRUE(src.get<std::string>().ends_with("images/profil-distance" + chartSuffix)
                                || src.get<std::string>().ends_with("images/profil-temps" + chartSuffix))
                        << src;
            }
            // One more than the listed views, because the page as it first opens is checked as
            // well.
            ASSERT_EQ(r["states"].size(), c->states.size() + 1);
            for (const auto& state : r["states"]) {
                SCOPED_TRACE(state["name"].get<std::string>());
                EXPECT_TRUE(state["violations"].empty()) << violationsText(state["violations"]);
                // Elements that look clickable but were not met on the walk; the message lists
                // them.
                EXPECT_TRUE(state["unreached"].empty()) << state["unreached"].dump();
                // A walk without a single stop would make the loop below pass with nothing
                // checked.
                EXPECT_FALSE(state["stops"].empty());
                for (const auto& stop : state["stops"]) {
                    EXPECT_TRUE(stop["visible"].get<bool>()) << "focus not shown on " << stop.dump();
                    EXPECT_FALSE(stop["name"].get<std::string>().empty()) << "no name: " << stop.dump();
                }
            }
            ASSERT_EQ(r["enter"].size(), width == 1280 ? c->enter.size() : 0u);
            for (const auto& step : r["enter"]) {
                // Two things can go wrong and are told apart: the Tab key did not get to the
                // control, or Enter on it did not bring the expected view.
                EXPECT_TRUE(step["reached"].get<bool>()) << step.dump();
                EXPECT_TRUE(step["opened"].get<bool>()) << step.dump();
            }
        }
}

INSTANTIATE_TEST_SUITE_P(EachKind, AccessiblePages,
                         ::testing::Values("activite", "activite-statique", "parcours", "raid-coquille", "raid-apercu",
                                           "raid-etape"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // gtest allows only letters, digits and underscores in a test's name,
                             // so the hyphens of the kinds are replaced; "raid-etape" runs as
                             // raid_etape.
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

namespace {

/// Whether a sheet carries next to nothing: under 0.3 % of its pixels off white.
bool blankSheet(const QImage& sheet)
{
    // Counts the pixels darker than a very light grey. The served tile's colour has a grey value
    // of about 227 and is counted, so a sheet that holds only a map is not taken for a blank one.
    qint64 inked = 0;
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x)
            if (qGray(sheet.pixel(x, y)) < 235)
                ++inked;
    // The 0.3 % in whole numbers: a sheet of 500 × 700 pixels is blank with fewer than 1050 darker
    // ones. 64-bit numbers leave room for the multiplied counts.
    return inked * 1000 < static_cast<qint64>(sheet.width()) * sheet.height() * 3;
}

} // namespace

// A route of 30 stages printed from a wide window and from a phone: every
// stage's text, no blank sheet, a sheet count near what the text takes, and
// the map's stage badges apart on paper as on screen.
TEST_F(PrintedPages, ThirtyStageRoutePrintsWithoutBlankSheetsAndWithItsBadgesApart)
{
    // With dates and without covers, so the stages' own texts decide how many sheets are needed.
    const ActivitySummary route = storeThirtyStageRoute(true);
    fs::path folder = dir / "print-route30";
    fs::create_directories(folder);
    PageServer server(folder);
    writeRoutePage(repository, route, folder, server);

    struct Case {
        const char* name;
        int width, height;
    };
    for (const Case& c : {Case{"print-route30-desktop", 1280, 800}, Case{"print-route30-phone", 390, 844}}) {
        SCOPED_TRACE(c.name);
        const fs::path pdf = printPage(server.base() + "/page/index.html", dir / "print-profile",
                                       dir / (std::string(c.name) + ".pdf"), c.width, c.height);
        ASSERT_TRUE(fs::exists(pdf));
        // Thirty stage maps could swell the file; 8 MiB is the limit for the whole print.
        EXPECT_LT(fs::file_size(pdf), 8u * 1024 * 1024);
        const std::string text = toolOutput("pdftotext", {QString::fromStdString(pdf.string()), "-"});
        // The stages are found by the day numbers from J1 to J30 in the printed text.
        for (int j = 1; j <= 30; ++j)
            EXPECT_NE(text.find("J" + std::to_string(j)), std::string::npos) << j;
        const std::vector<QImage> sheets = sheetsOf(pdf, c.name);
        // The lower limit catches a print that lost its later sections, even if the day numbers on
        // the map's badges are still found.
        ASSERT_GE(sheets.size(), 3u);
        // The map's sheet, the stages at some six a sheet, the profile and the figures.
        EXPECT_LE(sheets.size(), 12u);
        // The message gives the sheet's number, counted from 1 like the pictures in the screens
        // folder.
        for (std::size_t i = 0; i < sheets.size(); ++i)
            EXPECT_FALSE(blankSheet(sheets[i])) << "sheet " << i + 1 << " of " << sheets.size() << " is blank";
    }
}

// Routes of 30 and 60 stages, each with its cover and a point of interest at
// its end, printed from a wide window: several stages a sheet (a stage whole
// on its sheet), every stage's text; on screen, no point of interest over a
// stage badge, the badges' names beginning with the "J1" they show, the focus
// on the stage opened from its row or its badge and back on its row after,
// and a title free of direction marks.
TEST_F(PrintedPages, RoutesWithCoversPrintSeveralStagesASheet)
{
    struct Case {
        std::size_t stages;
        std::size_t mostSheets;
    };
    // Twice the stages may take 22 sheets and not 26, as the map, the profile and the figures are
    // printed once whatever the number of stages.
    for (const Case c : {Case{30, 13}, Case{60, 22}}) {
        const std::string name = "print-route" + std::to_string(c.stages) + "-covers";
        SCOPED_TRACE(name);
        const ActivitySummary route = storeManyStageRoute(c.stages, true, true);
        fs::path folder = dir / name;
        fs::create_directories(folder);
        PageServer server(folder);
        // Built here and not through writeRoutePage, because the title is changed and the stages'
        // covers are wanted, which the photo option brings in.
        RoutePageRequest request;
        request.route = repository.fetchSummary(route.id).value();
        // The title starts with a right-to-left embedding mark, which has to be gone from the
        // page's title element.
        request.route.title = "\u202BRandonnée des crêtes";
        request.layer = MapLayer::ignPlanV2;
        request.options.includePhotos = true;
        request.config.leafletBase = server.base();
        request.config.ignBase = server.base();
        PageFolderWriter::write(folder, Pages::renderRoutePage(request, repository).files, true);
        const std::string html = readText(folder / "index.html");
        // The 7 is the length of "<title>", so the text between the two tags is compared exactly.
        const auto titleStart = html.find("<title>") + 7;
        EXPECT_EQ(html.substr(titleStart, html.find("</title>") - titleStart), "Randonnée des crêtes");

        // The time is printed for information and has no limit, as it depends on the machine.
        const auto printing = std::chrono::steady_clock::now();
        const fs::path pdf = printPage(server.base() + "/page/index.html", dir / "print-profile",
                                       dir / (name + ".pdf"), 1280, 800);
        const auto printed = std::chrono::duration<double>(std::chrono::steady_clock::now() - printing).count();
        ASSERT_TRUE(fs::exists(pdf));
        const std::string info = toolOutput("pdfinfo", {QString::fromStdString(pdf.string())});
        const auto pagesAt = info.find("Pages:");
        ASSERT_NE(pagesAt, std::string::npos) << info;
        // Reads the number behind the six characters of "Pages:"; stoul skips the blanks in
        // between.
        const std::size_t sheets = std::stoul(info.substr(pagesAt + 6));
        std::cout << name << ": " << sheets << " sheets (pdfinfo), printed in " << printed << " s\n";
        EXPECT_LE(sheets, c.mostSheets);
        const std::string text = toolOutput("pdftotext", {QString::fromStdString(pdf.string()), "-"});
        // Each stage's point of interest is named after it, so these names show that the text of
        // every stage was printed.
        for (std::size_t j = 1; j <= c.stages; ++j)
            EXPECT_NE(text.find("Gîte " + std::to_string(j)), std::string::npos) << j;
        const std::vector<QImage> pictures = sheetsOf(pdf, name);
        // One picture for each sheet the tool counted: none left over from an earlier run and none
        // missing from the blank-sheet check below.
        EXPECT_EQ(pictures.size(), sheets);
        for (std::size_t i = 0; i < pictures.size(); ++i)
            EXPECT_FALSE(blankSheet(pictures[i])) << "sheet " << i + 1 << " of " << pictures.size() << " is blank";

        // Tests each visible badge at nine points, 20, 50 and 80 % across and down: one counts as
        // covered when something else lies on top at any of them. A badge whose margins differ
        // from −15 and −11 px was moved off its place and needs a leader line. Then a stage is
        // opened from its row, closed, and opened again from a badge, noting where the focus went.
        // The result is written 500 ms later, when the stage's own map has its markers.
        server.probeScript = R"(<script>
window.addEventListener('load', function () { setTimeout(function () {
  var out = { errors: window.__errors, shown: 0, covered: 0, names: [], focus: {} };
  Array.prototype.forEach.call(document.querySelectorAll('#map .rm-badge'), function (b) {
    if (getComputedStyle(b.parentNode).visibility === 'hidden') return;
    out.shown++;
    var r = b.getBoundingClientRect(), hits = 0, inside = 0;
    for (var fx = 0.2; fx < 0.9; fx += 0.3)
      for (var fy = 0.2; fy < 0.9; fy += 0.3) {
        var e = document.elementFromPoint(r.left + r.width * fx, r.top + r.height * fy);
        hits++;
        if (e && b.parentNode.contains(e)) inside++;
        else if (e) out.over = (out.over || []).concat([e.className || e.tagName]);
      }
    if (inside < hits) out.covered++;
    var label = b.parentNode.getAttribute('aria-label') || '';
    if (label.indexOf(b.textContent) !== 0) out.names.push(label + ' / ' + b.textContent);
  });
  // A point of interest under a badge, and a badge moved off its point without a line back to it.
  out.dots = 0; out.dotsHidden = 0; out.moved = 0;
  Array.prototype.forEach.call(document.querySelectorAll('#map .rm-dot'), function (d) {
    var r = d.getBoundingClientRect(), e = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    out.dots++;
    var over = e && e.closest ? e.closest('.rm-wrap') : null;
    if (over && over !== d.parentNode && over.querySelector('.rm-badge')) out.dotsHidden++;
  });
  Array.prototype.forEach.call(document.querySelectorAll('#map .rm-badge'), function (b) {
    var m = b.parentNode.style;
    if (getComputedStyle(b.parentNode).visibility !== 'hidden' && (m.marginLeft !== '-15px' || m.marginTop !== '-11px')) out.moved++;
  });
  out.leaders = document.querySelectorAll('#map path.rm-leader').length;
  Array.prototype.forEach.call(document.querySelectorAll('.ed-chip'), function (c) {
    if ((c.getAttribute('aria-label') || '').indexOf(c.textContent) !== 0) out.names.push(c.getAttribute('aria-label'));
  });
  function focused() { var e = document.activeElement; return e === document.body ? 'body' : (e.id || e.className); }
  __showTab('etapes');
  var row = document.querySelector('.st-row[data-stage="2"]');
  row.focus();
  row.click();
  out.focus.row = focused();

  document.querySelector('.ed-back').focus();
  document.querySelector('.ed-back').click();
  out.focus.back = focused() + ':' + document.activeElement.getAttribute('data-stage');
  __showTab('carte');
  var badge = document.querySelector('#map .rm-badge').parentNode;
  badge.focus();
  badge.click();
  out.focus.badge = focused();
  // The opened stage's map places its markers once it has its view.
  setTimeout(function () {
    out.stageBadges = document.querySelectorAll('#stage-map .rm-badge').length;
    Array.prototype.forEach.call(document.querySelectorAll('#stage-map .rm-badge'), function (b) {
      var label = b.parentNode.getAttribute('aria-label') || '';
      if (label.indexOf(b.textContent) !== 0) out.names.push(label + ' / ' + b.textContent);
    });
    var pre = document.createElement('pre');
    pre.id = 'probe-result';
    pre.textContent = JSON.stringify(out);
    document.body.appendChild(pre);
  }, 500);
}, 800); });
</script>)";
        nlohmann::json r = probePage(server.base() + "/page/probe.html", dir / "profile-covers", {"--window-size=1280,800"});
        ASSERT_TRUE(r.is_object()) << "no probe result";
        std::cout << name << ": " << r.dump() << "\n";
        EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
        // A minimum for both routes: without it, a map that hid its badges would pass the checks
        // on covering.
        EXPECT_GE(r["shown"].get<int>(), 12);
        EXPECT_EQ(r["covered"], 0);
        // One point of interest for each stage, the "Gîte" two points before its end; none may be
        // dropped to make room.
        EXPECT_EQ(r["dots"], c.stages);
        EXPECT_EQ(r["dotsHidden"], 0) << "points of interest under a badge";
        // Equal counts: a badge that stays in place has no line, and each one that was moved has
        // one.
        EXPECT_EQ(r["leaders"], r["moved"]) << "badges moved without a line back to their point";
        EXPECT_TRUE(r["names"].empty()) << r["names"].dump();
        EXPECT_EQ(r["stageBadges"], 1) << "the opened stage's own badge, named too";
        // Opening a stage, from its row or from its badge on the map, puts the focus on the
        // stage's title, where a keyboard or screen reader user goes on reading.
        EXPECT_EQ(r["focus"]["row"], "ed-title");
        // Closing it returns the focus to the row it was opened from, here stage 2, and not to the
        // top of the page.
        EXPECT_EQ(r["focus"]["back"], "st-row:2");
        EXPECT_EQ(r["focus"]["badge"], "ed-title");
        // Pictures for viewing at two common desktop sizes; nothing is checked on them.
        for (const auto& [size, width, height] : {std::tuple{"1366", 1366, 768}, std::tuple{"1920", 1920, 1080}})
            screenshot(server.base() + "/page/index.html", dir / "shots", "route-page-" + std::to_string(c.stages) + "-covers-" + size + ".png",
                       width, height);
        // The same page at two device pixels for each CSS pixel, with a browser profile of its
        // own.
        screenshot(server.base() + "/page/index.html", dir / "shots-2x", "route-page-" + std::to_string(c.stages) + "-covers-1920-dpr2.png",
                   1920, 1080, 2);
        // The dark pictures repeat the three settings, again with a separate profile; the scale is
        // given each time because the dark flag comes after it in the parameters.
        for (const auto& [size, width, height, scale] :
             {std::tuple{"1366", 1366, 768, 1.0}, std::tuple{"1920", 1920, 1080, 1.0}, std::tuple{"1920-dpr2", 1920, 1080, 2.0}})
            screenshot(server.base() + "/page/index.html", dir / "shots-dark", "route-page-" + std::to_string(c.stages) + "-covers-" + size + "-dark.png",
                       width, height, scale, true);
    }
}
