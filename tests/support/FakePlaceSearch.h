#pragma once
// A place-search service for tests: remembers the fragments handed to it,
// reports the completions the test gives, and answers searches with the
// places the test sets.

#include <QString>

#include <optional>
#include <vector>

#include "Corvel/RouteEditing/PlaceSearchService.h"

namespace corvel::test {

class FakePlaceSearch final : public PlaceSearchService {
public:
    void setQueryFragment(const QString& text, const std::optional<PlaceRegion>& region) override
    {
        fragments.push_back(text);
        regions.push_back(region);
    }
    QCoro::Task<std::vector<PlaceResult>> searchCompletion(PlaceResult completion) override
    {
        searched.push_back(completion);
        co_return std::vector<PlaceResult>(places);
    }
    QCoro::Task<std::vector<PlaceResult>> searchText(QString, std::optional<PlaceRegion>) override
    {
        co_return std::vector<PlaceResult>(places);
    }
    QCoro::Task<std::vector<PlaceResult>> reverse(Coordinate) override { co_return std::vector<PlaceResult>(places); }

    /// As the service would report them.
    void report(const std::vector<PlaceResult>& completions) { emit completionsChanged(completions); }

    std::vector<QString> fragments;
    std::vector<std::optional<PlaceRegion>> regions;
    std::vector<PlaceResult> searched;
    std::vector<PlaceResult> places;
};

} // namespace corvel::test
