/*
 * Lets the user place and describe one point on an activity's track, in a dialog built around a
 * single ActivityPoiEditorModel. The input controls write into the model, and its changed signal
 * leads back to the refresh() of both the dialog and the chart, which redraw from it; the name
 * field has a signal of its own. Loading starts at the first show, and the stacked area stays on
 * its loading page until the model reports that it is loaded. The result leaves through onSave and
 * a cancellation through onCancel, callbacks the host sets.
 */
#include "Corvel/Activity/ActivityPoiEditor.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Track/POIRules.h"

namespace corvel {

namespace {

// The parent supplies the palette as well as the ownership, so it must not be null.
QLabel* poiSymbolLabel(std::string_view symbol, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::named(symbol, Style::secondaryColor(parent->palette())).pixmap(14, 14));
    return label;
}

} // namespace

// ---- The profile

PoiProfileChart::PoiProfileChart(ActivityPoiEditorModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("poiProfileChart"));
    setFixedHeight(110);
    setCursor(Qt::CrossCursor);
    connect(&model_, &ActivityPoiEditorModel::changed, this, &PoiProfileChart::refresh);
    refresh();
}

void PoiProfileChart::refresh()
{
    const ElevationProfile& p = model_.profile();
    // The points' address and count stand for the profile's identity, so a mere change of position
    // skips the rebuild; this relies on the points not being edited in place. The last test
    // catches content whose having a curve disagrees with the profile having at least two points.
    if (p.data() != builtFrom_ || p.size() != builtCount_ || renderer_.content().series.empty() != (p.size() < 2)) {
        builtFrom_ = p.data();
        builtCount_ = p.size();
        ChartContent c;
        c.font = Style::captionFont();
        c.foreground = palette().color(QPalette::WindowText);
        c.secondary = Style::secondaryColor(palette());
        c.y.visible = false;
        c.x.grid = false;
        c.x.visible = p.size() >= 2;
        if (p.size() >= 2) {
            const double lo = p.front().distanceFromStart / 1000;
            // The floor of 0.001 km keeps the scale from having zero width when the first and last
            // points share a distance.
            const double hi = std::max(p.back().distanceFromStart / 1000, lo + 0.001);
            double altLo = p.front().altitude, altHi = p.front().altitude;
            std::vector<QPointF> points;
            points.reserve(p.size());
            for (const auto& q : p) {
                altLo = std::min(altLo, q.altitude);
                altHi = std::max(altHi, q.altitude);
                points.emplace_back(q.distanceFromStart / 1000, q.altitude);
            }
            // The margin is 8 % of the altitude range but at least 5, so a flat track still gets
            // some height. Altitudes from 200 to 300 give a margin of 8 and a scale of 192 to 308;
            // from 200 to 220, 8 % is only 1.6, so the scale runs from 195 to 225.
            const double pad = std::max(5.0, (altHi - altLo) * 0.08);
            c.x.scale = ChartScale(lo, hi);
            c.y.scale = ChartScale(altLo - pad, altHi + pad);
            // The distance axis: start and end.
            c.x.ticks = {{lo, QStringLiteral("0 km")}, {hi, QString::fromStdString(POIRules::readout(hi * 1000))}};
            const QColor tint = Style::tintColor(palette());
            ChartSeries area;
            area.kind = ChartSeries::Kind::area;
            // The area takes a copy and must come first, because the line below moves the same
            // vector away.
            area.points = points;
            area.color = tint;
            area.opacity = 0.15;
            // The fill goes down to the lower edge of the scale; an altitude of zero may lie far
            // outside it.
            area.base = altLo - pad;
            ChartSeries line;
            line.kind = ChartSeries::Kind::line;
            line.points = std::move(points);
            line.color = tint;
            line.width = 1.5;
            c.series = {std::move(area), std::move(line)};
        }
        renderer_.setContent(std::move(c));
    }
    // The rule is set on every refresh, outside the rebuild, and converted from metres to the
    // axis's kilometres. With fewer than two points there is no curve to set it against.
    if (p.size() >= 2)
        renderer_.setRules({{Qt::Vertical, model_.meters() / 1000, QColor(255, 149, 0), 1, 2, false}});
    else
        renderer_.setRules({});
    update();
}

