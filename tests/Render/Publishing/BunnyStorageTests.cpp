// The storage zone client against a real TLS server on loopback that plays
// the account API and the storage endpoint, with a certificate made here.

#include "CorvelRender/Publishing/BunnyStorageService.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelRender/Publishing/BunnyStorageNames.h"
#include "tests/support/LoopbackBunnyZone.h"
#include "tests/support/TempDir.h"

using namespace corvel;
using namespace std::chrono_literals;
namespace Bunny = BunnyStorageService;

namespace {

class BunnyZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zone.isRunning());
        host = zone.host();
        configuration = zone.configuration();
    }

    HttpClient client() const { return zone.client(); }
    std::vector<std::string> requests() const { return zone.requests(); }
    /// The zone's client, cancelled by `flag`, waiting on a silent zone for longer than a test takes.
    HttpClient cancellable(const std::shared_ptr<std::atomic<bool>>& flag) const
    {
        HttpClient::Options options = zone.client().options();
        options.idleTimeout = std::chrono::minutes(5);
        options.cancellation = flag;
        return HttpClient(options);
    }
    /// Raises `flag`: `publishing` ends cancelled; the uploads held in the zone then go.
    void cancel(std::atomic<bool>& flag, std::future<void>& publishing)
    {
        flag = true;
        try {
            publishing.get();
            ADD_FAILURE() << "published";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpErrorKind::cancelled);
            EXPECT_EQ(std::string(localizedDescription(error.kind())), "Envoi annulé.");
        }
        zone.holdUploads(false);
    }
    /// What a publication reported: the fractions of its "Envoi k/n…", and
    /// whether any report came from another thread than its caller's.
    struct Reports {
        std::vector<double> fractions;
        bool elsewhere = false;
    };
    /// Publishes `files` into "traces/x" from a thread of its own.
    std::future<void> publishReporting(const std::vector<PublishedFile>& files, Reports& reports) const
    {
        return std::async(std::launch::async, [this, &files, &reports] {
            const auto caller = std::this_thread::get_id();
            Bunny::publish(configuration, client(), files, "traces/x", [&](const std::string& text, double fraction) {
                reports.elsewhere = reports.elsewhere || std::this_thread::get_id() != caller;
                if (text.starts_with("Envoi "))
                    reports.fractions.push_back(fraction);
            });
        });
    }
    /// Uploads the zone has seen.
    std::size_t puts() const
    {
        const auto all = requests();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [](const std::string& line) { return line.starts_with("PUT "); }));
    }
    /// Neither a removal nor a purge was sent.
    void expectNothingRemovedNorPurged() const
    {
        for (const auto& line : requests()) {
            EXPECT_FALSE(line.starts_with("DELETE")) << line;
            EXPECT_FALSE(line.starts_with("POST")) << line;
        }
    }

    test::TempDir dir;
    test::LoopbackBunnyZone zone{dir.path()};
    std::string host;
    BunnyStorageConfiguration configuration;
};

const std::vector<PublishedFile> publishedPage{
    {"index.html", std::string("<html>page</html>")},
    {"images/carte.PNG", std::string("png-bytes")},
    {"images/photo.jpg", std::string("jpeg-bytes")},
};

TEST_F(BunnyZone, PublishLooksUpUploadsWithTypesReportsProgressAndPurges)
{
    std::vector<std::pair<std::string, double>> progress;
    // One file at a time, so that the requests come in the map's order.
    Bunny::publish(configuration, client(), publishedPage, "traces/x",
                   [&](const std::string& text, double fraction) { progress.emplace_back(text, fraction); },
                   {.parallelUploads = 1});

    EXPECT_EQ(requests(), (std::vector<std::string>{
                              "GET /storagezone/4242",
                              "PUT /zone/traces/x/index.html",
                              "PUT /zone/traces/x/images/carte.PNG",
                              "PUT /zone/traces/x/images/photo.jpg",
                              "GET /zone/traces/x/",
                              "GET /zone/traces/x/images/",
                              "POST /purge?url=https%3A%2F%2Fsite.example%2Ftraces%2Fx%2F%2A&async=false",
                          }));
    const auto seen = zone.seen();
    EXPECT_EQ(seen[0].accessKey, "compte-secret");
    EXPECT_EQ(seen[1].accessKey, "mot-de-passe");
    EXPECT_EQ(seen[1].contentType, "text/html; charset=utf-8");
    EXPECT_EQ(seen[2].contentType, "image/png");
    EXPECT_EQ(seen[3].contentType, "image/jpeg");
    EXPECT_EQ(seen.back().accessKey, "compte-secret");
    EXPECT_EQ(zone.files()["/zone/traces/x/images/carte.PNG"], "png-bytes");
    EXPECT_EQ(zone.refused(), 0u);
    EXPECT_EQ(progress, (std::vector<std::pair<std::string, double>>{{"Envoi 1/3…", 1.0 / 3},
                                                                     {"Envoi 2/3…", 2.0 / 3},
                                                                     {"Envoi 3/3…", 1.0},
                                                                     {"Invalidation du cache…", 1.0}}));
}

// Republishing overwrites in place, and only once every file is in removes
// what the earlier page had that the new one lacks.
TEST_F(BunnyZone, RepublishRemovesLeftoversOnlyAfterEveryUpload)
{
    for (const char* earlier : {"index.html", "ancien.css", "images/carte.PNG", "images/vieille.png", "videos/v.mp4"})
        zone.putFile(std::string("/zone/traces/x/") + earlier, "avant");
    Bunny::publish(configuration, client(), publishedPage, "traces/x");
    const auto sent = requests();
    const std::vector<std::string> tail(sent.begin() + 4, sent.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "GET /zone/traces/x/",
                        "DELETE /zone/traces/x/ancien.css",
                        "GET /zone/traces/x/images/",
                        "DELETE /zone/traces/x/images/vieille.png",
                        "DELETE /zone/traces/x/videos/",
                        "POST /purge?url=https%3A%2F%2Fsite.example%2Ftraces%2Fx%2F%2A&async=false",
                    }));
    std::vector<std::string> left;
    for (const auto& [path, bytes] : zone.files())
        left.push_back(path);
    EXPECT_EQ(left, (std::vector<std::string>{"/zone/traces/x/images/carte.PNG", "/zone/traces/x/images/photo.jpg",
                                              "/zone/traces/x/index.html"}));
}

// The user reads what happened and what to do; the path and the status are
// kept for the log.
TEST_F(BunnyZone, AFailedUploadStopsWithItsPathRemovesNothingAndSendsNoPurge)
{
    zone.putFile("/zone/traces/x/ancien.css", "avant");
    zone.failRequest("PUT", "/zone/traces/x/images/carte.PNG", 507);
    try {
        Bunny::publish(configuration, client(), publishedPage, "traces/x", {}, {.parallelUploads = 1});
        FAIL() << "published";
    } catch (const BunnyStorageError& error) {
        EXPECT_EQ(error.kind(), BunnyStorageError::Kind::requestFailed);
        EXPECT_EQ(error.path(), "traces/x/images/carte.PNG");
        EXPECT_EQ(error.status(), 507);
        EXPECT_EQ(error.localizedDescription(), "La zone de stockage Bunny est pleine : libérez-y de la place (en "
                                                "supprimant des pages publiées) ou agrandissez-la dans le compte "
                                                "Bunny, puis recommencez.");
    }
    EXPECT_EQ(requests(), (std::vector<std::string>{"GET /storagezone/4242", "PUT /zone/traces/x/index.html",
                                                    "PUT /zone/traces/x/images/carte.PNG"}));
    EXPECT_EQ(zone.files().count("/zone/traces/x/ancien.css"), 1u);
}

