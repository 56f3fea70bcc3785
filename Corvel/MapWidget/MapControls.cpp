/*
 * Builds the controls laid over the map and keeps their look in step with the values they hold. A
 * choice in a menu or the popover is stored first, then shown through refresh(), and only then
 * signalled, so a listener that reads the control back finds the new value. The setters store and
 * refresh without a signal, so a host can push values in without an echo. The cluster listens to
 * its own layer menu to decide whether the slope button shows. Qt parentage owns the menus,
 * actions and popover parts, hence the plain pointers.
 */
#include "Corvel/MapWidget/MapControls.h"

#include <cmath>

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSlider>

#include "Corvel/Style/Icons.h"
#include "Corvel/Style/MenuText.h"
#include "CorvelMapKit/SlopeBand.h"

namespace corvel {

namespace {

// The length goes along because a string_view need not end in a null character.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Call it after setPopupMode(): the popupMode="2" rules match InstantPopup, and a style sheet does
// not by itself follow a property changed later. Focus keeps the button's size, since 1 of border
// and 6 of padding become 2 and 5, and on the menu side 1 and 18 become 2 and 17.
void styleAsMapButton(QToolButton& b)
{
    b.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b.setAutoRaise(false);
    // Light over the map whatever the desktop's palette, so dark text on it.
    b.setStyleSheet(QStringLiteral("QToolButton { padding: 6px; border-radius: 8px; background: rgba(246,246,246,0.92);"
                                   " border: 1px solid rgba(0,0,0,0.12); color: #1d1d1f; }"
                                   " QToolButton:disabled { color: #6e6e73; }"
                                   // The menu's arrow gets its own room, off the title.
                                   " QToolButton[popupMode=\"2\"] { padding-right: 18px; }"
                                   " QToolButton::menu-indicator { subcontrol-origin: padding;"
                                   " subcontrol-position: right center; right: 5px; }"
                                   // The style sheet takes the style's focus mark away: one of its own, in the
                                   // same room (a tool button takes the focus from the keyboard only).
                                   " QToolButton:focus { border: 2px solid palette(highlight); padding: 5px; }"
                                   " QToolButton[popupMode=\"2\"]:focus { padding-right: 17px; }"));
}

// A 12 × 12 swatch with corners of 2 points; clear without colour.
QPixmap swatch(std::optional<QColor> color, double dpr)
{
    // Sized in device pixels, then tagged with the ratio, so painting below is in points: at a
    // ratio of 2 the pixmap has 24 × 24 pixels and the rectangle is still 12 × 12.
    QPixmap pixmap(QSize(12, 12) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    if (color) {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(*color);
        p.drawRoundedRect(QRectF(0, 0, 12, 12), 2, 2);
    }
    return pixmap;
}

} // namespace

void CheckmarkLabel::apply(QAction& action, const QString& title, bool selected)
{
    // Only the current item is checkable, so that it alone carries the mark.
    action.setText(menuText(title));
    // Triggering the current item makes Qt uncheck it first; the refresh that follows the choice
    // comes through here and puts the mark back.
    action.setCheckable(selected);
    action.setChecked(selected);
}

QString opacityPercentText(double opacity)
{
    // arg() replaces only the numbered %1, so the last percent sign stays as text: 0.6 gives "60
    // %".
    return QStringLiteral("%1 %").arg(static_cast<long>(std::lround(opacity * 100)));
}

// Fills the menu once, one section per region in the order of regionOrder(); later changes only
// touch the texts and marks of these same actions.
LayerPicker::LayerPicker(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("layerPicker"));
    setAccessibleName(QStringLiteral("Fond de carte"));
    setPopupMode(QToolButton::InstantPopup);
    setIcon(Icons::named("square.stack.3d.up"));
    styleAsMapButton(*this);
    auto* menu = new QMenu(this);
    for (std::string_view region : regionOrder()) {
        menu->addSection(qtext(regionDisplayName(region)));
        for (MapLayer layer : allCases<MapLayer>()) {
            // The loop variable hides the function of the same name, hence the qualified call. The
            // slope map is left out here because it is laid over a base layer by its own control.
            if (corvel::region(layer) != region || layer == MapLayer::ignSlopes)
                continue;
            QAction* action = menu->addAction(menuText(displayName(layer)));
            connect(action, &QAction::triggered, this, [this, layer] {
                setLayer(layer);
                emit layerChosen(layer);
            });
            actions_.emplace_back(layer, action);
        }
    }
    setMenu(menu);
    refresh();
}

// Emits nothing, which lets the cluster call it from the picker's own signal without a loop.
void LayerPicker::setLayer(MapLayer layer)
{
    layer_ = layer;
    refresh();
}

QAction* LayerPicker::actionFor(MapLayer layer) const
{
    for (const auto& [l, a] : actions_)
        if (l == layer)
            return a;
    return nullptr;
}

// Goes over all items rather than the old and new one, so the mark is right whatever was current
// before. A layer without an item still gives the button its title and leaves no item marked.
void LayerPicker::refresh()
{
    setText(qtext(displayName(layer_)));
    for (const auto& [l, a] : actions_)
        CheckmarkLabel::apply(*a, qtext(displayName(l)), rawValue(l) == rawValue(layer_));
}

// Works like the layer menu but flat: one item per mode, with the handler storing the mode before
// it emits.
TrackColorControl::TrackColorControl(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("trackColorControl"));
    setAccessibleName(QStringLiteral("Couleur de la trace"));
    setPopupMode(QToolButton::InstantPopup);
    setIcon(Icons::named("paintpalette"));
    styleAsMapButton(*this);
    auto* menu = new QMenu(this);
    for (TrackColorMode mode : allCases<TrackColorMode>()) {
        QAction* action = menu->addAction(label(mode));
        connect(action, &QAction::triggered, this, [this, mode] {
            setMode(mode);
            emit modeChosen(mode);
        });
        actions_.emplace_back(mode, action);
    }
    setMenu(menu);
    refresh();
}