// Maps linearly from the scale to the plot, the inverse of place(). With a scale of 0 to 10 km and
// a plot starting at x = 40 and 400 wide, 2.5 km gives 40 + 0.25 * 400 = 140. A scale without
// width gives the left edge.
double PoiProfileChart::positionOfKilometres(double kilometres) const
{
    const QRectF plot = renderer_.plotRect(QRectF(rect()));
    const ChartScale& s = renderer_.content().x.scale;
    const double span = s.hi() - s.lo();
    return span > 0 ? plot.left() + (kilometres - s.lo()) / span * plot.width() : plot.left();
}

void PoiProfileChart::place(QPointF position)
{
    const ElevationProfile& p = model_.profile();
    if (p.empty() || width() <= 0)
        return;
    // Not clamped to the plot: beyond either end, the model's rule takes the track's end.
    const QRectF plot = renderer_.plotRect(QRectF(rect()));
    const ChartScale& s = renderer_.content().x.scale;
    // With a 0 to 10 km scale on a plot starting at x = 40 and 400 wide, a click at x = 20 gives
    // -0.5 km, which is passed on as it is. A profile of a single point has no scale to invert, so
    // any click takes that point's distance.
    const double km = p.size() >= 2 && plot.width() > 0
                          ? s.lo() + (position.x() - plot.left()) / plot.width() * (s.hi() - s.lo())
                          : p.front().distanceFromStart / 1000;
    model_.setPositionFromChart(km);
}

void PoiProfileChart::mousePressEvent(QMouseEvent* event) { place(event->position()); }

void PoiProfileChart::mouseMoveEvent(QMouseEvent* event)
{
    // Without mouse tracking, Qt sends moves only while a button is held; this test leaves out
    // drags with another button.
    if (event->buttons() & Qt::LeftButton)
        place(event->position());
}

void PoiProfileChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    renderer_.paint(painter, QRectF(rect()), devicePixelRatioF());
}

// ---- The sheet

