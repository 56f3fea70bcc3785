/*
 * Shows the map, a loading page or an empty page, and floats a header, a shade and bottom controls
 * over them. User actions in either control cluster go to the model's setters; the model's signals
 * come back to the refresh methods, which read its values anew and gather the map's share in
 * `inputs_`. `refresh` picks the page and the visible overlays, then `placeOverlays` positions
 * them by hand and tells the map how much edge to keep free. The export alert and the model's
 * error text follow each other: a text opens the alert, and closing it clears the text.
 */
#include "Corvel/Map/MapOverviewView.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

constexpr double shadeHeight = 96;

/// Black at 28 % at the top to clear at the bottom; clicks go through to the map.
class TopShade final : public QWidget {
public:
    explicit TopShade(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("mapOverviewTopShade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        // 28 % of 255 is 71.4, hence an alpha of 71.
        g.setColorAt(0, QColor(0, 0, 0, 71));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(rect(), g);
    }
};

QFont calloutFont() { return Style::systemFont(QApplication::font().pointSizeF() + 1); }

} // namespace

MapOverviewView::MapOverviewView(std::unique_ptr<MapOverviewModel> model, std::vector<ActivitySummary> activities,
                                 std::function<void(Uuid)> onSelect, QWidget* parent)
    : QWidget(parent), model_(std::move(model))
{
    setObjectName(QStringLiteral("mapOverview"));
    setWindowTitle(QStringLiteral("Carte d'ensemble"));
    area_ = new QStackedWidget(this);

    loading_ = new QWidget(area_);
    loading_->setObjectName(QStringLiteral("mapOverviewLoading"));
    auto* loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->setSpacing(8);
    loadingLayout->addStretch(1);
    auto* spinner = new QProgressBar(loading_);
    // An empty range puts QProgressBar in its busy state, which shows activity without a
    // percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    loadingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingText_ = new QLabel(loading_);
    loadingText_->setObjectName(QStringLiteral("mapOverviewLoadingText"));
    loadingText_->setFont(calloutFont());
    loadingText_->setAlignment(Qt::AlignCenter);
    Style::setTextColor(*loadingText_, Style::secondaryColor(loadingText_->palette()));
    loadingLayout->addWidget(loadingText_);
    loadingLayout->addStretch(1);
    area_->addWidget(loading_);

    map_ = new TrackMapView(std::move(onSelect), {}, area_);
    map_->setObjectName(QStringLiteral("mapOverviewMap"));
    area_->addWidget(map_);

    auto* empty = new ContentUnavailableView("map", QStringLiteral("Aucune trace à afficher"), QString(), area_);
    empty->setObjectName(QStringLiteral("mapOverviewEmpty"));
    empty->titleLabel().setObjectName(QStringLiteral("mapOverviewEmptyTitle"));
    empty_ = empty;
    emptyText_ = &empty->descriptionLabel();
    emptyText_->setObjectName(QStringLiteral("mapOverviewEmptyText"));
    area_->addWidget(empty_);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("mapOverviewHeader"));
    auto* headerLayout = new QHBoxLayout(header_);
    headerLayout->setContentsMargins(8, 8, 8, 8);
    headerLayout->setSpacing(12);
    count_ = new QLabel(header_);
    count_->setObjectName(QStringLiteral("mapOverviewCount"));
    count_->setStyleSheet(QStringLiteral("QLabel { padding: 4px 8px; border-radius: 11px; color: #5f5f64;"
                                         " background: rgba(246,246,246,0.88); border: 1px solid rgba(0,0,0,0.10); }"));
    headerLayout->addWidget(count_, 0, Qt::AlignVCenter);
    auto* fullscreen = new MapFullscreenButton(header_);
    connect(fullscreen, &QToolButton::clicked, this, [this] { model_->requestFullscreen(); });
    headerCluster_ = new MapControlCluster(Qt::Horizontal, fullscreen, header_);
    headerLayout->addWidget(headerCluster_, 0, Qt::AlignVCenter);
    bindCluster(*headerCluster_);

    shade_ = new TopShade(this);
    bottomCluster_ = new MapControlCluster(Qt::Horizontal, nullptr, this);
    bottomCluster_->setObjectName(QStringLiteral("mapOverviewBottomControls"));
    bindCluster(*bottomCluster_);

    connect(model_.get(), &MapOverviewModel::tracksChanged, this, &MapOverviewView::refreshTracks);
    connect(model_.get(), &MapOverviewModel::loadingChanged, this, &MapOverviewView::refresh);
    connect(model_.get(), &MapOverviewModel::countersChanged, this, &MapOverviewView::refresh);
    connect(model_.get(), &MapOverviewModel::fullscreenChanged, this, &MapOverviewView::refresh);
    connect(model_.get(), &MapOverviewModel::layerChanged, this, [this] {
        refreshControls();
        refreshMapInputs();
    });
    connect(model_.get(), &MapOverviewModel::settingsChanged, this, [this] {
        refreshControls();
        refreshMapInputs();
    });
    connect(model_.get(), &MapOverviewModel::exportErrorChanged, this, &MapOverviewView::followExportError);

    // The map gets the address of the model's own proxy, the one `exportPNG` asks for the visible
    // rectangle.
    inputs_.proxy = &model_->proxy();
    model_->setSavePanel(std::make_shared<FileDialogSavePanel>(this));
    // The widget isn't shown yet, so export requests are ignored until `showEvent` turns them on.
    model_->setOnScreen(false);
    // `layerChanged` is sent only if the stored layer differs from the model's initial one, so the
    // controls are filled explicitly afterwards.
    model_->restoreLayer();
    refreshControls();
    // The load starts inside this call and its first counter signal already runs `refresh`, so the
    // widgets and connections must exist by now.
    model_->setActivities(std::move(activities));
    refresh();
}

