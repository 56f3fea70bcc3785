// The film's map over a loopback tile server: tiles retried, blank squares
// told, and a server out of reach known before any frame is drawn.
#include <condition_variable>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/MapKit/MapKitTestSupport.h"
#include "tests/Video/FilmTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"
#include "video/Film/FilmPreparation.h"

namespace corvel {
namespace {

namespace E = Film;
namespace fs = std::filesystem;

/// Holds a server's answers back until released: a server that never answers.
class SilentAnswers {
public:
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            over_ = true;
        }
        ended_.notify_all();
    }
    test::TileServer::Responder responder()
    {
        return [this](const test::TileServer::Request&, std::size_t) -> std::optional<test::TileServer::Reply> {
            std::unique_lock lock(mutex_);
            ended_.wait(lock, [this] { return over_; });
            return test::TileServer::Reply{503, "", "text/plain", {}};
        };
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;
};

class FilmMap : public ::testing::Test {
protected:
    test::TempDir dir;
    TileSession session{test::testSessionConfiguration(dir)};
    test::RecordedSleeps sleeps;
    std::vector<double> progress;
    std::vector<std::pair<std::size_t, std::size_t>> tiles; // done, total, as told
    int incomplete = 0;

    static VideoConfig smallConfig()
    {
        VideoConfig c;
        c.width = 320;
        c.height = 180;
        c.showIntro = false;
        c.showOutro = false;
        c.title = "Carte";
        return c;
    }

    E::ExportEnvironment environment(const std::string& base)
    {
        E::ExportEnvironment env;
        env.map = {TileServers::allAt(base), {&session, sleeps.sleep()}};
        env.pause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        env.temporaryFolder = dir / "private";
        env.incompleteMap = [this] { ++incomplete; };
        env.mapTiles = [this](std::size_t done, std::size_t total) { tiles.emplace_back(done, total); };
        return env;
    }

