/*
 * Shows four stored preferences in editable controls and writes the user's edits straight back.
 * Settings flow in through `refresh`, which runs once during construction and again whenever the
 * settings watch fires; edits flow out through the slots connected after that first run. `refresh`
 * blocks the controls' signals, so that showing a value isn't taken for an edit and stored again.
 * The two pause labels are written on both paths, as they repeat the number of the box beside
 * them.
 */
#include "Corvel/Settings/GeneralPreferencesView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLocale>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "Corvel/Settings/PaneText.h"
#include "CorvelQt/SettingsWatch.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelMapKit/MapLayer.h"

namespace corvel {

namespace {

// The whole-number part of a stored value; what is no finite whole number
// within range reads as its nearest bound (0 for not a number).
QString wholeNumber(double value)
{
    // Tested first because NaN fails both comparisons below and would reach the integer cast,
    // which is undefined for it.
    if (std::isnan(value))
        return QStringLiteral("0");
    // Cuts toward zero rather than rounding: 5.9 reads as 5 and -5.9 as -5.
    const double truncated = std::trunc(value);
    // The largest qint64, 2^63 - 1, has no exact double and becomes 2^63, one too many for the
    // cast. That is why the test below is `>=`: a value equal to the limit must not be cast.
    // Infinities are caught by the same two tests.
    constexpr double limit = static_cast<double>(std::numeric_limits<qint64>::max());
    if (truncated >= limit)
        return QString::number(std::numeric_limits<qint64>::max());
    if (truncated <= -limit)
        return QString::number(std::numeric_limits<qint64>::min());
    return QString::number(static_cast<qint64>(truncated));
}

// Makes a box with one decimal; `name` becomes both the object name and the name a screen reader
// gives. The box holds its value within the range, so a stored number outside it is displayed as
// the nearest bound.
QDoubleSpinBox* stepper(double minimum, double maximum, double step, const char* name)
{
    auto* box = new QDoubleSpinBox;
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setDecimals(1);
    // A decimal point, as every other figure of the program is written.
    box->setLocale(QLocale::c());
    box->setObjectName(QString::fromUtf8(name));
    box->setAccessibleName(QString::fromUtf8(name));
    return box;
}

} // namespace

QString GeneralPreferencesView::thresholdLabel(double minutes)
{
    // The minutes are cut to a whole number, so with 7.5 in the box the label says 7.
    return QStringLiteral("Durée minimale d'une pause : ") + wholeNumber(minutes) + QStringLiteral(" min");
}

QString GeneralPreferencesView::radiusLabel(double meters)
{
    return QStringLiteral("Rayon d'immobilité : ") + wholeNumber(meters) + QStringLiteral(" m");
}

GeneralPreferencesView::GeneralPreferencesView(Settings& defaults, QWidget* parent)
    : QWidget(parent), defaults_(defaults)
{
    auto* layout = new QVBoxLayout(this);
    layout_ = layout;

    auto* map = new QGroupBox(QStringLiteral("Carte"));
    auto* mapForm = new QFormLayout(map);
    layer_ = new QComboBox;
    layer_->setObjectName(QStringLiteral("defaultMapLayer"));
    layer_->setAccessibleName(QStringLiteral("Couche carte par défaut"));
    // Every layer but the slope map, which only ever serves as an overlay.
    for (const MapLayer choice : allCases<MapLayer>()) {
        if (choice == MapLayer::ignSlopes)
            continue;
        const std::string_view name = displayName(choice);
        const std::string_view value = rawValue(choice);
        // The display name is what the user reads; the raw value travels as item data, and it is
        // what gets stored and what `refresh` searches for.
        layer_->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                        QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    }
    mapForm->addRow(QStringLiteral("Couche carte par défaut"), layer_);
    layout->addWidget(map);

    auto* pauses = new QGroupBox(QStringLiteral("Métriques — détection des pauses"));
    auto* pauseLayout = new QVBoxLayout(pauses);
    // Takes the label by reference to the pointer, so the call fills the member itself. The label
    // stays blank until `refresh` writes it, and its stretch of 1 pushes the box to the right
    // edge.
    const auto addStepperRow = [&](QLabel*& text, QDoubleSpinBox* box) {
        auto* row = new QHBoxLayout;
        text = new QLabel;
        row->addWidget(text, 1);
        row->addWidget(box);
        pauseLayout->addLayout(row);
    };
    threshold_ = stepper(1, 60, 1, "pauseThresholdMinutes");
    addStepperRow(thresholdText_, threshold_);
    thresholdText_->setObjectName(QStringLiteral("pauseThresholdLabel"));
    radius_ = stepper(10, 150, 5, "pauseRadiusMeters");
    addStepperRow(radiusText_, radius_);
    radiusText_->setObjectName(QStringLiteral("pauseRadiusLabel"));
    pauseLayout->addWidget(PaneText::caption(QStringLiteral(
        "Un arrêt est une pause si l'on reste dans ce rayon pendant au moins cette durée (robuste au tremblement "
        "GPS ; les arrêts brefs — feu rouge, photo — sont ignorés).")));
    layout->addWidget(pauses);

    auto* photosBox = new QGroupBox(QStringLiteral("Photos"));
    auto* photosLayout = new QVBoxLayout(photosBox);
    photos_ = new QCheckBox(QStringLiteral("Photos sélectionnées par défaut"));
    photos_->setObjectName(QStringLiteral("photosSelectedByDefault"));
    photosLayout->addWidget(photos_);
    photosLayout->addWidget(PaneText::caption(QStringLiteral(
        "À la première mise en relation d'une activité avec des photos proches (±30 min), elles sont affichées par "
        "défaut. Décochez pour qu'elles soient masquées tant que vous ne les sélectionnez pas.")));
    layout->addWidget(photosBox);
    // Kept so that `addPhotoLibraryRow` can append to this group later.
    photosLayout_ = photosLayout;
    // This stretch must stay the last item of the layout: `addSection` counts on it.
    layout->addStretch(1);

    // Runs before the connections and needs every control above to exist.
    refresh();

    // Only the user's own changes are written; a stored value outside the
    // choices stays as it is until the user picks one.
    connect(layer_, &QComboBox::activated, this, [this](int index) {
        // `activated` comes from a pick by the user, not from `setCurrentIndex`, so selecting an
        // entry in code stores nothing.
        defaults_.set(PreferenceKeys::defaultMapLayer, layer_->itemData(index).toString().toStdString());
    });
    // The value is stored with its decimal, while the label shows its whole part.
    connect(threshold_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        defaults_.set(PreferenceKeys::pauseThresholdMinutes, value);
        thresholdText_->setText(thresholdLabel(value));
    });
    connect(radius_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        defaults_.set(PreferenceKeys::pauseRadiusMeters, value);
        radiusText_->setText(radiusLabel(value));
    });
    connect(photos_, &QCheckBox::toggled, this, [this](bool on) { defaults_.set(PreferenceKeys::photosSelectedByDefault, on); });

    // The watched names are the four settings `refresh` reads; a setting added to the pane belongs
    // in both places.
    new SettingsWatch(defaults_,
                      {PreferenceKeys::defaultMapLayer.name, PreferenceKeys::photosSelectedByDefault.name,
                       PreferenceKeys::pauseThresholdMinutes.name, PreferenceKeys::pauseRadiusMeters.name},
                      [this] { refresh(); }, this);
}

