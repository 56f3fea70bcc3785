/*
 * Passes the typed text to the service and turns its signals into a suggestion list and a failed
 * flag. A failure arrives as empty completions followed by completionsFailed, so the first clears
 * the flag and the second raises it again.
 */
#include "Corvel/RouteEditing/PlaceSearchModel.h"

#include <utility>

namespace corvel {

PlaceSearchModel::PlaceSearchModel(PlaceSearchService& service, QObject* parent) : QObject(parent), service_(service)
{
    connect(&service_, &PlaceSearchService::completionsChanged, this,
            [this](const std::vector<PlaceResult>& completions) { setSuggestions(completions); });
    connect(&service_, &PlaceSearchService::completionsFailed, this, [this] {
        if (!std::exchange(failed_, true))
            emit failedChanged();
    });
}

void PlaceSearchModel::setQuery(const QString& text)
{
    const bool changed = query_ != text;
    query_ = text;
    // Asked after query_ is stored, so a service that answers at once finds the model already
    // holding the new text.
    service_.setQueryFragment(text, region_);
    if (changed)
        emit queryChanged();
}

void PlaceSearchModel::setSuggestions(std::vector<PlaceResult> suggestions)
{
    if (std::exchange(failed_, false))
        emit failedChanged();
    if (suggestions_ == suggestions)
        return;
    suggestions_ = std::move(suggestions);
    emit suggestionsChanged();
}

QCoro::Task<std::optional<PlaceSearchModel::Resolved>> PlaceSearchModel::resolve(PlaceSearchService& service,
                                                                                 PlaceResult completion)
{
    // Copied out first, because the completion itself is moved into the search on the next line.
    const std::string title = completion.title;
    auto searching = service.searchCompletion(std::move(completion));
    const std::vector<PlaceResult> items = co_await std::move(searching);
    if (items.empty())
        co_return std::nullopt;
    co_return Resolved{title, items.front().coordinate};
}

} // namespace corvel