    /// The film's error, none when it was made.
    std::optional<TrackVideoErrorKind> run(E::ExportEnvironment env, const VideoConfig& config = smallConfig())
    {
        testing::internal::CaptureStderr();
        std::optional<TrackVideoErrorKind> kind;
        try {
            waitOrThrow(E::exportFilm(test::syntheticTrack(), {}, config, dir / "film.mp4",
                                      [this](double f) { progress.push_back(f); }, std::move(env)));
        } catch (const TrackVideoError& e) {
            kind = e.kind();
        }
        log = testing::internal::GetCapturedStderr();
        return kind;
    }
    std::string log;
};

// Requests per tile path, in the order the paths were first asked.
std::map<std::string, int> requestsPerTile(const test::TileServer& server)
{
    std::map<std::string, int> counts;
    for (const auto& r : server.requests())
        ++counts[r.path + "?" + r.query];
    return counts;
}

TEST_F(FilmMap, TilesThatFailTwiceAreAskedAgainAndTheMapIsWhole)
{
    test::TileServer server;
    auto answered = std::make_shared<std::map<std::string, int>>();
    auto mutex = std::make_shared<std::mutex>();
    server.setResponder([answered, mutex](const test::TileServer::Request& r, std::size_t) -> std::optional<test::TileServer::Reply> {
        std::lock_guard lock(*mutex);
        if (++(*answered)[r.path + "?" + r.query] <= 2)
            return test::TileServer::Reply{503, "", "text/plain", {}};
        return std::nullopt;
    });
    ASSERT_EQ(run(environment(server.baseUrl())), std::nullopt) << log;
    EXPECT_EQ(test::probe(dir / "film.mp4").video.at(0).frames, 901);
    const auto counts = requestsPerTile(server);
    ASSERT_FALSE(counts.empty());
    for (const auto& [tile, count] : counts)
        EXPECT_EQ(count, 3) << tile;
    EXPECT_EQ(incomplete, 0);
    // The tiles are counted as they come, and move the progress before the first frame.
    ASSERT_GE(tiles.size(), 2u);
    const std::size_t n = tiles.front().second;
    EXPECT_EQ(n, counts.size());
    EXPECT_EQ(tiles.front(), (std::pair<std::size_t, std::size_t>{0, n}));
    EXPECT_EQ(tiles.back(), (std::pair<std::size_t, std::size_t>{n, n}));
    EXPECT_TRUE(std::is_sorted(tiles.begin(), tiles.end()));
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    const auto duringTiles = std::count_if(progress.begin(), progress.end(), [](double f) { return f <= E::mapProgressShare; });
    EXPECT_GE(static_cast<std::size_t>(duringTiles), n);
    EXPECT_GT(progress[1], 0);
    EXPECT_DOUBLE_EQ(progress[static_cast<std::size_t>(duringTiles) - 1], E::mapProgressShare);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST_F(FilmMap, ATileThatKeepsFailingLeavesAFilmThatSaysItsMapIsIncomplete)
{
    test::TileServer server;
    auto bad = std::make_shared<std::string>();
    auto mutex = std::make_shared<std::mutex>();
    server.setResponder([bad, mutex](const test::TileServer::Request& r, std::size_t) -> std::optional<test::TileServer::Reply> {
        std::lock_guard lock(*mutex);
        if (bad->empty())
            *bad = r.path + "?" + r.query;
        if (*bad == r.path + "?" + r.query)
            return test::TileServer::Reply{503, "", "text/plain", {}};
        return std::nullopt;
    });
    ASSERT_EQ(run(environment(server.baseUrl())), std::nullopt) << log;
    EXPECT_EQ(test::probe(dir / "film.mp4").video.at(0).frames, 901);
    EXPECT_EQ(requestsPerTile(server).at(*bad), 4); // the first request and three retries
    EXPECT_EQ(incomplete, 1);
    EXPECT_NE(log.find("fond de carte sans 1 tuile(s) sur"), std::string::npos) << log;
}

TEST_F(FilmMap, AServerOutOfReachEndsTheFilmBeforeAnyFrameWithoutTryingEveryTile)
{
    struct Case {
        const char* name;
        std::function<std::string(test::TileServer&, SilentAnswers&)> serve;
    };
    const Case cases[]{
        {"refuses", [](test::TileServer&, SilentAnswers&) {
             std::string base;
             {
                 const test::TileServer gone;
                 base = gone.baseUrl();
             }
             return base; // nothing listens there any more
         }},
        {"fails every tile", [](test::TileServer& server, SilentAnswers&) {
             server.setResponder([](const test::TileServer::Request&, std::size_t) {
                 return std::optional<test::TileServer::Reply>(test::TileServer::Reply{503, "", "text/plain", {}});
             });
             return server.baseUrl();
         }},
        {"never answers", [](test::TileServer& server, SilentAnswers& silence) {
             server.setResponder(silence.responder());
             return server.baseUrl();
         }},
    };
    // A map of many tiles, so that giving up early differs from trying them all.
    VideoConfig config = smallConfig();
    config.width = 1280;
    config.height = 720;
    const MapRect rect = E::prepareTrack(test::syntheticTrack(), {}, config, {}).frameMapRect;
    const std::size_t tiles = MapImageExporter::tileCount(rect, MapImageExporter::chooseZoom(config.mapLayer, rect, 1280, false));
    const std::size_t bound = 3u * 4u * (E::mapGiveUpAfterFailures + 6u);
    ASSERT_GT(3u * 4u * tiles, 2 * bound);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        progress.clear();
        // Released, then the server stopped (its threads leave the held
        // answers), and only then the answers' lock and condition go.
        SilentAnswers silence;
        test::TileServer server;
        const struct Release {
            SilentAnswers& answers;
            ~Release() { answers.release(); }
        } releaseFirst{silence};
        E::ExportEnvironment env = environment(c.serve(server, silence));
        // A short time-out per tile stands for the film's own, which a silent server would take in full.
        env.map.downloads.tileTimeout = std::chrono::milliseconds(100);
        EXPECT_EQ(run(std::move(env), config), TrackVideoErrorKind::snapshotFailed) << log;
        EXPECT_NE(log.find("tentative 3/3"), std::string::npos) << log;
        // Only the tiles moved the progress, within their share.
        EXPECT_TRUE(std::all_of(progress.begin(), progress.end(), [](double f) { return f <= E::mapProgressShare; }))
            << "a frame was drawn";
        EXPECT_FALSE(fs::exists(dir / "film.mp4"));
        // Each attempt gave up after its first tiles (those in flight at most
        // finishing), not after every tile of the map.
        for (const auto& [tile, count] : requestsPerTile(server))
            EXPECT_LE(count, 3 * 4) << tile;
        EXPECT_LE(server.requestCount(), bound);
        EXPECT_EQ(incomplete, 0);
    }
}

} // namespace
} // namespace corvel
