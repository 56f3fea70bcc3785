/*
 * Builds the map section's header, controls and drag handle, and ties them to the models in one
 * direction each way: a control's signal calls a model setter, and the model's change signals run
 * refresh(), which writes the whole state back into the widgets. The card exists only while the
 * section is expanded, so refresh() also creates and deletes it.
 */
#include "Corvel/Activity/ActivityMapSection.h"

#include <QVBoxLayout>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityMapCard.h"
#include "Corvel/Activity/ActivityMapModel.h"
#include "Corvel/Activity/ActivitySectionHeader.h"
#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Style/DragResizeHandle.h"
#include "Corvel/Style/Style.h"

namespace corvel {

ActivityMapSection::ActivityMapSection(ActivityDetailModel& model, std::optional<TrackMapView::TileSource> tiles,
                                       QWidget* parent)
    : QWidget(parent), model_(model), tiles_(std::move(tiles))
{
    setObjectName(QStringLiteral("mapSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    header_ = new ActivitySectionHeader(QStringLiteral("map"), QStringLiteral("Carte"), std::nullopt, this);
    // The click just asks the model for the opposite state; the header itself is changed by
    // refresh().
    connect(header_, &ActivitySectionHeader::toggleRequested, this,
            [this] { model_.setExpanded(DetailSection::map, !model_.isExpanded(DetailSection::map)); });
    colors_ = new TrackColorControl(header_);
    slope_ = new SlopeOverlayControl(header_);
    layers_ = new LayerPicker(header_);
    header_->addTrailing(colors_);
    header_->addTrailing(slope_);
    header_->addTrailing(layers_);
    connect(colors_, &TrackColorControl::modeChosen, this, [this](TrackColorMode m) { model_.mapModel().setTrackColorMode(m); });
    // The model takes the switch and the opacity together, while the control reports them
    // separately. Each handler therefore reads the other half from the model, so that switching
    // the overlay off keeps its opacity for the next time.
    connect(slope_, &SlopeOverlayControl::enabledChanged, this,
            [this](bool on) { model_.mapModel().setSlopeOverlay(on, model_.mapModel().slopeOverlayOpacity()); });
    connect(slope_, &SlopeOverlayControl::opacityChanged, this,
            [this](double o) { model_.mapModel().setSlopeOverlay(model_.mapModel().slopeOverlayEnabled(), o); });
    connect(layers_, &LayerPicker::layerChosen, this, [this](MapLayer l) { model_.mapModel().setMapLayer(l); });
    column->addWidget(header_);
    // The capsule under the map: a drag resizes it.
    auto* handle = new DragResizeHandle(DragResizeHandle::Look{.padding = 3}, this);
    handle->setObjectName(QStringLiteral("mapHeightHandle"));
    handle->setToolTip(QStringLiteral("Glisser pour ajuster la hauteur de la carte"));
    connect(handle, &DragResizeHandle::dragged, this, [this](double dy) { model_.mapModel().mapHeightDragChanged(dy); });
    connect(handle, &DragResizeHandle::ended, this, [this] { model_.mapModel().mapHeightDragEnded(); });
    handle_ = handle;
    column->addWidget(handle_);
    // Colours, overlay and height all come through the screen's settingsChanged, which follows the
    // map model's; the layer has a signal of its own and needs the second connection.
    connect(&model_, &ActivityDetailModel::settingsChanged, this, &ActivityMapSection::refresh);
    connect(&model_.mapModel(), &ActivityMapModel::layerChanged, this, &ActivityMapSection::refresh);
    // Sets the first state and, if the section starts expanded, builds the card. It has to come
    // last, since it uses the header, the controls and the handle.
    refresh();
}

void ActivityMapSection::refresh()
{
    const bool expanded = model_.isExpanded(DetailSection::map);
    header_->setExpanded(expanded);
    colors_->setVisible(expanded);
    layers_->setVisible(expanded);
    // The overlay's control depends on the layer as well, so choosing another layer can show or
    // hide it while the section stays open.
    slope_->setVisible(expanded && ActivityDetailRules::isIgnFranceLayer(model_.mapModel().mapLayer()));
    colors_->setMode(model_.mapModel().trackColorMode());
    slope_->setValues(model_.mapModel().slopeOverlayEnabled(), model_.mapModel().slopeOverlayOpacity());
    layers_->setLayer(model_.mapModel().mapLayer());
    // Collapsing removes the card; expanding builds a new one at the last height.
    if (expanded && !card_) {
        card_ = new ActivityMapCard(model_, true, tiles_, this);
        // Index 0 is the header and index 1 the handle, so inserting at 1 puts the card between
        // them and pushes the handle to 2.
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, card_);
    } else if (!expanded && card_) {
        // Deleted at once, which also takes it out of the layout. A pointer got from card() is
        // dangling after a collapse, and the null below is what lets the next expansion build a
        // new card.
        delete card_;
        card_ = nullptr;
    }
    handle_->setVisible(expanded);
    // Runs for a new card and for an existing one alike, so a drag resizes the map through this
    // same path. The height is rounded to whole pixels: 320.6 gives 321.
    if (card_)
        card_->setFixedHeight(static_cast<int>(std::lround(model_.mapModel().mapHeight())));
}

} // namespace corvel
