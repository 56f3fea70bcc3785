/*
 * Shows one activity's profile by following its model. The setters pass the host's metric and mode
 * to the model, whose signals come back to two slots: refreshSeries copies the new series into the
 * chart and refreshes the panel, then refresh picks the page and the state of the generation
 * button. refresh also runs alone when loading, generation or the message changes. The tab owns
 * the model, while the panel holds a plain reference to it. The order of the stacked pages must
 * match the Page enum, because page numbers are converted by a cast.
 */
#include "Corvel/Charts/ElevationProfileTab.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "Corvel/Charts/ProfilePanel.h"
#include "Corvel/Charts/ProfileTabModel.h"
#include "Corvel/Charts/SlopeProfileChart.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Profile/ProfileTexts.h"

namespace corvel {

namespace {

const QString noAltitudeText = QStringLiteral("La trace ne contient pas de données d'altitude.");

// Primary text gets a default-constructed, invalid QColor: the row asks for no colour of its own.
QColor rowColor(const InfoRow& row, const QPalette& palette)
{
    switch (row.tone) {
    case TextTone::primary: return {};
    case TextTone::secondary: return Style::secondaryColor(palette);
    case TextTone::colored: return toQColor(row.color);
    }
    return {};
}

/// One frame of the small spinner of the generation button: an open ring turned by `step` twelfths.
QIcon spinnerFrame(int step, qreal devicePixelRatio)
{
    constexpr int side = 14;
    // The pixmap has 14 × 14 logical points but is allocated in device pixels, 28 × 28 at a ratio
    // of 2, so the ring stays sharp.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 90), 2));
    // The inset leaves room for the pen: half of its width of 2 falls outside the ring, so the
    // stroke runs from 0.5 to 13.5 within the 14 points.
    const QRectF ring(1.5, 1.5, side - 3, side - 3);
    p.drawEllipse(ring);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign turns
    // the arc clockwise. Step 3 gives -1440, a start at -90 degrees, and the arc spans 100
    // degrees.
    p.drawArc(ring, -step * 30 * 16, 100 * 16);
    p.end();
    // The button is disabled while it turns: the same frame, not a greyed one.
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

} // namespace

ElevationProfileTab::ElevationProfileTab(std::unique_ptr<ProfileTabModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model))
{
    setObjectName(QStringLiteral("elevationProfileTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    // Loading.
    auto* loading = new QWidget(pages_);
    auto* lv = new QVBoxLayout(loading);
    lv->addStretch(1);
    auto* spinner = new QProgressBar(loading);
    // An empty range puts the bar in its busy state, which shows activity without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    lv->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(QStringLiteral("Chargement du profil…"), loading);
    loadingText->setObjectName(QStringLiteral("loadingText"));
    Style::setTextColor(*loadingText, Style::secondaryColor(loadingText->palette()));
    lv->addWidget(loadingText, 0, Qt::AlignHCenter);
    lv->addStretch(1);
    // Pages are added in the order of the Page enum: loading 0, noAltitude 1, noSpeed 2, panel 3.
    // A page inserted elsewhere would make refresh show the wrong one.
    pages_->addWidget(loading);

    auto* missing = new QWidget(pages_);
    auto* mv = new QVBoxLayout(missing);
    mv->addStretch(1);
    noAltitude_ = new ContentUnavailableView("chart.xyaxis.line", QStringLiteral("Pas d'altitude"), noAltitudeText,
                                             missing);
    noAltitude_->setObjectName(QStringLiteral("noAltitude"));
    // The vertical maximum keeps the message at its natural height, so the button stays right
    // under it and the two stretches share the spare room.
    noAltitude_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    mv->addWidget(noAltitude_);
    generate_ = new QPushButton(Icons::named("mountain.2", QColor(Qt::white)),
                                QStringLiteral("Générer le profil altimétrique"), missing);
    generate_->setObjectName(QStringLiteral("generateElevationButton"));
    generate_->setAccessibleName(QStringLiteral("Générer le profil altimétrique"));
    generate_->setDefault(true);
    {
        // The prominent style: the tint filled behind white text.
        QPalette p = generate_->palette();
        p.setColor(QPalette::Button, Style::tintColor(p));
        p.setColor(QPalette::ButtonText, Qt::white);
        generate_->setPalette(p);
    }
    mv->addWidget(generate_, 0, Qt::AlignHCenter);
    mv->addStretch(1);
    pages_->addWidget(missing);
    // The returned task is dropped on purpose of the call: a QCoro task starts at once and runs on
    // without its handle.
    connect(generate_, &QPushButton::clicked, this, [this] { model_->generateElevation(); });
    generateSpinner_ = new QTimer(this);
    generateSpinner_->setObjectName(QStringLiteral("generationSpinner"));
    generateSpinner_->setInterval(80);
    connect(generateSpinner_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees close the circle, and at 80 ms each a full turn takes 960 ms.
        spinnerStep_ = (spinnerStep_ + 1) % 12;
        generate_->setIcon(spinnerFrame(spinnerStep_, devicePixelRatioF()));
    });

    auto* noSpeed = new ContentUnavailableView(
        "speedometer", QStringLiteral("Pas de vitesse"),
        QStringLiteral("La trace n'a pas d'horodatage exploitable pour calculer la vitesse."), pages_);
    noSpeed->setObjectName(QStringLiteral("noSpeed"));
    pages_->addWidget(noSpeed);

    // The panel reads the model in its own constructor, so model_ must be set by then, which the
    // initialiser list ensures.
    panel_ = new ProfilePanel(*model_, pages_);
    pages_->addWidget(panel_);

    SlopeProfileChart& c = panel_->chart();
    // The callback reads mode, metric and activity type at hover time, so it stays valid when the
    // host changes them.
    c.setTooltip([this](const SlopeHoverSample& s) {
        ChartTooltip tip;
        tip.title = QString::fromStdString(ProfileTexts::hoverTitle(s, model_->mode(), model_->activityType()));
        for (const InfoRow& row : ProfileTexts::hoverRows(s, model_->metric(), model_->mode(), model_->activityType()))
            tip.rows.push_back({QString::fromStdString(row.label), QString::fromStdString(row.value),
                                rowColor(row, palette())});
        return tip;
    });

    connect(model_.get(), &ProfileTabModel::isLoadingChanged, this, &ElevationProfileTab::refresh);
    connect(model_.get(), &ProfileTabModel::isGeneratingElevationChanged, this, &ElevationProfileTab::refresh);
    connect(model_.get(), &ProfileTabModel::elevationMessageChanged, this, &ElevationProfileTab::refresh);
    connect(model_.get(), &ProfileTabModel::seriesChanged, this, &ElevationProfileTab::refreshSeries);
    connect(model_.get(), &ProfileTabModel::highlightCleared, this, [this] { chart().clearHighlight(); });
    // The model emits on changes alone, so the starting state has to be pulled in once by hand.
    refreshSeries();
}

// Defined here because destroying the unique_ptr needs the complete ProfileTabModel, which the
// header just declares. The model goes before the child widgets do, so the panel must not read it
// while being destroyed.
ElevationProfileTab::~ElevationProfileTab() = default;

SlopeProfileChart& ElevationProfileTab::chart() const { return panel_->chart(); }

void ElevationProfileTab::setMetric(ProfileMetric metric) { model_->setMetric(metric); }
void ElevationProfileTab::setMode(ProfileMode mode) { model_->setMode(mode); }

void ElevationProfileTab::setOnSelectRange(std::function<void(double, double)> callback)
{
    // The callback is stored first and the chart gets a wrapper that looks it up at each
    // selection. An empty callback is passed on as an empty one, so the chart does not hold a
    // wrapper around nothing.
    onSelectRange_ = std::move(callback);
    if (!onSelectRange_) {
        chart().setOnSelectRange({});
        return;
    }
    // The samples of a sailing activity carry nautical miles: back to metres.
    chart().setOnSelectRange([this](double lo, double hi) {
        const double k = ProfileDerivation::isSailing(model_->activityType()) ? 1.852 : 1.0;
        if (onSelectRange_)
            onSelectRange_(lo * k, hi * k);
    });
}

// Points and distances are copied into vectors of their own, so the geometry need not outlive the
// call.
void ElevationProfileTab::setTrackFocus(TrackFocus* focus, const TrackGeometry& geometry)
{
    std::vector<Coordinate> coordinates;
    coordinates.reserve(geometry.points().size());
    for (const TrackPoint& p : geometry.points())
        coordinates.push_back({p.latitude, p.longitude});
    chart().setTrackFocus(focus, std::move(coordinates),
                          std::vector<double>(geometry.distances().begin(), geometry.distances().end()));
}

ElevationProfileTab::Page ElevationProfileTab::page() const
{
    return static_cast<Page>(pages_->currentIndex());
}

// Can be called at any time and as often as needed. Loading is tested first because the profile is
// still a default one until the model has been given its first.
void ElevationProfileTab::refresh()
{
    const ProfileTabModel& m = *model_;
    Page p = Page::panel;
    if (m.isLoading())
        p = Page::loading;
    else if (m.metric() == ProfileMetric::altitude && !m.profile().hasAltitude)
        p = Page::noAltitude;
    else if (m.metric() == ProfileMetric::speed && !m.profile().hasSpeed)
        p = Page::noSpeed;
    // An outcome message from the last generation replaces the standard text; an empty one brings
    // that text back.
    noAltitude_->setDescription(m.elevationMessage().isEmpty() ? noAltitudeText : m.elevationMessage());
    generate_->setEnabled(!m.isGeneratingElevation());
    generate_->setText(m.isGeneratingElevation() ? QStringLiteral("Calcul de l'altitude…")
                                                 : QStringLiteral("Générer le profil altimétrique"));
    // The running timer tells what the button shows now, so the icon changes just at the start and
    // the end of a generation. Other calls in between, such as the one for a cleared message, do
    // not throw the spinner back to step 0.
    if (m.isGeneratingElevation() != generateSpinner_->isActive()) {
        if (m.isGeneratingElevation()) {
            spinnerStep_ = 0;
            // The first frame is set by hand, as the timer delivers its first one after 80 ms.
            generate_->setIcon(spinnerFrame(spinnerStep_, devicePixelRatioF()));
            generateSpinner_->start();
        } else {
            generateSpinner_->stop();
            generate_->setIcon(Icons::named("mountain.2", QColor(Qt::white)));
        }
    }
    pages_->setCurrentIndex(static_cast<int>(p));
}

// On a first load this runs before the model leaves its loading state, so the chart is already
// filled when the page changes.
void ElevationProfileTab::refreshSeries()
{
    const ProfileTabModel& m = *model_;
    const ProfileChartData& d = m.chart();
    SlopeProfileChartData series;
    series.area = d.areaPoints;
    series.line = d.linePoints;
    series.styleScale = d.styleScale;
    series.hover = d.hoverSamples;
    // Without this the heart rate line and ticks stay empty. The panel's legend asks the same
    // question of the model, so curve and legend agree.
    if (m.showsHeartRate()) {
        series.hrLine = d.hrLine;
        series.hrTicks = ProfileChartBuilder::heartRateTicks(d, m.mode());
    }
    series.xDomainHi = d.xDomainHi;
    const ClosedRange y = ProfileChartBuilder::yDomain(d);
    series.yDomainLo = y.lo;
    series.yDomainHi = y.hi;
    series.xAxisLabel = QString::fromStdString(d.xAxisLabel);
    series.yAxisLabel = QString::fromStdString(ProfileTexts::yAxisLabel(m.metric(), m.activityType()));
    chart().setData(std::move(series));
    panel_->refresh();
    // The page may depend on the new profile too, for instance on whether it has altitudes or
    // speeds.
    refresh();
}

} // namespace corvel
