/*
 * Builds and drives the map part of the route screen: the map with two floating overlays, the
 * editing bar above it, the height handle and the layer chips below. Control runs in a circle: a
 * click calls a method of one of the models, the model signals a change, and a refresh method
 * reads the model again and pushes its state into the widgets. Map changes are gathered and
 * applied once per turn of the event loop, while section and overlay refreshes run as soon as they
 * are signalled. The overlays sit in no layout, so they are sized and placed by hand whenever
 * their content or the room around them changes.
 */
#include "Corvel/Route/RouteMapSection.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

#include "Corvel/Map/StageColoredMap.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteSection.h"
#include "Corvel/Route/RouteFullscreenMap.h"
#include "Corvel/Route/RouteLayoutModel.h"
#include "Corvel/Route/RouteMapBarModel.h"
#include "Corvel/Route/RouteMapModel.h"
#include "Corvel/Route/RouteMapSearchModel.h"
#include "Corvel/Route/RouteMapToolbar.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/RoundedPanel.h"
#include "Corvel/Style/Style.h"
#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/MapTrackPalette.h"

namespace corvel {

namespace {

QString sectionQs(const std::string& s) { return QString::fromStdString(s); }

/// The bars' background over the map: the window colour, slightly see-through.
QColor materialColor(const QPalette& palette)
{
    QColor c = palette.color(QPalette::Window);
    c.setAlphaF(0.92f);
    return c;
}

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(Style::captionFont());
    return l;
}

// Shared by the fallback warning's icon and the POI chip.
const QColor orange(0xFF, 0x95, 0x00);

} // namespace

// ---- Layer chips

RouteMapLayerChip::RouteMapLayerChip(const QString& title, const QString& letter, QColor color, QWidget* parent)
    : QAbstractButton(parent), title_(title), letter_(letter), color_(color)
{
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // on_ is already true here; the call is needed for the tooltip, which is set nowhere else.
    setOn(true);
}

// A click does not flip the chip by itself: it reaches the model through the section, and
// refreshSection() then calls this with the state the model settled on.
void RouteMapLayerChip::setOn(bool on)
{
    on_ = on;
    setToolTip((on ? QStringLiteral("Masquer ") : QStringLiteral("Afficher ")) + title_);
    update();
}

QSize RouteMapLayerChip::sizeHint() const
{
    const QFontMetrics caption(Style::captionFont());
    // The widths follow paintEvent() from left to right: margin, letter square, gap, title, gap,
    // eye, margin. A title 40 wide gives 8 + 16 + 5 + 40 + 5 + 12 + 8 = 94. A change to either
    // method has to be made in both, or the eye is cut off or left floating.
    return {8 + 16 + 5 + caption.horizontalAdvance(title_) + 5 + 12 + 8, std::max(16, caption.height()) + 8};
}

void RouteMapLayerChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The painter's opacity multiplies with the alpha of each colour drawn after it: switched off,
    // the background ends up at 0.55 × 0.08, about 0.04, while the letter square is drawn at 0.55.
    p.setOpacity(on_ ? 1.0 : 0.55);
    QColor fill = on_ ? color_ : Style::secondaryColor(palette());
    fill.setAlphaF(on_ ? 0.16f : 0.08f);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);

    const QRectF square(8, (height() - 16) / 2.0, 16, 16);
    p.setBrush(color_);
    p.drawRoundedRect(square, 4, 4);
    QFont letter = Style::systemFont(9, QFont::Bold);
    p.setFont(letter);
    p.setPen(Qt::white);
    p.drawText(square, Qt::AlignCenter, letter_);

    const QColor content = on_ ? palette().color(QPalette::WindowText) : Style::secondaryColor(palette());
    p.setFont(Style::captionFont());
    p.setPen(content);
    const int titleWidth = QFontMetrics(Style::captionFont()).horizontalAdvance(title_);
    const QRectF title(square.right() + 5, 0, titleWidth, height());
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, title_);
    const QIcon eye = Icons::named(on_ ? "eye" : "eye.slash", Style::secondaryColor(palette()));
    // The eye starts 5 past the title's right edge. With a title 40 wide, the square ends at 24,
    // the title runs from 29 to 69 and the eye from 74 to 86, which leaves the 8 of margin counted
    // in sizeHint().
    eye.paint(&p, QRect(static_cast<int>(title.right()) + 5, (height() - 12) / 2, 12, 12));
}