// A zone that says it is busy (503, 429…) is asked again as it says, up to a
// bound: one busy answer on the index of a page of 201 files does not fail
// the publication; a zone busy at every try does, with its status.
TEST_F(BunnyZone, ABusyZoneIsAskedAgainAsItSaysWithinBounds)
{
    std::vector<PublishedFile> page{{"index.html", std::string("<html>page</html>")}};
    for (int i = 0; i < 200; ++i)
        page.push_back({"f/" + std::to_string(i) + ".js", std::string(64, 'x')});
    zone.answerBusy("PUT", "/zone/traces/x/index.html", 1, "1");
    Bunny::publish(configuration, client(), page, "traces/x", {}, {});
    EXPECT_EQ(zone.files().at("/zone/traces/x/index.html"), "<html>page</html>");
    EXPECT_EQ(zone.files().size(), 201u);
    const auto tries = [&] {
        const auto all = requests();
        return std::count(all.begin(), all.end(), "PUT /zone/traces/x/index.html");
    };
    EXPECT_EQ(tries(), 2);

    zone.clearSeen();
    zone.answerBusy("PUT", "/zone/traces/y/index.html", zoneUploadTries, "0");
    try {
        Bunny::publish(configuration, client(), publishedPage, "traces/y", {}, {.parallelUploads = 1});
        FAIL() << "published";
    } catch (const BunnyStorageError& error) {
        EXPECT_EQ(error.kind(), BunnyStorageError::Kind::requestFailed);
        EXPECT_EQ(error.status(), 503);
    }
    const auto all = requests();
    EXPECT_EQ(std::count(all.begin(), all.end(), "PUT /zone/traces/y/index.html"), zoneUploadTries);
}

TEST(BunnyRetry, TheWaitIsTheZonesWithinBoundsElseItGrows)
{
    const auto answer = [](long status, std::optional<std::string> retryAfter) {
        HttpResponse response{status, {}, {}};
        if (retryAfter)
            response.headers.push_back({"Retry-After", *retryAfter});
        return response;
    };
    const struct {
        HttpResponse response;
        int tries;
        std::optional<std::chrono::milliseconds> wait;
    } cases[] = {
        {answer(503, "5"), 1, 5000ms},
        {answer(429, "0.5"), 2, 500ms},
        {answer(503, "3600"), 1, longestZoneWait},
        {answer(502, std::nullopt), 1, 1000ms},
        {answer(504, "Wed, 21 Oct 2015 07:28:00 GMT"), 2, 2000ms},
        {answer(503, std::nullopt), 3, 4000ms},
        {answer(503, "5"), zoneUploadTries, std::nullopt},
        {answer(500, "5"), 1, std::nullopt},
        {answer(404, std::nullopt), 1, std::nullopt},
        {answer(201, std::nullopt), 1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zoneRetryWait(c.response, c.tries), c.wait) << c.response.status << " after " << c.tries;

    // A transfer cut on the way goes again as a busy answer without a time
    // does; nothing else that ends a request does.
    const struct {
        HttpErrorKind kind;
        int tries;
        std::optional<std::chrono::milliseconds> wait;
    } ended[] = {
        {HttpErrorKind::transferFailed, 1, 1000ms},        {HttpErrorKind::transferFailed, 3, 4000ms},
        {HttpErrorKind::transferFailed, zoneUploadTries, std::nullopt},
        {HttpErrorKind::cancelled, 1, std::nullopt},       {HttpErrorKind::timedOut, 1, std::nullopt},
        {HttpErrorKind::connectionFailed, 1, std::nullopt}, {HttpErrorKind::certificateUntrusted, 1, std::nullopt},
    };
    for (const auto& c : ended)
        EXPECT_EQ(zoneRetryWait(HttpError(c.kind, "detail"), c.tries), c.wait)
            << errorKindName(c.kind) << " after " << c.tries;
}

/// Uploads the zone has seen of each path.
std::map<std::string, int> uploadsByPath(const test::LoopbackBunnyZone& zone)
{
    std::map<std::string, int> tries;
    for (const auto& seen : zone.seen())
        if (seen.method == "PUT")
            ++tries[seen.target];
    return tries;
}

// A zone that takes 20 uploads a second and answers the others 429 with
// "Retry-After: 1" gets a page of 200 files whole: a busy answer pauses every
// upload for the time asked, so what starts after it is not refused again,
// and the uploads sent are the files and those the zone refused, the latter
// a few per second of the limit.
TEST_F(BunnyZone, ARateLimitedZoneGetsTheWholePageWithoutAStormOfRetries)
{
    std::vector<PublishedFile> page{{"index.html", std::string("<html>page</html>")}};
    for (int i = 1; i < 200; ++i)
        page.push_back({"images/p" + std::to_string(i) + ".png", "png " + std::to_string(i)});
    zone.limitUploads(20, "1");
    Bunny::publish(configuration, client(), page, "traces/x");

    const auto served = zone.servedPage("traces/x");
    EXPECT_EQ(served.size(), page.size());
    for (const PublishedFile& file : page)
        EXPECT_EQ(served.count(file.path), 1u) << file.path;
    const std::size_t refused = zone.busyAnswers();
    EXPECT_GT(refused, 0u) << "the zone's limit was met";
    EXPECT_LE(puts(), page.size() * 12 / 10 + refused);
    EXPECT_EQ(puts(), page.size() + refused) << "no file stored was sent twice";
    // At most one refusal per upload under way each time the limit is met.
    EXPECT_LE(refused, 4 * (page.size() / 20));
    for (const auto& [target, count] : uploadsByPath(zone))
        EXPECT_LE(count, 2) << target;
}

// A connection cut while a file's body comes in is a try like a busy answer:
// the file goes again and arrives whole, in a first publication and in the
// index that switches a republished page to its new version alike; a file cut
// at every try fails the publication as a transfer cut.
TEST_F(BunnyZone, ACutUploadIsSentAgainAndThePageArrivesWhole)
{
    const std::string big(2u << 20, 'b');
    std::vector<PublishedFile> page{{"index.html", std::string("<html><head></head>page</html>")}};
    for (int i = 0; i < 20; ++i)
        page.push_back({"images/p" + std::to_string(i) + ".png", i == 7 ? big : "png " + std::to_string(i)});
    zone.cutUploads("/zone/traces/x/images/p7.png", 1);
    Bunny::publish(configuration, client(), page, "traces/x");
    EXPECT_EQ(zone.cuts(), 1u);
    EXPECT_EQ(zone.files().at("/zone/traces/x/images/p7.png"), big);
    EXPECT_EQ(zone.servedPage("traces/x").size(), page.size());
    EXPECT_EQ(uploadsByPath(zone)["/zone/traces/x/images/p7.png"], 2);
    EXPECT_LE(puts(), page.size() * 12 / 10 + zone.busyAnswers());

    // The top index of a new version, cut once, goes again and switches the page.
    zone.clearSeen();
    page[0].content = std::string("<html><head></head>nouvelle page</html>") + std::string(1u << 20, ' ');
    zone.cutUploads("/zone/traces/x/index.html", 1);
    Bunny::publish(configuration, client(), page, "traces/x", {}, {.version = "v-2"});
    EXPECT_EQ(zone.cuts(), 2u);
    const auto served = zone.servedPage("traces/x");
    EXPECT_EQ(served.size(), page.size());
    EXPECT_TRUE(served.at("index.html").starts_with("<html><head></head>nouvelle page")) << "switched";
    EXPECT_EQ(uploadsByPath(zone)["/zone/traces/x/index.html"], 2);
    EXPECT_LE(puts(), page.size() * 12 / 10 + zone.busyAnswers());

    // Cut at every try: the bound, then the cut is what is said.
    zone.clearSeen();
    zone.cutUploads("/zone/traces/y/images/seul.png", zoneUploadTries);
    try {
        Bunny::publish(configuration, client(), {{"images/seul.png", big}}, "traces/y");
        ADD_FAILURE() << "published";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::transferFailed);
    }
    EXPECT_EQ(uploadsByPath(zone)["/zone/traces/y/images/seul.png"], zoneUploadTries);
}

