// The storage zone client against a real TLS server on loopback that plays
// the account API and the storage endpoint, with a certificate made here.

#include "CorvelRender/Publishing/BunnyStorageService.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "tests/support/LoopbackCertificate.h"
#include "tests/support/TempDir.h"

using namespace corvel;
using namespace std::chrono_literals;
namespace Bunny = BunnyStorageService;

namespace {

struct Seen {
    std::string method;
    std::string target; ///< path and query as sent
    std::string accessKey;
    std::string contentType;
    std::string body;
};

class BunnyZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        certificate = test::makeLoopbackCertificate(dir.path());
        ASSERT_FALSE(certificate.certificate.empty());
        server = std::make_unique<httplib::SSLServer>(certificate.certificate.c_str(), certificate.key.c_str());
        ASSERT_TRUE(server->is_valid());
        const auto handler = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
        server->Get(".*", handler);
        server->Put(".*", handler);
        server->Delete(".*", handler);
        server->Post(".*", handler);
        port = server->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        serving = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running())
            std::this_thread::sleep_for(1ms);

        host = "127.0.0.1:" + std::to_string(port);
        configuration = {"compte-secret", "4242", "https://" + host, host, "https://site.example/"};
        zoneRecord = R"({"Name":"zone","Password":"mot-de-passe","StorageHostname":")" + host + R"("})";
    }

    void TearDown() override
    {
        server->stop();
        serving.join();
    }

    void answer(const httplib::Request& req, httplib::Response& res)
    {
        const std::string& target = req.target; // path and query as sent
        std::lock_guard lock(mutex);
        seen.push_back({req.method, target, req.get_header_value("AccessKey"), req.get_header_value("Content-Type"),
                        req.body});
        if (req.path == "/storagezone/4242") {
            res.status = lookupStatus;
            res.set_content(zoneRecord, "application/json");
        } else if (req.method == "PUT") {
            stored[req.path] = req.body;
            res.status = putFailures.contains(req.path) ? putFailures.at(req.path) : 201;
        } else if (req.method == "GET") {
            const auto listing = listings.find(req.path);
            res.status = listing == listings.end() ? 404 : 200;
            if (listing != listings.end())
                res.set_content(listing->second, "application/json");
        } else if (req.method == "DELETE") {
            res.status = deleteStatus;
        } else {
            res.status = 200;
        }
    }

    HttpClient client() const
    {
        HttpClient::Options options;
        options.certificateAuthorities = certificate.certificate;
        options.idleTimeout = 5s;
        return HttpClient(options);
    }

    std::vector<std::string> requests()
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> lines;
        for (const auto& s : seen)
            lines.push_back(s.method + " " + s.target);
        return lines;
    }

    test::TempDir dir;
    test::LoopbackCertificate certificate;
    std::string host;
    std::unique_ptr<httplib::SSLServer> server;
    int port = 0;
    std::thread serving;
    BunnyStorageConfiguration configuration;

    std::mutex mutex;
    std::vector<Seen> seen;
    std::map<std::string, std::string> stored;
    std::map<std::string, std::string> listings;
    std::map<std::string, int> putFailures;
    std::string zoneRecord;
    int lookupStatus = 200;
    int deleteStatus = 200;
};

const std::vector<PublishedFile> page{
    {"index.html", std::string("<html>page</html>")},
    {"images/carte.PNG", std::string("png-bytes")},
    {"images/photo.jpg", std::string("jpeg-bytes")},
};

TEST_F(BunnyZone, PublishLooksUpUploadsWithTypesReportsProgressAndPurges)
{
    std::vector<std::pair<std::string, double>> progress;
    Bunny::publish(configuration, client(), page, "traces/x",
                   [&](const std::string& text, double fraction) { progress.emplace_back(text, fraction); });

    EXPECT_EQ(requests(), (std::vector<std::string>{
                              "GET /storagezone/4242",
                              "PUT /zone/traces/x/index.html",
                              "PUT /zone/traces/x/images/carte.PNG",
                              "PUT /zone/traces/x/images/photo.jpg",
                              "GET /zone/traces/x/",
                              "POST /purge?url=https%3A%2F%2Fsite.example%2Ftraces%2Fx%2F%2A&async=false",
                          }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen[0].accessKey, "compte-secret");
    EXPECT_EQ(seen[1].accessKey, "mot-de-passe");
    EXPECT_EQ(seen[1].contentType, "text/html; charset=utf-8");
    EXPECT_EQ(seen[2].contentType, "image/png");
    EXPECT_EQ(seen[3].contentType, "image/jpeg");
    EXPECT_EQ(seen[5].accessKey, "compte-secret");
    EXPECT_EQ(stored["/zone/traces/x/images/carte.PNG"], "png-bytes");
    EXPECT_EQ(progress, (std::vector<std::pair<std::string, double>>{{"Envoi 1/3…", 1.0 / 3},
                                                                     {"Envoi 2/3…", 2.0 / 3},
                                                                     {"Envoi 3/3…", 1.0},
                                                                     {"Invalidation du cache…", 1.0}}));
}

// Republishing overwrites in place, and only once every file is in removes
// what the earlier page had that the new one lacks.
TEST_F(BunnyZone, RepublishRemovesLeftoversOnlyAfterEveryUpload)
{
    listings["/zone/traces/x/"] = R"([{"ObjectName":"index.html","IsDirectory":false},
        {"ObjectName":"ancien.css","IsDirectory":false},{"ObjectName":"images","IsDirectory":true},
        {"ObjectName":"videos","IsDirectory":true}])";
    listings["/zone/traces/x/images/"] = R"([{"ObjectName":"carte.PNG","IsDirectory":false},
        {"ObjectName":"vieille.png","IsDirectory":false}])";
    Bunny::publish(configuration, client(), page, "traces/x");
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
}