// ---- Top overlay

RouteMapHintOverlay::RouteMapHintOverlay(RouteMapModel& model, RouteMapSearchModel& search, QWidget* parent)
    : QWidget(parent), model_(model), search_(search), icon_(new QLabel(this)), text_(captionLabel(QString(), this)),
      adjust_(captionLabel(QStringLiteral("· glisse le repère pour ajuster"), this)),
      add_(new QPushButton(QStringLiteral("Ajouter ce point"), this)), dismiss_(new QToolButton(this))
{
    setObjectName(QStringLiteral("mapHintOverlay"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    row->addWidget(icon_);
    text_->setObjectName(QStringLiteral("mapHintText"));
    row->addWidget(text_);
    Style::setTextColor(*adjust_, Style::secondaryColor(palette()));
    row->addWidget(adjust_);
    add_->setObjectName(QStringLiteral("addSearchResultButton"));
    makeProminent(*add_);
    row->addWidget(add_);
    dismiss_->setObjectName(QStringLiteral("dismissSearchResultButton"));
    dismiss_->setAccessibleName(QStringLiteral("Fermer"));
    dismiss_->setAutoRaise(true);
    dismiss_->setIcon(Icons::named("xmark.circle.fill", Style::tertiaryColor(palette())));
    dismiss_->setIconSize(QSize(14, 14));
    row->addWidget(dismiss_);
    // The search model is the connection's context object, so the connection ends with the model
    // as well as with the button.
    connect(add_, &QPushButton::clicked, &search_, [this] { search_.addSearchResultWaypoint(); });
    connect(dismiss_, &QToolButton::clicked, &search_, [this] { search_.dismissSearchResult(); });
    refresh();
}

// Fills the one row for either case, then decides whether it shows at all. With no hint due, the
// first-point text is still written, but the overlay is hidden at the end. Whoever calls this must
// place the overlay afterwards, since its size may have changed.
void RouteMapHintOverlay::refresh()
{
    const auto kind = model_.hintOverlay();
    const bool result = kind == RouteMapModel::HintOverlay::searchResult;
    if (result) {
        icon_->setPixmap(Icons::named("mappin.circle.fill", QColor(0xFF, 0x3B, 0x30)).pixmap(14, 14));
        // The result is read without a check: this relies on hintOverlay() answering searchResult
        // only while the search model holds one.
        text_->setText(sectionQs(search_.searchResult()->name));
        add_->setEnabled(search_.canAddSearchResult());
        layout()->setContentsMargins(10, 6, 10, 6);
    } else {
        icon_->setPixmap(Icons::named("hand.tap").pixmap(14, 14));
        text_->setText(QStringLiteral("Cliquez sur la carte pour poser le premier point"));
        layout()->setContentsMargins(10, 6, 10, 6);
    }
    adjust_->setVisible(result);
    add_->setVisible(result);
    dismiss_->setVisible(result);
    setVisible(kind != RouteMapModel::HintOverlay::none && model_.isEditable());
    // No layout manages the overlay, so it has to take its new size itself.
    adjustSize();
}

void RouteMapHintOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0, 0, 0, 30));
    p.setBrush(materialColor(palette()));
    // The outline is one pixel wide and centred on the path; the half-pixel inset keeps it wholly
    // inside the widget instead of clipping its outer half.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// ---- Bottom overlay