ActivityPoiEditor::ActivityPoiEditor(ActivityDetailModel& screen, std::optional<TrackPOI> poi, PoiLookups lookups,
                                     std::optional<TrackMapView::TileSource> tiles, QWidget* parent)
    : QDialog(parent), model_(std::make_unique<ActivityPoiEditorModel>(screen, std::move(poi), std::move(lookups)))
{
    setObjectName(QStringLiteral("poiEditor"));
    setWindowTitle(model_->title());
    setWindowModality(Qt::WindowModal);
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* title = new QLabel(model_->title(), this);
    title->setObjectName(QStringLiteral("poiEditorTitle"));
    QFont headline = font();
    headline.setPointSizeF(headline.pointSizeF() + 1);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    column->addWidget(title);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("poiNameField"));
    name_->setPlaceholderText(QStringLiteral("Nom (ex. Col d'Izoard)"));
    name_->setAccessibleName(QStringLiteral("Nom"));
    // Only the user's typing emits textEdited, so a name put in by setText() below does not come
    // back to the model as an edit.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setName(text); });
    row->addWidget(name_, 1);
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("poiKindPicker"));
    kind_->setAccessibleName(QStringLiteral("Type"));
    // Each item carries its enum value as data, and both the handler below and refresh() go
    // through that value, so the order of the items has no meaning.
    for (TrackPOI::Kind k : allCases<TrackPOI::Kind>())
        kind_->addItem(Icons::named(symbolName(k)), QString::fromUtf8(displayName(k).data(),
                                                                      static_cast<qsizetype>(displayName(k).size())),
                       static_cast<int>(k));
    kind_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Only a choice by the user emits activated, so setCurrentIndex() in refresh() does not write
    // back to the model.
    connect(kind_, &QComboBox::activated, this,
            [this](int index) { model_->setKind(static_cast<TrackPOI::Kind>(kind_->itemData(index).toInt())); });
    row->addWidget(kind_);
    suggest_ = new QPushButton(Icons::named("wand.and.stars"), QStringLiteral("Suggérer"), this);
    suggest_->setObjectName(QStringLiteral("poiSuggestButton"));
    suggest_->setToolTip(QStringLiteral("Propose un nom d'après la position (ville la plus proche, col ou sommet connu)"));
    // Push buttons in a dialog are auto-default unless told otherwise and would take over the
    // Enter key when focused; turned off here and on "Annuler", Enter in the name field goes to
    // "Valider".
    suggest_->setAutoDefault(false);
    connect(suggest_, &QPushButton::clicked, this, [this] { model_->suggestName(); });
    // While a name is looked for, the button shows a small progress indicator
    // in place of its label, at the same width.
    suggest_->setMinimumWidth(suggest_->sizeHint().width());
    suggestBusy_ = new QProgressBar(suggest_);
    suggestBusy_->setObjectName(QStringLiteral("poiSuggestProgress"));
    // An empty range makes Qt show a busy animation instead of a share of work done.
    suggestBusy_->setRange(0, 0);
    suggestBusy_->setTextVisible(false);
    suggestBusy_->setFixedHeight(6);
    auto* inButton = new QHBoxLayout(suggest_);
    inButton->setContentsMargins(12, 0, 12, 0);
    inButton->addWidget(suggestBusy_, 1, Qt::AlignVCenter);
    suggestBusy_->hide();
    row->addWidget(suggest_);
    column->addLayout(row);
    suggestNote_ = new QLabel(this);
    suggestNote_->setObjectName(QStringLiteral("poiSuggestNote"));
    suggestNote_->setWordWrap(true);
    suggestNote_->setFont(Style::captionFont());
    suggestNote_->hide();
    column->addWidget(suggestNote_);

    area_ = new QStackedWidget(this);
    loading_ = new QLabel(QStringLiteral("Chargement du parcours…"), area_);
    // The member is a plain QWidget pointer, hence the cast back to the label just created.
    static_cast<QLabel*>(loading_)->setAlignment(Qt::AlignCenter);
    loading_->setMinimumHeight(320);
    area_->addWidget(loading_);
    placeholder_ = new ContentUnavailableView("map", QStringLiteral("Tracé indisponible"),
                                              QStringLiteral("Impossible de charger le parcours de cette activité."),
                                              area_);
    placeholder_->setObjectName(QStringLiteral("poiTrackPlaceholder"));
    placeholder_->setMinimumHeight(200);
    area_->addWidget(placeholder_);
    track_ = new QWidget(area_);
    auto* trackColumn = new QVBoxLayout(track_);
    trackColumn->setContentsMargins(0, 0, 0, 0);
    trackColumn->setSpacing(10);
    map_ = new TrackMapView({}, {}, track_);
    map_->setObjectName(QStringLiteral("poiMap"));
    map_->setFixedHeight(240);
    if (tiles)
        map_->setTileSource(*tiles);
    // The base layer is chosen over the map; the choice lives with the sheet.
    layers_ = new LayerPicker(map_);
    // A layout set on the map itself lays the picker over it, and the stretch below holds it in
    // the top right corner.
    auto* overMap = new QVBoxLayout(map_);
    overMap->setContentsMargins(8, 8, 8, 8);
    overMap->addWidget(layers_, 0, Qt::AlignTop | Qt::AlignRight);
    overMap->addStretch(1);
    connect(layers_, &LayerPicker::layerChosen, this, [this](MapLayer layer) { model_->setLayer(layer); });
    trackColumn->addWidget(map_);
    // The chart keeps a reference to the model, which this dialog owns.
    chart_ = new PoiProfileChart(*model_, track_);
    trackColumn->addWidget(chart_);
    auto* readout = new QHBoxLayout;
    readout->setSpacing(6);
    readout->addWidget(poiSymbolLabel("location", track_));
    position_ = new QLabel(track_);
    position_->setObjectName(QStringLiteral("poiPosition"));
    readout->addWidget(position_);
    readout->addSpacing(10);
    altitudeIcon_ = poiSymbolLabel("mountain.2", track_);
    readout->addWidget(altitudeIcon_);
    altitude_ = new QLabel(track_);
    altitude_->setObjectName(QStringLiteral("poiAltitude"));
    readout->addWidget(altitude_);
    readout->addStretch(1);
    trackColumn->addLayout(readout);
    area_->addWidget(track_);
    column->addWidget(area_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,70);"));
    column->addWidget(divider);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    cancel_->setObjectName(QStringLiteral("poiCancelButton"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &ActivityPoiEditor::reject);
    buttons->addWidget(cancel_);
    validate_ = new QPushButton(QStringLiteral("Valider"), this);
    validate_->setObjectName(QStringLiteral("poiValidateButton"));
    validate_->setDefault(true);
    connect(validate_, &QPushButton::clicked, this, [this] {
        // Nothing here closes the dialog; without a callback the click has no effect, and the
        // commit is not even asked for.
        if (model_->canCommit() && onSave)
            onSave(model_->commit());
    });
    buttons->addWidget(validate_);
    column->addLayout(buttons);

    connect(model_.get(), &ActivityPoiEditorModel::changed, this, &ActivityPoiEditor::refresh);
    connect(model_.get(), &ActivityPoiEditorModel::nameChanged, this, [this] {
        // While the user types, both texts are equal already; setting the text again would move
        // the cursor to the end of the field.
        if (name_->text() != model_->name())
            name_->setText(model_->name());
    });
    refresh();
}

