/*
 * Shows one of three stacked pages, a busy indicator, an empty notice or the map, according to the
 * raid screen's model. Choices made on the map's controls go out to the model or to the settings.
 * The model's signals lead back to refresh(), which picks the page and, for the map, builds a full
 * set of inputs from the model and the settings. The controls lie over the map and are placed by
 * its width, so they are placed again whenever the map is resized.
 */
#include "Corvel/Raid/RaidMapCard.h"

#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/MapWidget/MapWheelGuard.h"
#include "Corvel/Raid/RaidFormatting.h"
#include "Corvel/Raid/RaidScreenModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "CorvelCore/Platform/PreferenceKeys.h"

namespace corvel {

RaidMapCard::RaidMapCard(RaidScreenModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("raidMapCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    area_ = new QStackedWidget(this);
    layout->addWidget(area_);
    loading_ = new QWidget(area_);
    auto* loadingLayout = new QVBoxLayout(loading_);
    auto* bar = new QProgressBar(loading_);
    // Equal bounds of 0 make Qt show a moving busy bar without a percentage.
    bar->setRange(0, 0);
    bar->setMaximumWidth(200);
    loadingLayout->addWidget(bar, 0, Qt::AlignCenter);
    loading_->setMinimumHeight(320);
    empty_ = new ContentUnavailableView("map", QStringLiteral("Aucune trace"),
                                        QStringLiteral("Les étapes de ce raid n'ont pas de données GPS."), area_);
    empty_->setObjectName(QStringLiteral("raidMapEmpty"));
    empty_->setMinimumHeight(320);
    // The map keeps this callback, and the model is not owned here: the pointer turns null with
    // the model, so a late click does nothing.
    QPointer<RaidScreenModel> owner(&model_);
    map_ = new TrackMapView([owner](Uuid id) {
        if (owner)
            owner->inspectStage(id);
    }, {}, area_);
    map_->setObjectName(QStringLiteral("raidMap"));
    map_->setFixedHeight(360);
    area_->addWidget(loading_);
    area_->addWidget(empty_);
    area_->addWidget(map_);

    // The full-window map: the shell's in the main window, the raid screen's in a raid window.
    MapFullscreenButton* fullscreen = nullptr;
    // Without a window there is nothing to hold the full-window raid, so the cluster receives a
    // null button.
    if (model_.window()) {
        fullscreen = new MapFullscreenButton(map_);
        fullscreen->setObjectName(QStringLiteral("raidMapFullscreen"));
        connect(fullscreen, &QToolButton::clicked, this,
                [this] { model_.window()->setFullscreenRaidId(model_.raidId()); });
    }
    controls_ = new MapControlCluster(Qt::Horizontal, fullscreen, map_);
    controls_->move(8, 8);
    map_->installEventFilter(this);
    // The raid screen scrolls: its map keeps the activity map's wheel rule.
    new MapWheelGuard(*map_);
    // The handlers below keep this reference, so the settings must outlive the card; passing the
    // card as context ends those connections with it.
    Settings& defaults = model_.services().defaults();
    connect(controls_->layerPicker(), &LayerPicker::layerChosen, &model_, &RaidScreenModel::setLayer);
    // Colour and slope choices are only stored here. The map follows when one of the model's
    // signals below calls refresh().
    connect(controls_->colorControl(), &TrackColorControl::modeChosen, this, [&defaults](TrackColorMode m) {
        defaults.set(PreferenceKeys::trackColorMode, std::string(rawValue(m)));
    });
    connect(controls_->slopeControl(), &SlopeOverlayControl::enabledChanged, this,
            [&defaults](bool on) { defaults.set(PreferenceKeys::slopeOverlayEnabled, on); });
    connect(controls_->slopeControl(), &SlopeOverlayControl::opacityChanged, this,
            [&defaults](double o) { defaults.set(PreferenceKeys::slopeOverlayOpacity, o); });
    connect(&model_, &RaidScreenModel::tracksChanged, this, &RaidMapCard::refresh);
    connect(&model_, &RaidScreenModel::layerChanged, this, &RaidMapCard::refresh);
    connect(&model_, &RaidScreenModel::settingsChanged, this, &RaidMapCard::refresh);
    // The signals report later changes only, so the state at construction is read once by hand.
    refresh();
}

void RaidMapCard::setTileSource(TrackMapView::TileSource source) { map_->setTileSource(std::move(source)); }

QWidget* RaidMapCard::currentArea() const { return area_->currentWidget(); }

void RaidMapCard::refresh()
{
    // Loading goes before the track test: the indicator shows even if some tracks are already
    // there, and the map keeps its last inputs meanwhile.
    if (model_.isLoadingMap()) {
        area_->setCurrentWidget(loading_);
        return;
    }
    if (model_.tracks().empty()) {
        area_->setCurrentWidget(empty_);
        return;
    }
    area_->setCurrentWidget(map_);
    const Settings& defaults = model_.services().defaults();
    TrackMapView::Inputs inputs;
    inputs.tracks = model_.tracks();
    inputs.layer = model_.layer();
    inputs.proxy = &proxy_;
    // The map fits the stages again whenever the set of stages changes.
    std::string fit;
    // Identifiers are joined in order: stages A and B give "AB", and adding C gives "ABC". A new
    // layer or opacity leaves the text as it was.
    for (const auto& t : inputs.tracks)
        fit += t.activityId.toString();
    inputs.fitTrigger = fit;
    // Switching the overlay off sends 0 to the map, while the control below still gets the stored
    // opacity: with 0.4 stored, the map receives 0 and the control 0.4.
    inputs.slopeOverlayOpacity = defaults.value(PreferenceKeys::slopeOverlayEnabled)
                                     ? defaults.value(PreferenceKeys::slopeOverlayOpacity)
                                     : 0;
    map_->apply(inputs);
    controls_->setLayer(model_.layer());
    controls_->colorControl()->setMode(model_.colorMode());
    controls_->slopeControl()->setValues(defaults.value(PreferenceKeys::slopeOverlayEnabled),
                                         defaults.value(PreferenceKeys::slopeOverlayOpacity));
    placeControls();
}

void RaidMapCard::placeControls()
{
    // The size must be settled first, since the position is worked out from the cluster's width.
    controls_->adjustSize();
    // Right-aligned with a margin of 8: a map 600 wide and a cluster of 200 give x = 392. On a map
    // 180 wide the result would be -28, so x stays at 8.
    controls_->move(std::max(8, map_->width() - controls_->width() - 8), 8);
}

bool RaidMapCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == map_ && event->type() == QEvent::Resize)
        placeControls();
    // The resize is only observed; the base class's answer lets the map handle it as well.
    return QWidget::eventFilter(watched, event);
}

} // namespace corvel