// Many files go four at a time, each worker over one connection kept for
// all its uploads, and the progress counts them in order on the caller.
TEST_F(BunnyZone, ManyFilesGoFourAtATimeOverKeptConnections)
{
    std::vector<PublishedFile> many;
    for (int i = 0; i < 40; ++i)
        many.push_back({"images/p" + std::to_string(i) + ".png", std::string(2000 + static_cast<std::size_t>(i), 'x')});
    Reports reports;
    zone.holdUploads(true);
    auto publishing = publishReporting(many, reports);
    // Four uploads wait in the zone at once before any is answered.
    while (puts() < 4)
        std::this_thread::yield();
    EXPECT_EQ(zone.uploads(), 0u);
    zone.holdUploads(false);
    publishing.get();
    EXPECT_FALSE(reports.elsewhere);

    EXPECT_EQ(zone.files().size(), 40u);
    EXPECT_EQ(zone.files()["/zone/traces/x/images/p39.png"], std::string(2039, 'x'));
    std::set<int> connections;
    for (const auto& seen : zone.seen())
        if (seen.method == "PUT")
            connections.insert(seen.remotePort);
    EXPECT_EQ(puts(), 40u);
    EXPECT_LE(connections.size(), 4u);
    ASSERT_EQ(reports.fractions.size(), 40u);
    for (std::size_t k = 0; k < reports.fractions.size(); ++k)
        EXPECT_DOUBLE_EQ(reports.fractions[k], static_cast<double>(k + 1) / 40.0);
    EXPECT_EQ(requests().back(), "POST /purge?url=https%3A%2F%2Fsite.example%2Ftraces%2Fx%2F%2A&async=false");
}

// Files go side by side from the caller's thread: a file the zone answers
// busy goes again while the others go on, files from disk and from memory
// arrive whole with the zone's key and their type, and the progress counts
// each answered file once, in order, on the caller.
TEST_F(BunnyZone, SideBySideUploadsTryABusyFileAgainAndArriveWhole)
{
    std::vector<PublishedFile> files;
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 24; ++i) {
        const std::string bytes(3000 + static_cast<std::size_t>(i) * 97, static_cast<char>('a' + i));
        const std::string name = (i % 3 == 0 ? "js/f" : "images/p") + std::to_string(i) + (i % 3 == 0 ? ".js" : ".png");
        if (i % 2 == 0) {
            const auto path = dir / ("f" + std::to_string(i));
            std::ofstream(path, std::ios::binary) << bytes;
            files.push_back({name, path});
        } else {
            files.push_back({name, bytes});
        }
        expected["/zone/traces/x/" + name] = bytes;
    }
    zone.answerBusy("PUT", "/zone/traces/x/images/p5.png", 2, "0");
    zone.answerBusy("PUT", "/zone/traces/x/js/f9.js", 1, "");
    Reports reports;
    publishReporting(files, reports).get();
    EXPECT_FALSE(reports.elsewhere);
    EXPECT_TRUE(zone.files() == expected);
    std::map<std::string, int> tries;
    std::set<int> connections;
    for (const auto& seen : zone.seen()) {
        if (seen.method != "PUT")
            continue;
        ++tries[seen.target];
        connections.insert(seen.remotePort);
        EXPECT_EQ(seen.accessKey, "mot-de-passe") << seen.target;
        EXPECT_EQ(seen.contentType, Bunny::contentType(seen.target)) << seen.target;
    }
    EXPECT_EQ(tries.size(), 24u);
    for (const auto& [target, count] : tries)
        EXPECT_EQ(count, target == "/zone/traces/x/images/p5.png" ? 3 : target == "/zone/traces/x/js/f9.js" ? 2 : 1)
            << target;
    EXPECT_LE(connections.size(), 4u);
    ASSERT_EQ(reports.fractions.size(), 24u);
    for (std::size_t k = 0; k < reports.fractions.size(); ++k)
        EXPECT_DOUBLE_EQ(reports.fractions[k], static_cast<double>(k + 1) / 24.0);
}

// A cancel while several uploads wait in the zone ends them all, and no file
// is begun after it: the files answered before stay counted, and the page in
// place loses nothing.
TEST_F(BunnyZone, ACancelWithUploadsInFlightBeginsNoOtherFile)
{
    zone.putFile("/zone/traces/x/index.html", "avant");
    std::vector<PublishedFile> files;
    for (int i = 0; i < 20; ++i)
        files.push_back({"images/p" + std::to_string(i) + ".png", std::string(5000, static_cast<char>('a' + i))});
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const HttpClient sender = cancellable(cancelled);
    std::atomic<int> reported = 0;
    zone.holdUploadsAfter(5);
    auto publishing = std::async(std::launch::async, [&] {
        Bunny::publish(configuration, sender, files, "traces/x", [&](const std::string& text, double) {
            reported += text.starts_with("Envoi ") ? 1 : 0;
        });
    });
    // Five answered, four waiting in the zone.
    while (puts() < 9)
        std::this_thread::yield();
    cancel(*cancelled, publishing);
    EXPECT_EQ(puts(), 9u);
    EXPECT_EQ(reported.load(), 5);
    expectNothingRemovedNorPurged();
    EXPECT_EQ(zone.files().at("/zone/traces/x/index.html"), "avant");
}

// A first publication that fails or is cancelled takes back what it sent:
// nothing stays public in a folder no item records. A republication leaves
// the earlier page's folder alone (AFailedUploadStops…, ACancelledPublication…).
TEST_F(BunnyZone, AFailedFirstPublicationRemovesWhatItSent)
{
    std::vector<PublishedFile> files;
    for (int i = 0; i < 12; ++i)
        files.push_back({"f" + std::to_string(i) + ".css", std::string("c")});
    for (const bool cancelling : {false, true}) {
        zone.clearSeen();
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        HttpClient::Options options = zone.client().options();
        options.cancellation = cancelled;
        const HttpClient sender(options);
        if (cancelling) {
            zone.holdUploads(true);
        } else {
            zone.failRequest("PUT", "/zone/traces/neuf/f5.css", 507);
        }
        auto publishing = std::async(std::launch::async, [&] {
            Bunny::publish(configuration, sender, files, "traces/neuf", {}, {.newFolder = true});
        });
        if (cancelling) {
            while (zone.seen().size() < 3)
                std::this_thread::yield();
            *cancelled = true;
        }
        EXPECT_ANY_THROW(publishing.get()) << cancelling;
        zone.holdUploads(false);
        zone.clearFailures();
        const auto sent = requests();
        EXPECT_NE(std::find(sent.begin(), sent.end(), "DELETE /zone/traces/neuf/"), sent.end()) << cancelling;
        for (const auto& line : sent)
            EXPECT_FALSE(line.starts_with("POST")) << line;
        if (!cancelling)
            for (const auto& [path, bytes] : zone.files())
                EXPECT_FALSE(path.starts_with("/zone/traces/neuf/")) << path;
    }
}

// The "caBundle" setting names the authority of a zone behind a private one.
TEST_F(BunnyZone, TheCaBundleSettingIsTrusted)
{
    test::TempDir home;
    Settings settings(home / "settings.json");
    settings.set(PreferenceKeys::caBundle, " " + zone.certificateFile() + "\n");
    EXPECT_EQ(BunnyStorageConfiguration::read(&settings).caBundle, zone.certificateFile());
    configuration.caBundle = zone.certificateFile();
    HttpClient::Options options;
    options.idleTimeout = 5s;
    Bunny::publish(configuration, HttpClient(options), publishedPage, "traces/x");
    EXPECT_EQ(zone.files().size(), 3u);
    Bunny::unpublish(configuration, HttpClient(options), "traces/x");
    EXPECT_TRUE(zone.files().empty());
}

