/*
 * Answers each GET in one catch-all handler that runs on the server's worker threads. A request is
 * first numbered and recorded under the mutex, waits there while the server is held, then is
 * delayed and answered outside the lock. The answer comes from the responder if it gives one, else
 * from the failure sequence, else from a tile drawn for the coordinates in the address, else it is
 * a 404. The test thread changes the responder, delay and hold through the same mutex, while the
 * in-flight counts are atomics.
 */
#include "tests/support/TileServer.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <thread>

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

#include "tests/Platform/LoopbackServer.h"

namespace corvel::test {
namespace {

std::string encodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::optional<int> number(std::string_view text)
{
    int v = 0;
    // The end check refuses trailing text: "12" gives 12, but "12a" gives nothing.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return v;
}

std::string lower(std::string s)
{
    // Taken as unsigned char because std::tolower is undefined for negative char values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Runs one step past the last character so that the final part is added too. Empty parts are
    // kept: "/5/10" gives "", "5" and "10", and an empty text gives one empty part.
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == sep) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

} // namespace

TileServer::TileServer() : TileServer(Options{}) {}

// Room for the keep-alive connections of several sessions at once.
TileServer::TileServer(Options options) : options_(options), server_(std::make_unique<LoopbackServer>(options.threads))
{
    server_->http.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        const int now = ++inFlight_;
        // Raises the maximum without a lock. A failed exchange reloads `seen`, so the loop ends
        // once this count is stored or another thread has stored one at least as high.
        int seen = maxInFlight_.load();
        while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
        }
        Request request{req.path, {}, {}, std::chrono::steady_clock::now()};
        if (const auto q = req.target.find('?'); q != std::string::npos)
            request.query = req.target.substr(q + 1);
        for (const auto& [name, value] : req.headers)
            request.headers[name] = value;
        Responder responder;
        std::size_t index = 0;
        std::chrono::milliseconds delay{};
        {
            std::unique_lock lock(mutex_);
            // Taken before the push and under the same lock, so the index is the request's place
            // in requests_.
            index = requests_.size();
            requests_.push_back(request);
            // The wait gives up the mutex, so other requests can still be recorded while this one
            // is held.
            heldChanged_.wait(lock, [this] { return !held_; });
            // Copied after the wait: a responder or delay set during a hold applies to the
            // requests already waiting.
            responder = responder_;
            delay = options_.delay;
        }
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);

        // Called without the mutex, possibly from several threads at once, so a responder with
        // state of its own must guard it. It may call this server's methods without a deadlock.
        std::optional<Reply> reply = responder ? responder(request, index) : std::nullopt;
        if (!reply && options_.failureRate > 0) {
            // A fixed sequence, so a run fails the same requests each time.
            const double draw = static_cast<double>((index * 2654435761u) % 1000u) / 1000.0;
            // With a rate of 0.6, request 0 draws 0 and fails, request 1 draws 0.761 and passes,
            // request 2 draws 0.522 and fails.
            if (draw < options_.failureRate)
                reply = Reply{503, "", "text/plain", {}};
        }
        if (!reply) {
            const auto tile = tileOf(request.path, request.query);
            reply = tile ? Reply{200, tilePng(std::get<0>(*tile), std::get<1>(*tile), std::get<2>(*tile)), "image/png",
                                 {{"Cache-Control", "max-age=" + std::to_string(options_.maxAgeSeconds)}}}
                         : Reply{404, "", "text/plain", {}};
        }
        res.status = reply->status;
        for (const auto& [name, value] : reply->headers)
            res.set_header(name, value);
        if (reply->piecePause.count() > 0) {
            // The provider runs after this handler has returned, so it shares ownership of the
            // body. A body of 600 bytes goes out as 256, 256 and 88, with a pause before each.
            auto body = std::make_shared<std::string>(std::move(reply->body));
            res.set_content_provider(body->size(), reply->contentType,
                                     [body, pause = reply->piecePause](std::size_t offset, std::size_t length,
                                                                       httplib::DataSink& sink) {
                                         std::this_thread::sleep_for(pause);
                                         sink.write(body->data() + offset, std::min<std::size_t>(length, 256));
                                         return true;
                                     });
        } else {
            res.set_content(reply->body, reply->contentType);
        }
        --inFlight_;
    });
    server_->http.set_keep_alive_timeout(2);
    server_->http.set_tcp_nodelay(options_.sendAtOnce);
    server_->start();
    port_ = server_->port();
}