RouteMapStatusOverlay::RouteMapStatusOverlay(RouteMapModel& model, RouteMapBarModel& bar, QWidget* parent)
    : QWidget(parent), model_(model), bar_(bar)
{
    setObjectName(QStringLiteral("routingStatusOverlay"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);

    auto* routing = new QWidget(this);
    auto* column = new QVBoxLayout(routing);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    routingText_ = captionLabel(QString(), routing);
    routingText_->setObjectName(QStringLiteral("routingText"));
    routingText_->setAlignment(Qt::AlignHCenter);
    column->addWidget(routingText_);
    routingBar_ = new QProgressBar(routing);
    routingBar_->setObjectName(QStringLiteral("routingBar"));
    routingBar_->setTextVisible(false);
    routingBar_->setFixedHeight(6);
    // A progress bar counts in whole numbers, so the fraction is shown in thousandths, which keeps
    // its movement smooth.
    routingBar_->setRange(0, 1000);
    column->addWidget(routingBar_);
    routing->setFixedWidth(240);
    layout->addWidget(routing);

    auto* saving = new QWidget(this);
    auto* savingRow = new QHBoxLayout(saving);
    savingRow->setContentsMargins(0, 0, 0, 0);
    savingRow->setSpacing(8);
    auto* spinner = new QProgressBar(saving);
    // An empty range makes the bar a busy indicator: there is no progress figure for this step.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(28, 8);
    savingRow->addWidget(spinner);
    savingRow->addWidget(captionLabel(QStringLiteral("Calcul de l'altitude…"), saving));
    layout->addWidget(saving);

    auto* fallback = new QWidget(this);
    auto* fallbackRow = new QHBoxLayout(fallback);
    fallbackRow->setContentsMargins(0, 0, 0, 0);
    fallbackRow->setSpacing(8);
    auto* warning = new QLabel(fallback);
    warning->setPixmap(Icons::named("exclamationmark.triangle.fill", orange).pixmap(14, 14));
    fallbackRow->addWidget(warning);
    fallbackText_ = captionLabel(
        QStringLiteral("Le service d'itinéraire n'a pas pu être joint : un tronçon est tracé sans lui pour "
                       "l'instant (en ligne droite si aucun service ne répond). Cliquez sur Recalculer quand le "
                       "réseau sera revenu."),
        fallback);
    fallbackText_->setWordWrap(true);
    fallbackText_->setMinimumWidth(260);
    fallbackText_->setMaximumWidth(420);
    fallbackRow->addWidget(fallbackText_, 1);
    recalc_ = new QPushButton(QStringLiteral("Recalculer"), fallback);
    recalc_->setObjectName(QStringLiteral("fallbackRecalculateButton"));
    QFont small = recalc_->font();
    small.setPointSizeF(small.pointSizeF() - 1);
    recalc_->setFont(small);
    // The same command as the toolbar's recalculate button, sent through the same bar model.
    connect(recalc_, &QPushButton::clicked, &bar_,
            [this] { bar_.performRouteCommand(RouteMapBarModel::RouteCommand::invalidateAllLegs); });
    fallbackRow->addWidget(recalc_);
    layout->addWidget(fallback);
    // The order is a contract with refresh(), which picks the page by its index: 0 routing, 1
    // saving, 2 fallback.
    pages_ = {routing, saving, fallback};
    refresh();
}

// Updates the content of the page in question, then shows that page alone. The constructor calls
// it too, so pages_ must be filled before the first call.
void RouteMapStatusOverlay::refresh()
{
    using RouteMapRules::RoutingOverlay;
    const auto kind = model_.routingOverlay();
    const auto& m = model_.routeModel();
    // Matches no index, so every page is hidden when there is nothing to report.
    int page = -1;
    switch (kind) {
    case RoutingOverlay::routing:
        routingText_->setText(sectionQs(RouteMapRules::routingText(m.routeDone(), m.routeTotal())));
        // Scales to the bar's range of 0 to 1000: a fraction of 0.25 sets 250.
        routingBar_->setValue(
            static_cast<int>(std::lround(RouteMapRules::routingFraction(m.routeDone(), m.routeTotal()) * 1000)));
        page = 0;
        break;
    case RoutingOverlay::saving: page = 1; break;
    case RoutingOverlay::fallback:
        // No second recalculation can be asked for from here while a routing or a save is still
        // under way.
        recalc_->setEnabled(!m.isRouting() && !m.isSaving());
        page = 2;
        break;
    case RoutingOverlay::none: break;
    }
    // Only the content shown takes room.
    for (int i = 0; i < static_cast<int>(pages_.size()); ++i)
        pages_[static_cast<std::size_t>(i)]->setVisible(i == page);
    setVisible(kind != RoutingOverlay::none && model_.isEditable());
    adjustSize();
}

void RouteMapStatusOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0, 0, 0, 30));
    p.setBrush(materialColor(palette()));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// ---- The section

