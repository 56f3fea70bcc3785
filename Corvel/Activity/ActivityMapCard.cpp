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
#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Activity/ActivitySegmentsModel.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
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
    stack_->addWidget(loading_);
    empty_ = new ContentUnavailableView("map", QStringLiteral("Pas de tracé"),
                                        QStringLiteral("La trace ne contient pas de coordonnées."), this);
    stack_->addWidget(empty_);
    map_ = new TrackMapView({}, {}, this);
    map_->setObjectName(QStringLiteral("activityMap"));
    if (tiles)
        map_->setTileSource(*tiles);
    stack_->addWidget(map_);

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
            const std::optional<QColor> swatch = color(band);
            html += QStringLiteral("<br><span style='color:%1'>■</span> %2")
                        .arg(swatch ? swatch->name() : QStringLiteral("transparent"), label(band).toHtmlEscaped());
        }
        slopeLegend_->setText(html);
        slopeLegend_->adjustSize();
    }
    slopeLegend_->hide();
    if (section_) {
        fullscreen_ = new QToolButton(map_);
        fullscreen_->setObjectName(QStringLiteral("mapFullscreenButton"));
        fullscreen_->setIcon(Icons::named("arrow.up.left.and.arrow.down.right", Qt::white));
        fullscreen_->setIconSize(QSize(16, 16));
        fullscreen_->setFixedSize(30, 30);
        fullscreen_->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,128); border-radius: 15px; }"));
        fullscreen_->setToolTip(QStringLiteral("Carte en plein écran"));
        fullscreen_->setAccessibleName(QStringLiteral("Carte en plein écran"));
        connect(fullscreen_, &QToolButton::clicked, this, [this] { model_.setFullscreenMap(true); });

        recenter_ = new QToolButton(map_);
        recenter_->setObjectName(QStringLiteral("mapRecenterButton"));
        recenter_->setIcon(Icons::named("location", Qt::white));
        recenter_->setIconSize(QSize(16, 16));
        recenter_->setFixedSize(30, 30);
        recenter_->setStyleSheet(fullscreen_->styleSheet());
        recenter_->setToolTip(QStringLiteral("Recentrer"));
        recenter_->setAccessibleName(QStringLiteral("Recentrer"));
        connect(recenter_, &QToolButton::clicked, this, [this] {
            if (const auto rect = toMapRect(map_->trackState().linesBounds()))
                map_->showMapRect(*rect, TrackMapView::fitInsets, true);
        });

        // In the scrolling screen the wheel scrolls the page; the map takes it
        // with Ctrl held, or once it was clicked.
        wheelHint_ = new QLabel(QStringLiteral("Ctrl + molette pour zoomer, ou cliquez d'abord sur la carte"), map_);
        wheelHint_->setObjectName(QStringLiteral("mapWheelHint"));
        wheelHint_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0,0,0,150); border-radius: 6px;"
                                                 " padding: 5px 8px; }"));
        wheelHint_->adjustSize();
        wheelHint_->hide();
        map_->installEventFilter(this);
    }
    connect(&model_, &ActivityDetailModel::trackChanged, this, &ActivityMapCard::reloadTrack);
    connect(&model_, &ActivityDetailModel::settingsChanged, this, &ActivityMapCard::reloadTrack);
    connect(&model_, &ActivityDetailModel::layerChanged, this, &ActivityMapCard::applyInputs);
    connect(&model_, &ActivityDetailModel::highlightChanged, this, &ActivityMapCard::applyInputs);
    connect(&model_, &ActivityDetailModel::poisChanged, this, &ActivityMapCard::applyInputs);
    connect(&model_.segments(), &ActivitySegmentsModel::selectionChanged, this, &ActivityMapCard::applyInputs);
    connect(&model_, &ActivityDetailModel::activityChanged, this, &ActivityMapCard::reloadTrack);
    // The activity's photos and videos, as the photos section decides.
    ActivityMediaState& media = ActivityMediaState::of(model_);
    connect(&media, &ActivityMediaState::markersChanged, this, &ActivityMapCard::applyInputs);
    connect(&media, &ActivityMediaState::placementsChanged, this, &ActivityMapCard::applyInputs);
    reloadTrack();
    if (!model_.track())
        model_.ensureTrack();
}

bool ActivityMapCard::showsEmptyState() const { return stack_->currentWidget() == empty_; }

QString ActivityMapCard::legendTitle() const
{
    switch (model_.trackColorMode()) {
    case TrackColorMode::speed: return QStringLiteral("Vitesse");
    case TrackColorMode::slope: return QStringLiteral("Pente");
    case TrackColorMode::uniform: break;
    }
    return {};
}

