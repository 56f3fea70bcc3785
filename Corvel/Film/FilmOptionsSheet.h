#pragma once
// The form of a film's options before it is made: quality, format, the
// inserts' transition, the map layer, the destination, and three places for
// the caller's own controls (a header, toggles, an extra block under the
// caption). It keeps no value: every control reads and writes the caller's
// bindings, and its buttons call the caller's actions; `refresh` shows the
// bindings again after a change.

#include <QDialog>

#include <functional>

#include "CorvelMapKit/MapLayer.h"
#include "video/Film/FilmFormats.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace corvel {

class LayerPicker;

template <typename T>
struct FilmBinding {
    std::function<T()> get;
    std::function<void(T)> set;
};

struct FilmOptionsContent {
    QString title;
    FilmBinding<VideoQuality> quality;
    FilmBinding<VideoFormat> format;
    FilmBinding<MediaTransition> transition;
    FilmBinding<MapLayer> mapLayer;
    FilmBinding<bool> publish;
    QString caption;
    std::function<void()> onReset; ///< none: no "Réinitialiser"
    std::function<void()> onCancel;
    std::function<void()> onGenerate;
    QWidget* header = nullptr;
    QWidget* toggles = nullptr;
    QWidget* extra = nullptr;
    /// The product web site's name on the publication segment.
    QString siteName = QStringLiteral("Corvel");
    /// Whether the web storage can take a publication, asked at each refresh.
    std::function<bool()> publishingConfigured = [] { return false; };
    /// The warning said while it cannot, naming what is missing.
    std::function<QString()> notConfiguredText = [] { return QString(); };
};

class FilmOptionsSheet : public QDialog {
    Q_OBJECT

public:
    FilmOptionsSheet(FilmOptionsContent content, QWidget* parent = nullptr);

    /// Shows the bindings' values again.
    void refresh();
    QSize sizeHint() const override;

    QComboBox* qualityPicker() const noexcept { return quality_; }
    QComboBox* formatPicker() const noexcept { return format_; }
    QComboBox* transitionPicker() const noexcept { return transition_; }
    LayerPicker* layerPicker() const noexcept { return layer_; }
    QToolButton* fileSegment() const noexcept { return file_; }
    QToolButton* publishSegment() const noexcept { return site_; }
    QLabel* storageWarning() const noexcept { return warning_; }
    QPushButton* resetButton() const noexcept { return reset_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }
    QPushButton* generateButton() const noexcept { return generate_; }

private:
    FilmOptionsContent content_;
    QComboBox* quality_ = nullptr;
    QComboBox* format_ = nullptr;
    QComboBox* transition_ = nullptr;
    LayerPicker* layer_ = nullptr;
    QToolButton* file_ = nullptr;
    QToolButton* site_ = nullptr;
    QLabel* warning_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* generate_ = nullptr;
};

} // namespace corvel
