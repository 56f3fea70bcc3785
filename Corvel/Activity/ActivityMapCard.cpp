/*
 * Shows an activity's track on a map, or a page saying that it is loading or has no coordinates.
 * Changes of track, activity or settings go to reloadTrack, which rebuilds the drawn lines when
 * its key differs, picks the page and passes on to applyInputs. Changes of layer, markers or
 * points of interest go straight to applyInputs, which hands the map a whole new set of inputs and
 * updates the legends. Both end with the overlays placed by hand, as they are children of the map
 * outside any layout. The same card serves the scrolling section and the full screen, told apart
 * by one flag.
 */
#include "Corvel/Activity/ActivityMapCard.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityMapModel.h"
#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Charts/SlopeProfileChart.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Track/SlopeScale.h"
#include "CorvelMapKit/SlopeBand.h"
#include "CorvelMapKit/View/MapGeometry.h"

namespace corvel {

ActivityMapCard::ActivityMapCard(ActivityDetailModel& model, bool section,
                                 std::optional<TrackMapView::TileSource> tiles, QWidget* parent)
    : QWidget(parent), model_(model), section_(section)
{
    setObjectName(section ? QStringLiteral("sectionMapCard") : QStringLiteral("fullscreenMapCard"));
    stack_ = new QStackedLayout(this);
    stack_->setStackingMode(QStackedLayout::StackOne);
    loading_ = new QLabel(QStringLiteral("Chargement de la carte…"), this);
    loading_->setAlignment(Qt::AlignCenter);
    Style::setTextColor(*loading_, Style::secondaryColor(palette()));
    // The first page added is the current one, so the card opens on the loading text.
    stack_->addWidget(loading_);
    empty_ = new ContentUnavailableView("map", QStringLiteral("Pas de tracé"),
                                        QStringLiteral("La trace ne contient pas de coordonnées."), this);
    stack_->addWidget(empty_);
    map_ = new TrackMapView({}, {}, this);
    map_->setObjectName(QStringLiteral("activityMap"));
    if (tiles)
        map_->setTileSource(*tiles);
    stack_->addWidget(map_);

    // As children of the map, the legends and buttons disappear with it when another page is
    // shown.
    legend_ = new QLabel(map_);
    legend_->setObjectName(QStringLiteral("mapLegend"));
    legend_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0,0,0,128); border-radius: 6px;"
                                          " padding: 5px 6px; font-size: 9pt; }"));
    legend_->setTextFormat(Qt::RichText);
    slopeLegend_ = new QLabel(map_);
    slopeLegend_->setObjectName(QStringLiteral("slopeOverlayLegend"));
    slopeLegend_->setStyleSheet(legend_->styleSheet());
    slopeLegend_->setTextFormat(Qt::RichText);
    {
        // The four steep classes the overlay paints; the gentler one is not drawn.
        QString html = QStringLiteral("<b>Pente du terrain</b>");
        for (SlopeBand band : {SlopeBand::d30_35, SlopeBand::d35_40, SlopeBand::d40_45, SlopeBand::above45}) {
            // A band without a colour gets a transparent swatch and keeps its label.
            const std::optional<QColor> swatch = color(band);
            html += QStringLiteral("<br><span style='color:%1'>■</span> %2")
                        .arg(swatch ? swatch->name() : QStringLiteral("transparent"), label(band).toHtmlEscaped());
        }
        slopeLegend_->setText(html);
        slopeLegend_->adjustSize();
    }
    // Its text never changes after this, so later only its visibility does, following the
    // overlay's opacity.
    slopeLegend_->hide();
    // In full screen both buttons stay null, and placeOverlays tests for that.
    if (section_) {
        fullscreen_ = new QToolButton(map_);
        fullscreen_->setObjectName(QStringLiteral("mapFullscreenButton"));
        fullscreen_->setIcon(Icons::named("arrow.up.left.and.arrow.down.right", Qt::white));
        fullscreen_->setIconSize(QSize(16, 16));
        fullscreen_->setFixedSize(30, 30);
        fullscreen_->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,128); border-radius: 15px; }"));
        fullscreen_->setToolTip(QStringLiteral("Carte en plein écran"));
        fullscreen_->setAccessibleName(QStringLiteral("Carte en plein écran"));
        connect(fullscreen_, &QToolButton::clicked, this, [this] { model_.mapModel().setFullscreenMap(true); });

        recenter_ = new QToolButton(map_);
        recenter_->setObjectName(QStringLiteral("mapRecenterButton"));
        recenter_->setIcon(Icons::named("location", Qt::white));
        recenter_->setIconSize(QSize(16, 16));
        recenter_->setFixedSize(30, 30);
        recenter_->setStyleSheet(fullscreen_->styleSheet());
        recenter_->setToolTip(QStringLiteral("Recentrer"));
        recenter_->setAccessibleName(QStringLiteral("Recentrer"));
        connect(recenter_, &QToolButton::clicked, this, [this] {
            // Without bounds to show, the click leaves the view where it is.
            if (const auto rect = toMapRect(map_->trackState().linesBounds()))
                map_->showMapRect(*rect, TrackMapView::fitInsets, true);
        });

        // In the scrolling screen the wheel scrolls the page; the map takes it
        // with Ctrl held, or once it was clicked.
        wheelGuard_ = new MapWheelGuard(*map_);
    }
    connect(&model_, &ActivityDetailModel::trackChanged, this, &ActivityMapCard::reloadTrack);
    // The settings may change the colour mode, which is part of the key, so they go through
    // reloadTrack and not just applyInputs.
    connect(&model_, &ActivityDetailModel::settingsChanged, this, &ActivityMapCard::reloadTrack);
    connect(&model_.mapModel(), &ActivityMapModel::layerChanged, this, &ActivityMapCard::applyInputs);
    connect(&model_, &ActivityDetailModel::poisChanged, this, &ActivityMapCard::applyInputs);
    connect(&model_, &ActivityDetailModel::activityChanged, this, &ActivityMapCard::reloadTrack);
    // The activity's photos and videos, as the photos section decides.
    ActivityMediaState& media = model_.mediaModel();
    connect(&media, &ActivityMediaState::markersChanged, this, &ActivityMapCard::applyInputs);
    connect(&media, &ActivityMediaState::placementsChanged, this, &ActivityMapCard::applyInputs);
    // The signals are connected before the track is asked for, so its arrival is not missed. A
    // track already loaded is shown at once.
    reloadTrack();
    if (!model_.track())
        model_.ensureTrack();
}

