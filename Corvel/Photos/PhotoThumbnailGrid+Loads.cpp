#include "Corvel/Photos/PhotoThumbnailGrid.h"

#include <QPointer>

#include <algorithm>
#include <filesystem>

#include "Corvel/Activity/ActivityMediaState.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Photos/PhotoImages.h"
#include "CorvelRender/Photos/PhotoLibrary.h"

// The grid's thumbnails asked for and loaded, the cells in view first, and
// the map's pictures held until those cells are shown.

namespace corvel {

namespace {

// What a cell says when its picture cannot be made: the library's reason when it has one.
QString failureText(const PhotoAsset& asset)
{
    if (!asset.unreadableReason.empty())
        return QString::fromStdString(asset.unreadableReason);
    if (!asset.available)
        return QStringLiteral("Fichier indisponible.");
    return asset.mediaType == PhotoMediaType::video ? QStringLiteral("Aperçu de la vidéo impossible.")
                                                    : QStringLiteral("Aperçu de la photo impossible.");
}

} // namespace

void PhotoThumbnailGrid::expectCells(bool expected)
{
    outOfViewAt_.reset();
    if (expecting_ == expected)
        return;
    expecting_ = expected;
    media_.expectCells(expected);
}

bool PhotoThumbnailGrid::laidOut() const
{
    return width() >= cellSide && height() > 0;
}

void PhotoThumbnailGrid::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    awaitCellsInView();
}

void PhotoThumbnailGrid::awaitCellsInView()
{
    if (media_.photoAssets().empty())
        return;
    // The window's next paint asks for the cells in view, or shows the grid is out of view.
    watchWindow();
    expectCells(true);
}

void PhotoThumbnailGrid::watchWindow()
{
    if (watchedWindow_ == window())
        return;
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
}

bool PhotoThumbnailGrid::judgesView() const
{
    // A grid drawn into a picture, never shown, wants every cell it draws.
    return isVisible() && laidOut();
}

bool PhotoThumbnailGrid::inView(const std::string& id, const QRegion& seen) const
{
    const auto& assets = media_.photoAssets();
    for (int i = 0; i < static_cast<int>(assets.size()); ++i)
        if (assets[static_cast<std::size_t>(i)].localIdentifier == id)
            return seen.intersects(cellRect(i));
    return false;
}

void PhotoThumbnailGrid::reviewWanted()
{
    if (wanted_.empty() || !judgesView())
        return;
    const QRegion seen = visibleRegion();
    std::map<std::string, int> indexOf;
    const auto& assets = media_.photoAssets();
    for (int i = 0; i < static_cast<int>(assets.size()); ++i)
        indexOf.emplace(assets[static_cast<std::size_t>(i)].localIdentifier, i);
    for (auto& [id, wanted] : wanted_) {
        const auto at = indexOf.find(id);
        wanted->store(at != indexOf.end() && seen.intersects(cellRect(at->second)));
    }
}

void PhotoThumbnailGrid::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    expectCells(false);
    media_.cellsChanged();
}

bool PhotoThumbnailGrid::eventFilter(QObject* watched, QEvent* event)
{
    // Once the window's paint is done (the call below comes after it), a grid it left out
    // is out of view: the map's pictures wait no more.
    // A window's paint may have moved the grid (a section above it grew): the
    // pictures still waiting for their turn are wanted only if in view.
    if (watched == watchedWindow_ && event->type() == QEvent::UpdateRequest && !wanted_.empty())
        QMetaObject::invokeMethod(this, &PhotoThumbnailGrid::reviewWanted, Qt::QueuedConnection);
    // Cells without their picture that left the view no longer hold the map's pictures.
    if (watched == watchedWindow_ && event->type() == QEvent::UpdateRequest)
        QMetaObject::invokeMethod(this, [this] { media_.cellsChanged(); }, Qt::QueuedConnection);
    if (watched == watchedWindow_ && event->type() == QEvent::UpdateRequest && expecting_)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!expecting_ || !laidOut() || !visibleRegion().isEmpty()) {
                    outOfViewAt_.reset();
                    return;
                }
                // Out of view at two paints in a row, at one place: the sections above it no longer move it.
                const QPoint at = mapTo(window(), QPoint(0, 0));
                if (outOfViewAt_ == at)
                    expectCells(false);
                outOfViewAt_ = at;
            },
            Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void PhotoThumbnailGrid::requestThumbnail(const PhotoAsset& asset)
{
    if (asked_.count(asset.localIdentifier))
        return;
    asked_[asset.localIdentifier] = true;
    // Handing a few hundred loads to the pool takes a while: the paint that
    // asks for them ends first, and they start right after it.
    if (toLoad_.empty())
        QMetaObject::invokeMethod(this, &PhotoThumbnailGrid::startThumbnailLoads, Qt::QueuedConnection);
    toLoad_.push_back(asset);
}

