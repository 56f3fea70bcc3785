#pragma once
// Draws track polylines on any QPainter through a camera. Each line is simplified
// once per zoom band (the integer zoom below the camera's) in the band's pixels,
// and kept as one QPainterPath per band, which panning and fractional zooms only
// translate and scale; lines outside the view are skipped. The map's own frames
// go through an image of the drawn lines that panning only shifts (see paintLayer).
// Owned and used by one thread at a time (the map's, or an export's).

#include <functional>
#include <future>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include "CorvelMapKit/View/MapCamera.h"
#include "CorvelMapKit/View/TrackPolylines.h"

class QPainter;

namespace corvel {

class TrackPathCache {
public:
    /// The Douglas–Peucker tolerance of a band's path, in the band's pixels.
    static constexpr double tolerance = 0.5;
    /// Before it, points nearer than this to the last point kept are dropped:
    /// a point left off is at most `radial + tolerance` from the path.
    static constexpr double radial = 0.25;

    static int bandFor(double zoom) noexcept;

    void clear()
    {
        paths_.clear();
        outlines_.clear();
        filledPaths_.clear();
    }
    /// Takes the paths of `other` that this cache has not built.
    void adopt(TrackPathCache&& other)
    {
        paths_.merge(other.paths_);
        outlines_.merge(other.outlines_);
        // Its marks of filled paths are left: a path taken from it is filled once more, which costs nothing.
    }
    /// The path of `points` at `band`, relative to `origin`, built on first use.
    const QPainterPath& path(std::size_t line, int band, const std::vector<MapPoint>& points, MapPoint origin);
    /// A piece of a stroked line: the area it covers, its curves flattened, and
    /// that area's bounds, in the band's pixels relative to the path's origin.
    struct OutlinePiece {
        QPainterPath area;
        QRectF bounds;
    };
    /// The area that the band's path covers once stroked `width` band pixels wide
    /// with round caps and joins, in pieces of a few vertices each: filled, they
    /// are the stroked line, without stroking again. One width is kept per line,
    /// band and `kind` (the casing, the line): another width replaces it.
    const std::vector<OutlinePiece>& outline(std::size_t line, int band, const std::vector<MapPoint>& points,
                                             MapPoint origin, double width, int kind);
    /// A visible line's wants: its path, and the outline of each kind (the
    /// casing, the line) at its width where that kind is filled from one.
    struct Need {
        std::size_t line = 0;
        std::optional<double> widths[2];
    };
    /// Points of the lines at hand below which threads cost more than they save.
    static constexpr std::size_t worthThreads = 50000;
    /// Builds what `needs` lacks at `band` on every core, when there is enough
    /// of it to be worth threads (else each is built when first drawn). Each
    /// line's path and outline depend on that line alone: the result is the
    /// one that building them one by one gives. Returns whether all that `needs`
    /// wants is built.
    bool prepare(const std::vector<TrackPolyline>& lines, const std::vector<Need>& needs, int band);
    /// True the first time it is asked of the line's built path (`kind` -1) or
    /// of its outline of that kind as now built, false afterwards: whether Qt
    /// has yet to build their fill forms.
    bool firstFill(std::size_t line, int band, int kind);
    std::size_t cachedPathCount() const noexcept { return paths_.size(); }
    /// Points of every cached path together.
    std::size_t cachedPointCount() const noexcept
    {
        std::size_t n = 0;
        for (const auto& [key, path] : paths_)
            n += static_cast<std::size_t>(path.elementCount());
        return n;
    }

private:
    struct Outline {
        double width = 0;
        std::vector<OutlinePiece> pieces;
        bool filled = false;
    };
    std::map<std::pair<std::size_t, int>, QPainterPath> paths_;
    std::map<std::tuple<std::size_t, int, int>, Outline> outlines_;
    std::set<std::pair<std::size_t, int>> filledPaths_;
};

struct TrackStyle {
    double width = 4;                 ///< screen points
    QColor fallback{0, 122, 255};     ///< a line without colour
    /// A casing under every line (all casings first, so none covers another
    /// track's line), in screen points; 0: none.
    double casingWidth = 0;
    QColor casing{Qt::white};

    friend bool operator==(const TrackStyle&, const TrackStyle&) = default;
};

class TrackPainter {
public:
    using Lines = std::shared_ptr<const std::vector<TrackPolyline>>;