RouteMapSection::RouteMapSection(RouteDetailModel& screen, RouteMapOptions options, QWidget* parent)
    : QWidget(parent), screen_(screen), search_(std::make_unique<RouteMapSearchModel>(screen, options.placeSearch)),
      bar_(std::make_unique<RouteMapBarModel>(screen)), model_(std::make_unique<RouteMapModel>(screen, *search_)),
      section_(new RouteSection(QStringLiteral("Carte"), "map", 10, this)), fullscreen_(new QToolButton(this)),
      toolbarPanel_(new RoundedPanel(10, this)), toolbar_(nullptr), mapBox_(new QWidget(this)),
      map_(new StageColoredMap(mapBox_)), hint_(nullptr), status_(nullptr), tiles_(options.tiles)
{
    // The members above are built in the order the class declares them, not the order of the list:
    // mapBox_ has to be declared before map_, which takes it as its parent. The toolbar and the
    // overlays start as null because they are made further down, once the models and their parent
    // widgets exist.
    setObjectName(QStringLiteral("routeMapSection"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(section_);

    fullscreen_->setObjectName(QStringLiteral("fullscreenMapButton"));
    fullscreen_->setIcon(Icons::named("arrow.up.left.and.arrow.down.right"));
    fullscreen_->setToolTip(QStringLiteral("Carte en plein écran"));
    fullscreen_->setAccessibleName(fullscreen_->toolTip());
    fullscreen_->setAutoRaise(true);
    section_->header().addTrailing(fullscreen_);
    connect(fullscreen_, &QToolButton::clicked, model_.get(), [this] { model_->setFullscreenMap(true); });
    // The header only reports the click. The section folds or unfolds when refreshSection() reads
    // the model's new state.
    connect(&section_->header(), &RouteSectionHeader::toggled, model_.get(), [this] { model_->toggleExpanded(); });

    auto* panelLayout = new QVBoxLayout(toolbarPanel_);
    panelLayout->setContentsMargins(10, 7, 10, 7);
    toolbar_ = new RouteMapToolbar(*bar_, *search_, toolbarPanel_);
    panelLayout->addWidget(toolbar_);
    section_->body().addWidget(toolbarPanel_);

    mapBox_->setObjectName(QStringLiteral("routeMapBox"));
    mapBox_->setAccessibleName(QStringLiteral("Carte"));
    // The map and the overlays are children of the box without a layout, so the box's resize
    // events are what keeps them in place.
    mapBox_->installEventFilter(this);
    if (options.tiles)
        map_->setTileSource(*options.tiles);
    hint_ = new RouteMapHintOverlay(*model_, *search_, mapBox_);
    status_ = new RouteMapStatusOverlay(*model_, *bar_, mapBox_);
    // The map's own tile message sits at its foot too: the status stacks above it.
    tileStatus_ = map_->findChild<QWidget*>(QStringLiteral("mapTileStatus"));
    // The lookup goes by object name and can find nothing; the code that uses tileStatus_
    // therefore allows for null.
    if (tileStatus_)
        tileStatus_->installEventFilter(this);
    section_->body().addWidget(mapBox_);

    auto* toggles = new QHBoxLayout;
    toggles->setSpacing(8);
    stagesChip_ = new RouteMapLayerChip(QStringLiteral("Étapes"), QStringLiteral("J"), MapTrackPalette::palette()[0], this);
    stagesChip_->setObjectName(QStringLiteral("stagesToggle"));
    poiChip_ = new RouteMapLayerChip(QStringLiteral("POI"), QStringLiteral("P"), orange, this);
    poiChip_->setObjectName(QStringLiteral("poiToggle"));
    shapingChip_ = new RouteMapLayerChip(QStringLiteral("Tracé"), QStringLiteral("T"), QColor(0x8E, 0x8E, 0x93), this);
    shapingChip_->setObjectName(QStringLiteral("shapingToggle"));
    connect(stagesChip_, &QAbstractButton::clicked, model_.get(), [this] { model_->toggleStages(); });
    connect(poiChip_, &QAbstractButton::clicked, model_.get(), [this] { model_->togglePOI(); });
    connect(shapingChip_, &QAbstractButton::clicked, model_.get(), [this] { model_->toggleShaping(); });
    toggles->addWidget(stagesChip_);
    toggles->addWidget(poiChip_);
    toggles->addWidget(shapingChip_);
    toggles->addStretch(1);
    // Records the current editability as well, so the makeHandle() inside refreshSection() below
    // finds nothing to rebuild.
    makeHandle();
    section_->body().addLayout(toggles);

    // The choice is stored in the layout model as the layer's raw value, and refreshMap() reads it
    // back from there.
    connect(map_, &StageColoredMap::layerChosen, model_.get(),
            [this](MapLayer layer) { screen_.layoutModel().setSelectedLayerRaw(std::string(rawValue(layer))); });
    // A fit asked for by the editing model is always animated, whereas the search below says for
    // itself whether it wants the animation.
    connect(&model_->routeModel(), &RouteEditingModel::fitToRouteRequested, this,
            [this](MapRect rect, double margin) { trackMap()->showMapRect(rect, margin, true); });
    connect(search_.get(), &RouteMapSearchModel::regionRequested, this,
            [this](MapRect rect, double margin, bool animated) { trackMap()->showMapRect(rect, margin, animated); });
    // One map update per turn of the event loop, however many changes a command makes.
    connect(model_.get(), &RouteMapModel::mapChanged, this, [this] {
        // exchange() returns the old value while setting the flag. With three changes in one turn,
        // the first gets false and starts the timer, the other two get true and stop here, and
        // refreshMap() runs once.
        if (std::exchange(mapRefreshPending_, true))
            return;
        // With this as the context object, the call is dropped if the section is destroyed before
        // the timer fires.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the refresh, so that a change signalled while it runs books another
            // one instead of being lost.
            mapRefreshPending_ = false;
            refreshMap();
        });
    });
    connect(model_.get(), &RouteMapModel::sectionChanged, this, &RouteMapSection::refreshSection);
    connect(model_.get(), &RouteMapModel::overlaysChanged, this, &RouteMapSection::refreshOverlays);
    // The hint shows the search's result, so a change in the search concerns the overlays even
    // when the map model says nothing.
    connect(search_.get(), &RouteMapSearchModel::searchChanged, this, &RouteMapSection::refreshOverlays);
    connect(model_.get(), &RouteMapModel::fullscreenMapChanged, this, &RouteMapSection::refreshFullscreen);
    // The signals only report later changes, so the first state is read here. The section goes
    // first because it sets the box's height, and the overlays last because they are placed inside
    // that box.
    refreshSection();
    refreshMap();
    refreshOverlays();
}