// A path that would step out of the folder is never sent; the publication
// stops there, without a status.
TEST_F(BunnyZone, AnUploadWhoseAddressCannotBeBuiltFailsWithoutStatus)
{
    for (const std::string path : {"../index.html", "images/./a.png", "a\nb.png"}) {
        try {
            Bunny::publish(configuration, client(), {{path, std::string("x")}}, "traces/x");
            ADD_FAILURE() << path;
        } catch (const BunnyStorageError& error) {
            EXPECT_EQ(error.kind(), BunnyStorageError::Kind::requestFailed);
            EXPECT_EQ(error.path(), "traces/x/" + path);
            EXPECT_EQ(error.status(), -1);
        }
    }
    for (const auto& line : requests())
        EXPECT_EQ(line, "GET /storagezone/4242");
}

TEST_F(BunnyZone, AFailedLookupSendsNothingElse)
{
    zone.setLookupStatus(401);
    for (const bool removing : {false, true}) {
        try {
            if (removing)
                Bunny::unpublish(configuration, client(), "traces/x");
            else
                Bunny::publish(configuration, client(), publishedPage, "traces/x");
            FAIL() << "went on";
        } catch (const BunnyStorageError& error) {
            EXPECT_EQ(error.kind(), BunnyStorageError::Kind::zoneLookupFailed);
            EXPECT_EQ(error.status(), 401);
            EXPECT_EQ(error.localizedDescription(), "Le compte Bunny n'a pas donné accès à la zone de stockage : "
                                                    "vérifiez la clé API du compte et l'ID de zone dans les réglages.");
        }
    }
    EXPECT_EQ(requests(), (std::vector<std::string>{"GET /storagezone/4242", "GET /storagezone/4242"}));
}

// The zone refuses a key that is not the account's, as the service does:
// the lookup fails on its status and nothing reaches the storage.
TEST_F(BunnyZone, AWrongAccountKeyIsRefusedAndNothingElseIsSent)
{
    configuration.accountKey = "autre-cle";
    try {
        Bunny::publish(configuration, client(), publishedPage, "traces/x");
        FAIL() << "published";
    } catch (const BunnyStorageError& error) {
        EXPECT_EQ(error.kind(), BunnyStorageError::Kind::zoneLookupFailed);
        EXPECT_EQ(error.status(), 401);
    }
    EXPECT_EQ(requests(), (std::vector<std::string>{"GET /storagezone/4242"}));
    EXPECT_EQ(zone.refused(), 1u);
    EXPECT_TRUE(zone.files().empty());
}

// A record that cannot be read says what is wrong with it, never what it
// holds, and nothing goes further than the lookup.
TEST_F(BunnyZone, AnUnreadableZoneRecordSaysWhy)
{
    const struct {
        std::string record;
        std::string why;
    } cases[] = {
        {"{\"Name\":", "JSON invalide à l’octet 9"},
        {"[1]", "ce n’est pas un objet JSON"},
        {R"({"Name":"zone"})", "le champ « Password » manque"},
        {R"({"Name":1,"Password":"secret-de-zone"})", "le champ « Name » n’est pas un texte"},
        {R"({"Name":"zone","Password":"secret-de-zone","StorageHostname":7})",
         "le champ « StorageHostname » n’est pas un texte"},
        {R"({"Name":"../x","Password":"secret-de-zone"})", "le nom de zone « ../x » n’est pas un nom de dossier"},
        {R"({"Name":"zone","Password":"secret-de-zone","StorageHostname":"evil.example@127.0.0.1"})",
         "l’hôte de stockage n’est pas un nom d’hôte"},
        {R"({"Name":"zone","Password":"secret-de-zone","StorageHostname":"127.0.0.1/autre"})",
         "l’hôte de stockage n’est pas un nom d’hôte"},
    };
    for (const auto& c : cases) {
        zone.setZoneRecord(c.record);
        zone.clearSeen();
        try {
            Bunny::publish(configuration, client(), publishedPage, "traces/x");
            ADD_FAILURE() << c.record;
        } catch (const BunnyStorageError& error) {
            EXPECT_EQ(error.kind(), BunnyStorageError::Kind::zoneRecordUnreadable) << c.record;
            EXPECT_EQ(error.localizedDescription(), "La fiche de la zone de stockage Bunny est illisible : " + c.why + ".");
            EXPECT_EQ(std::string(error.what()).find("secret-de-zone"), std::string::npos);
        }
        EXPECT_EQ(requests(), (std::vector<std::string>{"GET /storagezone/4242"})) << c.record;
    }
    zone.setZoneRecord(R"({"Name":"zone","Password":"p"})");
    configuration.defaultStorageHost.clear();
    EXPECT_THROW(Bunny::publish(configuration, client(), publishedPage, "traces/x"), BunnyStorageError);
}

// A zone behind a private certificate authority is trusted once the
// environment names it, as curl's own tool does; without it, nothing is sent
// past the TLS handshake.
TEST_F(BunnyZone, APrivateAuthorityIsTrustedThroughTheEnvironment)
{
    // The machine's own values are put back afterwards.
    struct Saved {
        std::vector<std::pair<std::string, std::optional<std::string>>> values;
        Saved()
        {
            for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
                const char* value = std::getenv(name);
                values.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
                ::unsetenv(name);
            }
        }
        ~Saved()
        {
            for (const auto& [name, value] : values)
                if (value)
                    ::setenv(name.c_str(), value->c_str(), 1);
                else
                    ::unsetenv(name.c_str());
        }
    } saved;
    HttpClient::Options options;
    options.idleTimeout = 5s;
    const HttpClient plain(options);
    EXPECT_THROW(Bunny::publish(configuration, plain, publishedPage, "traces/x"), HttpError);
    EXPECT_TRUE(requests().empty());
    for (const char* variable : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
        ::setenv(variable, zone.certificateFile().c_str(), 1);
        Bunny::publish(configuration, plain, publishedPage, "traces/x");
        ::unsetenv(variable);
        EXPECT_EQ(zone.files().size(), 3u) << variable;
    }
}

// A zone that takes an upload and never answers: raising the client's
// cancellation ends the publication, with nothing removed and no purge.
TEST_F(BunnyZone, ACancelledPublicationEndsWhileTheZoneSaysNothing)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const HttpClient sender = cancellable(cancelled);
    zone.holdUploads(true);
    auto publishing = std::async(std::launch::async, [&] { Bunny::publish(configuration, sender, publishedPage, "traces/x"); });
    while (requests().size() < 2)
        std::this_thread::yield();
    cancel(*cancelled, publishing);
    expectNothingRemovedNorPurged();
}

// A zone naming no storage host of its own is reached on the default one.
TEST_F(BunnyZone, AZoneWithoutItsHostUsesTheDefaultHost)
{
    for (const std::string record : {R"({"Name":"zone","Password":"p","StorageHostname":null})",
                                     R"({"Name":"zone","Password":"p","StorageHostname":""})",
                                     R"({"Name":"zone","Password":"p"})"}) {
        zone.setZoneRecord(record);
        configuration.defaultStorageHost = host;
        Bunny::publish(configuration, client(), {{"film.mp4", std::string("mp4")}}, "films/a");
        const auto seen = zone.seen();
        EXPECT_EQ(seen[1].method + " " + seen[1].target, "PUT /zone/films/a/film.mp4") << record;
        EXPECT_EQ(seen[1].contentType, "video/mp4");
        zone.clearSeen();
    }
}

TEST_F(BunnyZone, RemovalCountsOnly2xxAnd404AsDone)
{
    const std::vector<std::pair<int, bool>> cases{{200, true}, {204, true}, {404, true}, {401, false}, {500, false}};
    for (const auto& [status, done] : cases) {
        zone.failRequest("DELETE", "/zone/traces/x/", status);
        zone.clearSeen();
        try {
            Bunny::unpublish(configuration, client(), "traces/x");
            EXPECT_TRUE(done) << status;
            EXPECT_EQ(requests().back(), "POST /purge?url=https%3A%2F%2Fsite.example%2Ftraces%2Fx%2F%2A&async=false");
        } catch (const BunnyStorageError& error) {
            // Said as a removal, never as an upload.
            EXPECT_FALSE(done) << status;
            EXPECT_EQ(error.kind(), BunnyStorageError::Kind::removalFailed);
            EXPECT_EQ(error.status(), status);
            EXPECT_EQ(error.localizedDescription(), status == 401
                          ? "Le service de stockage a refusé l'accès : vérifiez la clé API du compte et l'ID de zone "
                            "dans les réglages."
                          : "Le service de stockage a rencontré une erreur : réessayez plus tard.");
            EXPECT_EQ(requests().back(), "DELETE /zone/traces/x/");
        }
    }
}

