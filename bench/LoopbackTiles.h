#pragma once
// A tile server on the loopback for the export benchmarks, and the map picture
// the exports ask for, drawn over it by the map exporter as they draw it. Each
// tile is drawn and encoded once, then served as a tile server serves its
// store (whole, at once): the server in this process, on these cores, is not
// what is measured.
// `renew()` gives the next picture a tile cache of its own, so that its tiles
// come over the loopback.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QByteArray>
#include <QColor>

#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"
#include "CorvelMapKit/View/MapImageExporter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"

namespace corvel::bench {

class LoopbackTiles {
public:
    LoopbackTiles() : server_(sendingAtOnce())
    {
        server_.setResponder([this](const test::TileServer::Request& request, std::size_t) {
            std::optional<test::TileServer::Reply> reply;
            if (const auto tile = test::TileServer::tileOf(request.path, request.query)) {
                const std::lock_guard lock(mutex_);
                std::string& png = tiles_[request.path + "?" + request.query];
                if (png.empty())
                    png = test::TileServer::tilePng(std::get<0>(*tile), std::get<1>(*tile), std::get<2>(*tile));
                reply = test::TileServer::Reply{200, png, "image/png", {{"Cache-Control", "max-age=86400"}}};
            }
            return reply;
        });
    }

    /// A new, empty tile cache for the next pictures (on the application's thread).
    void renew()
    {
        session_.reset();
        cache_.emplace();
        TileSessionConfiguration configuration;
        configuration.cacheFolder = QString::fromStdString((cache_->path() / "tiles").string());
        session_ = std::make_unique<TileSession>(configuration);
    }

    /// The exports' map picture over this server; `lastMs`, when given, takes its own time.
    auto mapPicture(double* lastMs = nullptr)
    {
        return [this, lastMs](MapLayer layer, MapRect region, const TrackOverlayInput& track, int size, QColor color) {
            const auto start = std::chrono::steady_clock::now();
            MapImageExporter::ExportEnvironment environment = MapImageExporter::documentEnvironment();
            environment.servers = TileServers::allAt(server_.baseUrl());
            environment.downloads.session = session_.get();
            auto png = MapImageExporter::exportImageWaiting(layer, region, {track}, size, false, color,
                                                            std::chrono::minutes(1), environment);
            if (lastMs)
                *lastMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            return png;
        };
    }

    std::size_t requestCount() const { return server_.requestCount(); }

private:
    // Each tile sent whole at once, as a map server sends it: else its body
    // waits for the client's delayed acknowledgement, some 40 ms a tile.
    static test::TileServer::Options sendingAtOnce()
    {
        test::TileServer::Options options;
        options.sendAtOnce = true;
        return options;
    }

    test::TileServer server_;
    std::mutex mutex_;
    std::map<std::string, std::string> tiles_;
    std::optional<test::TempDir> cache_;
    std::unique_ptr<TileSession> session_;
};

} // namespace corvel::bench
