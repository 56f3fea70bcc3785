/*
 * Covers a screen widget with a column made of the map card, a resize handle and the profile
 * panel, and floats a cluster of controls over the map. The handlers connected here write to the
 * map model and leave the widgets alone. The model's signals come back to refresh, which sets the
 * widgets from the model and ends in place, where the floating parts get their positions. The
 * model thus stays the one source of what is shown. The constructor covers the window, refreshes
 * and enters, in that order; leave cuts the model's signals before the fade.
 */
#include "Corvel/Activity/ActivityFullscreenMap.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityMapCard.h"
#include "Corvel/Activity/ActivityMapModel.h"
#include "Corvel/Activity/ActivityProfilePickers.h"
#include "Corvel/Activity/ActivityProfileSection.h"
#include "Corvel/Charts/ElevationProfileTab.h"
#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Style/Icons.h"

namespace corvel {

namespace {
constexpr int activityExitInset = 16;
} // namespace

ActivityFullscreenMap::ActivityFullscreenMap(ActivityDetailModel& model,
                                             std::optional<TrackMapView::TileSource> tiles, QWidget* screen)
    : FullWindowOverlay(screen), model_(model)
{
    setObjectName(QStringLiteral("fullscreenMap"));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The false makes it the full-screen kind of card: no full-screen or recentre button, no wheel
    // guard and no points of interest.
    card_ = new ActivityMapCard(model_, false, std::move(tiles), this);
    // The stretch gives the map all the height that the handle and the panel leave, so hiding
    // those two hands their height to the map.
    column->addWidget(card_, 1);

    toggle_ = new QToolButton;
    toggle_->setObjectName(QStringLiteral("profileToggle"));
    toggle_->setAutoRaise(true);
    connect(toggle_, &QToolButton::clicked, this, [this] { model_.mapModel().toggleFullscreenProfile(); });
    // The cluster is a child of the card but in no layout, which is why place has to size and
    // position it.
    controls_ = new MapControlCluster(Qt::Horizontal, toggle_, card_);
    connect(controls_->layerPicker(), &LayerPicker::layerChosen, this, [this](MapLayer l) { model_.mapModel().setMapLayer(l); });
    connect(controls_->colorControl(), &TrackColorControl::modeChosen, this,
            [this](TrackColorMode m) { model_.mapModel().setTrackColorMode(m); });
    // Each slope signal carries one of the two values and the model takes both, so the other is
    // read back from the model. With the overlay on at 0.4, switching it off writes false and 0.4,
    // and the opacity is kept for the next time.
    connect(controls_->slopeControl(), &SlopeOverlayControl::enabledChanged, this,
            [this](bool on) { model_.mapModel().setSlopeOverlay(on, model_.mapModel().slopeOverlayOpacity()); });
    connect(controls_->slopeControl(), &SlopeOverlayControl::opacityChanged, this,
            [this](double o) { model_.mapModel().setSlopeOverlay(model_.mapModel().slopeOverlayEnabled(), o); });

    auto* handle = new ProfileResizeHandle(this);
    connect(handle, &ProfileResizeHandle::committed, this, [this](double up) { model_.mapModel().resizeFullscreenProfile(up); });
    handle_ = handle;
    column->addWidget(handle_);
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("fullscreenProfilePanel"));
    panel_->setAutoFillBackground(true);
    auto* inside = new QVBoxLayout(panel_);
    inside->setContentsMargins(12, 2, 12, 6);
    inside->setSpacing(2);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    pickers_ = new ActivityProfilePickers(model_, panel_);
    header->addWidget(pickers_);
    header->addStretch(1);
    inside->addLayout(header);
    // A low panel scrolls the profile rather than squeeze its legend and summary onto the chart.
    auto* scroller = new QScrollArea(panel_);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ElevationProfileTab* tab = makeActivityProfileTab(model_, scroller);
    // With a panel 200 high the tab keeps its 280 and scrolls; in a taller panel the resizable
    // scroll area stretches it.
    tab->setMinimumHeight(280);
    scroller->setWidget(tab);
    inside->addWidget(scroller, 1);
    column->addWidget(panel_);

    connect(&model_.mapModel(), &ActivityMapModel::fsProfileChanged, this, &ActivityFullscreenMap::refresh);
    connect(&model_, &ActivityDetailModel::settingsChanged, this, &ActivityFullscreenMap::refresh);
    connect(&model_.mapModel(), &ActivityMapModel::layerChanged, this, &ActivityFullscreenMap::refresh);

    // A main window's toolbar has its own way out.
    if (model_.environment().isStandaloneWindow) {
        exit_ = makeExitFullscreenButton(this);
        connect(exit_, &QToolButton::clicked, this, [this] { model_.mapModel().setFullscreenMap(false); });
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        // Window context lets Escape work whichever widget of the window has the focus.
        escape->setContext(Qt::WindowShortcut);
        connect(escape, &QShortcut::activated, this, [this] { model_.mapModel().setFullscreenMap(false); });
    }

    coverWindow(screen);
    refresh();
    enter();
}

// Both disconnects drop only the connections whose receiver is this overlay, so a model change
// during the fade no longer reaches refresh. The card and the pickers keep their own connections.
void ActivityFullscreenMap::leave()
{
    disconnect(&model_, nullptr, this, nullptr);
    disconnect(&model_.mapModel(), nullptr, this, nullptr);
    fadeOut();
}

ElevationProfileTab* ActivityFullscreenMap::profileTab() const { return panel_->findChild<ElevationProfileTab*>(); }

void ActivityFullscreenMap::refresh()
{
    const bool shown = model_.mapModel().showFsProfile();
    toggle_->setIcon(Icons::named(shown ? "rectangle.bottomthird.inset.filled" : "rectangle"));
    toggle_->setToolTip(shown ? QStringLiteral("Masquer le profil") : QStringLiteral("Afficher le profil"));
    toggle_->setAccessibleName(toggle_->toolTip());
    handle_->setVisible(shown);
    panel_->setVisible(shown);
    // The height is set even while the panel is hidden, so it is right when the panel comes back.
    // A model height of 179.6 gives 180 pixels.
    panel_->setFixedHeight(static_cast<int>(std::lround(model_.mapModel().fsProfileHeight())));
    pickers_->setVisible(model_.activity().activityType != ActivityType::climbing);
    controls_->setLayer(model_.mapModel().mapLayer());
    controls_->colorControl()->setMode(model_.mapModel().trackColorMode());
    controls_->slopeControl()->setValues(model_.mapModel().slopeOverlayEnabled(), model_.mapModel().slopeOverlayOpacity());
    place();
}

void ActivityFullscreenMap::place()
{
    // The column itself follows the overlay's size through its layout.
    controls_->adjustSize();
    controls_->move((card_->width() - controls_->width()) / 2, card_->height() - controls_->height() - 12);
    controls_->raise();
    // Null in a main window, where the constructor makes no exit button.
    if (exit_) {
        exit_->move(width() - activityExitInset - exit_->width(), activityExitInset);
        exit_->raise();
    }
}

} // namespace corvel
