#pragma once
// Place search over a Photon geocoder (completions and text search, made for
// search as you type) and the Nominatim reverse geocoder (lookups at a
// coordinate). Completions wait 250 ms after the last keystroke, cancel the
// request they supersede, and are kept per text and region for the life of
// the service; reverse lookups start at least 1 s apart. Every request
// carries the application's User-Agent.

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <map>
#include <string>

#include "Corvel/RouteEditing/PlaceSearchService.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/ServiceHosts.h"

class QNetworkReply;

namespace corvel {

class PhotonPlaceSearch final : public PlaceSearchService {
    Q_OBJECT

public:
    struct Configuration {
        /// By default the configured hosts (`configuredServiceHosts`).
        std::string photon = configuredServiceHosts().photon;
        std::string nominatim = configuredServiceHosts().nominatim;
        std::string language = "fr";
        std::string userAgent = HttpClient::Options{}.userAgent;
        std::chrono::milliseconds debounce{250};
        std::chrono::milliseconds reverseInterval{1000};
        std::chrono::milliseconds timeout{20'000};
    };

    explicit PhotonPlaceSearch(QObject* parent = nullptr);
    explicit PhotonPlaceSearch(Configuration configuration, QObject* parent = nullptr);
    ~PhotonPlaceSearch() override;

    void setQueryFragment(const QString& text, const std::optional<PlaceRegion>& region) override;
    QCoro::Task<std::vector<PlaceResult>> searchCompletion(PlaceResult completion) override;
    QCoro::Task<std::vector<PlaceResult>> searchText(QString text, std::optional<PlaceRegion> region) override;
    QCoro::Task<std::vector<PlaceResult>> reverse(Coordinate coordinate) override;

private:
    void askCompletions();
    QNetworkReply* get(const std::string& url);
    std::string cacheKey(const QString& text, const std::optional<PlaceRegion>& region) const;

    Configuration configuration_;
    QNetworkAccessManager network_;
    QTimer debounce_;
    QString pendingText_;
    std::optional<PlaceRegion> pendingRegion_;
    QPointer<QNetworkReply> completionReply_;
    std::map<std::string, std::vector<PlaceResult>> completionCache_;
    std::chrono::steady_clock::time_point nextReverse_{};
};

} // namespace corvel