MapOverviewView::~MapOverviewView() = default;

void MapOverviewView::setTileSource(TrackMapView::TileSource source)
{
    // Copies the servers and the session before the next statement moves `source` away; in the
    // other order the exporter could get emptied values.
    model_->setExportEnvironment({source.servers, {source.session, {}}});
    map_->setTileSource(std::move(source));
}

// Both clusters drive the same model, whose signals then update both, so a choice made in one also
// shows in the other.
void MapOverviewView::bindCluster(MapControlCluster& cluster)
{
    connect(cluster.layerPicker(), &LayerPicker::layerChosen, this, [this](MapLayer l) { model_->setLayer(l); });
    connect(cluster.colorControl(), &TrackColorControl::modeChosen, this,
            [this](TrackColorMode m) { model_->setTrackColorMode(m); });
    connect(cluster.slopeControl(), &SlopeOverlayControl::enabledChanged, this,
            [this](bool on) { model_->setSlopeOverlayEnabled(on); });
    connect(cluster.slopeControl(), &SlopeOverlayControl::opacityChanged, this,
            [this](double o) { model_->setSlopeOverlayOpacity(o); });
}

QWidget* MapOverviewView::currentArea() const { return area_->currentWidget(); }

// Fills the hidden cluster as well: `refresh` swaps the clusters when full screen changes but
// doesn't set their values.
void MapOverviewView::refreshControls()
{
    for (MapControlCluster* c : {headerCluster_, bottomCluster_}) {
        c->setLayer(model_->layer());
        c->colorControl()->setMode(model_->trackColorMode());
        c->slopeControl()->setValues(model_->slopeOverlayEnabled(), model_->slopeOverlayOpacity());
    }
}

// `tracksChanged` arrives when the load flag is already off, so `refresh` finds the map or empty
// area and, for the map, passes these tracks on.
void MapOverviewView::refreshTracks()
{
    // The map takes the new list once per load, not once per track.
    inputs_.tracks = model_->tracks();
    refresh();
}

// Layer and opacity are read at each call, so a change made while another page was showing reaches
// the map when `refresh` brings it in.
void MapOverviewView::refreshMapInputs()
{
    // The map view is brought in only once there are tracks to show, so its
    // handle stays empty until then.
    if (model_->area() != MapOverviewModel::Area::map)
        return;
    inputs_.layer = model_->layer();
    inputs_.slopeOverlayOpacity = model_->mapSlopeOpacity();
    map_->apply(inputs_);
}