// Runs before the members are destroyed, so the full-screen map goes while the model it refers to
// is still alive. If the window has already deleted it, the QPointer is null and the delete does
// nothing.
RouteMapSection::~RouteMapSection()
{
    // The full-screen map is the window's child but this section's to end.
    delete fullscreenMap_;
}

RouteFullscreenMap* RouteMapSection::fullscreenMap() const { return fullscreenMap_.data(); }

QToolButton* RouteMapSection::exitFullscreenButton() const
{
    return fullscreenMap_ ? fullscreenMap_->exitButton() : nullptr;
}

TrackMapView* RouteMapSection::trackMap() const { return map_->map(); }

// Makes the height handle, and makes it anew when the route turns editable or locked: the limits
// are handed over as plain numbers at creation, so an existing handle would keep the old ones.
void RouteMapSection::makeHandle()
{
    const bool editable = model_->isEditable();
    // An empty optional equals neither true nor false, so the first call always gets past this
    // test.
    if (handleEditable_ == editable)
        return;
    handleEditable_ = editable;
    auto& body = section_->body();
    int at = body.indexOf(mapBox_) + 1;
    if (handle_) {
        // The old handle's place is read before it is deleted, because the deletion also takes it
        // out of the layout.
        at = body.indexOf(handle_);
        delete handle_;
    }
    // The qualified name is needed: inside the class, heightHandle means the member function,
    // which hides the free one.
    handle_ = corvel::heightHandle(model_->mapHeightMin(), model_->mapHeightMax(),
                                   [this] { return model_->mapHeight(); },
                                   [this](double h) { model_->setMapHeight(h); }, this);
    body.insertWidget(at, handle_);
}