TEST_F(BunnyZone, AFailedUploadStopsWithItsPathRemovesNothingAndSendsNoPurge)
{
    listings["/zone/traces/x/"] = R"([{"ObjectName":"ancien.css","IsDirectory":false}])";
    putFailures["/zone/traces/x/images/carte.PNG"] = 507;
    try {
        Bunny::publish(configuration, client(), page, "traces/x");
        FAIL() << "published";
    } catch (const BunnyStorageError& error) {
        EXPECT_EQ(error.kind(), BunnyStorageError::Kind::requestFailed);
        EXPECT_EQ(error.localizedDescription(), "Échec de l'envoi vers Bunny (traces/x/images/carte.PNG — HTTP 507).");
    }
    EXPECT_EQ(requests(), (std::vector<std::string>{"GET /storagezone/4242", "PUT /zone/traces/x/index.html",
                                                    "PUT /zone/traces/x/images/carte.PNG"}));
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
    lookupStatus = 401;
    for (const bool removing : {false, true}) {
        try {
            if (removing)
                Bunny::unpublish(configuration, client(), "traces/x");
            else
                Bunny::publish(configuration, client(), page, "traces/x");
            FAIL() << "went on";
        } catch (const BunnyStorageError& error) {
            EXPECT_EQ(error.kind(), BunnyStorageError::Kind::zoneLookupFailed);
            EXPECT_EQ(error.status(), 401);
            EXPECT_EQ(error.localizedDescription(), "Impossible de récupérer la zone de stockage Bunny (HTTP 401) — "
                                                    "vérifier la clé API de compte et l'ID de zone.");
        }
    }
    EXPECT_EQ(requests(), (std::vector<std::string>{"GET /storagezone/4242", "GET /storagezone/4242"}));
}

// A zone naming no storage host of its own is reached on the default one.
TEST_F(BunnyZone, AZoneWithoutItsHostUsesTheDefaultHost)
{
    for (const std::string record : {R"({"Name":"zone","Password":"p","StorageHostname":null})",
                                     R"({"Name":"zone","Password":"p","StorageHostname":""})",
                                     R"({"Name":"zone","Password":"p"})"}) {
        zoneRecord = record;
        configuration.defaultStorageHost = host;
        Bunny::publish(configuration, client(), {{"film.mp4", std::string("mp4")}}, "films/a");
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen[1].method + " " + seen[1].target, "PUT /zone/films/a/film.mp4") << record;
        EXPECT_EQ(seen[1].contentType, "video/mp4");
        seen.clear();
    }
}

TEST_F(BunnyZone, RemovalCountsOnly2xxAnd404AsDone)
{
    const std::vector<std::pair<int, bool>> cases{{200, true}, {204, true}, {404, true}, {401, false}, {500, false}};
    for (const auto& [status, done] : cases) {
        deleteStatus = status;
        {
            std::lock_guard lock(mutex);
            seen.clear();
        }
        try {
            Bunny::unpublish(configuration, client(), "traces/x");
            EXPECT_TRUE(done) << status;
            EXPECT_EQ(requests().back(), "POST /purge?url=https%3A%2F%2Fsite.example%2Ftraces%2Fx%2F%2A&async=false");
        } catch (const BunnyStorageError& error) {
            EXPECT_FALSE(done) << status;
            EXPECT_EQ(error.kind(), BunnyStorageError::Kind::requestFailed);
            EXPECT_EQ(error.status(), status);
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
        EXPECT_THROW(Bunny::unpublishAddress(configuration, client(), Bunny::activityPrefix, address),
                     BunnyStorageError)
            << address;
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

TEST_F(BunnyZone, NothingIsSentWhenNotConfigured)
{
    const auto notConfigured = [this](BunnyStorageConfiguration c) {
        EXPECT_FALSE(Bunny::isConfigured(c));
        try {
            Bunny::publish(c, client(), page, "traces/x");
            ADD_FAILURE() << "published";
        } catch (const BunnyStorageError& error) {
            EXPECT_EQ(error.kind(), BunnyStorageError::Kind::notConfigured);
            EXPECT_EQ(error.localizedDescription(), "Bunny n'est pas configuré (renseigner CORVEL_BUNNY_API_KEY et "
                                                    "CORVEL_BUNNY_STORAGE_ZONE_ID dans l'environnement ou les réglages).");
        }
    };
    auto c = configuration;
    c.accountKey = "TODO";
    notConfigured(c);
    c = configuration;
    c.zoneId = "";
    notConfigured(c);
    c = configuration;
    c.accountApiBase = "http://" + host; // the account key would go in the clear
    notConfigured(c);
    c = configuration;
    c.publicBase = "";
    notConfigured(c);
    EXPECT_TRUE(requests().empty());

    c = configuration;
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
    std::lock_guard lock(mutex);
    EXPECT_TRUE(stored["/zone/films/raid-a/film.mp4"] == bytes);
}

} // namespace
