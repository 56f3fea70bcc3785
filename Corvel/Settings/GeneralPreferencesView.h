#pragma once
// The "Général" pane: the default map layer, the two thresholds of pause
// detection, whether nearby photos start selected and the photo library. Every change goes to the
// user defaults at once; a change made elsewhere (the settings mirror) shows
// at once.

#include <QWidget>

#include "CorvelCore/Platform/Settings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QVBoxLayout;

namespace corvel {

class GeneralPreferencesView final : public QWidget {
    Q_OBJECT
public:
    explicit GeneralPreferencesView(Settings& defaults, QWidget* parent = nullptr);
    /// Puts the photo library's row ("Photothèque") in the photos section.
    void addPhotoLibraryRow(QWidget* row);
    /// Puts a section of its own below the others.
    void addSection(QWidget* section);

    /// "Durée minimale d'une pause : 5 min" for 5.
    static QString thresholdLabel(double minutes);
    /// "Rayon d'immobilité : 40 m" for 40.
    static QString radiusLabel(double meters);

private:
    void refresh();

    Settings& defaults_;
    QComboBox* layer_;
    QLabel* thresholdText_;
    QDoubleSpinBox* threshold_;
    QLabel* radiusText_;
    QDoubleSpinBox* radius_;
    QCheckBox* photos_;
    QVBoxLayout* photosLayout_;
    QVBoxLayout* layout_;
};

} // namespace corvel