void RouteMapSection::refreshSection()
{
    const bool expanded = model_->isExpanded();
    section_->setExpanded(expanded);
    fullscreen_->setVisible(expanded && model_->offersFullscreen());
    makeHandle();
    // The model keeps the height as a fraction-bearing number while widgets take whole ones: 320.6
    // becomes 321.
    mapBox_->setFixedHeight(static_cast<int>(std::lround(model_->mapHeight())));
    const auto toggles = model_->toggles();
    stagesChip_->setOn(toggles.showStages);
    poiChip_->setOn(toggles.showPOI);
    shapingChip_->setOn(toggles.showShaping);
    shapingChip_->setVisible(model_->isEditable());
}

// Gathers everything the map shows into one Inputs value and hands it over whole, rather than
// changing the map piece by piece. The callbacks hold the model's pointer, so they act on its
// state at the time of the click or drag, not at the time of this refresh.
void RouteMapSection::refreshMap()
{
    RouteMapModel* m = model_.get();
    StageColoredMap::Inputs in;
    in.activityId = screen_.routeId();
    in.activityType = screen_.route().activityType;
    in.coords = m->coordinates();
    in.partStarts = m->partStarts();
    in.lines = m->lines();
    in.stages = m->mapStages();
    in.waypoints = m->markers();
    in.onWaypointMoved = [m](Uuid id, Coordinate c) { m->waypointMoved(id, c); };
    in.onWaypointTapped = [m](Uuid id) { m->waypointTapped(id); };
    // The handler is set only when a click has an effect, and it reads the zoom when the click
    // comes. At zoom 10 the world is 256 · 1024 = 262 144 points wide, so a point covers about
    // 152.9 m at the equator and half of that, about 76.4 m, at 60° of latitude.
    if (m->hasClickAction())
        in.onMapClick = [m, map = map_](Coordinate c) {
            // Web Mercator: the equator's 40 075 016.686 m over 256 · 2^zoom points, shrinking with the latitude.
            const double metresPerPoint = 40'075'016.686 * std::cos(c.latitude * std::numbers::pi / 180.0)
                / (256.0 * std::exp2(map->map()->camera().zoom()));
            m->mapClicked(c, metresPerPoint);
        };
    if (m->isEditable())
        in.proxy = &m->routeModel().proxy();
    in.showsLayerPicker = true;
    if (const auto symbol = m->crosshairSymbol())
        in.crosshairSymbol = sectionQs(*symbol);
    in.layer = baseLayer(screen_.layoutModel().selectedLayerRaw());
    map_->apply(std::move(in));
    // The same test as in refreshSection(), so the button follows a change of the map as well as
    // one of the section.
    fullscreen_->setVisible(model_->isExpanded() && model_->offersFullscreen());
    if (fullscreenMap_)
        fullscreenMap_->refresh();
}