// Only a folder name of the item's own kind, under the public site, is ever
// removed; anything else sends nothing at all.
TEST_F(BunnyZone, AStoredAddressOutsideItsFolderNeverReachesADelete)
{
    const std::vector<std::string> addresses{
        "https://site.example/traces/..",         "https://site.example/traces/../",
        "https://site.example/traces/a%2F..",     "https://site.example/traces/a%2Fb/",
        "https://site.example/traces/",           "https://site.example/routes/abc/",
        "https://autre.example/traces/abc/",      "https://site.example/traces/abc/def/",
        "https://site.example/traces/.",          "https://site.example/traces/a b/",
    };
    for (const auto& address : addresses) {
        try {
            Bunny::unpublishAddress(configuration, client(), Bunny::activityPrefix, address);
            ADD_FAILURE() << address;
        } catch (const BunnyStorageError& error) {
            // Said as what it is, not as a failed transfer.
            EXPECT_EQ(error.kind(), BunnyStorageError::Kind::untrustedAddress) << address;
            EXPECT_EQ(error.localizedDescription(), "L'adresse enregistrée de cette page n'est pas celle d'un dossier "
                                                    "publié par Corvel : rien n'a été supprimé sur le serveur.");
        }
        EXPECT_EQ(Bunny::remoteFolderFor(configuration, Bunny::activityPrefix, address).size(), 7u + 36u) << address;
    }
    EXPECT_THROW(Bunny::unpublishAddress(configuration, client(), Bunny::activityPrefix, std::nullopt),
                 BunnyStorageError);
    EXPECT_TRUE(requests().empty());

    Bunny::unpublishAddress(configuration, client(), Bunny::activityPrefix, "https://site.example/traces/Ab-1_2.c/");
    EXPECT_EQ(requests()[1], "DELETE /zone/traces/Ab-1_2.c/");
}

TEST_F(BunnyZone, RepublishingKeepsTheFolderAndANewOneIsALowerCaseUuid)
{
    EXPECT_EQ(Bunny::remoteFolderFor(configuration, Bunny::routePrefix, "https://site.example/routes/mon-trajet/"),
              "routes/mon-trajet");
    EXPECT_EQ(Bunny::remoteFolderFor(configuration, Bunny::routePrefix, "https://site.example/routes/mon-trajet"),
              "routes/mon-trajet");
    const auto fresh = Bunny::remoteFolderFor(configuration, Bunny::raidPrefix, std::nullopt);
    ASSERT_EQ(fresh.size(), 6u + 36u);
    EXPECT_EQ(fresh.substr(0, 6), "raids/");
    EXPECT_EQ(fresh.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_EQ(fresh[6 + 8], '-');
    EXPECT_EQ(Bunny::publicAddress(configuration, "routes/mon-trajet"), "https://site.example/routes/mon-trajet/");
}

// Names a page may hold reach the zone under their own name: every path
// segment is percent-encoded, so "#", "?" and "%41" stay in it.
TEST_F(BunnyZone, EveryPathSegmentIsPercentEncoded)
{
    const std::vector<PublishedFile> odd{{"a#b.png", std::string("1")},
                                         {"c?d.html", std::string("2")},
                                         {"e%41.css", std::string("3")},
                                         {"dossier n°1/f g.jpg", std::string("4")}};
    Bunny::publish(configuration, client(), odd, "traces/x");
    const auto files = zone.files();
    EXPECT_EQ(files.at("/zone/traces/x/a#b.png"), "1");
    EXPECT_EQ(files.at("/zone/traces/x/c?d.html"), "2");
    EXPECT_EQ(files.at("/zone/traces/x/e%41.css"), "3");
    EXPECT_EQ(files.at("/zone/traces/x/dossier n°1/f g.jpg"), "4");
    EXPECT_EQ(files.size(), 4u);
    EXPECT_EQ(zone.refused(), 0u);
}

// A prefix alone would name every item's folder: nothing is sent.
TEST_F(BunnyZone, AFolderWithoutItsItemIsRefused)
{
    for (const std::string folder : {"traces", "routes", "films", "traces/", ""}) {
        EXPECT_THROW(Bunny::publish(configuration, client(), publishedPage, folder), BunnyStorageError) << folder;
        EXPECT_THROW(Bunny::unpublish(configuration, client(), folder), BunnyStorageError) << folder;
    }
    EXPECT_TRUE(requests().empty());
}

// What is wrong with the configuration is what the sentence says.
TEST_F(BunnyZone, AnAccountApiThatIsNotHttpsSaysSo)
{
    for (const std::string& base : {"http://" + host, "https://moi:secret@" + host, "https://" + host + "/?x=1"}) {
        auto c = configuration;
        c.accountApiBase = base;
        EXPECT_FALSE(Bunny::isConfigured(c)) << base;
        try {
            Bunny::publish(c, client(), publishedPage, "traces/x");
            ADD_FAILURE() << base;
        } catch (const BunnyStorageError& error) {
            EXPECT_EQ(error.kind(), BunnyStorageError::Kind::accountApiRefused) << base;
            EXPECT_EQ(error.localizedDescription(),
                      "L'adresse de l'API du compte Bunny n'est pas acceptée : elle doit commencer par https:// et ne "
                      "nommer qu'un hôte, sans identifiant ni paramètre (CORVEL_BUNNY_API_BASE ou « bunnyApiBase » des "
                      "réglages).");
        }
        EXPECT_EQ(Bunny::configurationError(c).kind(), BunnyStorageError::Kind::accountApiRefused);
    }
    auto blank = configuration;
    blank.accountKey.clear();
    blank.accountApiBase = "http://" + host;
    EXPECT_EQ(Bunny::configurationError(blank).kind(), BunnyStorageError::Kind::notConfigured);
    EXPECT_TRUE(requests().empty());
}

// What is missing is named, each value by its variable: the key and the
// zone set without the public address say that address only.
TEST_F(BunnyZone, NothingIsSentWhenNotConfiguredAndWhatIsMissingIsSaid)
{
    const struct {
        std::function<void(BunnyStorageConfiguration&)> change;
        std::string missing;
    } cases[] = {
        {[](auto& c) { c.publicBase = ""; }, "CORVEL_BUNNY_PUBLIC_BASE"},
        {[](auto& c) { c.accountKey = "TODO"; }, "CORVEL_BUNNY_API_KEY"},
        {[](auto& c) { c.zoneId = ""; }, "CORVEL_BUNNY_STORAGE_ZONE_ID"},
        {[](auto& c) { c.accountKey = c.zoneId = ""; }, "CORVEL_BUNNY_API_KEY et CORVEL_BUNNY_STORAGE_ZONE_ID"},
        {[](auto& c) { c = {}; },
         "CORVEL_BUNNY_API_KEY, CORVEL_BUNNY_STORAGE_ZONE_ID, CORVEL_BUNNY_API_BASE et CORVEL_BUNNY_PUBLIC_BASE"},
    };
    for (const auto& c : cases) {
        auto given = configuration;
        c.change(given);
        EXPECT_FALSE(Bunny::isConfigured(given));
        EXPECT_EQ(Bunny::missingSettings(given), c.missing);
        try {
            Bunny::publish(given, client(), publishedPage, "traces/x");
            ADD_FAILURE() << "published";
        } catch (const BunnyStorageError& error) {
            EXPECT_EQ(error.kind(), BunnyStorageError::Kind::notConfigured);
            EXPECT_EQ(error.localizedDescription(),
                      "Bunny n'est pas configuré (renseigner " + c.missing + " dans l'environnement ou les réglages).");
        }
    }
    // An http account API (the account key would go in the clear) is refused
    // with a sentence of its own: AnAccountApiThatIsNotHttpsSaysSo.
    EXPECT_TRUE(requests().empty());

    auto c = configuration;
    c.accountKey = "todo";
    EXPECT_TRUE(Bunny::isConfigured(c));
}

TEST(BunnyConfiguration, ValuesAreTrimmedAndTheEnvironmentComesFirst)
{
    EXPECT_EQ(Bunny::configValue("  TODO \t"), "TODO");
    EXPECT_EQ(Bunny::configValue("clé\r\n"), "clé");
    EXPECT_EQ(Bunny::configValue(" \r\n"), "");

    test::TempDir dir;
    Settings settings(dir / "settings.json");
    settings.set(PreferenceKeys::bunnyApiKey, " réglage\n");
    settings.set(PreferenceKeys::bunnyStorageZoneId, "12");
    ::setenv("CORVEL_BUNNY_STORAGE_ZONE_ID", " 34\r\n", 1);
    const auto read = BunnyStorageConfiguration::read(&settings);
    ::unsetenv("CORVEL_BUNNY_STORAGE_ZONE_ID");
    EXPECT_EQ(read.accountKey, "réglage");
    EXPECT_EQ(read.zoneId, "34");
    EXPECT_EQ(read.publicBase, "");
    EXPECT_EQ(BunnyStorageConfiguration::read(&settings).zoneId, "12");
    // A variable set but empty (or blank) is no value: the settings' shows.
    for (const char* empty : {"", " \t"}) {
        ::setenv("CORVEL_BUNNY_API_KEY", empty, 1);
        EXPECT_EQ(BunnyStorageConfiguration::read(&settings).accountKey, "réglage") << '"' << empty << '"';
    }
    ::unsetenv("CORVEL_BUNNY_API_KEY");
}

TEST(BunnyContentType, ByExtensionInAnyCase)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"index.html", "text/html; charset=utf-8"}, {"a/B.PNG", "image/png"}, {"x.jpeg", "image/jpeg"},
        {"x.JPG", "image/jpeg"}, {"s.css", "text/css"}, {"s.js", "application/javascript"},
        {"film.mp4", "video/mp4"}, {"f.mov", "video/quicktime"}, {"p.htm", "application/octet-stream"},
        {"v.webm", "application/octet-stream"}, {"dossier.png/fichier", "application/octet-stream"},
        {"sans", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(Bunny::contentType(path), type) << path;
}

