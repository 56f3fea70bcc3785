#pragma once
// The grid of the photos section: one 96-point square per photo or video of
// the activity, its badges (duration, attached, position, edited, map,
// favourite) and its buttons and context menu. One widget paints every cell,
// each from pictures drawn once (`PhotoCellPictures`); a cell's thumbnail is
// asked for the first time the cell is painted, so a long list costs only
// what is in view, and the loads start once that paint is done: those in the
// cache first, then those to decode, each only while its cell is still in
// view (a paint before the sections above the grid grew showed more). The cells in
// view come before the map's pictures: from its showing with items until
// its paint has asked for them (or its window painted without it in view),
// and while a cell in view (the grid moved into view) has no picture yet,
// the media state holds the map's pictures back (+Loads).

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Photos/PhotoCellPictures.h"

namespace corvel {

class ActivityMediaState;
struct PhotoAsset;

class PhotoThumbnailGrid final : public QWidget {
    Q_OBJECT

public:
    static constexpr int cellSide = 96;
    static constexpr int spacing = 8;

    /// The parts of a cell that answer a click.
    enum class Part { picture, position, edit, map, favorite, attached };

    explicit PhotoThumbnailGrid(ActivityMediaState& media, QWidget* parent = nullptr);
    ~PhotoThumbnailGrid() override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {cellSide, 0}; }

    int columns() const;
    /// The cell of an item (widget coordinates).
    QRect cellRect(int index) const;
    /// Where a part of a cell lies; an empty rectangle when the cell has no such part now.
    QRect partRect(int index, Part part) const;
    /// The item under a point, and its part.
    std::optional<std::pair<int, Part>> hit(QPoint at) const;
    /// The help text of a part of an item.
    QString help(int index, Part part) const;
    /// Thumbnails received, for tests and benchmarks.
    int thumbnailsShown() const noexcept { return static_cast<int>(images_.size()); }
    bool hasThumbnail(const std::string& id) const { return images_.count(id) > 0; }
    /// Why the item's picture could not be made (its cell shows it in place of a picture); empty while none failed.
    QString failure(const std::string& id) const;
    bool isFavorite(int index) const;
    /// The context menu of an item, its entries in order (tests read their texts).
    void openMenu(int index, QPoint globalAt);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void requestThumbnail(const PhotoAsset& asset);
    void startThumbnailLoads();
    /// The item's picture cut to its cell at the ratio painted.
    const QImage& tileOf(const std::string& id, const QImage& picture);
    void activate(int index, Part part);
    /// The window's paints tell when the grid moved.
    void watchWindow();
    /// Shown and placed: what it paints is what is in view.
    bool judgesView() const;
    bool inView(const std::string& id, const QRegion& seen) const;
    /// The pictures waiting for their turn wanted while their cell is in view.
    void reviewWanted();
    void toggleFavorite(int index);
    /// Tells the media state whether this grid is about to ask for its cells in view.
    void expectCells(bool expected);
    /// Shown with items: the map's pictures wait until the window's next paint asked for the cells in view.
    void awaitCellsInView();
    /// The grid has been given its place (a layout may squeeze it): what it paints is what is in view.
    bool laidOut() const;
    /// A cell in view has neither its picture nor the reason it has none: the map's pictures wait.
    bool cellsInViewWaiting() const;

    QPointer<ActivityMediaState> mediaAlive_;
    bool expecting_ = false;
    QPointer<QWidget> watchedWindow_;
    /// Where the grid stood in its window at the last paint that left it out of view.
    std::optional<QPoint> outOfViewAt_;

    ActivityMediaState& media_;
    std::map<std::string, QImage> images_;
    std::map<std::string, QImage> tiles_;
    std::map<std::string, bool> asked_;
    /// Loads started and not back: whether each is still wanted when its turn comes.
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> wanted_;
    std::map<std::string, QString> failed_;
    /// Asked by the last paint, not yet loading.
    std::vector<PhotoAsset> toLoad_;
    PhotoCellPictures pictures_{cellSide};
    std::map<std::string, bool> favorites_;
    int hovered_ = -1;
};

} // namespace corvel
