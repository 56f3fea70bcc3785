#pragma once
// The search of places by name and at a coordinate that the route map, the
// stage editor and the point-of-interest name suggestion ask for: completions
// of the text being typed, a search from a completion or from a text, and a
// reverse lookup. Failures and empty answers are empty lists, never errors;
// a failed completion is also told apart, so that the field can say so.
// Lives on the main thread.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

#include "CorvelCore/Routing/PlaceSearchRequests.h"
#include "CorvelCore/Track/Coordinate.h"

namespace corvel {

class PlaceSearchService : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    /// The text typed so far (also when empty) and, optionally, the map's
    /// region; completions follow through `completionsChanged`, as often as
    /// the service likes, the last report winning.
    virtual void setQueryFragment(const QString& text, const std::optional<PlaceRegion>& region) = 0;
    /// The places a completion stands for.
    virtual QCoro::Task<std::vector<PlaceResult>> searchCompletion(PlaceResult completion) = 0;
    /// The places a text names, in the service's order.
    virtual QCoro::Task<std::vector<PlaceResult>> searchText(QString text, std::optional<PlaceRegion> region) = 0;
    /// The place at a coordinate; empty when the service knows none.
    virtual QCoro::Task<std::vector<PlaceResult>> reverse(Coordinate coordinate) = 0;

signals:
    /// The current completions; empty after a failure.
    void completionsChanged(const std::vector<corvel::PlaceResult>& completions);
    /// Right after the empty completions of a text the service could not be
    /// asked about (no network, no answer, an answer it could not read).
    void completionsFailed();
};

} // namespace corvel