// Silent, so restoring a saved mode does not come back to the host as a choice by the user.
void TrackColorControl::setMode(TrackColorMode mode)
{
    mode_ = mode;
    refresh();
}

QAction* TrackColorControl::actionFor(TrackColorMode mode) const
{
    for (const auto& [m, a] : actions_)
        if (m == mode)
            return a;
    return nullptr;
}

void TrackColorControl::refresh()
{
    setText(QStringLiteral("Trace : ") + label(mode_));
    for (const auto& [m, a] : actions_)
        CheckmarkLabel::apply(*a, label(m), m == mode_);
}

// The initialisers use one another as parents, so the members must stay declared in this order:
// popover, toggle, slider row, then the slider and percentage inside the row. Qt::Popup makes the
// frame a window of its own that closes on a click outside it.
SlopeOverlayControl::SlopeOverlayControl(QWidget* parent)
    : QToolButton(parent), popover_(new QFrame(this, Qt::Popup)), toggle_(new QCheckBox(popover_)),
      sliderRow_(new QWidget(popover_)), slider_(new QSlider(Qt::Horizontal, sliderRow_)), percent_(new QLabel(sliderRow_))
{
    setObjectName(QStringLiteral("slopeOverlayControl"));
    setText(QStringLiteral("Pentes"));
    setToolTip(QStringLiteral("Superposer la carte des pentes IGN"));
    setAccessibleName(QStringLiteral("Pentes"));
    styleAsMapButton(*this);
    connect(this, &QToolButton::clicked, this, &SlopeOverlayControl::showPopover);

    popover_->setObjectName(QStringLiteral("slopePopover"));
    popover_->setFrameShape(QFrame::StyledPanel);
    // 230 for the content plus the 12 of margin on either side.
    popover_->setFixedWidth(230 + 24);
    auto* column = new QVBoxLayout(popover_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    toggle_->setText(QStringLiteral("Afficher les pentes"));
    QFont headline = toggle_->font();
    headline.setBold(true);
    toggle_->setFont(headline);
    column->addWidget(toggle_);

    auto* row = new QHBoxLayout(sliderRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new QLabel(sliderRow_);
    icon->setPixmap(Icons::named("triangle").pixmap(14, 14));
    row->addWidget(icon);
    // Whole percents; the lower end matches the 0.1 that refresh() clamps to.
    slider_->setRange(10, 100);
    slider_->setAccessibleName(QStringLiteral("Opacité des pentes"));
    row->addWidget(slider_, 1);
    percent_->setFixedWidth(38);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont caption = percent_->font();
    // Two points smaller than the default but never under 7: 13 becomes 11, 8 becomes 7. A font
    // sized in pixels reports -1 and so ends at 7 too.
    caption.setPointSizeF(std::max(7.0, caption.pointSizeF() - 2));
    caption.setStyleHint(QFont::Monospace);
    percent_->setFont(caption);
    row->addWidget(percent_);
    column->addWidget(sliderRow_);

    auto* divider = new QFrame(popover_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    for (SlopeBand band : {SlopeBand::d30_35, SlopeBand::d35_40, SlopeBand::d40_45, SlopeBand::above45}) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* swatchLabel = new QLabel(popover_);
        swatchLabel->setPixmap(swatch(color(band), devicePixelRatioF()));
        line->addWidget(swatchLabel);
        auto* name = new QLabel(label(band), popover_);
        QFont f = name->font();
        f.setPointSizeF(std::max(7.0, f.pointSizeF() - 2));
        name->setFont(f);
        line->addWidget(name, 1);
        column->addLayout(line);
    }

    // With the value stored before refresh(), the refresh sets the box to the state it already
    // has.
    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
        if (on == enabled_)
            return;
        enabled_ = on;
        refresh();
        emit enabledChanged(on);
    });
    // Connected after setRange() on purpose: raising the minimum to 10 moves the slider from 0 to
    // 10, and this handler would then store 0.1 over the default opacity of 0.6.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        const double o = v / 100.0;
        // Half a slider step. A stored 0.604 shows as 60, and the slider reporting 60 differs by
        // 0.004, so the finer value is kept; a real step of 0.01 passes.
        if (std::abs(o - opacity_) < 0.005)
            return;
        opacity_ = o;
        refresh();
        emit opacityChanged(o);
    });
    refresh();
}

