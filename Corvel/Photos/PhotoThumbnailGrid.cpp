/*
 * Lays the activity's photos and videos out in square cells, paints their badges, and turns
 * clicks, hovers and menus on a cell's parts into calls on ActivityMediaState. Cells are addressed
 * by index in media_.photoAssets(), while what is kept per item is keyed by localIdentifier and so
 * survives a reordering. partRect gives hit and the tooltips their geometry, and paintEvent has to
 * draw in the same places. Painting also starts the loading: a cell with neither picture nor
 * failure asks for its thumbnail. When the list changes, refresh prunes the kept maps.
 */
#include "Corvel/Photos/PhotoThumbnailGrid.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

#include <filesystem>
#include <set>

#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Style/Style.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Photos/PhotoImages.h"
#include "CorvelRender/Photos/PhotoLibrary.h"

namespace corvel {

namespace {

// Distance from one cell's edge to the next: 96 + 8 = 104.
constexpr int step = PhotoThumbnailGrid::cellSide + PhotoThumbnailGrid::spacing;
constexpr int badge = 22;
constexpr int inset = 3;

QColor gridBlack(double alpha)
{
    QColor c(Qt::black);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// partRect measures the duration capsule with this font and paintEvent draws with it; two
// different fonts would part the paperclip from its clickable area.
QFont durationFont(QFont f)
{
    f.setPixelSize(9);
    f.setStyleHint(QFont::Monospace);
    return f;
}


} // namespace

PhotoThumbnailGrid::PhotoThumbnailGrid(ActivityMediaState& media, QWidget* parent)
    : QWidget(parent), media_(media)
{
    // A guarded pointer beside the reference: it turns null when the media state is destroyed,
    // which the destructor checks first.
    mediaAlive_ = &media;
    setObjectName(QStringLiteral("photoGrid"));
    setAccessibleName(QStringLiteral("Photos & vidéos"));
    // Without tracking, moves arrive only while a button is held, and the heart would not follow
    // the pointer.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A new list needs refresh to prune what is kept; placements and settings change only how
    // badges look, so a repaint is enough.
    connect(&media_, &ActivityMediaState::assetsChanged, this, &PhotoThumbnailGrid::refresh);
    connect(&media_, &ActivityMediaState::placementsChanged, this, qOverload<>(&QWidget::update));
    connect(&media_, &ActivityMediaState::settingsChanged, this, qOverload<>(&QWidget::update));
    // The callback holds this, so the destructor has to take it back while the media state still
    // lives.
    media_.setCellsWaiting([this] { return cellsInViewWaiting(); });
}

PhotoThumbnailGrid::~PhotoThumbnailGrid()
{
    // The screen's media state may go first, with the screen's other members.
    if (!mediaAlive_)
        return;
    if (expecting_)
        mediaAlive_->expectCells(false);
    mediaAlive_->setCellsWaiting({});
}

// Rebuilds each kept map from the items still listed, then forgets the requests of those gone and
// marks their loads unwanted. Erasing from the old maps is not needed, since they are replaced
// whole.
void PhotoThumbnailGrid::refresh()
{
    // A cell keeps its picture and favourite state while its item stays in the list.
    std::map<std::string, QImage> kept;
    std::map<std::string, QImage> keptTiles;
    std::map<std::string, bool> keptFavorites;
    std::map<std::string, QString> keptFailures;
    for (const PhotoAsset& a : media_.photoAssets()) {
        // Failures survive only for items that are available; the others drop out of failed_ and
        // may be asked for again.
        if (auto it = failed_.find(a.localIdentifier); it != failed_.end() && a.available)
            keptFailures.insert(*it);
        if (auto it = images_.find(a.localIdentifier); it != images_.end())
            kept.insert(*it);
        if (auto it = tiles_.find(a.localIdentifier); it != tiles_.end())
            keptTiles.insert(*it);
        if (auto it = favorites_.find(a.localIdentifier); it != favorites_.end())
            keptFavorites.insert(*it);
    }
    images_ = std::move(kept);
    tiles_ = std::move(keptTiles);
    favorites_ = std::move(keptFavorites);
    // A failure of a file that was away is tried again once it is back.
    for (const auto& [id, reason] : failed_)
        if (!keptFailures.count(id))
            asked_.erase(id);
    // Replaced only after the loop above, which compares the old failures with the kept ones.
    failed_ = std::move(keptFailures);
    std::set<std::string> listed;
    for (const PhotoAsset& a : media_.photoAssets())
        listed.insert(a.localIdentifier);
    // An item that leaves the list and comes back later is then asked for anew.
    std::erase_if(asked_, [&listed](const auto& entry) { return listed.count(entry.first) == 0; });
    for (auto& [id, wanted] : wanted_)
        if (!listed.count(id))
            wanted->store(false);
    // The index may now name another item, so the hover is dropped until the next mouse move.
    hovered_ = -1;
    // The number of rows may have changed, so the layout has to ask for the height again.
    updateGeometry();
    update();
    if (isVisible())
        awaitCellsInView();
}

// The last column needs no gap after it, so one spacing is added before dividing: 408 gives (408 +
// 8) / 104 = 4 columns, 407 only 3. The floor of 1 keeps cellRect from dividing by zero in a very
// narrow grid.
int PhotoThumbnailGrid::columns() const { return std::max(1, (width() + spacing) / step); }

// Counts columns from the width passed in, not from columns(), because a layout asks about widths
// the widget does not have yet. Seven items at 600 give 5 columns, (7 + 4) / 5 = 2 rows and 2 *
// 104 - 8 = 200.
int PhotoThumbnailGrid::heightForWidth(int width) const
{
    const int n = static_cast<int>(media_.photoAssets().size());
    if (n == 0)
        return 0;
    const int cols = std::max(1, (width + spacing) / step);
    const int rows = (n + cols - 1) / cols;
    return rows * step - spacing;
}

QSize PhotoThumbnailGrid::sizeHint() const { return {600, heightForWidth(std::max(width(), 600))}; }

// Fills row by row: with 5 columns, index 7 is column 2 of row 1, at (208, 104).
QRect PhotoThumbnailGrid::cellRect(int index) const
{
    const int cols = columns();
    return {(index % cols) * step, (index / cols) * step, cellSide, cellSide};
}

// The value in favorites_, written once a toggle has succeeded, wins over the flag the asset
// carries.
bool PhotoThumbnailGrid::isFavorite(int index) const
{
    const PhotoAsset& a = media_.photoAssets()[static_cast<std::size_t>(index)];
    if (auto it = favorites_.find(a.localIdentifier); it != favorites_.end())
        return it->second;
    return a.isFavorite;
}

// The index has to lie within photoAssets(). An empty rectangle contains no point, so hit passes
// over a part the cell does not have.
QRect PhotoThumbnailGrid::partRect(int index, Part part) const
{
    const QRect cell = cellRect(index);
    const PhotoAsset& a = media_.photoAssets()[static_cast<std::size_t>(index)];
    switch (part) {
    case Part::picture: return cell;
    case Part::position: return {cell.left() + inset, cell.top() + inset, badge, badge};
    case Part::edit:
        if (a.mediaType != PhotoMediaType::image && a.mediaType != PhotoMediaType::video)
            return {};
        return {cell.left() + inset + badge + inset, cell.top() + inset, badge, badge};
    // QRect::right() is the last pixel inside, hence the + 1: in a cell at 0 it is 95, and the
    // badge covers 71 to 92, leaving 3 pixels free.
    case Part::map: return {cell.right() - inset - badge + 1, cell.top() + inset, badge, badge};
    case Part::favorite:
        // Hovering makes an unset heart both visible and clickable; a set one needs no hover.
        if (!isFavorite(index) && hovered_ != index)
            return {};
        return {cell.right() - inset - 21 + 1, cell.bottom() - inset - 21 + 1, 21, 21};
    case Part::attached: {
        if (!media_.isAttached(a.localIdentifier))
            return {};
        int x = cell.left() + inset;
        // On a video the duration capsule comes first and the paperclip starts 3 pixels after it.
        // paintEvent advances its x the same way, so the two have to change together.
        if (a.mediaType == PhotoMediaType::video)
            x += PhotoCellPictures::capsuleWidth(ActivityMediaState::durationText(a.duration), durationFont(font())) + 3;
        return {x, cell.bottom() - inset + 1 - 15, 15, 15};
    }
    }
    return {};
}

QString PhotoThumbnailGrid::failure(const std::string& id) const
{
    const auto it = failed_.find(id);
    return it != failed_.end() ? it->second : QString();
}

// Division finds the cell and the rectangle test then rejects the gaps. With 5 columns, (250, 110)
// gives column 2, row 1 and so item 7, whose cell covers 208 to 303 and 104 to 199.
std::optional<std::pair<int, PhotoThumbnailGrid::Part>> PhotoThumbnailGrid::hit(QPoint at) const
{
    const int n = static_cast<int>(media_.photoAssets().size());
    // A drag can bring points outside the widget. Without this test x = -104 would give column -1
    // and item -1, whose computed rectangle does contain the point.
    if (at.x() < 0 || at.y() < 0)
        return std::nullopt;
    const int col = at.x() / step;
    const int i = (at.y() / step) * columns() + col;
    if (col >= columns() || i >= n || !cellRect(i).contains(at))
        return std::nullopt;
    // The small parts lie over the picture, so they are tried first and the picture takes what is
    // left.
    for (Part part : {Part::position, Part::edit, Part::map, Part::favorite, Part::attached})
        if (partRect(i, part).contains(at))
            return std::pair{i, part};
    return std::pair{i, Part::picture};
}

QString PhotoThumbnailGrid::help(int index, Part part) const
{
    const PhotoAsset& a = media_.photoAssets()[static_cast<std::size_t>(index)];
    const std::string& id = a.localIdentifier;
    switch (part) {
    case Part::picture:
        if (const auto failed = failed_.find(id); failed != failed_.end())
            return failed->second;
        return a.mediaType == PhotoMediaType::video ? QStringLiteral("Lire la vidéo") : QStringLiteral("Ouvrir la photo");
    case Part::attached: return QStringLiteral("Ajoutée manuellement à cette activité");
    case Part::position:
        // Disagreement is tested before manual placement, the precedence paintEvent gives the
        // badge's colours.
        if (media_.isIncoherent(id))
            return QStringLiteral("Heure et GPS en désaccord — ajuster la position sur le parcours");
        if (media_.isManuallyPlaced(id))
            return QStringLiteral("Position ajustée — modifier");
        return QStringLiteral("Ajuster la position sur le parcours");
    case Part::edit:
        return media_.isAppCreated(id) ? QStringLiteral("Photo modifiée — modifier à nouveau") : QStringLiteral("Modifier…");
    case Part::map:
        return media_.isPhotoShownOnMap(id) ? QStringLiteral("Masquer sur la carte") : QStringLiteral("Afficher sur la carte");
    case Part::favorite:
        return isFavorite(index) ? QStringLiteral("Retirer des favoris (Photos)")
                                 : QStringLiteral("Marquer comme favori (Photos)");
    }
    return {};
}

// Cuts a picture once and keeps the tile until the painted ratio changes. The reference points
// into tiles_ and holds until refresh replaces the map.
const QImage& PhotoThumbnailGrid::tileOf(const std::string& id, const QImage& picture)
{
    auto [it, made] = tiles_.try_emplace(id);
    // made is tested too, because a fresh entry is a null image with ratio 1, which would pass for
    // a finished tile on an ordinary screen.
    if (made || it->second.devicePixelRatio() != pictures_.ratio())
        it->second = PhotoCellPictures::tile(picture, cellSide, pictures_.ratio());
    return it->second;
}

void PhotoThumbnailGrid::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // The ratio of what is really painted: the screen, or the image the grid is
    // rendered into (pictures), where the painter's device is still the widget.
    const QPaintEngine* engine = p.paintEngine();
    // Set before anything is taken from pictures_, since the frame below and the tiles depend on
    // it.
    pictures_.setRatio((engine && engine->paintDevice() ? engine->paintDevice() : p.device())->devicePixelRatioF());
    // Every part of a cell is a picture drawn once at this ratio and copied
    // here at a whole position: no smoothing, so the copy stays a plain blend.
    const auto& assets = media_.photoAssets();
    const QColor secondary = Style::secondaryColor(palette());
    QColor quaternary = secondary;
    quaternary.setAlphaF(0.18f);
    const QColor tint = Style::tintColor(palette());
    const bool mapEnabled = media_.photosOnMapEnabled();
    const QImage& frame = pictures_.frame(quaternary);
    for (int i = 0; i < static_cast<int>(assets.size()); ++i) {
        const QRect cell = cellRect(i);
        // Skipping a cell here also keeps it from asking for its thumbnail.
        if (!cell.intersects(event->rect()))
            continue;
        const PhotoAsset& a = assets[static_cast<std::size_t>(i)];
        const std::string& id = a.localIdentifier;
        if (auto it = images_.find(id); it != images_.end()) {
            p.drawImage(cell.topLeft(), pictures_.filled(quaternary));
            p.drawImage(cell.topLeft(), tileOf(id, it->second));
        } else if (auto failed = failed_.find(id); failed != failed_.end()) {
            p.drawImage(cell.topLeft(), pictures_.filled(quaternary));
            QFont small = font();
            small.setPixelSize(10);
            p.setFont(small);
            p.setPen(secondary);
            p.drawText(cell.adjusted(8, 26, -8, -20), Qt::AlignCenter | Qt::TextWordWrap, failed->second);
        } else {
            // Reached at each paint of the cell until a picture or a failure arrives, so the same
            // item can be requested repeatedly.
            requestThumbnail(a);
            p.drawImage(cell.topLeft(), pictures_.waiting(quaternary, secondary));
        }
        p.drawImage(cell.topLeft(), frame);

        // Bottom leading: the video's duration and the attachment.
        int x = cell.left() + inset;
        // One past the last row a badge may use: for a cell at 0, 95 - 3 + 1 = 93, so a 15-pixel
        // badge starts at 78, as in partRect.
        const int bottom = cell.bottom() - inset + 1;
        if (a.mediaType == PhotoMediaType::video) {
            const QFont f = durationFont(font());
            const QString text = ActivityMediaState::durationText(a.duration);
            p.drawImage(QPoint(x, bottom - 15), pictures_.capsule(text, f));
            x += PhotoCellPictures::capsuleWidth(text, f) + 3;
        }
        if (media_.isAttached(id))
            p.drawImage(QPoint(x, bottom - 15), pictures_.badge("paperclip", 15, 9, gridBlack(0.55), Qt::white));

        // Top leading: the position and the editing.
        const QRect position = partRect(i, Part::position);
        const bool incoherent = media_.isIncoherent(id);
        const QColor placed = incoherent ? QColor(255, 149, 0) : media_.isManuallyPlaced(id) ? tint : gridBlack(0.4);
        p.drawImage(position.topLeft(), pictures_.badge(incoherent ? "exclamationmark.triangle.fill" : "location",
                                                        badge, 13, placed, Qt::white));
        if (const QRect edit = partRect(i, Part::edit); !edit.isEmpty())
            p.drawImage(edit.topLeft(),
                        pictures_.badge("pencil", badge, 13, media_.isAppCreated(id) ? tint : gridBlack(0.4), Qt::white));

        // Top trailing: shown on the map or not; dimmed while the map shows no photos at all.
        const QRect map = partRect(i, Part::map);
        const bool shown = media_.isPhotoShownOnMap(id);
        p.drawImage(map.topLeft(), pictures_.badge(shown ? "mappin.circle.fill" : "mappin.slash.circle.fill", badge, 16,
                                                   gridBlack(0.3), shown ? tint.lighter(130) : QColor(235, 235, 240),
                                                   mapEnabled ? 1.0 : 0.45));

        // Bottom trailing: the favourite, always when set, else under the pointer.
        if (const QRect heart = partRect(i, Part::favorite); !heart.isEmpty()) {
            const bool favorite = isFavorite(i);
            p.drawImage(heart.topLeft(), pictures_.badge(favorite ? "heart.fill" : "suit.heart", heart.width(), 13,
                                                         gridBlack(0.3), favorite ? QColor(255, 59, 48) : QColor(Qt::white)));
        }
    }
    // Every cell painted had its picture: none to wait for. A paint before the layout gave the
    // grid its place says nothing of the cells in view.
    if (toLoad_.empty() && laidOut() && visibleRegion().subtracted(event->region()).isEmpty())
        expectCells(false);
}

void PhotoThumbnailGrid::mouseMoveEvent(QMouseEvent* event)
{
    const auto at = hit(event->position().toPoint());
    const int over = at ? at->first : -1;
    // The hover decides only whether an unset heart shows, so moves within one cell need no
    // repaint.
    if (over != hovered_) {
        hovered_ = over;
        update();
    }
    setCursor(at ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PhotoThumbnailGrid::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (hovered_ != -1) {
        hovered_ = -1;
        update();
    }
}

// The place of the release decides, not that of the press.
void PhotoThumbnailGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto at = hit(event->position().toPoint()))
        activate(at->first, at->second);
}

