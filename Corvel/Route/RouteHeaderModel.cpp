/*
 * Holds the drafts, the cover and the web publication of one route, and passes edits on to the
 * hub. Drafts stay local until commitTitle() or saveNotes() hands them to the item edits, whose
 * results go to the screen's awaitEdit(). The cover and the publication are read through the
 * session's load(), then kept here and announced by signals.
 */
#include "Corvel/Route/RouteHeaderModel.h"

#include <QPointer>

#include <utility>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteMath.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Style/CoverImage.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Routing/RoutingProvider.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

RouteHeaderModel::RouteHeaderModel(RouteDetailModel& screen) : screen_(screen) {}

void RouteHeaderModel::setTitleDraft(const QString& text)
{
    // Announced only on a real change, so a view that writes the draft and refreshes on the signal
    // does not go round in a loop.
    if (setIfChanged(titleDraft_, text))
        emit titleDraftChanged();
}

void RouteHeaderModel::commitTitle()
{
    // The comparison uses the trimmed text: a draft of spaces alone, or the stored title with
    // spaces around it, saves nothing.
    const std::string t = RouteMath::trimSpacesAndTabs(titleDraft_.toStdString());
    if (t.empty() || t == screen_.route().title)
        return;
    screen_.awaitEdit(screen_.hub().itemEdits().rename(screen_.routeId(), t));
}

void RouteHeaderModel::setNotesDraft(const QString& text)
{
    if (setIfChanged(notesDraft_, text))
        emit notesDraftChanged();
}

bool RouteHeaderModel::notesChanged() const
{
    // A route without notes counts as having empty ones, so an empty draft is no change there.
    return notesDraft_.toStdString() != screen_.route().notes.value_or("");
}

void RouteHeaderModel::saveNotes()
{
    screen_.awaitEdit(screen_.hub().itemEdits().updateNotes(screen_.routeId(), notesDraft_.toStdString()));
}

void RouteHeaderModel::changeType(ActivityType type)
{
    screen_.awaitEdit(screen_.hub().itemEdits().changeType(screen_.routeId(), type));
    // A hike is routed on foot, a ride by bike: the type chosen says how the
    // route is travelled, and the legs routed from now on follow it (the one
    // profile of the program, as its picker sets it). Legs already routed stay
    // as they are until the route is recalculated.
    if (const auto profile = travelledProfile(type)) {
        const QString raw = QString::fromStdString(std::string(rawValue(*profile)));
        // The preference is written only when the profile differs; a type with no travelled
        // profile leaves it alone.
        if (screen_.routeModel().profileRaw() != raw) {
            screen_.routeModel().setProfileRaw(raw);
            screen_.hub().defaults().set(PreferenceKeys::routeProfile, raw.toStdString());
        }
    }
}

// ---- Cover

QCoro::Task<> RouteHeaderModel::loadCover()
{
    co_await screen_.session().load(
        this, [repository = &screen_.hub().repository(), id = screen_.routeId()] { return repository->fetchCoverImageData(id); },
        [this](std::optional<std::vector<std::uint8_t>> data) {
            coverData_ = std::move(data);
            emit coverDataChanged();
        });
}

void RouteHeaderModel::applyCoverData(std::optional<std::vector<std::uint8_t>> data)
{
    // Copied here because the same data is moved into the edit below; the signal goes out before
    // the edit starts, so the picture does not wait for it.
    coverData_ = data;
    emit coverDataChanged();
    screen_.awaitEdit(screen_.hub().itemEdits().setCoverImage(screen_.routeId(), std::move(data)));
}

QCoro::Task<> RouteHeaderModel::applyCoverFile(QString path)
{
    // The model may be destroyed while the file is read and scaled. The guard turns null then, and
    // is tested before any member is used.
    QPointer<RouteHeaderModel> self(this);
    const QByteArray jpeg = co_await downscaledJPEGDataFromFile(path, CoverSide::route);
    if (!self || jpeg.isEmpty())
        co_return;
    applyCoverData(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
}

// ---- Web page

QCoro::Task<> RouteHeaderModel::loadWebPublication()
{
    using Publication = std::pair<std::optional<std::string>, std::optional<std::string>>;
    co_await screen_.session().load(
        this,
        [repository = &screen_.hub().repository(), id = screen_.routeId()] {
            Publication out;
            // Each value has its own catch: if the address cannot be read, the configuration still
            // arrives, and the failed one stays empty.
            try {
                out.first = repository->fetchWebPublishedURL(id);
            } catch (const std::exception&) {
            }
            try {
                out.second = repository->fetchWebPublishConfig(id);
            } catch (const std::exception&) {
            }
            return out;
        },
        [this](Publication publication) {
            webPublishedURL_ = std::move(publication.first);
            webPublishConfig_ = std::move(publication.second);
            emit webPublicationChanged();
        });
}

void RouteHeaderModel::setWebPublication(std::optional<std::string> url, std::optional<std::string> config)
{
    webPublishedURL_ = std::move(url);
    webPublishConfig_ = std::move(config);
    emit webPublicationChanged();
}

} // namespace corvel