// The model is destroyed as a member before the QWidget base deletes the child widgets, so the
// chart must not use its model reference while being destroyed.
ActivityPoiEditor::~ActivityPoiEditor() = default;

void ActivityPoiEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Showing the dialog again after it was hidden must not load a second time.
    if (!started_) {
        started_ = true;
        model_->load();
    }
}

// With onCancel set, the base class is not called and the dialog stays open until the host acts;
// without it, the usual rejection applies.
void ActivityPoiEditor::reject()
{
    // Escape and "Annuler" alike: the host closes the sheet.
    if (onCancel)
        onCancel();
    else
        QDialog::reject();
}

// Compares the selected page rather than visibility, so the answer holds even before the dialog is
// on screen.
bool ActivityPoiEditor::showsTrack() const { return area_->currentWidget() == track_; }

bool ActivityPoiEditor::showsPlaceholder() const { return area_->currentWidget() == placeholder_; }

void ActivityPoiEditor::refresh()
{
    const ActivityPoiEditorModel& m = *model_;
    if (!m.isLoaded())
        area_->setCurrentWidget(loading_);
    else
        area_->setCurrentWidget(m.hasTrack() ? track_ : placeholder_);
    // findData() returns -1 for a kind without an item, which leaves the picker with no selection.
    const int index = kind_->findData(static_cast<int>(m.kind()));
    if (index != kind_->currentIndex())
        kind_->setCurrentIndex(index);
    suggest_->setEnabled(m.canSuggest());
    // isVisibleTo() tells whether the bar would show if the button did, so the comparison also
    // works while the dialog is hidden, when isVisible() would be false. Label and icon are
    // touched only when the state flips.
    if (suggestBusy_->isVisibleTo(suggest_) != m.isSuggesting()) {
        suggest_->setText(m.isSuggesting() ? QString() : QStringLiteral("Suggérer"));
        suggest_->setIcon(m.isSuggesting() ? QIcon() : Icons::named("wand.and.stars"));
        suggestBusy_->setVisible(m.isSuggesting());
    }
    suggestNote_->setText(m.suggestionNote());
    suggestNote_->setVisible(!m.suggestionNote().isEmpty());
    layers_->setLayer(m.layer());
    validate_->setEnabled(m.canCommit());
    position_->setText(QString::fromStdString(POIRules::readout(m.meters())));
    const std::optional<double> altitude = m.altitudeAt(m.meters());
    // Not every position has an altitude; icon and text then disappear together.
    altitudeIcon_->setVisible(altitude.has_value());
    altitude_->setVisible(altitude.has_value());
    if (altitude)
        altitude_->setText(QString::fromStdString(POIRules::altitudeText(*altitude)));
    // refreshMap() reads the points and dereferences the resolver, so it is called only once there
    // is a track.
    if (m.hasTrack())
        refreshMap();
}

void ActivityPoiEditor::refreshMap()
{
    const ActivityPoiEditorModel& m = *model_;
    // An empty list marks the first call; later ones reuse the line, which assumes that the track
    // stays the same for the life of the dialog.
    if (lines_.empty()) {
        TrackLine line;
        line.coordinates.reserve(m.points().size());
        for (const TrackPoint& p : m.points())
            line.coordinates.push_back({p.latitude, p.longitude});
        lines_.push_back(std::move(line));
    }
    TrackMapView::Inputs in;
    in.tracks = lines_;
    in.layer = m.layer();
    const auto at = m.resolver()->coordinate(m.meters());
    in.pin = Coordinate{at.latitude, at.longitude};
    // Flag and trigger are the same at each call, so between two refreshes only the pin and the
    // layer can differ for the map.
    in.fitsOnce = true;
    in.fitTrigger = std::string("poi");
    map_->apply(in);
}

} // namespace corvel