void PhotoThumbnailGrid::startThumbnailLoads()
{
    std::vector<PhotoAsset> items = std::move(toLoad_);
    toLoad_.clear();
    PhotoLibrary* library = media_.library();
    const bool judging = judgesView();
    const QRegion seen = judging ? visibleRegion() : QRegion();
    bool dropped = false;
    for (PhotoAsset& asset : items) {
        // An item that left the list meanwhile is no longer asked for; one
        // that left the view (the paint came before the sections above it
        // grew) is asked again when it is painted in view.
        if (!asked_.count(asset.localIdentifier))
            continue;
        if (!library) {
            failed_[asset.localIdentifier] = failureText(asset);
            update();
            continue;
        }
        if (judging && !inView(asset.localIdentifier, seen)) {
            asked_.erase(asset.localIdentifier);
            dropped = true;
            continue;
        }
        auto wanted = std::make_shared<std::atomic<bool>>(true);
        wanted_[asset.localIdentifier] = wanted;
        if (judging)
            watchWindow();
        [](QPointer<PhotoThumbnailGrid> grid, ActivityMediaState* media, PhotoAsset item, std::filesystem::path cache,
           std::shared_ptr<std::atomic<bool>> wanted) -> QCoro::Task<> {
            // The map's pictures wait until this cell is shown, or says why it cannot be.
            const std::shared_ptr<void> onItsWay = media->cellOnItsWay();
            // From the cache before anything else; made only while still in view.
            auto making = PhotoImages::cellThumbnailInTurn(
                item, QSize(ActivityMediaState::cellThumbnailSide, ActivityMediaState::cellThumbnailSide), cache,
                PhotoImages::inViewPriority, wanted);
            PhotoImages::CellThumbnail made = co_await making;
            if (!grid)
                co_return;
            if (const auto it = grid->wanted_.find(item.localIdentifier); it != grid->wanted_.end() && it->second == wanted)
                grid->wanted_.erase(it);
            // Out of view when its turn came: asked again when painted in view,
            // the map's pictures held until the grid's next paint.
            if (made.passedOver) {
                grid->asked_.erase(item.localIdentifier);
                grid->expectCells(true);
                grid->update();
                co_return;
            }
            std::optional<QImage> image = std::move(made.image);
            // A picture that cannot be made says why in place of the progress indicator.
            if (!image) {
                // A file gone (its folder moved, its disk unplugged) is said so
                // before the rescan that will mark it comes back.
                auto looking = offMainThread([path = item.path] {
                    std::error_code error;
                    return std::filesystem::exists(path, error) || error;
                });
                Outcome<bool> there = co_await looking;
                if (!grid)
                    co_return;
                if (there.value && !*there.value)
                    item.available = false;
                grid->failed_[item.localIdentifier] = failureText(item);
                grid->update();
                co_return;
            }
            // Cut to its cell off the main thread too, at the ratio last painted.
            auto cutting = offMainThread([picture = *image, ratio = grid->pictures_.ratio()] {
                return PhotoCellPictures::tile(picture, cellSide, ratio);
            });
            Outcome<QImage> tile = co_await cutting;
            if (!grid)
                co_return;
            if (tile)
                grid->tiles_[item.localIdentifier] = std::move(*tile.value);
            else
                grid->tiles_.erase(item.localIdentifier);
            grid->images_[item.localIdentifier] = std::move(*image);
            grid->update();
        }(QPointer<PhotoThumbnailGrid>(this), &media_, std::move(asset), library->options().thumbnailCache,
          std::move(wanted));
    }
    // The cells asked for hold the map's pictures now, until they are shown;
    // cells left out wait for the grid's next paint, and the map's pictures with them.
    if (dropped) {
        expectCells(true);
        update();
    } else if (laidOut()) {
        expectCells(false);
    }
}

bool PhotoThumbnailGrid::cellsInViewWaiting() const
{
    if (!judgesView())
        return false;
    const QRegion seen = visibleRegion();
    if (seen.isEmpty())
        return false;
    // Only the rows in view are looked at.
    const QRect bounds = seen.boundingRect();
    const auto& assets = media_.photoAssets();
    const int rowStep = cellSide + spacing;
    const int first = std::max(0, bounds.top() / rowStep) * columns();
    const int last = std::min(static_cast<int>(assets.size()), (bounds.bottom() / rowStep + 1) * columns());
    for (int i = first; i < last; ++i) {
        const std::string& id = assets[static_cast<std::size_t>(i)].localIdentifier;
        if (seen.intersects(cellRect(i)) && !images_.count(id) && !failed_.count(id))
            return true;
    }
    return false;
}

} // namespace corvel
