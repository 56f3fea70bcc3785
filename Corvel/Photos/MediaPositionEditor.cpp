/*
 * Shows where a photo or video sits along a track and lets the user move it by dragging on the
 * elevation profile or with the alignment buttons. Input goes to the model, not to the widgets:
 * the chart and the buttons call it, and its changed signal brings the sheet back through
 * refresh(), which reads the whole state again. The sheet and its chart hold the model by
 * reference, so it must outlive them. "Valider" and "Annuler" only run the callbacks given to the
 * constructor; closing the sheet is left to these.
 */
#include "Corvel/Photos/MediaPositionEditor.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvel/Photos/MediaPositionEditorModel.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

// One colour for the chosen position's rule, the warning and the label of a manual placement, so
// they read as related.
const QColor markerOrange(255, 149, 0);

/// A symbol and a text side by side; the text label is returned, its row is its parent.
QLabel* markerSymbolLabel(std::string_view symbol, QWidget* parent, const QColor& color)
{
    // The row owns both labels. Callers place and hide the row through parentWidget(); hiding only
    // the text would leave its symbol behind.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* icon = new QLabel(row);
    icon->setPixmap(Icons::named(symbol, color).pixmap(QSize(14, 14), parent->devicePixelRatioF()));
    layout->addWidget(icon);
    auto* text = new QLabel(row);
    layout->addWidget(text);
    return text;
}

QPixmap roundedThumbnail(const QImage& image, qreal ratio)
{
    const int side = 56;
    // Sized in device pixels and drawn in logical ones: at a ratio of 2 the pixmap has 112 by 112
    // pixels, yet the code below still works in a square of 56.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, side, side), 6, 6);
    // No picture yet, or none at all: a tinted square keeps the header's place filled. Returning
    // here also avoids scaling an empty size.
    if (image.isNull()) {
        QColor fill = Style::secondaryColor();
        fill.setAlphaF(0.18f);
        p.fillPath(shape, fill);
        return pixmap;
    }
    p.setClipPath(shape);
    // Covers the square without distortion: a 1600 by 1200 image becomes about 74.7 by 56, starts
    // at x = -9.3, and the clip set above trims the overhang.
    const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(side, side), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled.width(), scaled.height()), image);
    return pixmap;
}

} // namespace

// ---- The chart

MediaPositionChart::MediaPositionChart(MediaPositionEditorModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("mediaPositionChart"));
    setFixedHeight(110);
    setCursor(Qt::SizeHorCursor);
    setToolTip(QStringLiteral("Glisser pour placer sur le parcours"));
    // Gives the renderer its content before the first paint.
    refresh();
}

void MediaPositionChart::refresh()
{
    const QColor tint = Style::tintColor(palette());
    ChartContent content;
    content.font = Style::captionFont();
    content.foreground = palette().color(QPalette::WindowText);
    content.secondary = Style::secondaryColor(palette());
    // The axis is in kilometres while the model counts in metres. The floor of 0.001 keeps the
    // scale from collapsing to zero width when the track has no length.
    const double km = std::max(model_.totalDistance() / 1000, 0.001);
    content.x.scale = ChartScale(0, km);
    content.x.grid = false;
    // Range used when there is no profile: the rules still need a valid vertical scale to be drawn
    // on.
    double lo = 0, hi = 1;
    const ElevationProfile& profile = model_.profile();
    if (!profile.empty()) {
        lo = hi = profile.front().altitude;
        for (const ElevationProfilePoint& p : profile) {
            lo = std::min(lo, p.altitude);
            hi = std::max(hi, p.altitude);
        }
        // Leaves 10% of air above and below, at least 5: altitudes from 200 to 300 give 190 to
        // 310, and a flat track at 200 gives 195 to 205 instead of an empty range.
        const double pad = std::max(5.0, (hi - lo) * 0.1);
        lo -= pad;
        hi += pad;
    }
    content.y.scale = ChartScale(lo, hi);
    content.y.visible = false;
    content.y.grid = false;
    if (!profile.empty()) {
        ChartSeries area;
        area.kind = ChartSeries::Kind::area;
        area.color = tint;
        area.opacity = 0.15;
        // The fill goes down to the padded lower bound, the bottom of the scale, rather than to
        // altitude zero, which may lie far outside it.
        area.base = lo;
        ChartSeries line;
        line.kind = ChartSeries::Kind::line;
        line.color = tint;
        line.width = 1.5;
        // Both series take the same points, so the line follows the upper edge of the fill
        // exactly.
        for (const ElevationProfilePoint& p : profile) {
            area.points.emplace_back(p.distanceFromStart / 1000, p.altitude);
            line.points.emplace_back(p.distanceFromStart / 1000, p.altitude);
        }
        content.series = {std::move(area), std::move(line)};
    }
    renderer_.setContent(std::move(content));
    // The time and GPS rules exist only when the model has such a position; the chosen position
    // always has one. The list is rebuilt in full, so a rule whose position vanished goes away
    // too.
    std::vector<ChartRule> rules;
    if (const auto t = model_.timeMeters())
        rules.push_back({Qt::Vertical, *t / 1000, Style::secondaryColor(palette()), 1, 1, true});
    if (const auto g = model_.gpsMeters())
        rules.push_back({Qt::Vertical, *g / 1000, QColor(142, 142, 147), 1, 1, true});
    rules.push_back({Qt::Vertical, model_.meters() / 1000, markerOrange, 1, 2, false});
    renderer_.setRules(std::move(rules));
    update();
}

void MediaPositionChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    renderer_.paint(p, QRectF(rect()), devicePixelRatioF());
}

// Turns a widget x into a value on the kilometre axis. The rectangle must be the one paintEvent()
// draws into, otherwise the rule would land beside the cursor.
void MediaPositionChart::dragAt(double x) { model_.dragTo(renderer_.xValueAt(QRectF(rect()), x)); }

void MediaPositionChart::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragAt(event->position().x());
}

void MediaPositionChart::mouseMoveEvent(QMouseEvent* event)
{
    // A move event reports no single button, so the held ones are tested. Mouse tracking is off by
    // default, so moves arrive only during a drag.
    if (event->buttons() & Qt::LeftButton)
        dragAt(event->position().x());
}

// ---- The sheet

MediaPositionEditor::MediaPositionEditor(MediaPositionEditorModel& model, std::optional<TrackMapView::TileSource> tiles,
                                         std::function<void(std::optional<double>)> onSave,
                                         std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), model_(model), onSave_(std::move(onSave)), onCancel_(std::move(onCancel))
{
    setObjectName(QStringLiteral("mediaPositionEditor"));
    setWindowTitle(QStringLiteral("Position sur le parcours"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    thumbnail_ = new QLabel(this);
    thumbnail_->setObjectName(QStringLiteral("mediaPositionThumbnail"));
    thumbnail_->setFixedSize(56, 56);
    header->addWidget(thumbnail_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Position sur le parcours"), this);
    QFont headline = title->font();
    headline.setPointSizeF(headline.pointSizeF() + 1);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    titles->addWidget(title);
    takenAt_ = new QLabel(this);
    takenAt_->setObjectName(QStringLiteral("mediaPositionTakenAt"));
    takenAt_->setFont(Style::captionFont());
    Style::setTextColor(*takenAt_, Style::secondaryColor(palette()));
    titles->addWidget(takenAt_);
    warning_ = markerSymbolLabel("exclamationmark.triangle.fill", this, markerOrange);
    warning_->setObjectName(QStringLiteral("mediaPositionWarning"));
    QFont caption2 = Style::captionFont();
    caption2.setPointSizeF(caption2.pointSizeF() - 1);
    warning_->setFont(caption2);
    Style::setTextColor(*warning_, markerOrange);
    // Adds the row, not the label, so that symbol and text move and hide together.
    titles->addWidget(warning_->parentWidget());
    header->addLayout(titles);
    header->addStretch(1);
    column->addLayout(header);

    stack_ = new QStackedWidget(this);
    loading_ = new QWidget(stack_);
    loading_->setMinimumHeight(320);
    {
        auto* l = new QVBoxLayout(loading_);
        auto* bar = new QProgressBar(loading_);
        // An empty range makes the bar a busy indicator, as no progress figure is known.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedSize(120, 6);
        l->addWidget(bar, 0, Qt::AlignCenter);
    }
    stack_->addWidget(loading_);

    content_ = new QWidget(stack_);
    auto* body = new QVBoxLayout(content_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);
    map_ = new TrackMapView({}, {}, content_);
    map_->setObjectName(QStringLiteral("mediaPositionMap"));
    // Without a tile source given, the map keeps the one it starts with.
    if (tiles)
        map_->setTileSource(*tiles);
    map_->setFixedHeight(240);
    body->addWidget(map_);
    chart_ = new MediaPositionChart(model_, content_);
    body->addWidget(chart_);

    auto* info = new QHBoxLayout;
    info->setSpacing(16);
    QFont callout = font();
    callout.setPointSizeF(callout.pointSizeF() - 1);
    callout.setStyleHint(QFont::Monospace);
    const QColor text = palette().color(QPalette::WindowText);
    distance_ = markerSymbolLabel("location", content_, text);
    distance_->setObjectName(QStringLiteral("mediaPositionDistance"));
    time_ = markerSymbolLabel("clock", content_, text);
    time_->setObjectName(QStringLiteral("mediaPositionTime"));
    altitude_ = markerSymbolLabel("mountain.2", content_, text);
    altitude_->setObjectName(QStringLiteral("mediaPositionAltitude"));
    // The labels share one font, and their rows go into the layout so that refresh() can hide a
    // figure together with its symbol.
    for (QLabel* l : {distance_, time_, altitude_}) {
        l->setFont(callout);
        info->addWidget(l->parentWidget());
    }
    info->addStretch(1);
    mode_ = new QLabel(content_);
    mode_->setObjectName(QStringLiteral("mediaPositionMode"));
    mode_->setFont(Style::captionFont());
    info->addWidget(mode_);
    body->addLayout(info);

    auto* aligns = new QHBoxLayout;
    aligns->setSpacing(10);
    alignTime_ = new QPushButton(QStringLiteral("Aligner sur l'heure"), content_);
    alignTime_->setObjectName(QStringLiteral("mediaPositionAlignTime"));
    connect(alignTime_, &QPushButton::clicked, this, [this] { model_.alignOnTime(); });
    alignGps_ = new QPushButton(QStringLiteral("Aligner sur le GPS"), content_);
    alignGps_->setObjectName(QStringLiteral("mediaPositionAlignGps"));
    connect(alignGps_, &QPushButton::clicked, this, [this] { model_.alignOnGps(); });
    reset_ = new QPushButton(QStringLiteral("Réinitialiser (auto)"), content_);
    reset_->setObjectName(QStringLiteral("mediaPositionReset"));
    // Like the two buttons before it, this only changes the model; the labels and the marker
    // follow through refresh().
    connect(reset_, &QPushButton::clicked, this, [this] { model_.resetToAuto(); });
    for (QPushButton* b : {alignTime_, alignGps_, reset_}) {
        QFont small = b->font();
        small.setPointSizeF(small.pointSizeF() - 1);
        b->setFont(small);
        aligns->addWidget(b);
    }
    aligns->addStretch(1);
    body->addLayout(aligns);
    stack_->addWidget(content_);

    unavailable_ = new ContentUnavailableView("map", QStringLiteral("Tracé indisponible"),
                                              QStringLiteral("Impossible de charger le parcours de cette activité."),
                                              stack_);
    unavailable_->setMinimumHeight(200);
    stack_->addWidget(unavailable_);
    column->addWidget(stack_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,70);"));
    column->addWidget(divider);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    cancel_->setObjectName(QStringLiteral("mediaPositionCancel"));
    // Does not call reject(): the owner decides what happens to the sheet. An empty callback is
    // allowed, and the button then does nothing.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onCancel_)
            onCancel_();
    });
    buttons->addWidget(cancel_);
    save_ = new QPushButton(QStringLiteral("Valider"), this);
    save_->setObjectName(QStringLiteral("mediaPositionSave"));
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, [this] {
        // The result is read at the moment of the click, so it reflects the last drag or
        // alignment. It is optional and is passed on as it is, even when empty.
        if (onSave_)
            onSave_(model_.result());
    });
    buttons->addWidget(save_);
    column->addLayout(buttons);

    // Connected last, because refresh() touches nearly all the widgets built above. The direct
    // call then shows the state the model already has, which may be loading, loaded or without a
    // track.
    connect(&model_, &MediaPositionEditorModel::changed, this, &MediaPositionEditor::refresh);
    refresh();
}