// The contents come first, because the placement depends on the sizes they lead to.
void RouteMapSection::refreshOverlays()
{
    hint_->refresh();
    status_->refresh();
    placeOverlays();
}

// Fits the map to its box, then centres the hint at the top and the status at the foot. It works
// from the current sizes alone, so it can be called as often as needed.
void RouteMapSection::placeOverlays()
{
    map_->setGeometry(mapBox_->rect());
    const int w = mapBox_->width();
    // Leaves 8 on either side. The limit is set afresh on each pass, because the previous one may
    // have narrowed it to the room beside the picker.
    hint_->setMaximumWidth(std::max(0, w - 16));
    hint_->adjustSize();
    // The hint stays clear of the layer picker in the top right corner: beside
    // it when there is room (wrapped if need be), else under it.
    int x = (w - hint_->width()) / 2;
    int y = 8;
    const QWidget* picker = mapBox_->findChild<QWidget*>(QStringLiteral("layerPicker"));
    if (picker && picker->isVisibleTo(mapBox_)) {
        const QRect taken(picker->mapTo(mapBox_, QPoint()), picker->size());
        // In a box 600 wide with a hint of 300 and a picker starting at 440, x is 150 and 150 +
        // 300 + 8 = 458 passes 440. The room is 440 - 16 = 424, enough for the hint, which moves
        // to 8 + (424 - 300) / 2 = 70. With less than 200 of room it goes below the picker
        // instead.
        if (x + hint_->width() + 8 > taken.left()) {
            const int room = taken.left() - 16;
            if (room >= 200) {
                hint_->setMaximumWidth(room);
                hint_->adjustSize();
                x = 8 + (room - hint_->width()) / 2;
            } else {
                y = taken.bottom() + 8;
            }
        }
    }
    hint_->move(x, y);
    status_->setMaximumWidth(std::max(0, w - 20));
    status_->adjustSize();
    // In a box 400 high the status ends at 390. If the tile message is visible with its top at
    // 370, it ends at 362, so a status 40 high is moved to y = 322.
    int bottom = mapBox_->height() - 10;
    if (tileStatus_ && tileStatus_->isVisibleTo(mapBox_))
        bottom = std::min(bottom, tileStatus_->mapTo(mapBox_, QPoint()).y() - 8);
    status_->move((w - status_->width()) / 2, bottom - status_->height());
    // The overlays are siblings of the map, so they must be raised to be drawn over it and to
    // receive the clicks.
    hint_->raise();
    status_->raise();
}

// Only watches: the events still go on to their widgets. Placing the map can itself move the tile
// message and lead back here, but the map then already has the box's rectangle, so the second pass
// does not resize it again.
bool RouteMapSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mapBox_ && event->type() == QEvent::Resize)
        placeOverlays();
    if (watched == tileStatus_
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Move
            || event->type() == QEvent::Resize))
        placeOverlays();
    return QWidget::eventFilter(watched, event);
}

// Compares what the model asks for with what is there, so a repeated signal neither opens a second
// map nor closes one twice.
void RouteMapSection::refreshFullscreen()
{
    const bool shown = model_->fullscreenMap();
    if (shown && !fullscreenMap_)
        fullscreenMap_ = new RouteFullscreenMap(screen_, *model_, tiles_, window());
    else if (!shown && fullscreenMap_) {
        RouteFullscreenMap* leaving = fullscreenMap_;
        // Cleared before leave(), so that from here on fullscreenMap() answers none and a new
        // request makes a new map. The destructor no longer reaches the one that is leaving.
        fullscreenMap_ = nullptr;
        leaving->leave();
    }
}

} // namespace corvel
