#pragma once
// The photos and videos of the activity shown, without widgets: the items the
// photos section found in the photo library (the activity's time, half an hour
// either side, near its track, plus the items attached by hand), the identity
// of each, the activity's placements (shown or hidden on the map, position set
// by hand, created by the application, attached) and the markers of its maps,
// and every action of the section. The sheets it opens (an item's position,
// its edit, its preview) keep their own state beside them: this asks for them
// and takes back what they hand over (a position set by hand, a copy made).
//
// One per activity screen, owned by its model (`ActivityDetailModel::mediaModel`),
// over the screen's item session. The placements are
// written whole through the activity's one column writer. Every load goes
// through the session's `load`, so that nothing lands once the screen moved to
// another activity; a search and a marker build also carry a ticket of their
// own, which another activity or a newer search or build (an item attached
// meanwhile) makes stale.
// Main thread only; the library, the store and the pictures are awaited off it.

#include <QImage>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Corvel/Activity/ActivityMediaMarkers.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/MediaPlacements.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelMapKit/View/MapItems.h"
#include "CorvelRender/Photos/PhotoAsset.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"

namespace corvel {

class AppServices;
class ColumnWriter;
class ItemSession;
class PhotoLibrary;
class Settings;

class ActivityMediaState final : public QObject {
    Q_OBJECT

public:
    /// Time and GPS further apart than this along the track disagree (`ActivityMediaMarkers`).
    static constexpr double disagreementMeters = ActivityMediaMarkers::disagreementMeters;
    /// An item without a position taken this long before the track's first time or after its last is not on it.
    static constexpr double outsideTrackSeconds = ActivityMediaMarkers::outsideTrackSeconds;
    static constexpr int markerThumbnailSide = 120;

    /// A setting holding a JSON array of local identifiers ("photosHiddenOnMap"…);
    /// anything else is none.
    static std::set<std::string> storedIdentifiers(const Settings& defaults, std::string_view key);
    static constexpr int cellThumbnailSide = 200;

    ActivityMediaState(AppServices& hub, ItemSession& session, ActivitySummary activity, QObject* parent = nullptr);
    ~ActivityMediaState() override;

    const ActivitySummary& activity() const noexcept { return activity_; }
    /// Another identifier drops everything and loads that activity's state; the same one keeps it.
    void setActivity(ActivitySummary activity);

    // ---- What the section found

    const std::vector<PhotoAsset>& photoAssets() const noexcept { return photoAssets_; }
    /// Rebuilds the identities (folding the older records) and the markers, as a new search does.
    void setPhotoAssets(std::vector<PhotoAsset> assets);
    const std::map<std::string, MediaIdentity>& assetIdentity() const noexcept { return assetIdentity_; }
    const MediaState& mediaState() const noexcept { return placements_.state(); }
    /// The placements attached by hand, by key.
    std::vector<MediaPlacement> attachedPlacements() const;
    PhotoAuthorizationStatus status() const noexcept { return status_; }
    bool isLoading() const noexcept { return isLoading_; }
    /// True once the stored placements of the activity shown were read.
    bool stateLoaded() const noexcept { return stateLoaded_; }
    int photosReload() const noexcept { return photosReload_; }

    // ---- Flags of one item (by local identifier)

    std::optional<MediaPlacement> placement(const std::string& id) const;
    bool isPhotoShownOnMap(const std::string& id) const;
    bool isAppCreated(const std::string& id) const;
    bool isIncoherent(const std::string& id) const { return incoherentPhotoIDs_.count(id) > 0; }
    bool isManuallyPlaced(const std::string& id) const;
    bool isAttached(const std::string& id) const;
    const std::set<std::string>& incoherentPhotoIDs() const noexcept { return incoherentPhotoIDs_; }

    // ---- Settings

    bool photosOnMapEnabled() const;
    void setPhotosOnMapEnabled(bool enabled);
    bool photosSelectedByDefault() const;
    bool expanded() const;
    void setExpanded(bool expanded);

    // ---- Markers

    const std::vector<PhotoMapItem>& photoMapItems() const noexcept { return photoMapItems_; }
    /// What the maps show: the markers of the items shown on the map, none while "Sur la carte" is off.
    std::vector<PhotoMapItem> visibleMarkers() const;
    /// Builds the markers of these items on the activity's track: their places
    /// at once, each one's picture as it is made.
    QCoro::Task<> refreshPhotoMapItems(std::vector<PhotoAsset> assets);
    /// Every marker has its picture (tests).
    bool markerPicturesComplete() const;
    /// The cells in view come first: while a grid is about to ask for its cells
    /// (`expectCells(true)`, until `expectCells(false)`), while a cell it
    /// asked for is on its way (`cellOnItsWay`), and while a cell in view has
    /// no picture yet (`setCellsWaiting`'s test, asked again when the
    /// pictures would show), the map's pictures are neither started nor
    /// shown; they follow once the cells have landed.
    void expectCells(bool expected);
    /// The grid's test of cells in view without their picture (none: empty).
    void setCellsWaiting(std::function<bool()> waiting);
    /// What the grid shows changed: the map's pictures may follow.
    void cellsChanged() { releaseMarkerPictures(); }
    /// The map's pictures wait for the cells (tests).
    bool markerPicturesHeld() const { return cellsExpected_ || cellsMaking_ > 0 || (cellsWaiting_ && cellsWaiting_()); }

    // ---- The section's search

    /// The activity's items: the window near its track, then the attached ones it lacks.
    QCoro::Task<> search();
    /// The library's folders that could not be listed whole: their items stay, unavailable.
    std::vector<std::filesystem::path> unavailableFolders() const;
    /// "Dossier de photos indisponible : …" for those folders; empty for none.
    QString unavailableText() const;