// A film is sent from its file as it is read, and arrives whole.
TEST_F(BunnyZone, AFileIsUploadedFromDisk)
{
    const auto film = dir / "film.mp4";
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 % 251);
    std::ofstream(film, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Bunny::publish(configuration, client(), {{"film.mp4", film}, {"index.html", std::string("<p>")}}, "films/raid-a");
    EXPECT_TRUE(zone.files()["/zone/films/raid-a/film.mp4"] == bytes);
}

} // namespace

// A page published again over the one in place goes under a name of its own,
// its index last: a republication that fails midway, that is cancelled
// midway, or whose index is refused leaves the page in place byte for byte
// (and sends no purge); one that ends replaces it whole, the index reading
// its files in the new version and the preview's absolute address with them,
// and only then removes what the earlier page left.
TEST_F(BunnyZone, ARepublicationNeverLeavesAMixedPage)
{
    const std::map<std::string, std::string> earlier{{"/zone/traces/x/index.html", "<html>ancienne page</html>"},
                                                     {"/zone/traces/x/images/a.png", "ancienne a"},
                                                     {"/zone/traces/x/images/b.png", "ancienne b"}};
    const std::string index = "<html><head><meta property=\"og:url\" content=\"https://site.example/traces/x/\">"
                              "<meta property=\"og:image\" content=\"https://site.example/traces/x/images/a.png\">"
                              "</head><body><img src=\"images/a.png\"></body></html>";
    std::vector<PublishedFile> files{{"index.html", index}};
    for (int i = 0; i < 8; ++i)
        files.push_back({"images/p" + std::to_string(i) + ".png", "nouvelle " + std::to_string(i)});
    files.push_back({"images/a.png", std::string("nouvelle a")});

    enum class Way { failsMidway, indexRefused, cancelledMidway };
    for (const Way way : {Way::failsMidway, Way::indexRefused, Way::cancelledMidway}) {
        const std::string version = way == Way::failsMidway ? "v-echec" : way == Way::indexRefused ? "v-refus" : "v-annule";
        for (const auto& [path, bytes] : earlier)
            zone.putFile(path, bytes);
        zone.clearSeen();
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        HttpClient::Options options = zone.client().options();
        options.cancellation = cancelled;
        const HttpClient sender(options);
        if (way == Way::failsMidway)
            zone.failRequest("PUT", "/zone/traces/x/v-echec/images/p4.png", 500);
        if (way == Way::indexRefused)
            zone.failRequest("PUT", "/zone/traces/x/index.html", 507);
        const std::size_t answered = zone.uploads();
        if (way == Way::cancelledMidway)
            zone.holdUploadsAfter(answered + 3);
        auto publishing = std::async(std::launch::async, [&] {
            Bunny::publish(configuration, sender, files, "traces/x", {}, {.parallelUploads = 2, .version = version});
        });
        if (way == Way::cancelledMidway) {
            // Three files in, two more held by the zone (the lookup and the listing came first).
            while (zone.uploads() < answered + 3 || zone.seen().size() < 7)
                std::this_thread::yield();
            *cancelled = true;
        }
        EXPECT_ANY_THROW(publishing.get()) << version;
        zone.holdUploads(false);
        zone.clearFailures();
        auto left = zone.files();
        if (way == Way::cancelledMidway) {
            // The two held uploads the zone stores once they are let go, in a folder no page names.
            while (zone.uploads() < answered + 5)
                std::this_thread::yield();
            left = zone.files();
            std::erase_if(left, [](const auto& file) { return file.first.starts_with("/zone/traces/x/v-annule/"); });
        }
        EXPECT_EQ(left, earlier) << version;
        for (const auto& line : requests())
            EXPECT_FALSE(line.starts_with("POST")) << line;
    }

    zone.clearSeen();
    Bunny::publish(configuration, client(), files, "traces/x", {}, {.version = "v-2"});
    auto now = zone.files();
    std::set<std::string> paths;
    for (const auto& [path, bytes] : now)
        paths.insert(path);
    std::set<std::string> expected{"/zone/traces/x/index.html", "/zone/traces/x/v-2/index.html"};
    for (const PublishedFile& file : files)
        expected.insert("/zone/traces/x/v-2/" + file.path);
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(now["/zone/traces/x/v-2/images/a.png"], "nouvelle a");
    EXPECT_EQ(now["/zone/traces/x/index.html"],
              "<html><head><base href=\"v-2/\"><meta property=\"og:url\" content=\"https://site.example/traces/x/\">"
              "<meta property=\"og:image\" content=\"https://site.example/traces/x/v-2/images/a.png\">"
              "</head><body><img src=\"images/a.png\"></body></html>");
    // The index goes up after every file of its version, and the earlier page's files go after it.
    const auto sent = requests();
    const auto at = [&](const std::string& line) { return std::find(sent.begin(), sent.end(), line) - sent.begin(); };
    const auto top = at("PUT /zone/traces/x/index.html");
    for (const PublishedFile& file : files)
        EXPECT_LT(at("PUT /zone/traces/x/v-2/" + file.path), top) << file.path;
    EXPECT_GT(at("DELETE /zone/traces/x/images/"), top);
    EXPECT_TRUE(sent.back().starts_with("POST /purge"));

    // Once more: the version before goes whole.
    Bunny::publish(configuration, client(), files, "traces/x", {}, {.version = "v-3"});
    for (const auto& [path, bytes] : zone.files())
        EXPECT_FALSE(path.starts_with("/zone/traces/x/v-2/")) << path;
    EXPECT_EQ(zone.files().count("/zone/traces/x/v-3/images/p7.png"), 1u);
}