void PhotoThumbnailGrid::activate(int index, Part part)
{
    // A copy, as the call below may change the list that a reference would point into.
    const PhotoAsset asset = media_.photoAssets()[static_cast<std::size_t>(index)];
    switch (part) {
    case Part::picture: media_.openMediaPreview(asset); break;
    case Part::position: media_.adjustMediaPosition(asset); break;
    case Part::edit: media_.editMedia(asset); break;
    case Part::map: media_.toggleMediaOnMap(asset.localIdentifier); break;
    case Part::favorite: toggleFavorite(index); break;
    case Part::attached: media_.openMediaPreview(asset); break;
    }
}

void PhotoThumbnailGrid::toggleFavorite(int index)
{
    const PhotoAsset asset = media_.photoAssets()[static_cast<std::size_t>(index)];
    const bool wanted = !isFavorite(index);
    // What the coroutine needs is passed as parameters, which are copied into its frame; captures
    // would live in the lambda object, gone at the end of this statement. The guarded pointer
    // covers a grid destroyed during the wait.
    [](QPointer<PhotoThumbnailGrid> grid, ActivityMediaState* media, PhotoAsset item, bool on) -> QCoro::Task<> {
        auto changing = media->setFavorite(item, on);
        const bool done = co_await changing;
        // A change the library refuses leaves the heart as it was.
        if (grid && done) {
            grid->favorites_[item.localIdentifier] = on;
            grid->update();
        }
    }(QPointer<PhotoThumbnailGrid>(this), &media_, asset, wanted);
}