// Stopped before the members its handler uses are destroyed.
TileServer::~TileServer()
{
    // A handler still waiting on the hold would never finish, so it is released before the stop.
    hold(false);
    server_->stop();
}

std::string TileServer::baseUrl() const { return server_->base(); }

std::string TileServer::closedBaseUrl()
{
    TileServer gone;
    return gone.baseUrl();
}

void TileServer::setResponder(Responder responder)
{
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void TileServer::setDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex_);
    options_.delay = delay;
}

void TileServer::hold(bool held)
{
    {
        // Changed under the mutex so that a handler between its check and its wait cannot miss the
        // notification.
        std::lock_guard lock(mutex_);
        held_ = held;
    }
    heldChanged_.notify_all();
}

std::size_t TileServer::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::vector<TileServer::Request> TileServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void TileServer::resetCounts()
{
    std::lock_guard lock(mutex_);
    // Numbering follows the size of this list, so the next request is number 0 again. Requests
    // still being answered stay in inFlight_ and count towards the new maximum.
    requests_.clear();
    maxInFlight_ = 0;
}

std::optional<std::tuple<int, int, int>> TileServer::tileOf(const std::string& path, const std::string& query)
{
    std::optional<int> z, row, col;
    for (const std::string& item : split(query, '&')) {
        const auto eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = lower(item.substr(0, eq));
        const auto value = number(item.substr(eq + 1));
        // The last of repeated items wins, and a value that is not a number clears the earlier
        // one.
        if (name == "tilematrix") z = value;
        else if (name == "tilerow") row = value;
        else if (name == "tilecol") col = value;
    }
    if (z && row && col)
        return std::tuple{*z, *col, *row};

    std::vector<std::string> parts = split(path, '/');
    if (!parts.empty()) {
        std::string& last = parts.back();
        // Cuts at the first dot, so "12.png" is read as 12.
        if (const auto dot = last.find('.'); dot != std::string::npos)
            last.erase(dot);
    }
    if (parts.size() < 3)
        return std::nullopt;
    const auto a = number(parts[parts.size() - 3]), b = number(parts[parts.size() - 2]), c = number(parts.back());
    if (!a || !b || !c)
        return std::nullopt;
    // "/5/10/12.png" gives z 5, x 10, y 12, while "/tile/5/12/10" has its row before its column
    // and gives the same tile.
    const bool rowFirst = parts.size() >= 4 && parts[parts.size() - 4] == "tile";
    return rowFirst ? std::tuple{*a, *c, *b} : std::tuple{*a, *b, *c};
}

std::string TileServer::tilePng(int z, int x, int y, int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    // Neighbouring tiles alternate between two shades, so the tile edges show on a map.
    image.fill((x + y) % 2 == 0 ? QColor(232, 236, 228) : QColor(214, 224, 236));
    QPainter painter(&image);
    painter.setPen(QColor(150, 160, 170));
    painter.drawRect(0, 0, size - 1, size - 1);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(8, size / 10));
    painter.setFont(font);
    painter.setPen(QColor(70, 80, 90));
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
    // Drawing must be finished before the image is read for encoding.
    painter.end();
    return encodePng(image);
}

std::string TileServer::solidPng(int red, int green, int blue, int alpha, int size)
{
    // This format keeps the alpha channel, which the RGB32 of the numbered tiles does not have.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(QColor(red, green, blue, alpha));
    return encodePng(image);
}

} // namespace corvel::test