bool ActivityMapCard::showsEmptyState() const { return stack_->currentWidget() == empty_; }

// An empty title stands for the uniform colour and makes applyInputs hide the legend.
QString ActivityMapCard::legendTitle() const
{
    switch (model_.mapModel().trackColorMode()) {
    case TrackColorMode::speed: return QStringLiteral("Vitesse");
    case TrackColorMode::slope: return QStringLiteral("Pente");
    case TrackColorMode::uniform: break;
    }
    return {};
}

void ActivityMapCard::reloadTrack()
{
    const std::shared_ptr<const LoadedTrack>& track = model_.track();
    // The model may still hold the track of the activity shown before. Until the identifiers
    // match, the loading page stays and loaded_ keeps applyInputs from drawing the wrong track.
    if (!track || track->id != model_.activity().id) {
        loaded_ = false;
        stack_->setCurrentWidget(loading_);
        return;
    }
    const TrackColorMode mode = model_.mapModel().trackColorMode();
    // The key names what the drawn lines depend on: track, revision, colour mode and activity
    // type. If all four are unchanged the lines are kept, so a signal about something else costs
    // no rebuild. The identifier must stay first, as applyInputs cuts it out.
    const std::string key = track->id.toString() + "|" + std::to_string(track->revision) + "|"
                            + std::string(rawValue(mode)) + "|" + std::string(rawValue(model_.activity().activityType));
    if (key != trackKey_) {
        trackKey_ = key;
        tracks_.clear();
        // A track without points leaves the list empty, which selects the empty page below.
        if (!track->points.empty()) {
            // Drawn as every map draws it: its lines, no break and no stray fix far off.
            tracks_.push_back(TrackOverlayInput::fromTrack(track->points, track->partStarts, track->id,
                                                           model_.activity().activityType, mode));
        }
        // The hover and range of the screen's charts show here, and this map's hover there; a
        // segment selected is zoomed to.
        map_->setTrackFocus(&model_.session().focus(), tracks_.empty() ? std::vector<Coordinate>{} : tracks_[0].coordinates,
                            true);
    }
    // Must be set before applyInputs, which returns at once while it is false.
    loaded_ = true;
    stack_->setCurrentWidget(tracks_.empty() ? static_cast<QWidget*>(empty_) : map_);
    applyInputs();
}

