/*
 * Keeps three optional strings about what the shown activity has published and signals when they
 * change. loadPublicationState reads them from the repository, the setters take values already
 * stored, and forget empties them; none of these writes to the repository. Each path emits only on
 * a real change, so repeated equal values stay silent.
 */
#include "Corvel/Activity/ActivityPublicationModel.h"

#include <functional>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

namespace R = ActivityDetailRules;

namespace {

// An exception becomes nullopt, so a failed read looks the same as an absent value. Wrapping each
// read separately lets the others still come through.
std::optional<std::string> orNone(const std::function<std::optional<std::string>()>& read)
{
    try {
        return read();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

ActivityPublicationModel::ActivityPublicationModel(ActivityDetailModel& screen) : screen_(screen) {}

QCoro::Task<> ActivityPublicationModel::loadPublicationState()
{
    struct Publication {
        std::optional<std::string> url, config, film;
    };
    co_await screen_.trackedLoad(
        this,
        [&repository = screen_.environment().services->repository(), id = screen_.activity().id] {
            Publication p;
            p.url = orNone([&] { return repository.fetchWebPublishedURL(id); });
            p.config = orNone([&] { return repository.fetchWebPublishConfig(id); });
            p.film = orNone([&] { return repository.fetchFilmPublishedURL(id); });
            return p;
        },
        [this](Publication p) {
            bool changed = setIfChanged(publishedURL_, p.url);
            // The |= evaluates its right side even when changed is already true, so all three
            // members are set before the single signal.
            changed |= setIfChanged(publishConfigJSON_, p.config);
            changed |= setIfChanged(filmPublishedURL_, p.film);
            if (changed)
                emit publicationChanged();
        });
}

void ActivityPublicationModel::forget()
{
    if (publishedURL_ || publishConfigJSON_ || filmPublishedURL_) {
        publishedURL_.reset();
        publishConfigJSON_.reset();
        filmPublishedURL_.reset();
        emit publicationChanged();
    }
}

std::optional<std::string> ActivityPublicationModel::filmAddress() const
{
    // filmPublishedURL still returns the raw value when this test rejects it.
    if (filmPublishedURL_ && R::isWebAddress(*filmPublishedURL_))
        return filmPublishedURL_;
    return std::nullopt;
}

void ActivityPublicationModel::setPublication(std::optional<std::string> url, std::optional<std::string> config)
{
    bool changed = setIfChanged(publishedURL_, std::move(url));
    changed |= setIfChanged(publishConfigJSON_, std::move(config));
    if (changed)
        emit publicationChanged();
}

void ActivityPublicationModel::setFilmPublishedURL(std::optional<std::string> url)
{
    if (setIfChanged(filmPublishedURL_, std::move(url)))
        emit publicationChanged();
}

} // namespace corvel