// Takes the host's values without emitting, as refresh() blocks the signals of the toggle and the
// slider.
void SlopeOverlayControl::setValues(bool enabled, double opacity)
{
    enabled_ = enabled;
    opacity_ = opacity;
    refresh();
}

void SlopeOverlayControl::refresh()
{
    const QColor tint = enabled_ ? QColor(255, 149, 0) : palette().color(QPalette::PlaceholderText);
    setIcon(Icons::named("triangle.fill", tint));
    QPalette p = palette();
    p.setColor(QPalette::ButtonText, tint);
    setPalette(p);
    // Without the blockers a value the slider cannot show would be overwritten: 0.05 sets it to
    // 10, whose signal would store 0.1 and tell the host of a change nobody made.
    const QSignalBlocker b1(toggle_), b2(slider_);
    toggle_->setChecked(enabled_);
    slider_->setValue(static_cast<int>(std::lround(std::clamp(opacity_, 0.1, 1.0) * 100)));
    percent_->setText(opacityPercentText(opacity_));
    // Disables the slider along with the row, so the opacity can be changed by hand only while the
    // overlay is on.
    sliderRow_->setEnabled(enabled_);
    // Faded to 0.4 while the overlay is off, still readable.
    QPalette rowPalette = popover_->palette();
    if (!enabled_)
        rowPalette.setColor(QPalette::Disabled, QPalette::WindowText,
                            QColor::fromRgbF(0, 0, 0, 0.4f));
    // Built from the popover's palette on each refresh, so the faded colour is gone once the
    // overlay is on again.
    sliderRow_->setPalette(rowPalette);
}

// The size is settled first because the position depends on it. The popover is centred under the
// button with a gap of 4: a button 100 wide and a popover of 254 give an x of 50 - 127 = -77, so
// it starts 77 left of the button.
void SlopeOverlayControl::showPopover()
{
    popover_->adjustSize();
    const QPoint below = mapToGlobal(QPoint(width() / 2 - popover_->width() / 2, height() + 4));
    popover_->move(below);
    popover_->show();
}

MapFullscreenButton::MapFullscreenButton(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("mapFullscreenButton"));
    setToolTip(QStringLiteral("Carte en plein écran"));
    setAccessibleName(QStringLiteral("Carte en plein écran"));
    const QIcon icon = Icons::named("arrow.up.left.and.arrow.down.right");
    // Without an icon the button would be blank, so a character stands in for it.
    if (icon.isNull())
        setText(QStringLiteral("⤢"));
    setIcon(icon);
    setStyleSheet(QStringLiteral("QToolButton { padding: 7px; border-radius: 8px; background: rgba(246,246,246,0.92);"
                                 " border: 1px solid rgba(0,0,0,0.12); color: #1d1d1f; }"
                                 " QToolButton:focus { border: 2px solid palette(highlight); padding: 6px; }"));
}

// The host may add one widget of its own at the end; the layout makes the cluster its parent, and
// null adds nothing.
MapControlCluster::MapControlCluster(Qt::Orientation axis, QWidget* trailing, QWidget* parent)
    : QWidget(parent), box_(new QBoxLayout(QBoxLayout::LeftToRight, this)), layers_(new LayerPicker(this)),
      colors_(new TrackColorControl(this)), slope_(new SlopeOverlayControl(this))
{
    setObjectName(QStringLiteral("mapControlCluster"));
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(8);
    box_->addWidget(layers_);
    box_->addWidget(colors_);
    box_->addWidget(slope_);
    if (trailing)
        box_->addWidget(trailing);
    setAxis(axis);
    // The picker has already updated itself when this arrives; the cluster's setter repeats that
    // harmlessly and then settles the slope button.
    connect(layers_, &LayerPicker::layerChosen, this, &MapControlCluster::setLayer);
    // Applies the picker's default layer, so the slope button is right before any choice is made.
    setLayer(layers_->layer());
}

void MapControlCluster::setAxis(Qt::Orientation axis)
{
    // Only the direction changes, so the axis can be switched at any time with the widgets and
    // their order kept.
    box_->setDirection(axis == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// Hosts should set the layer here rather than on the picker, whose setter is silent and would
// leave the slope button as it was. Once hidden, that button takes no room in the row.
void MapControlCluster::setLayer(MapLayer layer)
{
    layers_->setLayer(layer);
    // The slope map exists over France only; its own setting stays as it was.
    slope_->setVisible(isIGN(layer));
}

} // namespace corvel