void ActivityMapCard::applyInputs()
{
    // Signals can come before the track does, or for a track without points; neither leaves
    // anything to draw, and reloadTrack calls again once the track is there.
    if (!loaded_ || tracks_.empty())
        return;
    TrackMapView::Inputs in;
    in.tracks = tracks_;
    in.layer = model_.mapModel().mapLayer();
    if (section_)
        in.poiItems = model_.poiMapItems();
    in.photos = model_.mediaModel().visibleMarkers();
    in.slopeOverlayOpacity = model_.mapModel().mapSlopeOpacity();
    in.fitsOnce = true;
    // The text before the first bar is the identifier alone: a key "A|3|m|t" gives "A". A new
    // colour mode or revision changes the key but not the trigger, so it is no reason to fit the
    // view again; another track is.
    in.fitTrigger = trackKey_.substr(0, trackKey_.find('|'));
    map_->apply(in);

    slopeLegend_->setVisible(in.slopeOverlayOpacity > 0);
    const QString title = legendTitle();
    legend_->setVisible(!title.isEmpty());
    if (!title.isEmpty()) {
        QString html = QStringLiteral("<b>") + title + QStringLiteral("</b>");
        // Colouring by speed shows the title alone; only the slope has classes to list.
        if (model_.mapModel().trackColorMode() == TrackColorMode::slope) {
            // The classes the track's colours come from, whatever the activity's type.
            const SlopeScale scale = SlopeScale::standard();
            for (SlopeCategory c : scale.categories())
                html += QStringLiteral("<br><span style='color:%1'>■</span> %2")
                            .arg(toQColor(colorComponents(c)).name(),
                                 QString::fromStdString(scale.label(c)).toHtmlEscaped());
        }
        legend_->setText(html);
        // The label is anchored by its right and bottom edges, so it needs its new size before
        // placeOverlays reads it.
        legend_->adjustSize();
    }
    placeOverlays();
}

void ActivityMapCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

// On a map of 400 by 300 the 30-pixel full-screen button sits at x 364, y 6 and the recentre
// button below it at y 42. A legend of 100 by 50 goes to x 294, y 226.
void ActivityMapCard::placeOverlays()
{
    if (fullscreen_)
        fullscreen_->move(map_->width() - fullscreen_->width() - 6, 6);
    // Reading the other button's height is fine here because the constructor makes both or
    // neither.
    if (recenter_)
        recenter_->move(map_->width() - recenter_->width() - 6, 6 + fullscreen_->height() + 6);
    legend_->move(map_->width() - legend_->width() - 6, map_->height() - legend_->height() - 24);
    slopeLegend_->move(6, 6);
}

ProfileResizeHandle::ProfileResizeHandle(QWidget* parent)
    : DragResizeHandle(Look{.capsuleWidth = 46, .padding = 5, .opacity = 0.7, .follow = 5}, parent)
{
    setObjectName(QStringLiteral("profileResizeHandle"));
    setToolTip(QStringLiteral("Glisser pour ajuster la hauteur du profil"));
    // The base reports the movement first and the distance second, while the rule takes them the
    // other way round. When the rule gives no value nothing is emitted, and the profile keeps its
    // height.
    connect(this, &DragResizeHandle::ended, this, [this](double dy, double distance) {
        if (const std::optional<double> upward = ActivityDetailRules::resizeHandleCommit(distance, dy))
            emit committed(*upward);
    });
}

} // namespace corvel
