#pragma once
// The model behind the place-search field of the route map: the typed text,
// handed to the place-search service at every assignment, and the service's
// latest completions, and whether the service could be asked at all. No
// ranking, filtering or error of its own.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvel/RouteEditing/PlaceSearchService.h"

namespace corvel {

class PlaceSearchModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)

public:
    /// A name and where it lies.
    using Resolved = std::pair<std::string, Coordinate>;

    /// `service` must outlive the model.
    explicit PlaceSearchModel(PlaceSearchService& service, QObject* parent = nullptr);

    QString query() const { return query_; }
    /// Stores the text and hands it, unchanged, to the service (also when it is the same).
    void setQuery(const QString& text);
    /// The region handed to the service with every later query; none: the service's default.
    void setRegion(std::optional<PlaceRegion> region) { region_ = std::move(region); }
    const std::optional<PlaceRegion>& region() const noexcept { return region_; }
    const std::vector<PlaceResult>& suggestions() const noexcept { return suggestions_; }
    /// Also forgets a failure: these are the service's answer.
    void setSuggestions(std::vector<PlaceResult> suggestions);
    /// The service could not be asked about the last text (until its next answer).
    bool failed() const noexcept { return failed_; }

    /// The completion's title and the first place it stands for; none when the search finds nothing.
    static QCoro::Task<std::optional<Resolved>> resolve(PlaceSearchService& service, PlaceResult completion);

signals:
    void queryChanged();
    void suggestionsChanged();
    void failedChanged();

private:
    PlaceSearchService& service_;
    QString query_;
    std::optional<PlaceRegion> region_;
    std::vector<PlaceResult> suggestions_;
    bool failed_ = false;
};

} // namespace corvel