    TrackPainter();
    /// Waits for a layer being drawn off the calling thread.
    ~TrackPainter();
    TrackPainter(TrackPainter&&) noexcept;
    TrackPainter& operator=(TrackPainter&&) noexcept;

    void setPolylines(std::vector<TrackPolyline> lines);
    /// The same lines, shared with the scene that holds them (never copied).
    void setSharedPolylines(Lines lines);
    const std::vector<TrackPolyline>& polylines() const noexcept { return *lines_; }

    /// From now on, a zoom change of the kept layer (same viewport, ratio, style
    /// and lines) shows the layer before it, scaled, while the new zoom's layer
    /// is drawn on another thread, which calls `ready` once it can be shown (the
    /// caller repaints); none: every layer is drawn in the frame that needs it.
    void setDeferredZoomRedraw(std::function<void()> ready);
    /// Whether a layer is being drawn off this thread.
    bool isDrawingLayer() const;

    /// Draws every line that meets the camera's view (and `area`, when given), in
    /// order; returns how many were drawn.
    std::size_t paint(QPainter& painter, const MapCamera& camera, const TrackStyle& style,
                      std::optional<MapBounds> area = std::nullopt);
    /// The same picture through a kept image of the view at `dpr`: a pan shifts the
    /// image by whole device pixels and draws only the strips it uncovers, so a
    /// frame costs a copy instead of stroking every line again. Another zoom,
    /// viewport, pixel ratio, style or set of lines draws the image anew (or, for a
    /// zoom under `setDeferredZoomRedraw`, off this thread). The lines may stand up
    /// to half a device pixel from where `paint` puts them. Returns how many lines
    /// were drawn into the image for this frame.
    std::size_t paintLayer(QPainter& painter, const MapCamera& camera, const TrackStyle& style, double dpr);

    const TrackPathCache& cache() const noexcept { return cache_; }

private:
    struct Layer {
        QImage image;       ///< transparent where no line passes
        MapPoint origin;    ///< map point under the image's top-left corner
        double zoom = 0;
        double width = 0, height = 0;
        double dpr = 0;
        TrackStyle style;
    };
    /// A layer drawn off the main thread, with the paths it built.
    struct Drawn {
        Lines lines;
        Layer layer;
        TrackPathCache cache;
    };
    struct Job {
        std::mutex mutex;
        std::optional<Drawn> drawn;
    };
    /// The lines that meet the camera's view (and `area`), both widened by a line's width.
    static std::vector<std::size_t> visibleLines(const std::vector<TrackPolyline>& lines, const MapCamera& camera,
                                                 const TrackStyle& style, std::optional<MapBounds>& area,
                                                 MapBounds& view);
    /// Builds what the visible lines need on every core when they are enough to be
    /// worth it; returns whether, all built, they are also worth filling on every core.
    static bool prepareLines(const std::vector<TrackPolyline>& lines, TrackPathCache& cache, const MapCamera& camera,
                             const TrackStyle& style);
    static std::size_t paintLines(QPainter& painter, const std::vector<TrackPolyline>& lines, TrackPathCache& cache,
                                  const MapCamera& camera, const TrackStyle& style, std::optional<MapBounds> area);
    /// Fills the visible lines into `image` (the camera's viewport at the image's
    /// pixel ratio) on every core, each thread in its own band of rows, in the
    /// lines' order: the pixels one painter over the whole image gives. Returns
    /// how many lines were drawn.
    static std::size_t fillInBands(QImage& image, const std::vector<TrackPolyline>& lines, TrackPathCache& cache,
                                   const MapCamera& camera, const TrackStyle& style);
    static Layer drawnLayer(const std::vector<TrackPolyline>& lines, TrackPathCache& cache, const MapCamera& camera,
                            const TrackStyle& style, double dpr, std::size_t& drawn);
    std::size_t drawLayer(const MapCamera& camera, const TrackStyle& style, double dpr);
    std::size_t shiftLayer(const MapCamera& camera, int dx, int dy);
    /// Takes the layer drawn off the thread when it has landed and shows as much.
    void adoptDrawnLayer(const MapCamera& camera);
    void startDrawingLayer(const MapCamera& camera, const TrackStyle& style, double dpr);
    void waitForDrawing();

    Lines lines_;
    TrackPathCache cache_;
    std::optional<Layer> layer_;
    std::function<void()> ready_;
    std::shared_ptr<Job> job_;
    std::future<void> worker_;
};

} // namespace corvel