// The index that switches a page to its new version, whose answer is lost
// (the user cancels while it is on its way, or the zone stays silent past
// the idle time): the zone is read to know which page it serves. Stored: the
// new page is whole online, the earlier page's files are removed and the CDN
// purged, as after an answer. Not stored: the earlier page stays byte for
// byte and the error says so; beside it the new version stays whole for an
// answer that may still land, and is taken back after a cancel, which
// stopped the request.
TEST_F(BunnyZone, AnIndexWhoseAnswerIsLostNeverLeavesABrokenPage)
{
    const std::string index = "<html><head></head><body><img src=\"images/p0.png\"></body></html>";
    std::vector<PublishedFile> files{{"index.html", index}};
    for (int i = 0; i < 6; ++i)
        files.push_back({"images/p" + std::to_string(i) + ".png", "nouvelle " + std::to_string(i)});
    const struct {
        bool cancelled;
        bool stored;
        const char* folder;
    } cases[] = {{true, true, "annule-arrive"}, {true, false, "annule-perdu"}, {false, true, "muet-arrive"},
                 {false, false, "muet-perdu"}};
    for (const auto& c : cases) {
        const std::string folder = std::string("traces/") + c.folder;
        const std::map<std::string, std::string> earlier{{"/zone/" + folder + "/index.html", "<html>ancienne</html>"},
                                                         {"/zone/" + folder + "/images/a.png", "ancienne a"}};
        for (const auto& [path, bytes] : earlier)
            zone.putFile(path, bytes);
        zone.clearSeen();
        zone.misbehave("PUT", "/zone/" + folder + "/index.html",
                       c.stored ? test::LoopbackBunnyZone::Misbehaviour::loseAnswer
                                : test::LoopbackBunnyZone::Misbehaviour::swallow);
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        HttpClient::Options options = zone.client().options();
        // Only the cancel ends a wait, or only the idle time (scaled down from a minute).
        options.idleTimeout = c.cancelled ? std::chrono::milliseconds(5min) : std::chrono::milliseconds(1s);
        options.cancellation = cancelled;
        // The answer waited for once the index has all left, scaled down.
        options.answerAfterCancel = 200ms;
        const HttpClient sender(options);
        auto publishing = std::async(std::launch::async, [&] {
            return Bunny::publish(configuration, sender, files, folder, {}, {.version = "v-neuve"});
        });
        if (c.cancelled) {
            while (zone.waiting() == 0)
                std::this_thread::yield();
            *cancelled = true;
        }
        std::optional<BunnyStorageError> error;
        try {
            const auto outcome = publishing.get();
            EXPECT_EQ(outcome.staleLeft, 0u) << c.folder;
            EXPECT_TRUE(outcome.purged) << c.folder;
        } catch (const BunnyStorageError& e) {
            error = e;
        }
        zone.release();
        const auto held = zone.files();
        std::size_t version = 0;
        for (const auto& [path, bytes] : held)
            version += path.starts_with("/zone/" + folder + "/v-neuve/") ? 1 : 0;
        // The index all sent, the zone may store it still: the version stays whole.
        EXPECT_EQ(version, files.size()) << c.folder;
        const auto sent = requests();
        const bool purged = std::any_of(sent.begin(), sent.end(), [](const auto& l) { return l.starts_with("POST"); });
        if (c.stored) {
            EXPECT_FALSE(error) << c.folder << ": " << error->localizedDescription();
            std::map<std::string, std::string> expected;
            for (const PublishedFile& file : files)
                expected[file.path] = std::get<std::string>(file.content);
            EXPECT_EQ(zone.servedPage(folder), expected) << c.folder;
            EXPECT_EQ(held.count("/zone/" + folder + "/images/a.png"), 0u) << c.folder;
            EXPECT_TRUE(purged) << c.folder;
        } else {
            ASSERT_TRUE(error) << c.folder;
            EXPECT_EQ(error->kind(), BunnyStorageError::Kind::indexPending) << c.folder;
            EXPECT_EQ(error->cause(), c.cancelled ? HttpErrorKind::cancelled : HttpErrorKind::timedOut);
            for (const auto& [path, bytes] : earlier)
                EXPECT_EQ(held.at(path), bytes) << path;
            EXPECT_FALSE(purged) << c.folder;
        }
    }
}

// "Annuler" once the new index has all left, the zone holding it and storing
// it only after the client has gone (as a zone does with a body it received
// whole): nothing is removed while its fate is unknown, what the zone serves
// is read and said, and once the zone stores it the page it serves is the
// new one, whole. A first publication cancelled so stays recorded as left
// behind, for the next attempt to remove; one whose index is answered within
// the wait is settled at once.
TEST_F(BunnyZone, AZoneThatStoresTheIndexAfterTheClientHasGoneNeverServesABrokenPage)
{
    const std::string index = "<html><head></head><body><img src=\"images/p0.png\"></body></html>";
    std::vector<PublishedFile> files{{"index.html", index}};
    for (int i = 0; i < 199; ++i)
        files.push_back({"images/p" + std::to_string(i) + ".png", "nouvelle " + std::to_string(i)});
    for (const bool first : {false, true}) {
        const std::string folder = first ? "traces/premiere" : "traces/republiee";
        if (!first) {
            zone.putFile("/zone/" + folder + "/index.html", "<html>ancienne</html>");
            zone.putFile("/zone/" + folder + "/images/a.png", "ancienne a");
        }
        zone.clearSeen();
        zone.misbehave("PUT", "/zone/" + folder + "/index.html",
                       test::LoopbackBunnyZone::Misbehaviour::hold);
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        HttpClient::Options options = zone.client().options();
        options.cancellation = cancelled;
        options.answerAfterCancel = 200ms;
        const HttpClient sender(options);
        bool leftBehind = false;
        auto publishing = std::async(std::launch::async, [&] {
            Bunny::PublishOptions publish{.newFolder = first, .version = "v-neuve"};
            publish.leftBehind = [&leftBehind] { leftBehind = true; };
            return Bunny::publish(configuration, sender, files, folder, {}, publish);
        });
        while (zone.waiting() == 0)
            std::this_thread::yield();
        *cancelled = true;
        std::optional<BunnyStorageError> serviceError;
        std::optional<HttpError> httpError;
        try {
            publishing.get();
        } catch (const BunnyStorageError& e) {
            serviceError = e;
        } catch (const HttpError& e) {
            httpError = e;
        }
        if (first) {
            ASSERT_TRUE(httpError) << folder;
            EXPECT_EQ(httpError->kind(), HttpErrorKind::cancelled);
            EXPECT_TRUE(leftBehind) << "the folder may still receive its index: it stays recorded";
        } else {
            ASSERT_TRUE(serviceError) << folder;
            EXPECT_EQ(serviceError->kind(), BunnyStorageError::Kind::indexPending);
            EXPECT_EQ(serviceError->cause(), HttpErrorKind::cancelled);
            EXPECT_NE(serviceError->localizedDescription().find("peut encore la remplacer"), std::string::npos);
            // Online now: the earlier page, whole.
            EXPECT_EQ(zone.files().at("/zone/" + folder + "/index.html"), "<html>ancienne</html>");
            EXPECT_EQ(zone.files().at("/zone/" + folder + "/images/a.png"), "ancienne a");
        }
        // The zone stores the index now, the client gone.
        zone.release();
        const auto stored = [&] { return zone.files().contains("/zone/" + folder + "/index.html"); };
        while (first ? !stored() : zone.files().at("/zone/" + folder + "/index.html") == "<html>ancienne</html>")
            std::this_thread::yield();
        if (!first) {
            auto served = zone.servedPage(folder);
            EXPECT_EQ(served.size(), 200u) << "every picture of the new page is there";
            for (const PublishedFile& file : files)
                EXPECT_EQ(served[file.path], std::get<std::string>(file.content)) << file.path;
        }
    }

    // Two pictures of a republication held by a slow zone as the user
    // cancels, stored a moment later: their answers are waited for, and the
    // clean-up leaves nothing of the cancelled version.
    const std::string folder = "traces/lente";
    zone.putFile("/zone/" + folder + "/index.html", "<html>ancienne</html>");
    zone.clearSeen();
    for (const char* held : {"/images/p10.png", "/images/p11.png"})
        zone.misbehave("PUT", "/zone/" + folder + "/v-lente" + held, test::LoopbackBunnyZone::Misbehaviour::hold);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    HttpClient::Options options = zone.client().options();
    options.cancellation = cancelled;
    const HttpClient sender(options);
    auto publishing = std::async(std::launch::async, [&] {
        return Bunny::publish(configuration, sender, files, folder, {}, {.version = "v-lente"});
    });
    while (zone.waiting() < 2)
        std::this_thread::yield();
    *cancelled = true;
    zone.release();
    EXPECT_THROW(publishing.get(), HttpError);
    for (const auto& [path, bytes] : zone.files())
        EXPECT_FALSE(path.starts_with("/zone/" + folder + "/v-lente/")) << path;
    EXPECT_EQ(zone.files().at("/zone/" + folder + "/index.html"), "<html>ancienne</html>");
}