void ActivityMapCard::reloadTrack()
{
    const std::shared_ptr<const LoadedTrack>& track = model_.track();
    if (!track || track->id != model_.activity().id) {
        loaded_ = false;
        stack_->setCurrentWidget(loading_);
        return;
    }
    const TrackColorMode mode = model_.trackColorMode();
    const std::string key = track->id.toString() + "|" + std::to_string(track->revision) + "|"
                            + std::string(rawValue(mode)) + "|" + std::string(rawValue(model_.activity().activityType));
    if (key != trackKey_) {
        trackKey_ = key;
        tracks_.clear();
        if (!track->points.empty()) {
            TrackLine line;
            line.activityId = track->id;
            line.activityType = model_.activity().activityType;
            line.coordinates.reserve(track->points.size());
            for (const TrackPoint& p : track->points)
                line.coordinates.push_back({p.latitude, p.longitude});
            line.segmentColors = TrackOverlayInput::makeSegmentColors(track->points, track->points.size(),
                                                                      line.activityType, mode);
            tracks_.push_back(std::move(line));
        }
        // The hover and range of the screen's charts show here, and this map's hover there.
        map_->setTrackFocus(&model_.session().focus(), tracks_.empty() ? std::vector<Coordinate>{} : tracks_[0].coordinates);
    }
    loaded_ = true;
    stack_->setCurrentWidget(tracks_.empty() ? static_cast<QWidget*>(empty_) : map_);
    applyInputs();
}

void ActivityMapCard::applyInputs()
{
    if (!loaded_ || tracks_.empty())
        return;
    TrackMapView::Inputs in;
    in.tracks = tracks_;
    in.layer = model_.mapLayer();
    in.highlight = model_.highlightedCoordinate();
    in.highlightRange = model_.segments().selectedSegmentCoords();
    if (section_)
        in.poiItems = model_.poiMapItems();
    if (const ActivityMediaState* media = ActivityMediaState::find(model_))
        in.photos = media->visibleMarkers();
    in.slopeOverlayOpacity = model_.mapSlopeOpacity();
    in.fitsOnce = true;
    in.fitTrigger = trackKey_.substr(0, trackKey_.find('|'));
    map_->apply(in);

    slopeLegend_->setVisible(in.slopeOverlayOpacity > 0);
    const QString title = legendTitle();
    legend_->setVisible(!title.isEmpty());
    if (!title.isEmpty()) {
        QString html = QStringLiteral("<b>") + title + QStringLiteral("</b>");
        if (model_.trackColorMode() == TrackColorMode::slope) {
            const std::pair<const char*, QColor> rows[] = {
                {"&lt; 4 %", QColor::fromRgbF(0.20f, 0.78f, 0.35f)}, {"4 – 8 %", QColor::fromRgbF(1.0f, 0.80f, 0.0f)},
                {"8 – 12 %", QColor::fromRgbF(1.0f, 0.58f, 0.0f)},  {"&gt; 12 %", QColor::fromRgbF(1.0f, 0.23f, 0.19f)},
                {"Descente", QColor::fromRgbF(0.0f, 0.48f, 1.0f)}};
            for (const auto& [label, color] : rows)
                html += QStringLiteral("<br><span style='color:%1'>■</span> %2").arg(color.name(), QString::fromUtf8(label));
        }
        legend_->setText(html);
        legend_->adjustSize();
    }
    placeOverlays();
}

void ActivityMapCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

bool ActivityMapCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != map_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: wheelTaken_ = true; break;
    case QEvent::Leave: wheelTaken_ = false; break;
    case QEvent::Wheel:
        if (!wheelTaken_ && !(static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier)) {
            // Said once, the first time the page scrolls over the map.
            if (!wheelHintShown_) {
                wheelHintShown_ = true;
                wheelHint_->show();
                wheelHint_->raise();
                placeOverlays();
                QTimer::singleShot(3000, wheelHint_, &QWidget::hide);
            }
            // Not taken: the scroll area around the card scrolls.
            event->ignore();
            return true;
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void ActivityMapCard::placeOverlays()
{
    if (fullscreen_)
        fullscreen_->move(map_->width() - fullscreen_->width() - 6, 6);
    if (recenter_)
        recenter_->move(map_->width() - recenter_->width() - 6, 6 + fullscreen_->height() + 6);
    if (wheelHint_)
        wheelHint_->move((map_->width() - wheelHint_->width()) / 2, (map_->height() - wheelHint_->height()) / 2);
    legend_->move(map_->width() - legend_->width() - 6, map_->height() - legend_->height() - 24);
    slopeLegend_->move(6, 6);
}

ProfileResizeHandle::ProfileResizeHandle(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("profileResizeHandle"));
    setFixedHeight(15);
    setCursor(Qt::SizeVerCursor);
    setToolTip(QStringLiteral("Glisser pour ajuster la hauteur du profil"));
}

void ProfileResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Style::secondaryColor(palette());
    fill.setAlphaF(0.7f);
    const QRectF capsule(width() / 2.0 - 23, 5 + drag_, 46, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(capsule, 2.5, 2.5);
}

void ProfileResizeHandle::mousePressEvent(QMouseEvent* event)
{
    pressAt_ = event->position();
    distance_ = 0;
}

void ProfileResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressAt_)
        return;
    const QPointF d = event->position() - *pressAt_;
    distance_ = std::max(distance_, std::hypot(d.x(), d.y()));
    if (distance_ >= 10) {
        drag_ = std::clamp(d.y(), -5.0, 5.0);
        update();
    }
}

void ProfileResizeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressAt_)
        return;
    const QPointF d = event->position() - *pressAt_;
    distance_ = std::max(distance_, std::hypot(d.x(), d.y()));
    pressAt_.reset();
    drag_ = 0;
    update();
    if (const std::optional<double> upward = ActivityDetailRules::resizeHandleCommit(distance_, d.y()))
        emit committed(*upward);
}

} // namespace corvel