void PhotoThumbnailGrid::openMenu(int index, QPoint globalAt)
{
    // The entries hold a copy of the asset rather than the index, as the list may change while the
    // menu is open.
    const PhotoAsset asset = media_.photoAssets()[static_cast<std::size_t>(index)];
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("photoMenu"));
    // popup returns at once, so the menu has to outlive this call and deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    ActivityMediaState* media = &media_;
    if (asset.mediaType == PhotoMediaType::image || asset.mediaType == PhotoMediaType::video)
        menu->addAction(QStringLiteral("Modifier…"), this, [media, asset] { media->editMedia(asset); });
    menu->addAction(QStringLiteral("Ajuster la position sur le parcours…"), this,
                    [media, asset] { media->adjustMediaPosition(asset); });
    if (media_.isAttached(asset.localIdentifier))
        menu->addAction(QStringLiteral("Retirer de l'activité"), this, [media, asset] { media->detachMedia(asset); });
    if (media_.isAppCreated(asset.localIdentifier))
        menu->addAction(QStringLiteral("Supprimer"), this, [media, asset] { media->deleteMedia(asset); });
    menu->popup(globalAt);
}

void PhotoThumbnailGrid::contextMenuEvent(QContextMenuEvent* event)
{
    if (const auto at = hit(event->pos()))
        openMenu(at->first, event->globalPos());
}

bool PhotoThumbnailGrid::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Given the part's rectangle, Qt hides the tip once the pointer leaves that part, so the
        // next part can show its own.
        if (const auto at = hit(help->pos()))
            QToolTip::showText(help->globalPos(), this->help(at->first, at->second), this, partRect(at->first, at->second));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace corvel