QWidget* MediaPositionEditor::body() const { return stack_->currentWidget(); }

// Brings the sheet in line with the model. It may run any number of times, for instance during a
// drag, so it sets values rather than adding to them; only the track's geometry is kept between
// calls.
void MediaPositionEditor::refresh()
{
    thumbnail_->setPixmap(roundedThumbnail(model_.thumbnail(), devicePixelRatioF()));
    const QString taken = model_.takenAtText();
    takenAt_->setText(taken);
    takenAt_->setVisible(!taken.isEmpty());
    const QString warning = model_.gpsWarningText();
    warning_->setText(warning);
    // Hides the row, so the warning triangle disappears along with the text.
    warning_->parentWidget()->setVisible(!warning.isEmpty());

    // Loading is tested first: a track that has not arrived yet must not be announced as
    // unavailable.
    if (!model_.loaded()) {
        stack_->setCurrentWidget(loading_);
    } else if (!model_.showsTrack()) {
        stack_->setCurrentWidget(unavailable_);
    } else {
        stack_->setCurrentWidget(content_);
        // The points are converted once, at the first refresh with a track, and reused, so that a
        // drag does not copy the whole track at each step. Points changed in the model afterwards
        // are not picked up here.
        if (!tracksBuilt_) {
            tracksBuilt_ = true;
            TrackLine line;
            line.activityType = model_.activityType();
            line.coordinates.reserve(model_.points().size());
            for (const TrackPoint& p : model_.points())
                line.coordinates.push_back({p.latitude, p.longitude});
            // The lines the photo may be placed on: no stray fix drawn to.
            line.lines = model_.lines();
            tracks_ = {std::move(line)};
        }
        TrackMapView::Inputs in;
        in.tracks = tracks_;
        in.layer = model_.layer();
        in.pin = model_.positionCoordinate();
        // The photo marker uses the same coordinate as the pin, so both move together. Without a
        // coordinate the map gets neither.
        if (const auto at = model_.positionCoordinate()) {
            PhotoMapItem item;
            item.id = QString::fromStdString(model_.asset().localIdentifier);
            item.coordinate = *at;
            item.image = model_.thumbnail();
            item.isVideo = model_.asset().mediaType == PhotoMediaType::video;
            in.photos = {std::move(item)};
        }
        in.fitsOnce = false;
        map_->apply(in);
        // The chart is not connected to the model itself; its rules move only because of this
        // call.
        chart_->refresh();
        distance_->setText(model_.distanceText());
        const QString time = model_.timeText();
        time_->setText(time);
        // An empty text means the figure is unknown at this position, so its symbol goes too.
        time_->parentWidget()->setVisible(!time.isEmpty());
        const QString altitude = model_.altitudeText();
        altitude_->setText(altitude);
        altitude_->parentWidget()->setVisible(!altitude.isEmpty());
        mode_->setText(model_.modeText());
        // Orange marks a manual placement, grey an automatic one. The colour is set in both cases,
        // so it returns to grey after a reset.
        Style::setTextColor(*mode_, model_.manual() ? markerOrange : Style::secondaryColor(palette()));
        // Same conditions as the chart's two rules: an alignment is offered only when its target
        // is drawn.
        alignTime_->setVisible(model_.timeMeters().has_value());
        alignGps_->setVisible(model_.gpsMeters().has_value());
        reset_->setEnabled(model_.canReset());
    }
    // Rows shown or hidden above change the height needed. The width stays at the fixed 560.
    adjustSize();
}

} // namespace corvel
