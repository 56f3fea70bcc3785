#include "Corvel/Activity/ActivityMapSection.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityMapCard.h"
#include "Corvel/Activity/ActivityMapModel.h"
#include "Corvel/Activity/ActivitySectionHeader.h"
#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

/// The capsule under the map: a drag of more than 10 points resizes it.
class MapHeightHandle final : public QWidget {
public:
    explicit MapHeightHandle(ActivityDetailModel& model, QWidget* parent) : QWidget(parent), model_(model)
    {
        setObjectName(QStringLiteral("mapHeightHandle"));
        setFixedHeight(11);
        setCursor(Qt::SizeVerCursor);
        setToolTip(QStringLiteral("Glisser pour ajuster la hauteur de la carte"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = Style::secondaryColor(palette());
        fill.setAlphaF(0.5f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(width() / 2.0 - 22, 3, 44, 5), 2.5, 2.5);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        pressY_ = e->globalPosition().y();
        dragging_ = false;
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!pressY_)
            return;
        const double dy = e->globalPosition().y() - *pressY_;
        if (!dragging_ && std::abs(dy) < 10)
            return;
        dragging_ = true;
        model_.mapModel().mapHeightDragChanged(dy);
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (dragging_)
            model_.mapModel().mapHeightDragEnded();
        pressY_.reset();
        dragging_ = false;
    }

private:
    ActivityDetailModel& model_;
    std::optional<double> pressY_;
    bool dragging_ = false;
};

} // namespace

ActivityMapSection::ActivityMapSection(ActivityDetailModel& model, std::optional<TrackMapView::TileSource> tiles,
                                       QWidget* parent)
    : QWidget(parent), model_(model), tiles_(std::move(tiles))
{
    setObjectName(QStringLiteral("mapSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    header_ = new ActivitySectionHeader(QStringLiteral("map"), QStringLiteral("Carte"), std::nullopt, this);
    connect(header_, &ActivitySectionHeader::toggleRequested, this,
            [this] { model_.setExpanded(DetailSection::map, !model_.isExpanded(DetailSection::map)); });
    colors_ = new TrackColorControl(header_);
    slope_ = new SlopeOverlayControl(header_);
    layers_ = new LayerPicker(header_);
    header_->addTrailing(colors_);
    header_->addTrailing(slope_);
    header_->addTrailing(layers_);
    connect(colors_, &TrackColorControl::modeChosen, this, [this](TrackColorMode m) { model_.mapModel().setTrackColorMode(m); });
    connect(slope_, &SlopeOverlayControl::enabledChanged, this,
            [this](bool on) { model_.mapModel().setSlopeOverlay(on, model_.mapModel().slopeOverlayOpacity()); });
    connect(slope_, &SlopeOverlayControl::opacityChanged, this,
            [this](double o) { model_.mapModel().setSlopeOverlay(model_.mapModel().slopeOverlayEnabled(), o); });
    connect(layers_, &LayerPicker::layerChosen, this, [this](MapLayer l) { model_.mapModel().setMapLayer(l); });
    column->addWidget(header_);
    handle_ = new MapHeightHandle(model_, this);
    column->addWidget(handle_);
    connect(&model_, &ActivityDetailModel::settingsChanged, this, &ActivityMapSection::refresh);
    connect(&model_.mapModel(), &ActivityMapModel::layerChanged, this, &ActivityMapSection::refresh);
    refresh();
}

void ActivityMapSection::refresh()
{
    const bool expanded = model_.isExpanded(DetailSection::map);
    header_->setExpanded(expanded);
    colors_->setVisible(expanded);
    layers_->setVisible(expanded);
    slope_->setVisible(expanded && ActivityDetailRules::isIgnFranceLayer(model_.mapModel().mapLayer()));
    colors_->setMode(model_.mapModel().trackColorMode());
    slope_->setValues(model_.mapModel().slopeOverlayEnabled(), model_.mapModel().slopeOverlayOpacity());
    layers_->setLayer(model_.mapModel().mapLayer());
    // Collapsing removes the card; expanding builds a new one at the last height.
    if (expanded && !card_) {
        card_ = new ActivityMapCard(model_, true, tiles_, this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, card_);
    } else if (!expanded && card_) {
        delete card_;
        card_ = nullptr;
    }
    handle_->setVisible(expanded);
    if (card_)
        card_->setFixedHeight(static_cast<int>(std::lround(model_.mapModel().mapHeight())));
}

} // namespace corvel