    // ---- The section's actions

    void rebuildAssetIdentity(const std::vector<PhotoAsset>& assets);
    /// The identities of these items, told apart where they share a name and second.
    static MediaItems identities(const std::vector<PhotoAsset>& assets);
    void persistMediaState();
    void toggleMediaOnMap(const std::string& id);
    /// Attaches the library items of these identifiers; one found item asks for the position sheet.
    QCoro::Task<> importPickedItems(std::vector<std::string> localIdentifiers);
    void detachMedia(const PhotoAsset& asset);
    QCoro::Task<> deleteMedia(PhotoAsset asset);
    /// Exports the item for the desktop's application; `previewReady` gives the file.
    QCoro::Task<> openMediaPreview(PhotoAsset asset);
    /// Asks for the item's edit sheet (`editRequested`).
    void editMedia(const PhotoAsset& asset);
    /// Asks for the item's position sheet (`positionRequested`) at its position set by hand, if any.
    void adjustMediaPosition(const PhotoAsset& asset);
    /// The item's favourite flag in the library; true when it was changed.
    QCoro::Task<bool> setFavorite(PhotoAsset asset, bool favorite);
    /// A cell's picture (aspect fill), through the library's cache, before the markers' pictures.
    QCoro::Task<std::optional<QImage>> thumbnail(PhotoAsset asset, int side);
    /// Kept by a grid while a cell in view is made and shown: the map's pictures wait until it is let go.
    std::shared_ptr<void> cellOnItsWay();

    // ---- What the sheets hand back

    /// A copy the library made of one of the items (none: it refused it): an
    /// item made by the application, attached as its source was when
    /// `attached`; then the section searches again and finds it.
    QCoro::Task<> adoptCopy(std::optional<std::string> created, bool attached);
    void setManualPosition(const PhotoAsset& asset, std::optional<double> meters);

    /// The session of the screen, whose loads the sheets' work goes through too.
    ItemSession& session() const noexcept { return session_; }
    /// The library of the hub, once its index is open; null without one.
    PhotoLibrary* library() const;
    /// The writer of the activity's placements (tests wait for it).
    std::shared_ptr<ColumnWriter> writer() const;
    /// Results dropped because they were late (tests).
    int droppedResults() const noexcept { return droppedResults_; }

    /// "62:05" for 3,725 s: minutes and seconds of the rounded duration.
    static QString durationText(double seconds);

signals:
    void assetsChanged();
    /// The placements or the flags derived from them changed.
    void placementsChanged();
    void markersChanged();
    void loadingChanged();
    void settingsChanged();
    /// The position sheet is asked for this item, placed by hand at `manualMeters` (none: automatic).
    void positionRequested(const PhotoAsset& asset, std::optional<double> manualMeters);
    void editRequested(const PhotoAsset& asset);
    /// The exported file of an item to preview, for the desktop's application.
    void previewReady(const std::filesystem::path& file);
    /// The library's unavailable folders changed.
    void availabilityChanged();

private:
    void reset();
    QCoro::Task<> loadStoredState();
    std::optional<MediaIdentity> identityOf(const std::string& id) const;
    void reloadPhotos();
    /// The search; `showLoading` false keeps what is shown until the answer (the library changed under it).
    QCoro::Task<> searchShowing(bool showLoading);
    void setLoading(bool loading);
    QCoro::Task<> loadMarkerPicture(PhotoAsset asset, std::filesystem::path cache, std::uint64_t ticket);
    /// The marker's picture on the map, the maps told once for pictures landing together.
    void showMarkerPicture(const QString& id, QImage image, std::uint64_t ticket);
    /// Starts and shows the map's pictures that waited for the cells, once none is expected or made.
    void releaseMarkerPictures();
    /// Moves the stored choices under their items' new keys.
    void applyRekeys(const std::vector<std::pair<std::string, MediaIdentity>>& rekeyed);
    /// Marks the library's item as made by the application; false when the
    /// session moved to another activity meanwhile.
    QCoro::Task<bool> markAppCreated(std::string localIdentifier, bool attached);

    AppServices& hub_;
    ItemSession& session_;
    ActivitySummary activity_;
    std::uint64_t searchTicket_ = 0;
    std::uint64_t markerTicket_ = 0;
    int droppedResults_ = 0;

    std::vector<PhotoAsset> photoAssets_;
    MediaItems assetIdentity_;
    MediaPlacements placements_;
    OlderMediaRecords older_;
    std::set<std::string> incoherentPhotoIDs_;
    std::vector<PhotoMapItem> photoMapItems_;
    bool markerPicturesPending_ = false;
    bool cellsExpected_ = false;
    int cellsMaking_ = 0;
    struct HeldMarkerPicture {
        PhotoAsset asset;
        std::filesystem::path cache;
        std::uint64_t ticket;
    };
    /// Map pictures not started yet, and those made, while the cells come first.
    std::vector<HeldMarkerPicture> markerPicturesToStart_;
    struct MadeMarkerPicture {
        QString id;
        QImage image;
        std::uint64_t ticket;
    };
    std::vector<MadeMarkerPicture> markerPicturesToShow_;
    /// Made and let through, shown together at the next turn of the event loop.
    std::vector<MadeMarkerPicture> markerPicturesLanding_;
    std::function<bool()> cellsWaiting_;
    int photosReload_ = 0;
    PhotoAuthorizationStatus status_ = PhotoAuthorizationStatus::notDetermined;
    bool isLoading_ = true;
    bool stateLoaded_ = false;
    mutable std::shared_ptr<ColumnWriter> writer_;
};

} // namespace corvel