void MapOverviewView::refresh()
{
    loadingText_->setText(model_->loadingText());
    emptyText_->setText(model_->emptyDescription());
    switch (model_->area()) {
    case MapOverviewModel::Area::loading:
        area_->setCurrentWidget(loading_);
        break;
    case MapOverviewModel::Area::map:
        area_->setCurrentWidget(map_);
        refreshMapInputs();
        break;
    case MapOverviewModel::Area::empty:
        area_->setCurrentWidget(empty_);
        break;
    }
    const bool fullscreen = model_->isFullscreen();
    // Looks at the tracks held, not at the page: during a reload the header keeps showing the
    // previous count over the loading page.
    const bool hasTracks = !model_->tracks().empty();
    count_->setText(model_->countText());
    header_->setVisible(!fullscreen && hasTracks);
    shade_->setVisible(fullscreen);
    bottomCluster_->setVisible(fullscreen && hasTracks);
    // Comes last because the count's text decides the header's size, and the overlays' visibility
    // decides the map's insets.
    placeOverlays();
}

void MapOverviewView::placeOverlays()
{
    area_->setGeometry(rect());
    // A map too narrow for the header's row (a laptop at scale 2) stacks its
    // controls rather than running them past its left edge.
    const auto fit = [this](Qt::Orientation axis) {
        headerCluster_->setAxis(axis);
        // Measured now, not at the next layout pass.
        headerCluster_->layout()->activate();
        headerCluster_->updateGeometry();
        header_->layout()->activate();
        header_->resize(header_->sizeHint());
    };
    fit(Qt::Horizontal);
    // The row is tried first on each call, so a widened window gets it back. A header 420 wide in
    // a widget of 400 is stacked.
    if (header_->width() > width())
        fit(Qt::Vertical);
    header_->move(width() - header_->width(), 0);
    shade_->setGeometry(0, 0, width(), static_cast<int>(shadeHeight));
    bottomCluster_->adjustSize();
    // Centred, 12 above the bottom edge: in a widget of 800 by 600, controls of 300 by 40 land at
    // x 250, y 548.
    bottomCluster_->move((width() - bottomCluster_->width()) / 2, height() - 12 - bottomCluster_->height());
    // Each raise puts its widget on top, so this order leaves the shade above the map but below
    // the header and the controls.
    shade_->raise();
    header_->raise();
    bottomCluster_->raise();

    // The header and the bottom controls sit over the map: a fit keeps the
    // tracks clear of them, not merely of the map's edge.
    constexpr double clearance = 16;
    EdgeInsets insets = EdgeInsets::all(TrackMapView::fitInsets);
    // `isHidden` tells what `setVisible` asked for even while the window itself isn't shown, when
    // `isVisible` would be false. `bottom()` is the last row inside, hence the 1: a header 48 high
    // ends at 47 and needs 48 + 16 = 64.
    if (!header_->isHidden())
        insets.top = std::max(insets.top, header_->geometry().bottom() + 1 + clearance);
    // Measured from the widget's lower edge: controls starting at y 548 in a height of 600 need 52
    // + 16 = 68.
    if (!bottomCluster_->isHidden())
        insets.bottom = std::max(insets.bottom, height() - bottomCluster_->geometry().top() + clearance);
    map_->setFitInsets(insets);
}

void MapOverviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void MapOverviewView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    model_->setOnScreen(true);
    // The settings watcher doesn't cover the default layer, so a layer stored elsewhere while this
    // view was hidden is picked up here.
    model_->restoreLayer();
    placeOverlays();
}

void MapOverviewView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The model still receives the window's export signal while the view is hidden; this makes it
    // ignore the request.
    model_->setOnScreen(false);
}

void MapOverviewView::followExportError()
{
    const QString text = model_->exportError();
    if (text.isNull()) {
        if (alert_) {
            alert_->hide();
            // This may run inside the alert's own `finished` signal, through `clearExportError`,
            // so the box is deleted later and not while it is still emitting.
            alert_->deleteLater();
            alert_ = nullptr;
        }
        return;
    }
    if (alert_) {
        // Another failure while the alert is open replaces its text instead of stacking a second
        // box.
        alert_->setText(text);
        return;
    }
    alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Export PNG"), text, QMessageBox::NoButton, this);
    alert_->setObjectName(QStringLiteral("mapExportAlert"));
    alert_->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // Keeps a "<" in the failure's text from being read as markup.
    alert_->setTextFormat(Qt::PlainText);
    alert_->setWindowModality(Qt::WindowModal);
    // The button and any other dismissal clear the text.
    connect(alert_, &QMessageBox::finished, this, [this] { model_->clearExportError(); });
    // `open` returns at once, unlike `exec`, so `exportPNG` can go on to `endExport` while the
    // alert stays up.
    alert_->open();
}

} // namespace corvel