void GeneralPreferencesView::addPhotoLibraryRow(QWidget* row) { photosLayout_->addWidget(row); }

// Inserts just before the trailing stretch. With three groups and the stretch the count is 4, so
// the first section goes in at index 3 and the next at 4: sections appear in the order they were
// added.
void GeneralPreferencesView::addSection(QWidget* section) { layout_->insertWidget(layout_->count() - 1, section); }

void GeneralPreferencesView::refresh()
{
    // Setting a value would otherwise run the slots above. A stored threshold of 90 is clamped to
    // 60 by its box, and without the blocker that 60 would overwrite the 90. The blockers release
    // at the end of the function.
    const QSignalBlocker blockLayer(layer_);
    const QSignalBlocker blockThreshold(threshold_);
    const QSignalBlocker blockRadius(radius_);
    const QSignalBlocker blockPhotos(photos_);

    const QString layer = QString::fromStdString(defaults_.value(PreferenceKeys::defaultMapLayer));
    // A stored layer that isn't among the choices gives -1 from `findData`, which leaves the combo
    // box with nothing selected.
    layer_->setCurrentIndex(layer_->findData(layer));

    const double threshold = defaults_.value(PreferenceKeys::pauseThresholdMinutes);
    threshold_->setValue(threshold);
    // Written by hand because the blocked signal can't do it, and from the stored value rather
    // than the box's: with 90 stored the label says 90 while the box shows 60.
    thresholdText_->setText(thresholdLabel(threshold));
    const double radius = defaults_.value(PreferenceKeys::pauseRadiusMeters);
    radius_->setValue(radius);
    radiusText_->setText(radiusLabel(radius));

    photos_->setChecked(defaults_.value(PreferenceKeys::photosSelectedByDefault));
}

} // namespace corvel