// "Annuler" pressed as the last file of the new version is answered, just
// before its index goes: the earlier page stays byte for byte, nothing of the
// new version is left on the zone, nothing is purged, and the error is the
// cancelled index's, which says the earlier page is online, whole.
TEST_F(BunnyZone, ACancelAtTheIndexLeavesTheEarlierPageAndNothingOfTheNewOne)
{
    const std::string folder = "traces/annule-index";
    const std::string index = "<html><body><img src=\"images/p0.png\"></body></html>";
    std::vector<PublishedFile> files{{"index.html", index}};
    for (int i = 0; i < 200; ++i)
        files.push_back({"images/p" + std::to_string(i) + ".png", "nouvelle " + std::to_string(i)});
    const std::map<std::string, std::string> earlier{{"/zone/" + folder + "/index.html", "<html>ancienne</html>"},
                                                     {"/zone/" + folder + "/images/a.png", "ancienne a"}};
    for (const auto& [path, bytes] : earlier)
        zone.putFile(path, bytes);
    zone.clearSeen();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    HttpClient::Options options = zone.client().options();
    options.cancellation = cancelled;
    const HttpClient sender(options);
    const std::string last = "Envoi " + std::to_string(files.size()) + "/" + std::to_string(files.size() + 1) + "…";
    std::optional<BunnyStorageError> error;
    try {
        Bunny::publish(configuration, sender, files, folder,
                       [&](const std::string& line, double) {
                           if (line == last)
                               *cancelled = true;
                       },
                       {.version = "v-neuve"});
    } catch (const BunnyStorageError& e) {
        error = e;
    }
    ASSERT_TRUE(error) << "the cancel was not seen";
    EXPECT_EQ(error->kind(), BunnyStorageError::Kind::indexUnconfirmed);
    EXPECT_EQ(error->cause(), HttpErrorKind::cancelled);
    const auto held = zone.files();
    for (const auto& [path, bytes] : held)
        EXPECT_FALSE(path.starts_with("/zone/" + folder + "/v-neuve/")) << path;
    for (const auto& [path, bytes] : earlier)
        EXPECT_EQ(held.at(path), bytes) << path;
    const auto sent = requests();
    EXPECT_FALSE(std::any_of(sent.begin(), sent.end(), [](const auto& l) { return l.starts_with("POST"); }));
}

// A cancel once the page's new index is up does not stop the tidy-up: the
// earlier page's files go and the CDN is purged. What the zone will not
// remove is counted for the user.
TEST_F(BunnyZone, TheTidyUpAfterTheNewIndexEndsWhateverTheCancel)
{
    for (const bool refused : {false, true}) {
        const std::string folder = refused ? "traces/refus" : "traces/annule";
        zone.putFile("/zone/" + folder + "/index.html", "<html><head><base href=\"v-vieille/\"></head></html>");
        zone.putFile("/zone/" + folder + "/v-vieille/photo.jpg", "photo retirée");
        zone.putFile("/zone/" + folder + "/v-vieille/index.html", "<html></html>");
        zone.clearSeen();
        if (refused)
            zone.failRequest("DELETE", "/zone/" + folder + "/v-vieille/", 500);
        else
            zone.misbehave("DELETE", "/zone/" + folder + "/v-vieille/", test::LoopbackBunnyZone::Misbehaviour::hold);
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        HttpClient::Options options = zone.client().options();
        options.cancellation = cancelled;
        const HttpClient sender(options);
        auto publishing = std::async(std::launch::async, [&] {
            return Bunny::publish(configuration, sender, publishedPage, folder, {}, {.version = "v-neuve"});
        });
        if (!refused) {
            while (zone.waiting() == 0)
                std::this_thread::yield();
            *cancelled = true;
            zone.release();
        }
        const auto outcome = publishing.get();
        zone.clearFailures();
        EXPECT_EQ(outcome.staleLeft, refused ? 1u : 0u);
        EXPECT_TRUE(outcome.purged);
        EXPECT_EQ(zone.files().count("/zone/" + folder + "/v-vieille/photo.jpg"), refused ? 1u : 0u);
        EXPECT_TRUE(requests().back().starts_with("POST /purge")) << refused;
    }
}

// A folder with no page in it yet (a film's first publication) is written in place.
TEST_F(BunnyZone, AFolderWithoutAPageIsWrittenInPlace)
{
    Bunny::publish(configuration, client(), publishedPage, "films/a", {}, {.version = "v-1"});
    EXPECT_EQ(zone.files().count("/zone/films/a/index.html"), 1u);
    EXPECT_EQ(zone.files().count("/zone/films/a/images/photo.jpg"), 1u);
    EXPECT_EQ(zone.files().size(), 3u);
}

// A certificate the zone's connections must refuse is refused, and said as
// what it is, with what the user can do: one out of its dates, one made for
// another host, one no trusted authority vouches for. Nothing is sent.
TEST(BunnyCertificates, EachRefusedCertificateSaysWhatIsWrong)
{
    const struct {
        test::CertificateFault fault;
        bool trusted;
        HttpErrorKind kind;
        std::string text;
    } cases[] = {
        {test::CertificateFault::expired, true, HttpErrorKind::certificateExpired,
         "Le certificat du service a expiré : la connexion a été refusée. Vérifiez la date et l’heure de l’ordinateur ; "
         "sinon, le service doit renouveler son certificat."},
        {test::CertificateFault::otherHost, true, HttpErrorKind::certificateOtherHost,
         "Le certificat présenté n’est pas celui de « 127.0.0.1 » : la connexion a été refusée. Vérifiez l’adresse du "
         "service dans les réglages."},
        {test::CertificateFault::none, false, HttpErrorKind::certificateUntrusted,
         "Le certificat du service n’est pas reconnu (autorité inconnue) : la connexion a été refusée. Si le service "
         "utilise une autorité privée, indiquez son fichier dans le réglage « caBundle »."},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::LoopbackBunnyZone zone(dir.path(), c.fault);
        ASSERT_TRUE(zone.isRunning());
        const HttpClient client = c.trusted ? zone.client() : HttpClient();
        try {
            Bunny::publish(zone.configuration(), client, publishedPage, "traces/x");
            ADD_FAILURE() << c.text;
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_EQ(localizedDescription(error), c.text);
        }
        EXPECT_TRUE(zone.seen().empty());
    }
}
